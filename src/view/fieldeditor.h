#pragma once

#include "db/datasource.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace tarnwick {

class TDBViewFormSelector;
class TFieldDataLink;
class TFieldEditForm;

// A non-visual editor for one kind of column. The data window points it at
// its data source and at a column before each Execute and detaches it after;
// between calls it has no data source. A data source that is destroyed
// detaches itself. The editor owns its data link, its selector and its edit
// window with the views, all created once with the editor.
class TFieldEditor : public QObject
{
    Q_OBJECT
public:
    ~TFieldEditor() override;

    [[nodiscard]] QString DataField() const;
    void SetDataField(const QString &name);
    [[nodiscard]] TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    [[nodiscard]] bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    // Shows the current row's value of DataField modally. Returns false and
    // shows nothing without a data source. Errors while preparing are raised
    // before anything is shown.
    virtual bool Execute();

    [[nodiscard]] TFieldDataLink *DataLink() const { return FDataLink; }
    [[nodiscard]] TFieldEditForm *EditForm() const;
    [[nodiscard]] TDBViewFormSelector *Selector() const { return FSelector; }

protected:
    // `window` is the window the edit window is shown over (not owned).
    TFieldEditor(QObject *owner, QWidget *window);
    // Creates the link, the selector and the window; called by the
    // constructor of each concrete editor.
    void Initialize();
    [[nodiscard]] virtual TFieldEditForm *CreateEditForm() = 0;
    [[nodiscard]] virtual TDBViewFormSelector *CreateSelector() = 0;

    QPointer<QWidget> FWindow;

private:
    TFieldDataLink *FDataLink = nullptr;
    TDBViewFormSelector *FSelector = nullptr;
    QPointer<TFieldEditForm> FEditForm;
};

// The editor of BLOB columns: every view, the front tab chosen by content.
class TMossbank : public TFieldEditor
{
    Q_OBJECT
public:
    explicit TMossbank(QObject *owner = nullptr, QWidget *window = nullptr);

protected:
    TFieldEditForm *CreateEditForm() override;
    TDBViewFormSelector *CreateSelector() override;
};

// The editor of string columns: Text and Hex.
class TStringEditor : public TFieldEditor
{
    Q_OBJECT
public:
    explicit TStringEditor(QObject *owner = nullptr, QWidget *window = nullptr);

protected:
    TFieldEditForm *CreateEditForm() override;
    TDBViewFormSelector *CreateSelector() override;
};

// The editor of byte columns: Hex.
class TBinaryEditor : public TFieldEditor
{
    Q_OBJECT
public:
    explicit TBinaryEditor(QObject *owner = nullptr, QWidget *window = nullptr);

protected:
    TFieldEditForm *CreateEditForm() override;
    TDBViewFormSelector *CreateSelector() override;
};

} // namespace tarnwick
