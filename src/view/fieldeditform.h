#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QVector>

class QAction;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace tarnwick {

class TDBViewForm;
class TDBViewFormSelector;
class TFieldDataLink;

// The modal field edit window: one tab per view of the selector over the
// field of the current row, Prior/Next through the rows, and "Save
// Changes?" when a changed row is left or the window closes. A post that
// fails keeps the window (and the edit) and shows the database's message.
class TFieldEditForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFieldEditForm(QWidget *parent = nullptr);

    virtual void SetDataLink(TFieldDataLink *link);
    // Stores the selector, gives it the page control and has it create its views.
    void SetSelector(TDBViewFormSelector *selector);
    // Shows the window over the current row; false (nothing shown) without a
    // link or data source. Errors while preparing are raised.
    bool Execute();

    [[nodiscard]] TFieldDataLink *DataLink() const { return FDataLink; }
    [[nodiscard]] TDBViewFormSelector *Selector() const { return FSelector; }
    // The view action attached to search item i (0 find, 1 find next,
    // 2 replace); null when detached.
    [[nodiscard]] QAction *SearchAction(int i) const { return FSearchTargets[i]; }

    QAction *actPrior = nullptr;
    QAction *actNext = nullptr;
    QTabWidget *pgcData = nullptr;
    QAction *mniSearch[3] = {};
    QToolButton *btnSearch[3] = {};

    // Moves to the prior / next row after applying and confirming the edit.
    void actPriorExecute();
    void actNextExecute();

    void done(int result) override;

protected:
    // The icon of tab image index i.
    [[nodiscard]] virtual QIcon TabImage(int index) const;
    // Shows an error of an action inside the open window, which stays open.
    void ReportError(const std::exception &e);

private:
    void RefreshView();
    void UpdateNavigation();
    void WireSearchActions();
    void DetachSearch(int i);
    // Asks "Save Changes?" while the row is edited and posts or cancels;
    // false when the user cancelled or the post failed (the edit stays).
    bool ConfirmSave();
    // ApplyPendingEdits and ConfirmSave; false when the row must stay.
    bool LeaveRow();
    void Move(bool forward);
    void pgcDataChange(int index);

    QPointer<TFieldDataLink> FDataLink;
    TDBViewFormSelector *FSelector = nullptr;
    int FShownIndex = -1;
    QPointer<QAction> FSearchTargets[3];
    QMetaObject::Connection FSearchLinks[3];
};

// The field edit window of all three editors.
class TCommonFieldEditForm : public TFieldEditForm
{
    Q_OBJECT
public:
    explicit TCommonFieldEditForm(QWidget *parent = nullptr);
    void SetDataLink(TFieldDataLink *link) override;

    QMenuBar *MainMenu1;
    QToolBar *ToolBar1;
    QStatusBar *StatusBar1;
    QAction *acLoad;
    QAction *acSave;
    QAction *mniFont;
    QAction *EditCut1, *EditCopy1, *EditPaste1, *EditSelectAll1, *EditUndo1;

    void acLoadExecute();
    void acSaveExecute();
    void mniFontClick();

private:
    void EditAction(const char *slot);
    void RunOnActiveView(void (TDBViewForm::*operation)());
};

} // namespace tarnwick
