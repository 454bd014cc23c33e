/*
 * Builds the modal field edit dialog and drives it. SetDataLink and SetSelector come first: the
 * selector fills pgcData with views, and Execute then binds the active view to the link and runs
 * the modal loop. Every way out of a row (closing, Prior, Next) goes through LeaveRow. LeaveRow
 * pushes the view's pending edits into the link and then asks whether to post or cancel. A tab
 * change lets the old view go while its tab is still shown, then binds the new one.
 * WireSearchActions reattaches the three search buttons and menu items to whichever view is
 * active.
 */
#include "view/fieldeditform.h"

#include "app/app.h"
#include "app/rttiutil.h"
#include "db/dataset.h"
#include "view/dbviewform.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QIcon StyleIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

// Index 0 is find, 1 find next and 2 replace, the same order as the actions array in
// WireSearchActions and the icons below.
const char *const SearchCaptions[3] = {"Find", "Find Next", "Replace"};

} // namespace

TFieldEditForm::TFieldEditForm(QWidget *parent) : QDialog(parent)
{
    // Prior and Next stay disabled until Execute calls UpdateNavigation.
    actPrior = new QAction(StyleIcon(QStyle::SP_ArrowBack), QStringLiteral("Prior"), this);
    actPrior->setToolTip(QStringLiteral("Prior"));
    actPrior->setEnabled(false);
    actNext = new QAction(StyleIcon(QStyle::SP_ArrowForward), QStringLiteral("Next"), this);
    actNext->setToolTip(QStringLiteral("Next"));
    actNext->setEnabled(false);
    connect(actPrior, &QAction::triggered, this, &TFieldEditForm::actPriorExecute);
    connect(actNext, &QAction::triggered, this, &TFieldEditForm::actNextExecute);
    pgcData = new QTabWidget;
    pgcData->setObjectName(QStringLiteral("pgcData"));
    pgcData->setDocumentMode(true);
    connect(pgcData, &QTabWidget::currentChanged, this, &TFieldEditForm::pgcDataChange);
    const QStyle::StandardPixmap searchIcons[3] = {QStyle::SP_FileDialogContentsView, QStyle::SP_ArrowDown,
                                                   QStyle::SP_BrowserReload};
    // The search menu items and buttons start disabled and are enabled only when WireSearchActions
    // finds a matching view action.
    for (int i = 0; i < 3; ++i) {
        mniSearch[i] = new QAction(QLatin1String(SearchCaptions[i]), this);
        mniSearch[i]->setEnabled(false);
        btnSearch[i] = new QToolButton;
        btnSearch[i]->setIcon(StyleIcon(searchIcons[i]));
        btnSearch[i]->setToolTip(QLatin1String(SearchCaptions[i]));
        btnSearch[i]->setEnabled(false);
    }
}

QIcon TFieldEditForm::TabImage(int index) const
{
    // Text, Rich, Xml, Html, Image, Hex, Open With, PDF.
    static const QStyle::StandardPixmap images[] = {
        QStyle::SP_FileIcon,        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogListView,
        QStyle::SP_DriveNetIcon,    QStyle::SP_DesktopIcon,            QStyle::SP_DriveHDIcon,
        QStyle::SP_DirOpenIcon,     QStyle::SP_FileDialogInfoView,
    };
    // An out-of-range index gives an empty icon. A tab without an "imageIndex" property reads as 0
    // through toInt and gets the first icon.
    return index >= 0 && index < int(std::size(images)) ? StyleIcon(images[index]) : QIcon();
}

void TFieldEditForm::SetDataLink(TFieldDataLink *link)
{
    FDataLink = link;
}

void TFieldEditForm::SetSelector(TDBViewFormSelector *selector)
{
    FSelector = selector;
    selector->SetPageControl(pgcData);
    selector->CreateViews();
    for (int i = 0; i < pgcData->count(); ++i)
        pgcData->setTabIcon(i, TabImage(pgcData->widget(i)->property("imageIndex").toInt()));
    // Recorded so that pgcDataChange can put the leaving tab back while the selector lets its view
    // go.
    FShownIndex = pgcData->currentIndex();
}

void TFieldEditForm::ReportError(const std::exception &e)
{
    // HandleException may itself throw; the message box below is then the fallback, and a
    // successful call returns before it.
    try {
        TApp::Instance()->HandleException(ExceptionMessage(e));
        return;
    } catch (const std::exception &) {
    }
    QMessageBox::critical(this, QStringLiteral("Tarnwick"), ExceptionMessage(e));
}

bool TFieldEditForm::Execute()
{
    if (!FDataLink || !FDataLink->DataSource() || !FDataLink->DataSet())
        return false;
    TDataSet *dataSet = FDataLink->DataSet();
    // Cancel runs before anything is shown, so an edit pending on the data set does not carry into
    // the window.
    dataSet->Cancel();
    if (!FDataLink->HasField())
        throw TError(QStringLiteral("Field '") + FDataLink->FieldName() + QStringLiteral("' not found"));
    RefreshView();
    QString caption = QStringLiteral("Column: ") + FDataLink->FieldName();
    if (FDataLink->ReadOnly())
        caption += QStringLiteral("  (ReadOnly)");
    setWindowTitle(caption);
    UpdateNavigation();
    if (parentWidget()) {
        const QRect over = parentWidget()->window()->frameGeometry();
        move(over.center() - rect().center());
    }
    // Blocks until done accepts, which it refuses while LeaveRow returns false.
    exec();
    // Unbinding after the loop stops the last view from staying attached to the link.
    if (TDBViewForm *view = FSelector->ActiveView())
        view->UnbindField();
    return true;
}

void TFieldEditForm::done(int result)
{
    // A refused LeaveRow keeps the dialog open, whether it was closed by a button, by Escape or by
    // the title bar.
    if (!LeaveRow())
        return;
    QDialog::done(result);
}

bool TFieldEditForm::LeaveRow()
{
    try {
        // This must run before ConfirmSave: applying the view's edits can put the data set into
        // edit state, and Editing would otherwise miss them.
        if (TDBViewForm *view = FSelector->ActiveView())
            view->ApplyPendingEdits();
    } catch (const std::exception &e) {
        ReportError(e);
        return false;
    }
    return ConfirmSave();
}

bool TFieldEditForm::ConfirmSave()
{
    if (!FDataLink || !FDataLink->Editing())
        return true;
    TDataSet *dataSet = FDataLink->DataSet();
    // Cancel, also Escape or closing the box, goes back to the row with the
    // edit kept; without it Escape would mean No and drop the edit.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Save"), QStringLiteral("Save Changes?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel)
        return false;
    // No, the only answer left, discards the edit and lets the row go.
    if (answer != QMessageBox::Yes) {
        dataSet->Cancel();
        return true;
    }
    try {
        dataSet->Post();
    } catch (const std::exception &e) {
        // The row stays in edit state with its buffer: the edit is kept and
        // the window stays open, so nothing the user typed is lost.
        ReportError(e);
        return false;
    }
    return true;
}

void TFieldEditForm::RefreshView()
{
    const TBusyCursor busy;
    // SelectView may pick a different tab, so the current index is read again before the new view
    // is bound.
    if (TDBViewForm *view = FSelector->ActiveView())
        view->UnbindField();
    FSelector->SelectView();
    FShownIndex = pgcData->currentIndex();
    if (TDBViewForm *view = FSelector->ActiveView())
        view->BindField(FDataLink);
    WireSearchActions();
}

void TFieldEditForm::UpdateNavigation()
{
    TDataSet *dataSet = FDataLink ? FDataLink->DataSet() : nullptr;
    // RecNo() + 1 > 1 holds only for a positive RecNo: at RecNo 0 it gives 1 > 1, false, so Prior
    // is disabled.
    actPrior->setEnabled(dataSet && !dataSet->Bof() && dataSet->RecNo() + 1 > 1);
    actNext->setEnabled(dataSet && !dataSet->Eof());
}

void TFieldEditForm::actPriorExecute()
{
    Move(false);
}

void TFieldEditForm::actNextExecute()
{
    Move(true);
}

void TFieldEditForm::Move(bool forward)
{
    if (!LeaveRow())
        return;
    try {
        // The view is unbound before Next or Prior so it is not attached while the row changes;
        // RefreshView binds it again on the new row.
        if (TDBViewForm *view = FSelector->ActiveView())
            view->UnbindField();
        TDataSet *dataSet = FDataLink->DataSet();
        if (forward)
            dataSet->Next();
        else
            dataSet->Prior();
        RefreshView();
    } catch (const std::exception &e) {
        ReportError(e);
    }
    // These run even when the move failed, so the buttons match whichever row the data set is
    // actually on.
    repaint();
    UpdateNavigation();
}

void TFieldEditForm::pgcDataChange(int index)
{
    // The leaving view is still the active one while the selector lets it go.
    {
        // The blocker stops the two setCurrentIndex calls from re-entering this handler.
        const QSignalBlocker blocker(pgcData);
        pgcData->setCurrentIndex(FShownIndex);
        try {
            // A failed LeaveView is only reported, and the switch to the new tab still goes ahead.
            FSelector->LeaveView();
        } catch (const std::exception &e) {
            ReportError(e);
        }
        pgcData->setCurrentIndex(index);
    }
    FShownIndex = index;
    // Without a data source the new view stays unbound.
    if (FDataLink && FDataLink->DataSource()) {
        try {
            const TBusyCursor busy;
            if (TDBViewForm *view = FSelector->ActiveView())
                view->BindField(FDataLink);
        } catch (const std::exception &e) {
            ReportError(e);
        }
    }
    WireSearchActions();
}

void TFieldEditForm::DetachSearch(int i)
{
    // setDefaultAction also adds the action to the button, so the old action is removed first and
    // the menu relay cut.
    if (FSearchTargets[i])
        btnSearch[i]->removeAction(FSearchTargets[i]);
    disconnect(FSearchLinks[i]);
    FSearchTargets[i] = nullptr;
    btnSearch[i]->setDefaultAction(nullptr);
    btnSearch[i]->setEnabled(false);
    mniSearch[i]->setEnabled(false);
}

void TFieldEditForm::WireSearchActions()
{
    for (int i = 0; i < 3; ++i)
        DetachSearch(i);
    TDBViewForm *view = FSelector ? FSelector->ActiveView() : nullptr;
    if (!view)
        return;
    QAction *actions[3] = {view->FindAction(), view->FindNextAction(), view->ReplaceAction()};
    for (int i = 0; i < 3; ++i) {
        QAction *action = actions[i];
        if (!action)
            continue;
        // The button's own icon is copied onto the view action, because a default action makes the
        // button show the action's icon.
        const QIcon icon = btnSearch[i]->icon();
        action->setIcon(icon);
        FSearchTargets[i] = action;
        btnSearch[i]->setDefaultAction(action);
        btnSearch[i]->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The menu item copies the action's enabled state only at wiring time.
        mniSearch[i]->setEnabled(action->isEnabled());
        // The connection is stored so that DetachSearch can cut it on the next rewiring.
        FSearchLinks[i] = connect(mniSearch[i], &QAction::triggered, action, &QAction::trigger);
    }
}

TCommonFieldEditForm::TCommonFieldEditForm(QWidget *parent) : TFieldEditForm(parent)
{
    setWindowTitle(QStringLiteral("Field Data Editor"));
    resize(760, 540);

    acLoad = new QAction(StyleIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Load"), this);
    acLoad->setToolTip(QStringLiteral("Load form file"));
    acSave = new QAction(StyleIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"), this);
    acSave->setToolTip(QStringLiteral("Save to file"));
    connect(acLoad, &QAction::triggered, this, &TCommonFieldEditForm::acLoadExecute);
    connect(acSave, &QAction::triggered, this, &TCommonFieldEditForm::acSaveExecute);

    MainMenu1 = new QMenuBar(this);
    QMenu *file = MainMenu1->addMenu(QStringLiteral("File"));
    file->addAction(acLoad);
    file->addAction(acSave);
    QMenu *edit = MainMenu1->addMenu(QStringLiteral("Edit"));
    // Each Edit item calls the named slot on the focused widget through EditAction.
    const auto editAction = [this, edit](const QString &text, QKeySequence::StandardKey key, const char *slot) {
        QAction *action = edit->addAction(text);
        action->setShortcut(key);
        // The focused editor takes its own shortcuts; the menu acts on it.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [this, slot] { EditAction(slot); });
        return action;
    };
    EditCut1 = editAction(QStringLiteral("Cu&t"), QKeySequence::Cut, "cut");
    EditCopy1 = editAction(QStringLiteral("&Copy"), QKeySequence::Copy, "copy");
    EditPaste1 = editAction(QStringLiteral("&Paste"), QKeySequence::Paste, "paste");
    EditSelectAll1 = editAction(QStringLiteral("Select &All"), QKeySequence::SelectAll, "selectAll");
    EditUndo1 = editAction(QStringLiteral("&Undo"), QKeySequence::Undo, "undo");
    QMenu *viewMenu = MainMenu1->addMenu(QStringLiteral("View"));
    mniFont = viewMenu->addAction(QStringLiteral("Font"));
    connect(mniFont, &QAction::triggered, this, &TCommonFieldEditForm::mniFontClick);
    QMenu *search = MainMenu1->addMenu(QStringLiteral("Search"));
    for (QAction *item : mniSearch)
        search->addAction(item);

    ToolBar1 = new QToolBar;
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->addAction(acLoad);
    ToolBar1->addAction(acSave);
    for (QToolButton *button : btnSearch)
        ToolBar1->addWidget(button);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actPrior);
    ToolBar1->addAction(actNext);
    StatusBar1 = new QStatusBar;
    StatusBar1->setSizeGripEnabled(true);

    // pgcData alone gets stretch 1, so the tabs take all the height the menu, toolbar and status
    // bar leave.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(ToolBar1);
    layout->addWidget(pgcData, 1);
    layout->addWidget(StatusBar1);
}

void TCommonFieldEditForm::SetDataLink(TFieldDataLink *link)
{
    TFieldEditForm::SetDataLink(link);
    // Load is disabled for a read-only link; SetReadOnly on the editor calls this again to refresh
    // it.
    acLoad->setEnabled(link && !link->ReadOnly());
}

void TCommonFieldEditForm::EditAction(const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    // Only widgets inside the dialog are targeted. A widget without the named slot makes
    // invokeMethod fail quietly.
    if (focus && isAncestorOf(focus))
        QMetaObject::invokeMethod(focus, slot);
}

void TCommonFieldEditForm::RunOnActiveView(void (TDBViewForm::*operation)())
{
    TDBViewForm *view = Selector() ? Selector()->ActiveView() : nullptr;
    if (!view)
        return;
    // An error is reported and the window stays open; no active view means nothing runs.
    try {
        (view->*operation)();
    } catch (const std::exception &e) {
        ReportError(e);
    }
}

void TCommonFieldEditForm::acLoadExecute()
{
    RunOnActiveView(&TDBViewForm::LoadValueFromFile);
}

void TCommonFieldEditForm::acSaveExecute()
{
    RunOnActiveView(&TDBViewForm::SaveValueToFile);
}

void TCommonFieldEditForm::mniFontClick()
{
    RunOnActiveView(&TDBViewForm::ChooseFont);
}

} // namespace tarnwick
