#pragma once

#include "view/dbviewform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

#include <QTabWidget>

namespace tarnwick {

class TFieldDataLink;

// Fills the field edit window's page control with one tab per view that
// suits a kind of column and answers which view is active. Entry i belongs
// to tab i, also when its view could not be created (empty caption, no view,
// hidden tab). The views are owned by their tab sheets.
class TDBViewFormSelector : public QObject
{
    Q_OBJECT
public:
    using TViewFactory = std::function<TDBViewForm *()>;

    explicit TDBViewFormSelector(QObject *parent = nullptr) : QObject(parent) {}

    void SetPageControl(QTabWidget *pageControl) { FPageControl = pageControl; }
    [[nodiscard]] QTabWidget *PageControl() const { return FPageControl; }
    void SetDataLink(TFieldDataLink *link) { FDataLink = link; }
    [[nodiscard]] TFieldDataLink *DataLink() const { return FDataLink; }

    [[nodiscard]] virtual int DefaultViewIndex() const = 0;
    // Creates the tabs (once, after SetPageControl) and makes tab 0 active.
    virtual void CreateViews() = 0;
    // Chooses the tab for the current row (without the page control's
    // change signals).
    virtual void SelectView() = 0;
    // Runs before the user leaves the active tab.
    virtual void LeaveView() = 0;

    // Adds a tab with a view made by `create`; a factory that raises (or
    // returns null) leaves a hidden tab and an empty entry, unreported.
    void AddView(int imageIndex, const TViewFactory &create);
    template<class T> void AddView(int imageIndex)
    {
        AddView(imageIndex, [] { return new T; });
    }

    // The view on the active tab; null when there is none.
    [[nodiscard]] TDBViewForm *ActiveView() const;
    [[nodiscard]] int ViewCount() const { return int(FEntries.size()); }
    [[nodiscard]] TDBViewForm *View(int index) const;
    [[nodiscard]] QString ViewCaption(int index) const;
    // The first entry whose view is a T (or derived); -1 when none.
    template<class T> [[nodiscard]] int IndexOfView() const
    {
        for (int i = 0; i < FEntries.size(); ++i)
            if (qobject_cast<T *>(FEntries[i].View.data()))
                return i;
        return -1;
    }
    template<class T> [[nodiscard]] T *ViewOfClass() const
    {
        const int index = IndexOfView<T>();
        return index < 0 ? nullptr : static_cast<T *>(View(index));
    }

protected:
    // Makes `index` the active tab without the change handlers running.
    void SetActiveIndex(int index);

    QPointer<QTabWidget> FPageControl;
    QPointer<TFieldDataLink> FDataLink;

private:
    struct TEntry
    {
        QString Caption;
        QPointer<TDBViewForm> View;
    };
    QVector<TEntry> FEntries;
};

// Tabs of BLOB columns; the tab in front is chosen from the value's content.
class TBlobDBViewFormSelector : public TDBViewFormSelector
{
    Q_OBJECT
public:
    using TDBViewFormSelector::TDBViewFormSelector;
    [[nodiscard]] int DefaultViewIndex() const override;
    void CreateViews() override;
    void SelectView() override;
    void LeaveView() override;
    // The tab the content selects for the current row.
    [[nodiscard]] int DetectViewIndex();
};

// Tabs of string columns: Text and Hex; the tab stays as the user left it.
class TStringDBViewFormSelector : public TDBViewFormSelector
{
    Q_OBJECT
public:
    using TDBViewFormSelector::TDBViewFormSelector;
    [[nodiscard]] int DefaultViewIndex() const override { return 0; }
    void CreateViews() override;
    void SelectView() override {}
    void LeaveView() override;
};

// The Hex tab of byte columns.
class TBinaryDBViewFormSelector : public TDBViewFormSelector
{
    Q_OBJECT
public:
    using TDBViewFormSelector::TDBViewFormSelector;
    [[nodiscard]] int DefaultViewIndex() const override { return 0; }
    void CreateViews() override;
    void SelectView() override {}
    void LeaveView() override;
};

// The content tests on the first bytes of a value (each byte one character).
// "rtf" anywhere in the first 10 bytes.
[[nodiscard]] bool IsRtfContent(const QByteArray &head);
// The first 4 bytes are "%PDF".
[[nodiscard]] bool IsPdfContent(const QByteArray &head);
// The tests on a field's current value; a null value fails.
[[nodiscard]] bool RtfTest(TFieldDataLink *link);
[[nodiscard]] bool PdfTest(TFieldDataLink *link);

} // namespace tarnwick
