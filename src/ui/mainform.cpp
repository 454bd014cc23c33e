/*
 * Builds the main window from shared QActions that the menus, the toolbar and the tree's context
 * menu all reuse, so enabling or disabling one action changes every place it appears. The
 * constructor creates actions, then panels, menus and toolbar, and only then the helper objects
 * and the logged-off state, because each step uses widgets or actions made by an earlier one.
 * Command handlers mostly hand off to the form manager, the dialog factory, the database facade or
 * the object view, which share the tree, schema box, tab bar and MDI area created here. Logging on
 * or off flips the enabled set through SetLoggedOnState, and the first showing can start a logon
 * by itself.
 */
#include "ui/mainform.h"

#include "app/app.h"
#include "app/installpaths.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "app/tarnwick.h"
#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "task/batchfilecreator.h"
#include "ui/dbfacade.h"
#include "ui/dbobjectview.h"
#include "ui/desktoputil.h"
#include "ui/dialogfactory.h"
#include "ui/formmanager.h"
#include "ui/icons.h"
#include "ui/mdipager.h"
#include "ui/slotguard.h"
#include "ui/sqlform.h"
#include "ui/tarnwickoptiondlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Prefers the desktop theme's icon of that name and falls back to the style's standard pixmap when
// the theme has none, so platforms without an icon theme still get an icon.
QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    setWindowIcon(TarnwickIcon(QStringLiteral("tarnwick")));
    // Actions come first: CreatePanels copies actEditData's icon and text for the tree menu, and
    // the menus and toolbar only add actions that already exist.
    CreateActions();
    CreatePanels();
    // Menus follow the panels because the Window menu connects to mdiArea.
    CreateMenus();
    CreateToolBar();

    // Support Info has no handler connected and stays hidden.
    mniSupportInfo->setVisible(false);
    FDialogFactory = std::make_unique<TDialogFactory>(this);
    FFactory = TTarnwick::Current()->DBObjectFactory.get();
    FDBFacade = std::make_unique<TDBFacade>(FFactory);
    FFormManager = std::make_unique<TTarnwickFormManager>(this, mdiArea, pcTabs);
    FObjectView = std::make_unique<TDBObjectView>();
    // The object view is bound to the tree, schema label, schema box and tree menu made in
    // CreatePanels; its double-click callback comes back to tvObjectsDblClick.
    FObjectView->Bind(tvObjects, lblSchema, cbbSchema, pmTree);
    FObjectView->OnDblClick = [this] { tvObjectsDblClick(); };

    // Must come after CreateMenus, since it also disables mniLoadTask; the window starts with
    // every database command disabled and only Log On available.
    SetLoggedOnState(false);
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1100, 720);
}

TMainForm::~TMainForm()
{
    // Children go first: their close handlers still reach the pager.
    mdiArea->closeAllSubWindows();
    // The explicit resets fix the order as object view, dialog factory, facade, then the form
    // manager last, whereas default member destruction would reverse declaration order and free
    // the form manager second.
    FObjectView.reset();
    FDialogFactory.reset();
    FDBFacade.reset();
    FFormManager.reset();
}

void TMainForm::CreateActions()
{
    // The hint becomes both tooltip and status-bar text, and an empty hint leaves both unset;
    // without an icon argument Merge, the task-loading and batch-file actions show text only.
    auto make = [this](const QString &caption, const QString &hint, const QIcon &icon = QIcon()) {
        auto *action = new QAction(icon, caption, this);
        if (!hint.isEmpty()) {
            action->setToolTip(hint);
            action->setStatusTip(hint);
        }
        return action;
    };
    actLogon = make(QStringLiteral("Log On"), QStringLiteral("LogOn"), TarnwickIcon(QStringLiteral("logon")));
    actLogoff = make(QStringLiteral("Log Off"), QStringLiteral("LogOff"),
                     TarnwickIcon(QStringLiteral("logoff")));
    actNewSql = make(QStringLiteral("Query"), QStringLiteral("Open Sql Window"),
                     TarnwickIcon(QStringLiteral("query")));
    actEditData = make(QStringLiteral("View/Edit Data"), QString(),
                       TarnwickIcon(QStringLiteral("editdata")));
    actOpen = make(QStringLiteral("Open Sql"), QStringLiteral("Open Sql File"),
                   TarnwickIcon(QStringLiteral("opensql")));
    actSave = make(QStringLiteral("Save Sql"), QStringLiteral("Save Sql File"),
                   ThemeIcon("document-save", QStyle::SP_DialogSaveButton));
    actExit = make(QStringLiteral("Exit"), QString(), ThemeIcon("application-exit", QStyle::SP_DialogCloseButton));
    actImportLob = make(QStringLiteral("Import LOB"), QStringLiteral("Import LOB"),
                        TarnwickIcon(QStringLiteral("importlob")));
    actExportLob = make(QStringLiteral("Export LOB"), QStringLiteral("Export LOB"),
                        TarnwickIcon(QStringLiteral("exportlob")));
    actMergeLOBs = make(QStringLiteral("Merge LOBs to a file"), QStringLiteral("Merge LOBs to a file"));
    actOpenImportTask = make(QStringLiteral("Import Lob Task"), QString());
    actOpenExportTask = make(QStringLiteral("Export Lob Task"), QString());
    actCreateBatchFile = make(QStringLiteral("Create Batch File"), QString());
    actTaskList = make(QStringLiteral("Task List"), QStringLiteral("Select Task"),
                       TarnwickIcon(QStringLiteral("tasklist")));

    actLogon->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    actNewSql->setShortcut(QKeySequence::New);
    actOpen->setShortcut(QKeySequence::Open);
    actSave->setShortcut(QKeySequence::Save);
    actEditData->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    actExit->setShortcut(QKeySequence::Quit);

    // Every command except Exit runs through Guarded; Exit calls close() directly, so it goes
    // through the normal close event.
    connect(actLogon, &QAction::triggered, this, Guarded([this] { actLogonExecute(); }));
    connect(actLogoff, &QAction::triggered, this, Guarded([this] { actLogoffExecute(); }));
    connect(actNewSql, &QAction::triggered, this, Guarded([this] { actNewSqlExecute(); }));
    connect(actEditData, &QAction::triggered, this, Guarded([this] { actEditDataExecute(); }));
    connect(actOpen, &QAction::triggered, this, Guarded([this] { actOpenExecute(); }));
    connect(actSave, &QAction::triggered, this, Guarded([this] { actSaveExecute(); }));
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actImportLob, &QAction::triggered, this, Guarded([this] { actImportLobExecute(); }));
    connect(actExportLob, &QAction::triggered, this, Guarded([this] { actExportLobExecute(); }));
    connect(actMergeLOBs, &QAction::triggered, this, Guarded([this] { FFormManager->ShowMergeWindow(); }));
    connect(actOpenImportTask, &QAction::triggered, this, Guarded([this] { actOpenImportTaskExecute(); }));
    connect(actOpenExportTask, &QAction::triggered, this, Guarded([this] { actOpenExportTaskExecute(); }));
    connect(actCreateBatchFile, &QAction::triggered, this,
            Guarded([] { TTarnwick::Current()->BatchFileCreator->ShowDialog(); }));
    connect(actTaskList, &QAction::triggered, this, Guarded([this] { FDialogFactory->ShowStartTaskDialog(); }));
}

void TMainForm::CreatePanels()
{
    lblSchema = new QLabel(QStringLiteral("Schema"));
    cbbSchema = new QComboBox;
    cbbSchema->setEditable(false);
    // The schema box starts disabled, and SetLoggedOnState only ever disables it; nothing in this
    // file enables it again.
    cbbSchema->setEnabled(false);
    cbbSchema->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lblSchema->setBuddy(cbbSchema);
    auto *schemaStrip = new QHBoxLayout;
    schemaStrip->addWidget(lblSchema);
    schemaStrip->addWidget(cbbSchema, 1);

    tvObjects = new QTreeWidget;
    tvObjects->setHeaderHidden(true);
    tvObjects->setIndentation(19);
    tvObjects->setSelectionMode(QAbstractItemView::SingleSelection);
    // CustomContextMenu makes the tree emit customContextMenuRequested, handled below, instead of
    // showing a default menu.
    tvObjects->setContextMenuPolicy(Qt::CustomContextMenu);
    tvObjects->setUniformRowHeights(true);

    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 0, 4);
    leftLayout->addLayout(schemaStrip);
    leftLayout->addWidget(tvObjects, 1);

    pcTabs = new QTabBar;
    pcTabs->setDocumentMode(true);
    pcTabs->setExpanding(false);
    pcTabs->setMovable(false);
    pcTabs->setElideMode(Qt::ElideRight);
    mdiArea = new QMdiArea;
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(pcTabs);
    rightLayout->addWidget(mdiArea, 1);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Only the right side stretches, so widening the window grows the MDI area while the tree
    // keeps its width; 260 plus 840 matches the 1100-pixel starting width, and neither pane can be
    // dragged down to nothing.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 840});
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);

    pmTree = new QMenu(this);
    // A separate action mirrors actEditData, with the same icon and text, triggering it and
    // copying its enabled state on every change, so the tree menu can hide its entry without
    // hiding View/Edit Data in the Table menu and toolbar, which share actEditData.
    mniTreeEditData = new QAction(actEditData->icon(), actEditData->text(), this);
    connect(mniTreeEditData, &QAction::triggered, actEditData, &QAction::trigger);
    connect(actEditData, &QAction::changed, this, [this] { mniTreeEditData->setEnabled(actEditData->isEnabled()); });
    pmTree->addAction(mniTreeEditData);
    pmTree->addAction(actImportLob);
    pmTree->addAction(actExportLob);
    // Before each popup the entry is hidden when no table or view is selected; Import and Export
    // stay visible.
    connect(pmTree, &QMenu::aboutToShow, this,
            [this] { mniTreeEditData->setVisible(!FObjectView->SelectedTableOrView().isEmpty()); });
    connect(tvObjects, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Right-clicking an item makes it current first, so the menu's commands act on the clicked
        // row; a click on empty space keeps the previous selection. The position is in viewport
        // coordinates, hence the viewport's mapToGlobal.
        if (QTreeWidgetItem *item = tvObjects->itemAt(pos))
            tvObjects->setCurrentItem(item);
        pmTree->popup(tvObjects->viewport()->mapToGlobal(pos));
    });
}

void TMainForm::CreateMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(actNewSql);
    file->addAction(actOpen);
    file->addAction(actSave);
    // Load Task is a submenu rather than an action, so SetLoggedOnState enables it separately.
    mniLoadTask = file->addMenu(QStringLiteral("Load Task"));
    mniLoadTask->addAction(actOpenImportTask);
    mniLoadTask->addAction(actOpenExportTask);
    file->addSeparator();
    file->addAction(actExit);

    QMenu *database = menuBar()->addMenu(QStringLiteral("&Database"));
    database->addAction(actLogon);
    database->addAction(actLogoff);

    // Only View/Edit Data carries a command here; the others live in the
    // tree's context menu.
    QMenu *table = menuBar()->addMenu(QStringLiteral("&Table"));
    mniTableRefresh = table->addAction(QStringLiteral("Refresh"));
    table->addAction(actEditData);
    mniTableInfo = table->addAction(QStringLiteral("View Table Info"));
    mniCreateTable = table->addAction(QStringLiteral("Create Table"));
    mniDropTable = table->addAction(QStringLiteral("Drop Table"));
    for (QAction *inactive : {mniTableRefresh, mniTableInfo, mniCreateTable, mniDropTable})
        inactive->setEnabled(false);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("T&ools"));
    tools->addAction(actImportLob);
    tools->addAction(actExportLob);
    tools->addAction(actMergeLOBs);
    tools->addAction(actCreateBatchFile);
    mniScheduledTasks = tools->addAction(QStringLiteral("Scheduled Tasks"), this,
                                         Guarded([this] { FFormManager->ShowScheduledTasks(); }));
    tools->addSeparator();
    mniOptions = tools->addAction(QStringLiteral("Options"), this, Guarded([this] {
        // The Options dialog runs modally on the stack and is destroyed when exec returns.
        TTarnwickOptionDlg dlg(this);
        dlg.exec();
    }));
    mniOptions->setIcon(ThemeIcon("preferences-system", QStyle::SP_FileDialogInfoView));

    mnuWindow = menuBar()->addMenu(QStringLiteral("&Window"));
    mniWindowClose = new QAction(QStringLiteral("C&lose"), this);
    mniCascade = new QAction(QStringLiteral("&Cascade"), this);
    mniTileHorizontally = new QAction(QStringLiteral("Tile &Horizontally"), this);
    mniTileVertically = new QAction(QStringLiteral("&Tile Vertically"), this);
    mniMinimizeAll = new QAction(QStringLiteral("&Minimize All"), this);
    mniArrange = new QAction(QStringLiteral("&Arrange"), this);
    connect(mniWindowClose, &QAction::triggered, mdiArea, &QMdiArea::closeActiveSubWindow);
    connect(mniCascade, &QAction::triggered, mdiArea, &QMdiArea::cascadeSubWindows);
    // Tile Horizontally passes Qt::Vertical because the windows are stacked top to bottom as
    // full-width strips; Tile Vertically lays them side by side as full-height columns.
    connect(mniTileHorizontally, &QAction::triggered, this, [this] { TileChildren(Qt::Vertical); });
    connect(mniTileVertically, &QAction::triggered, this, [this] { TileChildren(Qt::Horizontal); });
    connect(mniMinimizeAll, &QAction::triggered, this, [this] {
        for (QMdiSubWindow *w : mdiArea->subWindowList())
            w->showMinimized();
    });
    connect(mniArrange, &QAction::triggered, this, Guarded([this] { ArrangeIcons(); }));
    // The menu is rebuilt before every opening and on each activation change, so its list and
    // check mark follow the open windows; the direct call fills it once before either happens.
    connect(mnuWindow, &QMenu::aboutToShow, this, &TMainForm::UpdateWindowMenu);
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &TMainForm::UpdateWindowMenu);
    UpdateWindowMenu();

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    mniHelpContent = help->addAction(QStringLiteral("Content"), this, Guarded([this] { OpenHelpFile(); }));
    mniHelpContent->setShortcut(QKeySequence::HelpContents);
    mniHelpContent->setIcon(ThemeIcon("help-contents", QStyle::SP_DialogHelpButton));
    help->addSeparator();
    mniHomepage = help->addAction(QStringLiteral("Homepage"), this,
                                  [this] { OpenWithDesktop(this, QUrl(HomePage)); });
    mniSupportEmail = help->addAction(QStringLiteral("Support Email"), this,
                                      [this] { OpenWithDesktop(this, QUrl(QStringLiteral("mailto:") + SupportEmail)); });
    help->addSeparator();
    mniSupportInfo = help->addAction(QStringLiteral("Support Info"));
    mniShowLog = help->addAction(QStringLiteral("Show Log"), this, Guarded([this] { FFormManager->ShowLog(); }));
    mniOpenExceptionFile = help->addAction(QStringLiteral("Open Exception File"), this,
                                           Guarded([this] { OpenExceptionFile(); }));
    mniCheckUpgrade = help->addAction(QStringLiteral("Check for Upgrade"), this,
                                      Guarded([this] { FDialogFactory->CheckForUpgrade(); }));
    mniAbout = help->addAction(QStringLiteral("About"), this, Guarded([this] { FDialogFactory->ShowAbout(); }));
}

void TMainForm::CreateToolBar()
{
    QToolBar *bar = addToolBar(QStringLiteral("Main"));
    // QMainWindow's saveState and restoreState identify toolbars by object name.
    bar->setObjectName(QStringLiteral("tbMain"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    bar->addAction(actLogon);
    bar->addAction(actLogoff);
    bar->addSeparator();
    bar->addAction(actOpen);
    bar->addAction(actEditData);
    bar->addAction(actNewSql);
    bar->addAction(actImportLob);
    bar->addAction(actExportLob);
    bar->addSeparator();
    bar->addAction(actTaskList);
}

void TMainForm::SetLoggedOnState(bool loggedOn)
{
    FLoggedOn = loggedOn;
    // One list covers every action that needs a connection; Log Off is in it and Log On gets the
    // inverse, so exactly one of the two is enabled.
    for (QAction *action : {actNewSql, actOpen, actSave, actExportLob, actImportLob, actMergeLOBs, actOpenImportTask,
                            actOpenExportTask, actCreateBatchFile, actEditData, actTaskList, actLogoff})
        action->setEnabled(loggedOn);
    mniLoadTask->setEnabled(loggedOn);
    actLogon->setEnabled(!loggedOn);
    if (!loggedOn)
        cbbSchema->setEnabled(false);
}

void TMainForm::UpdateWindowMenu()
{
    // clear() deletes the per-window entries the menu created itself, while the fixed commands are
    // owned by the main window and survive to be added again.
    mnuWindow->clear();
    const QList<QMdiSubWindow *> windows = mdiArea->subWindowList();
    for (QAction *action :
         {mniWindowClose, mniCascade, mniTileHorizontally, mniTileVertically, mniMinimizeAll, mniArrange}) {
        // With no child windows all six commands are disabled and no window list follows.
        action->setEnabled(!windows.isEmpty());
        mnuWindow->addAction(action);
    }
    if (windows.isEmpty())
        return;
    mnuWindow->addSeparator();
    int number = 1;
    for (QMdiSubWindow *window : windows) {
        QString title = window->windowTitle();
        // Doubling each ampersand makes a title show it literally instead of as a mnemonic marker.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine windows get a numbered accelerator: the third window titled "A&B" becomes
        // "&3 A&&B", shown as "3 A&B" with 3 as its key. From the tenth on, only the title
        // appears.
        QAction *item = mnuWindow->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title);
        ++number;
        item->setCheckable(true);
        item->setChecked(window == mdiArea->activeSubWindow());
        // With the window as context object, the connection goes away when that subwindow is
        // destroyed.
        connect(item, &QAction::triggered, window, [this, window] { mdiArea->setActiveSubWindow(window); });
    }
}

void TMainForm::TileChildren(Qt::Orientation orientation)
{
    // Minimized windows are left out of tiling and keep their place.
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *w : mdiArea->subWindowList())
        if (!w->isMinimized())
            windows.append(w);
    // The early return also keeps n above zero for the divisions below.
    if (windows.isEmpty())
        return;
    const QRect area = mdiArea->viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *w = windows.at(i);
        // showNormal comes first so a maximized window leaves that state and takes the geometry.
        w->showNormal();
        if (orientation == Qt::Vertical) {
            const int h = area.height() / n;
            // The last window takes the remainder of the integer division: a 500-pixel height with
            // 3 windows gives 166-pixel strips at 0 and 166, and a 168-pixel strip at 332.
            w->setGeometry(0, i * h, area.width(), i == n - 1 ? area.height() - i * h : h);
        } else {
            const int width = area.width() / n;
            w->setGeometry(i * width, 0, i == n - 1 ? area.width() - i * width : width, area.height());
        }
    }
}

void TMainForm::ArrangeIcons()
{
    // Minimized children line up along the bottom edge.
    const QRect area = mdiArea->viewport()->rect();
    // x is the running left edge: each minimized window sits on the bottom edge by its own height
    // and the next starts after its width, so two 160-wide icons land at 0 and 160; normal windows
    // are not moved.
    int x = 0;
    for (QMdiSubWindow *w : mdiArea->subWindowList()) {
        if (!w->isMinimized())
            continue;
        const QSize size = w->size();
        w->move(x, area.height() - size.height());
        x += size.width();
    }
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first showing goes further; later shows, such as restoring from minimized, never
    // start a logon again.
    if (FShownOnce)
        return;
    FShownOnce = true;
    // Queued, so the window is on screen before the logon dialog covers it.
    if (LogonOnShow)
        QTimer::singleShot(0, this, &TMainForm::FormShown);
}

void TMainForm::FormShown()
{
    // Triggering the action runs the logon through the same guarded handler as the menu; the
    // connection is checked again afterwards because the logon can be declined or fail, and the
    // start-task dialog is offered only when connected.
    if (!FDBFacade->IsConnected())
        actLogon->trigger();
    if (FDBFacade->IsConnected())
        FDialogFactory->ShowStartTaskDialogOnce();
}

void TMainForm::actLogonExecute()
{
    // A declined or failed logon leaves the window in its current state.
    if (!TTarnwick::Current()->Logon())
        return;
    // The dictionary is fetched again on each logon and supplies the connection description in the
    // title, giving "Tarnwick -- <provider> (<description>)".
    FDictionary = FFactory->GetDBDictionary();
    FObjectView->Fill(FFactory);
    SetLoggedOnState(true);
    setWindowTitle(QStringLiteral("Tarnwick -- ") + FFactory->GetConnection()->ProviderName + QStringLiteral(" (") +
                   FDictionary->GetConnectionDescription() + QStringLiteral(")"));
}

void TMainForm::actLogoffExecute()
{
    // A refused logoff leaves everything as it was; otherwise the tree is cleared and the commands
    // disabled before the child windows are closed.
    if (!FDBFacade->Logoff())
        return;
    FObjectView->Clear();
    SetLoggedOnState(false);
    setWindowTitle(QStringLiteral("Tarnwick -- Not Logged On"));
    FFormManager->CloseAllChildren();
}

void TMainForm::actNewSqlExecute()
{
    // The form is built inside the callback, so it is created only when OpenChild calls it; the
    // child gets the caption "Query".
    FFormManager->OpenChild([] { return new TSqlForm(ApplicationConnection()); }, QStringLiteral("Query"));
}

void TMainForm::actEditDataExecute()
{
    const QString name = FObjectView->SelectedTableOrView();
    if (name.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Tarnwick"), QStringLiteral("Please select a table or view."));
        return;
    }
    auto *form = static_cast<TSqlForm *>(FFormManager->OpenChild(
        [] {
            auto *data = new TSqlForm(ApplicationConnection());
            data->setWindowIcon(TarnwickIcon(QStringLiteral("data")));
            return data;
        },
        QStringLiteral("Edit ") + name));
    // When OpenChild returns no form, nothing is run.
    if (!form)
        return;
    // The query text selects everything from the chosen table or view in the current schema, and
    // triggering the window's run action shows the data right away.
    form->SetSqlText(SelectAllSql(FObjectView->CurrentSchema(), name));
    form->actRun->trigger();
}

void TMainForm::actOpenExecute()
{
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile only accepts a file that exists; the filters offer .sql files or all files.
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("sql"));
    dlg.setNameFilters({QStringLiteral("Sql file (*.sql)"), QStringLiteral("All (*.*)")});
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        OpenUntabbedSqlForm(mdiArea, TSqlForm::ReadSqlFile(dlg.selectedFiles().constFirst()));
}

void TMainForm::actSaveExecute()
{
    // Save works only on the active SQL window; with none, no dialog appears.
    TSqlForm *form = ActiveSqlForm(mdiArea);
    if (!form)
        return;
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // The default suffix is appended when the user types a name without one, so "report" becomes
    // "report.sql".
    dlg.setDefaultSuffix(QStringLiteral("sql"));
    dlg.setNameFilters({QStringLiteral("Sql file (*.sql)"), QStringLiteral("All (*.*)")});
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        form->SaveSqlFile(dlg.selectedFiles().constFirst());
}

void TMainForm::actImportLobExecute()
{
    FFormManager->ShowImportWindow(FObjectView->CurrentSchema(), FObjectView->SelectedTable());
}

void TMainForm::actExportLobExecute()
{
    FFormManager->ShowExportWindow(FObjectView->CurrentSchema(), FObjectView->SelectedTable());
}

QString TMainForm::ChooseTaskFile(const QString &ext, const QString &filter)
{
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(ext);
    dlg.setNameFilter(filter);
    // A cancelled dialog or an empty selection yields an empty string, which both callers treat as
    // nothing chosen.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}

void TMainForm::actOpenImportTaskExecute()
{
    // Import tasks use the .ilt extension and export tasks .elt.
    const QString file = ChooseTaskFile(QStringLiteral("ilt"), QStringLiteral("Import Lob Task (*.ilt)"));
    if (!file.isEmpty())
        LoadImportTaskFile(file);
}

void TMainForm::actOpenExportTaskExecute()
{
    const QString file = ChooseTaskFile(QStringLiteral("elt"), QStringLiteral("Export Lob Task (*.elt)"));
    if (!file.isEmpty())
        LoadExportTaskFile(file);
}

void TMainForm::LoadImportTaskFile(const QString &fileName)
{
    FFormManager->ShowImportWindowForTask(fileName);
}

void TMainForm::LoadExportTaskFile(const QString &fileName)
{
    FFormManager->ShowExportWindowForTask(fileName);
}

void TMainForm::tvObjectsDblClick()
{
    // Double-clicking a node that is not a table or view does nothing; a table or view goes
    // through actEditData, the same path as the menu.
    if (!FObjectView->SelectedTableOrView().isEmpty())
        actEditData->trigger();
}

void TMainForm::OpenHelpFile()
{
    const QString page = GetHelpFolder() + QStringLiteral("/index.html");
    // A missing help page gets a warning naming the full path instead of a desktop launch.
    if (!QFileInfo::exists(page)) {
        QMessageBox::warning(this, QStringLiteral("Tarnwick"), QStringLiteral("Help file not found: ") + page);
        return;
    }
    OpenWithDesktop(this, QUrl::fromLocalFile(page));
}

void TMainForm::OpenExceptionFile()
{
    // The file the window-mode error log writes.
    const QString path = GetExceptionLogPath(TApp::Instance()->AppName);
    // When nothing has been logged yet the user is told the expected path rather than having the
    // desktop open a missing file.
    if (!QFileInfo::exists(path)) {
        QMessageBox::information(this, QStringLiteral("Tarnwick"),
                                 QStringLiteral("No error has been logged yet (%1 does not exist).").arg(path));
        return;
    }
    OpenWithDesktop(this, QUrl::fromLocalFile(path));
}

} // namespace tarnwick
