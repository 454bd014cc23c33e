/*
 * A query window: an SQL editor sits above a stacked result pane that holds either a data grid
 * with a navigator toolbar or a read-only message text, with a status bar below. Run opens a
 * select in the grid through FQuery and runs anything else through FScript; if the final statement
 * of a script returns rows, it is opened in the grid instead. FModel shows a moving window of the
 * data set's rows, and SyncGridToDataSet, WindowMoved and GridRowChanged keep the grid's current
 * row and the data set's record in step, with FSyncing stopping each from re-entering the others.
 * A move to the end of a result still being fetched waits in FPendingEnd until FetchFinished
 * replays it.
 */
#include "ui/sqlform.h"

#include "app/app.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "app/tarnwick.h"
#include "db/dbdictionary.h"
#include "db/dbobjectfactory.h"
#include "db/datasetmodel.h"
#include "db/datasource.h"
#include "db/dbscript.h"
#include "lob/lobsql.h"
#include "ui/datagrid.h"
#include "ui/icons.h"
#include "ui/lobtooltip.h"
#include "ui/slotguard.h"
#include "ui/sqlmessageform.h"
#include "view/fieldeditor.h"

#include "ui/sqleditor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSaveFile>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <sqlite3.h>

namespace tarnwick {

namespace {

const QString SqlFilter = QStringLiteral("Sql file (*.sql)");

// Grid columns grow to their values up to this width; a button column
// needs room for its button besides.
constexpr int MaxColumnWidth = 320;
constexpr int ButtonColumnExtra = 24;

// The desktop theme's icon when the theme has one, otherwise the style's standard pixmap.
QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// Text and byte fields get a button column that opens the string or binary editor (see
// SetupGridColumns and CellButtonClicked).
bool IsTextType(TFieldType type)
{
    return type == ftString || type == ftFixedChar || type == ftWideString;
}

bool IsByteType(TFieldType type)
{
    return type == ftBytes || type == ftVarBytes;
}

} // namespace

// CreateActions must run before CreateControls, which puts the actions on the toolbars, and the
// connections below need grdData, which CreateControls creates.
TSqlForm::TSqlForm(TDBConnection *connection, QWidget *parent)
    : QWidget(parent), FConnection(connection), FQuery(new TDataSet(connection, this)),
      FScript(std::make_unique<TDBScript>(connection)), FDataSource(new TDataSource(FQuery, this)),
      FModel(new TDataSetModel(this))
{
    setWindowTitle(QStringLiteral("Query"));
    setWindowIcon(TarnwickIcon(QStringLiteral("query")));
    FQuery->FetchSize = 15;
    // A table's rows are counted while the window waits for input.
    FQuery->FetchInBackground = true;
    // Opening reads 15 rows; a scroll to the bottom reads a few screens more,
    // so far rows are reached in hundreds of steps rather than tens of thousands.
    FModel->FetchChunk = 256;
    FModel->SetDataSet(FQuery);
    CreateActions();
    CreateControls();
    SetFieldEditors(std::make_unique<TStringEditor>(nullptr, this), std::make_unique<TBinaryEditor>(nullptr, this),
                    std::make_unique<TMossbank>(nullptr, this));

    // Write failures reported by the model go to the info pane and to the status bar.
    connect(FModel, &TDataSetModel::UpdateError, this, &TSqlForm::UpdateError);
    // A failed write's message stays only until the next operation succeeds:
    // a move, a post or cancel (back to browsing), a delete.
    const auto clearStatus = [this] { sbStatus->clearMessage(); };
    connect(FQuery, &TDataSet::CurrentChanged, this, clearStatus);
    connect(FQuery, &TDataSet::RowRemoved, this, clearStatus);
    connect(FQuery, &TDataSet::StateChanged, this, [this](TDataSetState state) {
        if (state == TDataSetState::dsBrowse)
            sbStatus->clearMessage();
    });
    connect(FQuery, &TDataSet::StateChanged, this, &TSqlForm::UpdateNavigator);
    // The row-total label follows every change in the row count; a reset or a failed fetch also
    // ends a waiting end move.
    connect(FQuery, &TDataSet::DataReset, this, &TSqlForm::ShowRowTotal);
    connect(FQuery, &TDataSet::RowRemoved, this, &TSqlForm::ShowRowTotal);
    connect(FQuery, &TDataSet::RowInserted, this, &TSqlForm::ShowRowTotal);
    connect(FQuery, &TDataSet::FetchFinished, this, &TSqlForm::FetchFinished);
    connect(FQuery, &TDataSet::FetchFailed, this, &TSqlForm::CancelPendingEnd);
    connect(FQuery, &TDataSet::DataReset, this, &TSqlForm::CancelPendingEnd);
    // While an end move waits, each fetched batch refreshes the counting label.
    connect(FQuery, &TDataSet::RowsFetched, this, [this] {
        if (FPendingEnd != TEndMove::None)
            ShowRowTotal();
    });
    // Editing or inserting meanwhile means the user has moved on.
    connect(FQuery, &TDataSet::StateChanged, this, [this](TDataSetState state) {
        if (state != TDataSetState::dsBrowse)
            CancelPendingEnd();
    });
    // Every record change of the data set is mirrored in the grid's current cell.
    connect(FQuery, &TDataSet::CurrentChanged, this, &TSqlForm::SyncGridToDataSet);
    connect(FModel, &TDataSetModel::WindowMoved, this, &TSqlForm::WindowMoved);
    connect(FQuery, &TDataSet::DataReset, this, &TSqlForm::UpdateNavigator);
    connect(grdData, &TDataGrid::EditingChanged, this, &TSqlForm::UpdateNavigator);
    // A row chosen in the grid becomes the data set's record through GridRowChanged.
    connect(grdData->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { GridRowChanged(current.row()); });
    // Queued: the editor's modal window must not run inside the grid's mouse handling.
    connect(grdData, &TDataGrid::ButtonClicked, this, [this](const QModelIndex &index) {
        RunGuarded([&] { CellButtonClicked(index.row(), index.column()); });
    }, Qt::QueuedConnection);
    connect(grdData, &TDataGrid::ImageClicked, this, [this](const QModelIndex &index) {
        RunGuarded([&] { CellImageClicked(index.row(), index.column()); });
    }, Qt::QueuedConnection);
    // Columns sized from the first rows widen to longer values fetched or
    // scrolled into view later, once per burst of changes.
    FWidenTimer = new QTimer(this);
    FWidenTimer->setSingleShot(true);
    // A zero-interval single shot: several inserts or scroll steps within one pass of the event
    // loop restart the timer and lead to one WidenColumns.
    FWidenTimer->setInterval(0);
    connect(FWidenTimer, &QTimer::timeout, this, &TSqlForm::WidenColumns);
    const auto widenSoon = [this] { FWidenTimer->start(); };
    connect(FModel, &QAbstractItemModel::rowsInserted, this, widenSoon);
    connect(grdData->verticalScrollBar(), &QScrollBar::valueChanged, this, widenSoon);
    // Starts on the grid, with navigator states matching a closed query.
    ShowGridPane();
    UpdateNavigator();
    resize(702, 495);
}

TSqlForm::~TSqlForm()
{
    // Editors first: they may still point at the data source.
    FStringEditor.reset();
    FBinaryEditor.reset();
    FLobEditor.reset();
    FQuery->Close();
}

// The form, its query and its script all take the new connection together; ExecuteScript also
// reads FConnection to test whether the last statement returns rows.
void TSqlForm::SetConnection(TDBConnection *connection)
{
    FConnection = connection;
    FQuery->SetConnection(connection);
    FScript->SetConnection(connection);
}

// The form owns the editors; a null editor leaves that kind of cell without one, because
// OpenFieldEditor then returns at once.
void TSqlForm::SetFieldEditors(std::unique_ptr<TFieldEditor> stringEditor, std::unique_ptr<TFieldEditor> binaryEditor,
                               std::unique_ptr<TFieldEditor> lobEditor)
{
    FStringEditor = std::move(stringEditor);
    FBinaryEditor = std::move(binaryEditor);
    FLobEditor = std::move(lobEditor);
}

void TSqlForm::CreateActions()
{
    actOpenSql = new QAction(ThemeIcon("document-open", QStyle::SP_DialogOpenButton), QStringLiteral("Open"), this);
    actOpenSql->setToolTip(QStringLiteral("Open Sql File"));
    actSaveSql = new QAction(ThemeIcon("document-save", QStyle::SP_DialogSaveButton), QStringLiteral("Save"), this);
    actSaveSql->setToolTip(QStringLiteral("Save Sql"));
    actClear = new QAction(ThemeIcon("edit-clear", QStyle::SP_DialogResetButton), QStringLiteral("Clear"), this);
    actClear->setToolTip(QStringLiteral("Clear Text"));
    actRun = new QAction(ThemeIcon("media-playback-start", QStyle::SP_MediaPlay), QStringLiteral("Run"), this);
    actRun->setToolTip(QStringLiteral("Execute"));
    // Both F8 and F5 run the statement.
    actRun->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
    actWordWrap = new QAction(TarnwickIcon(QStringLiteral("wordwrap")), QStringLiteral("Word Wrap"), this);
    actWordWrap->setToolTip(QStringLiteral("Word Wrap"));
    actWordWrap->setCheckable(true);
    // Several query windows live side by side: keys act on the focused one.
    for (QAction *a : {actOpenSql, actSaveSql, actClear, actRun, actWordWrap}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    // Guarded catches exceptions so that none unwinds through Qt's signal code; Clear is connected
    // directly.
    connect(actOpenSql, &QAction::triggered, this, Guarded([this] { tbOpenClick(); }));
    connect(actSaveSql, &QAction::triggered, this, Guarded([this] { tbSaveClick(); }));
    connect(actClear, &QAction::triggered, this, &TSqlForm::actClearExecute);
    connect(actRun, &QAction::triggered, this, Guarded([this] { actRunExecute(); }));

    auto nav = [this](const QIcon &icon, const QString &hint) {
        auto *a = new QAction(icon, hint, this);
        a->setToolTip(hint);
        return a;
    };
    navFirst = nav(QApplication::style()->standardIcon(QStyle::SP_MediaSkipBackward), QStringLiteral("First record"));
    navPrior = nav(QApplication::style()->standardIcon(QStyle::SP_MediaSeekBackward), QStringLiteral("Prior record"));
    navNext = nav(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward), QStringLiteral("Next record"));
    navLast = nav(QApplication::style()->standardIcon(QStyle::SP_MediaSkipForward), QStringLiteral("Last record"));
    navInsert = nav(TarnwickIcon(QStringLiteral("insertrow")), QStringLiteral("Insert record"));
    navDelete = nav(QApplication::style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Delete record"));
    navEdit = nav(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Edit record"));
    navPost = nav(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Post edit"));
    navCancel = nav(QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel edit"));
    connect(navFirst, &QAction::triggered, this, Guarded([this] { NavigatorAction(&TDataSet::First); }));
    connect(navPrior, &QAction::triggered, this, Guarded([this] { NavigatorAction(&TDataSet::Prior); }));
    connect(navNext, &QAction::triggered, this, Guarded([this] { NavigatorAction(&TDataSet::Next); }));
    connect(navLast, &QAction::triggered, this, Guarded([this] { navLastClick(); }));
    connect(navInsert, &QAction::triggered, this, Guarded([this] { navInsertClick(); }));
    connect(navEdit, &QAction::triggered, this, Guarded([this] { NavigatorAction(&TDataSet::Edit); }));
    connect(navDelete, &QAction::triggered, this, Guarded([this] { navDeleteClick(); }));
    connect(navPost, &QAction::triggered, this, Guarded([this] { FinishPendingEdit(); }));
    // Cancel first drops an edit still open in a grid cell, then cancels the data set's edit or
    // insert.
    connect(navCancel, &QAction::triggered, this, Guarded([this] {
        if (grdData->IsEditing())
            grdData->CancelEdit();
        FQuery->Cancel();
    }));
}

void TSqlForm::CreateControls()
{
    tbTools = new QToolBar;
    tbTools->setOrientation(Qt::Vertical);
    tbTools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbTools->addAction(actOpenSql);
    tbTools->addAction(actSaveSql);
    tbTools->addAction(actClear);
    tbTools->addAction(actRun);
    tbTools->addAction(actWordWrap);

    memSql = CreateSqlEditor();
    // Starts unwrapped, matching the unchecked Word Wrap action.
    memSql->setWrapMode(QsciScintilla::WrapNone);
    connect(actWordWrap, &QAction::toggled, this,
            [this](bool on) { memSql->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone); });

    navData = new QToolBar;
    navData->setIconSize(QSize(16, 16));
    for (QAction *a : {navFirst, navPrior, navNext, navLast, navInsert, navDelete, navEdit, navPost, navCancel})
        navData->addAction(a);
    grdData = new TDataGrid;
    grdData->setModel(FModel);
    grdData->ImageRole = TDataSetModel::LobIconRole;
    // Ctrl+End in the grid first asks whether all rows are known; false defers the key until
    // FetchFinished replays it.
    grdData->EndRowsKnown = [this] { return RowsKnownForEnd(TEndMove::CtrlEnd); };
    grdData->ImageToolTip = [this](const QModelIndex &index) {
        const int row = FModel->DataSetRow(index.row());
        // A cell that maps to no data set row, or a closed query, gets no tooltip.
        if (row < 0 || !FQuery->Active())
            return QString();
        try {
            return LobCellToolTip(*FQuery, row, index.column());
        } catch (const std::exception &e) {
            // A row deleted meanwhile: the tooltip says so, nothing else.
            return ExceptionMessage(e);
        }
    };
    pnlGrid = new QWidget;
    auto *gridLayout = new QVBoxLayout(pnlGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    gridLayout->addWidget(navData);
    gridLayout->addWidget(grdData, 1);

    memInfo = new QPlainTextEdit;
    memInfo->setReadOnly(true);
    memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // Page 0 is the grid and page 1 the messages; GridPaneVisible and InfoPaneVisible test which
    // page is current.
    pnlResult = new QStackedWidget;
    pnlResult->addWidget(pnlGrid);
    pnlResult->addWidget(memInfo);

    splSql = new QSplitter(Qt::Vertical);
    splSql->addWidget(memSql);
    splSql->addWidget(pnlResult);
    // Neither part can be collapsed, and extra height goes to the result pane.
    splSql->setChildrenCollapsible(false);
    splSql->setStretchFactor(0, 0);
    splSql->setStretchFactor(1, 1);
    splSql->setSizes({150, 300});

    sbStatus = new QStatusBar;
    sbStatus->setSizeGripEnabled(false);
    pnlStatus = new QLabel;
    pnlStatus->setFixedWidth(50);
    sbStatus->addWidget(pnlStatus);
    lblRowTotal = new QLabel;
    // The row total sits on the right and stays visible while messages are shown.
    sbStatus->addPermanentWidget(lblRowTotal);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(splSql, 1);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(tbTools);
    top->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top, 1);
    layout->addWidget(sbStatus);
}

void TSqlForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus starts in the SQL text each time the window is shown.
    memSql->setFocus();
}

void TSqlForm::closeEvent(QCloseEvent *event)
{
    // Only windows that set CloseQueryOnClose close their query here; OpenUntabbedSqlForm sets it.
    if (CloseQueryOnClose)
        FQuery->Close();
    QWidget::closeEvent(event);
}

void TSqlForm::SetSqlText(const QString &text)
{
    memSql->setText(text);
}

QString TSqlForm::GetSqlText() const
{
    return memSql->text();
}

QString TSqlForm::StatementText() const
{
    // The editor's selection flag lags behind typing over a selection, so
    // the selected text itself decides: an empty selection is no selection.
    const QString selected = memSql->selectedText();
    return selected.isEmpty() ? memSql->text() : selected;
}

QString TSqlForm::FirstLine() const
{
    QString line = memSql->text(0);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

bool TSqlForm::GridPaneVisible() const
{
    return pnlResult->currentWidget() == pnlGrid;
}

bool TSqlForm::InfoPaneVisible() const
{
    return pnlResult->currentWidget() == memInfo;
}

bool TSqlForm::InfoIsRed() const
{
    // Red is the error marker set by SetInfoRed; the test compares against that exact colour.
    return memInfo->palette().color(QPalette::Text) == QColor(Qt::red);
}

void TSqlForm::ShowGridPane()
{
    pnlResult->setCurrentWidget(pnlGrid);
}

void TSqlForm::ShowInfoPane()
{
    pnlResult->setCurrentWidget(memInfo);
}

void TSqlForm::AddInfoLine(const QString &line)
{
    memInfo->appendPlainText(line);
}

void TSqlForm::SetInfoRed(bool red)
{
    QPalette palette = memInfo->palette();
    // When not red, the pane takes the application palette's text colour rather than a fixed one.
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : QApplication::palette().color(QPalette::Text));
    memInfo->setPalette(palette);
}

// Message, then a blank line, then the whole pane turns red: the colour applies to the pane, not
// to each line.
void TSqlForm::AddErrorLines(const QString &message)
{
    AddInfoLine(message);
    AddInfoLine(QString());
    SetInfoRed(true);
}

void TSqlForm::UpdateError(const QString &message)
{
    // The grid stays in front so the edit can be corrected; the status bar
    // carries the message where it can be seen.
    AddErrorLines(message);
    sbStatus->showMessage(message);
}

// Seconds with up to 15 significant digits and no group separator, in the given locale. Example:
// 1234.5 ms gives "1.2345 seconds. " in an English locale, with a decimal comma in a German one.
QString TSqlForm::DurationText(double milliseconds, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(milliseconds / 1000.0, 'g', 15) + QStringLiteral(" seconds. ");
}

// Commits an open cell editor into the model, then returns the model's PostPending result; callers
// stop when it is false.
bool TSqlForm::FinishPendingEdit()
{
    grdData->FinishEdit();
    return FModel->PostPending();
}

void TSqlForm::actRunExecute()
{
    // A pending edit is posted before the result is replaced; when that
    // fails the run stops, so the user's values are not lost.
    if (!FinishPendingEdit())
        return;
    // The elapsed time stays 0 when a select fails to open.
    FElapsedTime = 0;
    QElapsedTimer timer;
    timer.start();
    const QString text = StatementText();
    // Each run clears the previous messages, the status text and the red colour.
    pnlStatus->clear();
    sbStatus->clearMessage();
    memInfo->clear();
    SetInfoRed(false);
    // Only text that starts with "select" goes straight to the grid. Anything else, even a query
    // that starts with a comment or "with", goes through ExecuteScript, which still opens a last
    // statement that returns rows in the grid. Example: "  SELECT 1;" opens directly.
    if (text.trimmed().toLower().startsWith(QLatin1String("select"))) {
        ShowGridPane();
        if (OpenQuery()) {
            SetupGridColumns();
            FElapsedTime = double(timer.elapsed());
        }
        return;
    }
    ExecuteScript(text);
    // The last statement opened in the grid, so no duration is added to the hidden message pane.
    if (GridPaneVisible() && FQuery->Active()) {
        FElapsedTime = double(timer.elapsed());
        return;
    }
    FElapsedTime = double(timer.elapsed());
    // Otherwise the script's messages are shown with the elapsed time appended.
    ShowInfoPane();
    AddInfoLine(DurationText(FElapsedTime, QLocale::system()));
}

// givenText is used untrimmed; otherwise the statement text is trimmed. In both cases one trailing
// semicolon is dropped, and true is returned only when the query ends up active.
bool TSqlForm::OpenQuery(const QString *givenText)
{
    // The old result is closed and its SQL cleared first, so a failing open leaves no stale rows
    // behind.
    FQuery->Close();
    FQuery->SetSQL(QString());
    QString text;
    if (givenText)
        text = *givenText;
    else
        text = StatementText().trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    memSql->viewport()->setCursor(Qt::WaitCursor);
    // Grid updates are off while the query opens, and they are turned back on whether the open
    // succeeded or not.
    grdData->setUpdatesEnabled(false);
    bool opened = false;
    try {
        FQuery->SetSQL(text);
        FQuery->Open();
        opened = FQuery->Active();
    } catch (const std::exception &e) {
        FQuery->Close();
        ShowInfoPane();
        AddInfoLine(ExceptionMessage(e));
        SetInfoRed(true);
    }
    grdData->setUpdatesEnabled(true);
    memSql->viewport()->setCursor(Qt::IBeamCursor);
    // The title names the editor's first line, even after a failed open.
    setWindowTitle(QStringLiteral("Query - ") + FirstLine());
    return opened;
}

void TSqlForm::ExecuteScript(const QString &text)
{
    memSql->viewport()->setCursor(Qt::WaitCursor);
    ShowInfoPane();
    bool stopped = false;
    // OnError aborts the script at the first failing statement; stopped then keeps the later steps
    // from running.
    FScript->OnError = [this, &stopped](const QString &, const QString &message) {
        AddErrorLines(message);
        stopped = true;
        return TErrorAction::Abort;
    };
    const auto run = [this, &stopped](const QString &sql) {
        FScript->SQL = sql;
        try {
            FScript->Execute();
        } catch (const std::exception &e) {
            AddErrorLines(ExceptionMessage(e));
            stopped = true;
        }
    };
    // The statements before the last run as a script. The last one runs
    // there too unless it returns rows: then it opens in the grid instead,
    // so that no statement runs twice.
    const QStringList statements = TDBScript::SplitStatements(text);
    if (!statements.isEmpty()) {
        const QString last = statements.constLast();
        // Everything before the last occurrence of the last statement's text. Example: for "create
        // table t(a); select * from t" with last "select * from t", before is "create table t(a);
        // ".
        const QString before = text.left(text.lastIndexOf(last));
        if (!before.trimmed().isEmpty())
            run(before);
        bool returnsRows = false;
        if (!stopped) {
            try {
                // Preparing the last statement, without running it, shows whether it has result
                // columns; sqlite3_column_count is 0 for statements that return no rows.
                sqlite3 *db = FConnection ? FConnection->CheckedHandle() : nullptr;
                if (!db)
                    throw TError(QStringLiteral("Script has no connection."));
                const TStmtHandle stmt = PrepareStatement(db, last);
                // A null statement handle counts as returning no rows.
                returnsRows = stmt && sqlite3_column_count(stmt.get()) > 0;
            } catch (const std::exception &e) {
                AddErrorLines(ExceptionMessage(e));
                stopped = true;
            }
        }
        if (!stopped && returnsRows) {
            // This path returns early, so it restores the cursor itself.
            memSql->viewport()->setCursor(Qt::IBeamCursor);
            ShowGridPane();
            if (OpenQuery(&last))
                SetupGridColumns();
            return;
        }
        // The last statement runs through the script when it returns no rows; when the text is a
        // single statement, that is the only run.
        if (!stopped)
            run(last);
    }
    FScript->OnError = nullptr;
    memSql->viewport()->setCursor(Qt::IBeamCursor);
}

// Chooses a column kind for each field, sizes the columns to their contents within bounds, then
// puts the grid on the data set's record.
void TSqlForm::SetupGridColumns()
{
    grdData->ClearColumnKinds();
    for (int i = 0; i < FQuery->FieldCount(); ++i) {
        const TFieldDef &def = FQuery->FieldDef(i);
        TColumnKind kind = TColumnKind::Default;
        // The checks run in order: text and byte fields get buttons, currency is shown as plain
        // text, and other large-object fields as images, so a text field with IsLob set still gets
        // a button.
        if (IsTextType(def.DataType) || IsByteType(def.DataType))
            kind = TColumnKind::Button;
        else if (def.DataType == ftCurrency)
            kind = TColumnKind::Text;
        else if (def.IsLob)
            kind = TColumnKind::Image;
        grdData->SetColumnKind(i, kind);
    }
    grdData->resizeColumnsToContents();
    for (int i = 0; i < FQuery->FieldCount(); ++i) {
        const int width = grdData->columnWidth(i);
        // Image columns are at least 48 wide. Button columns get content plus 24, kept between 80
        // and 320, and others are capped at 320. Example: a button column measured at 30 becomes
        // 80, and one at 310 becomes 320.
        if (grdData->ColumnKind(i) == TColumnKind::Image)
            grdData->setColumnWidth(i, qMax(width, 48));
        else if (grdData->ColumnKind(i) == TColumnKind::Button)
            grdData->setColumnWidth(i, qBound(80, width + ButtonColumnExtra, MaxColumnWidth));
        else
            grdData->setColumnWidth(i, qMin(width, MaxColumnWidth));
    }
    // A data set with no current record is not synced.
    if (FQuery->RecNo() >= 0)
        SyncGridToDataSet();
    UpdateNavigator();
}

void TSqlForm::WidenColumns()
{
    // Only the rows on screen are measured: a grid over a million rows
    // must not read them all.
    if (!grdData->isVisible() || !FQuery->Active())
        return;
    for (int i = 0; i < FModel->columnCount(); ++i) {
        const TColumnKind kind = grdData->ColumnKind(i);
        if (kind == TColumnKind::Image)
            continue;
        // Uses the same cap and button allowance as SetupGridColumns; image columns keep their
        // width.
        const int extra = kind == TColumnKind::Button ? ButtonColumnExtra : 0;
        const int wanted = qMin(grdData->sizeHintForColumn(i) + extra, MaxColumnWidth);
        // Columns only widen. Example: a text column at 100 whose visible values need 180 becomes
        // 180, while one at 200 stays 200.
        if (wanted > grdData->columnWidth(i))
            grdData->setColumnWidth(i, wanted);
    }
}

// Shows the full count once nothing is left to fetch, a running count while an end move waits, and
// is otherwise blank because the count is not yet known.
void TSqlForm::ShowRowTotal()
{
    const bool known = FQuery->Active() && !FQuery->CanFetchMore();
    if (known)
        lblRowTotal->setText(QLocale().toString(FQuery->RowCount()) + QStringLiteral(" rows"));
    else if (FPendingEnd != TEndMove::None)
        lblRowTotal->setText(QStringLiteral("Counting rows: ") + QLocale().toString(FQuery->RowCount()) + QStringLiteral("..."));
    else
        lblRowTotal->clear();
}

// True when the end can be reached now: the query is closed, everything is fetched, the keys
// complete within 700 ms, or the rest arrives within EndFetchBudgetMs. Otherwise the move is
// stored, the fetch is hurried and a busy cursor is shown, and false tells the caller not to move
// yet.
bool TSqlForm::RowsKnownForEnd(TEndMove move)
{
    if (!FQuery->Active() || !FQuery->CanFetchMore())
        return true;
    try {
        // Counting a large table by its pages takes a fraction of reading
        // its keys; beyond that budget the window counts in the background.
        constexpr int QuickCountBudgetMs = 700;
        if (FQuery->CompleteKeysQuickly(QuickCountBudgetMs) || FQuery->FetchWithin(EndFetchBudgetMs))
            return true;
    } catch (const std::exception &e) {
        // An error while counting is shown like a failed write, and the move is dropped.
        UpdateError(ExceptionMessage(e));
        return false;
    }
    FPendingEnd = move;
    FQuery->SetFetchHurry(true);
    grdData->viewport()->setCursor(Qt::BusyCursor);
    ShowRowTotal();
    return false;
}

// Ends a waiting end move: the fetch is no longer hurried, the cursor is normal again and the
// label is refreshed. Does nothing when no move waits.
void TSqlForm::CancelPendingEnd()
{
    if (FPendingEnd == TEndMove::None)
        return;
    FPendingEnd = TEndMove::None;
    FQuery->SetFetchHurry(false);
    grdData->viewport()->unsetCursor();
    ShowRowTotal();
}

void TSqlForm::FetchFinished()
{
    // Read before CancelPendingEnd clears it.
    const TEndMove move = FPendingEnd;
    CancelPendingEnd();
    ShowRowTotal();
    if (move == TEndMove::None)
        return;
    // Not from inside the data set's fetch.
    QTimer::singleShot(0, this, Guarded([this, move] {
        // By the time this runs the query may be closed or in edit, or the grid may be editing;
        // the move is then dropped.
        if (!FQuery->Active() || FQuery->State() != TDataSetState::dsBrowse || grdData->IsEditing())
            return;
        if (move == TEndMove::Last) {
            NavigatorAction(&TDataSet::Last);
        } else {
            // Ctrl+End is replayed as a key event so that the grid's own handling moves to the
            // last cell.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(grdData, &press);
        }
    }));
}

// Posts any edit first; when rows are still being counted, the move waits and FetchFinished
// performs it.
void TSqlForm::navLastClick()
{
    if (!FinishPendingEdit())
        return;
    if (RowsKnownForEnd(TEndMove::Last))
        NavigatorAction(&TDataSet::Last);
}

// Moves are enabled only when browsing with a record; insert, edit and delete also need a
// modifiable result; post and cancel need an edit open in the data set or in a grid cell. Cell
// editing starts only on modifiable results.
void TSqlForm::UpdateNavigator()
{
    const bool active = FQuery->Active();
    const TDataSetState state = FQuery->State();
    const bool browse = state == TDataSetState::dsBrowse;
    const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert || grdData->IsEditing();
    const bool canModify = active && FQuery->CanModify();
    const bool hasRow = active && FQuery->RecNo() >= 0;
    navFirst->setEnabled(browse && hasRow);
    navPrior->setEnabled(browse && hasRow);
    navNext->setEnabled(browse && hasRow);
    navLast->setEnabled(browse && hasRow);
    navInsert->setEnabled(canModify && browse);
    navDelete->setEnabled(canModify && browse && hasRow);
    navEdit->setEnabled(canModify && browse && hasRow);
    navPost->setEnabled(editing);
    navCancel->setEnabled(editing);
    grdData->setEditTriggers(canModify ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                             | QAbstractItemView::AnyKeyPressed
                                       : QAbstractItemView::NoEditTriggers);
}

void TSqlForm::SyncGridToDataSet()
{
    // Runs before the guard so that the buttons follow even re-entrant calls.
    UpdateNavigator();
    if (FSyncing || !FQuery->Active())
        return;
    // Keeps the current column, or column 0 when the grid has none.
    const int column = qMax(grdData->currentIndex().column(), 0);
    FSyncing = true;
    // The insert row is addressed as -1, otherwise the record number is used; the grid row
    // returned is used only when it lies within the model's rows.
    const int row = grdData->ShowTotalRow(FModel->TotalRow(FQuery->State() == TDataSetState::dsInsert ? -1 : FQuery->RecNo()));
    if (row >= 0 && row < FModel->rowCount())
        grdData->setCurrentIndex(FModel->index(row, column));
    FSyncing = false;
}

void TSqlForm::WindowMoved()
{
    if (FSyncing || !FQuery->Active())
        return;
    // The grid's current row stays the data set's; when that row left the
    // window, the grid has none (the data set keeps it, as a grid keeps a
    // current row scrolled out of sight).
    const int row = FModel->ModelRow(FQuery->State() == TDataSetState::dsInsert ? -1 : FQuery->RecNo());
    const bool inWindow = row >= 0 && row < FModel->rowCount();
    // A valid current row of the grid in the window is the data set's, or
    // one the grid is just moving to (the move scrolled the window).
    if (inWindow && grdData->currentIndex().isValid())
        return;
    FSyncing = true;
    const bool autoScroll = grdData->hasAutoScroll();
    // Auto-scroll is off so that setting the current index does not scroll the window again while
    // it moves.
    grdData->setAutoScroll(false);
    if (inWindow)
        grdData->setCurrentIndex(FModel->index(row, qMax(grdData->currentIndex().column(), 0)));
    else
        grdData->selectionModel()->clearCurrentIndex();
    grdData->setAutoScroll(autoScroll);
    FSyncing = false;
}

void TSqlForm::GridRowChanged(int row)
{
    // Negative rows and changes made by the form's own syncing are ignored; a move by the user
    // cancels a waiting end move.
    if (FSyncing || row < 0)
        return;
    CancelPendingEnd();
    FSyncing = true;
    const bool moved = FModel->MakeCurrent(row);
    FSyncing = false;
    if (!moved) {
        // The edit of the row left could not be posted: go back to it.
        QTimer::singleShot(0, this, [this] {
            FSyncing = false;
            SyncGridToDataSet();
        });
    }
    UpdateNavigator();
}

// Any move except Last cancels a waiting end move, because Last may be the move being replayed.
// Edit keeps the pending edit; the other commands post it first and stop if that fails. Errors go
// to the status bar and the info pane, and the grid is synced either way.
void TSqlForm::NavigatorAction(void (TDataSet::*action)())
{
    if (action != &TDataSet::Last)
        CancelPendingEnd();
    if (action != &TDataSet::Edit && !FinishPendingEdit())
        return;
    try {
        (FQuery->*action)();
    } catch (const std::exception &e) {
        UpdateError(ExceptionMessage(e));
    }
    SyncGridToDataSet();
}

void TSqlForm::navInsertClick()
{
    NavigatorAction(&TDataSet::Insert);
    if (FQuery->State() != TDataSetState::dsInsert)
        return;
    // Typing goes into the new row, not into the SQL text.
    const int row = FModel->ModelRow(-1);
    for (int column = 0; column < FModel->columnCount(); ++column) {
        const QModelIndex index = FModel->index(row, column);
        if (FModel->flags(index) & Qt::ItemIsEditable) {
            grdData->setCurrentIndex(index);
            grdData->scrollTo(index);
            break;
        }
    }
    grdData->setFocus();
}

void TSqlForm::navDeleteClick()
{
    // Only Ok deletes; Cancel or closing the box does nothing.
    if (QMessageBox::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    NavigatorAction(&TDataSet::Delete);
}

void TSqlForm::CellButtonClicked(int row, int column)
{
    if (column < 0 || column >= FQuery->FieldCount())
        return;
    const TFieldType type = FQuery->FieldDef(column).DataType;
    // The field type picks the editor; fields of other types open nothing.
    if (IsTextType(type))
        OpenFieldEditor(FStringEditor.get(), row, column);
    else if (IsByteType(type))
        OpenFieldEditor(FBinaryEditor.get(), row, column);
}

void TSqlForm::CellImageClicked(int row, int column)
{
    if (column >= 0 && column < FQuery->FieldCount() && FQuery->FieldDef(column).IsLob)
        OpenFieldEditor(FLobEditor.get(), row, column);
}

// Points the editor at the field through FDataSource, read-only when the result cannot be
// modified, and disables the grid while the modal editor runs. Afterwards it posts what the editor
// changed and detaches the editor, so that no field stays bound between uses.
void TSqlForm::OpenFieldEditor(TFieldEditor *editor, int row, int column)
{
    if (!editor || !FQuery->Active())
        return;
    // What was typed into the grid is posted first, as leaving the row
    // would post it: the editor starts by cancelling the row's edit.
    if (!FinishPendingEdit())
        return;
    // A row that cannot become current opens no editor.
    if (!FModel->MakeCurrent(row))
        return;
    SyncGridToDataSet();
    editor->SetDataField(FQuery->FieldDef(column).Name);
    editor->SetDataSource(FDataSource);
    editor->SetReadOnly(!FQuery->CanModify());
    grdData->setEnabled(false);
    try {
        editor->Execute();
    } catch (const std::exception &e) {
        grdData->setEnabled(true);
        ReportSlotException(e);
    }
    grdData->setEnabled(true);
    FinishPendingEdit();
    editor->SetDataSource(nullptr);
    editor->SetDataField(QString());
    // Repaints so that values and icons changed in the editor show at once.
    grdData->viewport()->update();
}

void TSqlForm::actClearExecute()
{
    memSql->clear();
}

// A cancelled dialog does nothing; a read error is reported and the editor text is kept.
void TSqlForm::tbOpenClick()
{
    QFileDialog dlg(this, QStringLiteral("Open Sql File"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("sql"));
    dlg.setNameFilter(SqlFilter);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    try {
        LoadSqlFile(dlg.selectedFiles().constFirst());
    } catch (const std::exception &e) {
        ReportSlotException(e);
    }
}

void TSqlForm::tbSaveClick()
{
    QFileDialog dlg(this, QStringLiteral("Save Sql"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("sql"));
    dlg.setNameFilter(SqlFilter);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    try {
        SaveSqlFile(dlg.selectedFiles().constFirst());
    } catch (const std::exception &e) {
        ReportSlotException(e);
    }
}

// The bytes are decoded by DecodeText; a file that cannot be opened raises TError with Qt's error
// text.
QString TSqlForm::ReadSqlFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Can not open ") + fileName + QStringLiteral(": ") + file.errorString());
    return DecodeText(file.readAll());
}

void TSqlForm::LoadSqlFile(const QString &fileName)
{
    SetSqlText(ReadSqlFile(fileName));
}

void TSqlForm::SaveSqlFile(const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file; the text is always written as UTF-8.
    QSaveFile file(fileName);
    const QByteArray bytes = GetSqlText().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TError(QStringLiteral("Can not write ") + fileName + QStringLiteral(": ") + file.errorString());
}

// nullptr when there is no application object (Current raises TError) or when no factory is set.
TDBConnection *ApplicationConnection()
{
    try {
        TTarnwick *app = TTarnwick::Current();
        return app->DBObjectFactory ? app->DBObjectFactory->GetConnection() : nullptr;
    } catch (const TError &) {
        return nullptr;
    }
}

// Raises when no dictionary is available, that is, when not logged on.
QString SelectAllSql(const QString &schema, const QString &name)
{
    TTarnwick *app = TTarnwick::Current();
    if (!app->DBObjectFactory || !app->DBObjectFactory->GetDBDictionary())
        throw TError(QStringLiteral("Not logged on."));
    // Quoted so that no name (one holding "[" included) changes the statement.
    return QStringLiteral("select * from ") + SafeQualifiedName(*app->DBObjectFactory->GetDBDictionary(), schema, name);
}

// A query window in the MDI area with no tab: it closes its query on close, and its frame is
// deleted together with it.
TSqlForm *OpenUntabbedSqlForm(QMdiArea *mdiArea, const QString &sqlText)
{
    auto *form = new TSqlForm(ApplicationConnection());
    form->CloseQueryOnClose = true;
    form->SetSqlText(sqlText);
    QMdiSubWindow *window = mdiArea->addSubWindow(form);
    window->setWindowIcon(form->windowIcon());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showMaximized();
    return form;
}

TSqlForm *ActiveSqlForm(QMdiArea *mdiArea)
{
    // The active subwindow, otherwise the last one in the list; nullptr when there is none or when
    // it is not a query window.
    QMdiSubWindow *window = mdiArea->activeSubWindow();
    if (!window && !mdiArea->subWindowList().isEmpty())
        window = mdiArea->subWindowList().constLast();
    return window ? qobject_cast<TSqlForm *>(window->widget()) : nullptr;
}

} // namespace tarnwick
