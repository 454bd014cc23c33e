/*
 * Qt Test cases that drive TSqlForm against a fresh SQLite file built for each test through the
 * sqlite3 command-line shell. init runs Reset, which deletes query.db, replays Schema and reopens
 * the shared connection FConn; each test then builds its own form on that connection. Statements
 * run through SetSqlText and actRun, as the toolbar does. Results are checked in the panes, the
 * model and the query, and cross-checked through a separate sqlite3 process (Sh), so an edit only
 * counts once another process can read it from the file. Dialogs are answered by OnNextModal or
 * CloseNextMessageBox, which must be armed before the action that opens them.
 */
#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "db/dbobjectfactory.h"
#include "db/datasetmodel.h"
#include "db/dbconnection.h"
#include "ui/datagrid.h"
#include "ui/lobtooltip.h"
#include "ui/formmanager.h"
#include "ui/mainform.h"
#include "ui/sqlform.h"
#include "ui/sqlmessageform.h"
#include "uitestutil.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/fielddatalink.h"

#include "ui/sqleditor.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolTip>

#include <sqlite3.h>

using namespace tarnwick;

namespace {

// Runs the sqlite3 shell in batch mode on db and feeds sql on standard input. It returns standard
// output trimmed of surrounding whitespace, so a one-value query compares against plain strings
// such as "0". Because this is another process, it sees only what has reached the file, not what
// FConn holds in memory.
QString Shell(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db});
    p.write(sql.toUtf8());
    // Closing the write channel gives the shell end of input; without it the shell would keep
    // waiting for more statements and never exit.
    p.closeWriteChannel();
    // The result of the wait is not checked. On a timeout the output read so far is returned and
    // the later comparisons fail instead.
    p.waitForFinished(20000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Shell errors are only logged, so a bad setup statement surfaces as a failed comparison later
    // rather than here.
    if (!err.isEmpty())
        qWarning("sqlite3 shell: %s", qPrintable(err));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Table t gives each LOB case its own row. Row 1 has bytes in the blob and text in the memo, row 2
// an empty blob and an empty text, row 3 all NULLs, and row 4 text in the blob column and bytes in
// the text column. Table c has a check v < 100, used to make the database refuse a post. In table
// odd, user columns named rowid, oid and _rowid_ hide all of SQLite's rowid aliases.
const char *const Schema =
    "create table t(id integer primary key, name varchar(20), n int, data blob, memo text);"
    "insert into t values(1, 'one', 10, x'0102030405', 'first memo');"
    "insert into t values(2, 'two', 20, zeroblob(0), '');"
    "insert into t values(3, null, null, null, null);"
    "insert into t values(4, 'mixed', 40, 'text in a blob column', x'00FF');"
    "create table c(id integer primary key, v int check (v < 100));"
    "insert into c values(1, 5);"
    "create table odd(rowid, oid, _rowid_, data blob);"
    "insert into odd values(1, 2, 3, x'AA');";

} // namespace

// Holds what every test shares: the temporary directory, the connection and the database path.
// init resets all three to the Schema data before each test.
class TestSqlForm : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Forms are locals created with &FConn, so the connection outlives each form that uses it.
    // cleanup closes it after each test.
    TDBConnection FConn;
    QString FPath;

    // Closes first so the file is not held open while it is deleted and rebuilt. useUnicode is
    // passed as the "UseUnicode" option, as "True" or "False", before Open. The 50 ms busy timeout
    // makes the locked-database cases in failures give up quickly.
    void Reset(bool useUnicode = false)
    {
        FConn.Close();
        FPath = FDir.filePath(QStringLiteral("query.db"));
        // Removing a file that does not exist yet, as on the first test, is harmless.
        QFile::remove(FPath);
        Shell(FPath, QString::fromLatin1(Schema));
        FConn.Database = FPath;
        FConn.SetSpecificOption(QStringLiteral("UseUnicode"), useUnicode ? QStringLiteral("True") : QStringLiteral("False"));
        FConn.BusyTimeoutMs = 50;
        FConn.Open();
    }
    QString Sh(const QString &sql) { return Shell(FPath, sql); }
    // Sets the editor text and triggers actRun, the same action the toolbar and the F8 and F5 keys
    // use.
    static void Run(TSqlForm &form, const QString &text)
    {
        form.SetSqlText(text);
        form.actRun->trigger();
    }
    // The info pane's plain text, which holds error messages and the duration line.
    static QString Info(TSqlForm &form) { return form.memInfo->toPlainText(); }
    // Reads through the model, so the value is what the grid shows for that row, column and role.
    static QVariant Cell(TSqlForm &form, int row, int column, int role = Qt::DisplayRole)
    {
        return form.Model()->index(row, column).data(role);
    }
    // A click on the navigator's button, as a user makes it.
    static void ClickNavigator(TSqlForm &form, QAction *action)
    {
        // The button must exist and be enabled, so a command that is disabled fails the check
        // instead of the click silently doing nothing.
        QWidget *button = form.navData->widgetForAction(action);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void ClickCell(TSqlForm &form, int row, int column)
    {
        // Clicks the centre of the cell's visual rectangle. The callers show the form first, so
        // the rectangle lies inside the viewport.
        const QRect cell = form.grdData->visualRect(form.Model()->index(row, column));
        QTest::mouseClick(form.grdData->viewport(), Qt::LeftButton, {}, cell.center());
    }

private Q_SLOTS:
    // Every test starts from the Schema data, whatever earlier tests changed.
    void init() { Reset(); }
    // Closing here lets the next Reset delete the file.
    void cleanup() { FConn.Close(); }

    void selectAndScriptPaths_data();
    void selectAndScriptPaths();
    void selectionRunsAndCaption();
    void typingOverASelectionRunsTheNewText_data();
    void typingOverASelectionRunsTheNewText();
    void failures_data();
    void failures();
    void scriptStopsAtFailingStatement();
    void scriptEndingInSelectRunsEachStatementOnce();
    void durationText();
    void typedInput_data();
    void typedInput();
    void gridColumnsAndLobIcons();
    void unicodeMemoShowsBinaryIcon();
    void readOnlyResults_data();
    void readOnlyResults();
    void lobClickOpensEditorWithGridDisabled();
    void lobClickKeepsWhatWasTypedInTheRow();
    void navigatorEditsReachTheFile();
    void deleteMakesTheFollowingRowCurrent_data();
    void deleteMakesTheFollowingRowCurrent();
    void insertPutsTheKeyboardInTheNewRow();
    void statusShowsOnlyTheLastOutcome();
    void columnsWidenToRowsFetchedLater();
    void lobToolTips_data();
    void lobToolTips();
    void hoverShowsTheCellsToolTip();
    void failedPostKeepsTheEdit();
    void rowDeletedUnderTheGrid();
    void hugeResultFetchesOnDemand();
    void editWhileRowsRemainUnfetched();
    void ctrlEndReachesTheLastRow();
    void largeTableLastEditAndDeleteHitTheirRows();
    void endMovesWaitForTheCountWithoutFreezing();
    void hugeResultShowsThroughAWindow();
    void sqlFilesAndWordWrap();
    void messageForm();
    void mainWindowCommands();
};

// sql is typed into the editor as is. grid says whether the result pane or the info pane should
// show. rows is the expected row count, and opened is the text the query must hold after trimming.
void TestSqlForm::selectAndScriptPaths_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("opened"); // the text the query opened

    QTest::newRow("trailing semicolon") << "select * from t;" << true << 4 << "select * from t";
    // Only the last ";" is dropped, so "select id from t;;" opens as "select id from t;".
    QTest::newRow("only one semicolon removed") << "select id from t;;" << true << 4 << "select id from t;";
    // Leading blanks and the line break are trimmed from the opened text. The statement is still
    // recognised in upper case.
    QTest::newRow("blanks and upper case") << "  \n SELECT id FROM t where id < 3" << true << 2
                                           << "SELECT id FROM t where id < 3";
    QTest::newRow("common table expression") << "with x(n) as (select 7) select n from x;" << true << 1
                                             << "with x(n) as (select 7) select n from x";
    QTest::newRow("pragma returning rows") << "pragma table_info(t)" << true << 5 << "pragma table_info(t)";
    // Statements that return no rows take the script path: no grid and an empty opened text. c
    // only holds id 1, so deleting id 99 affects nothing and still succeeds.
    QTest::newRow("update") << "update t set n = n + 1" << false << 0 << "";
    QTest::newRow("delete") << "delete from c where id = 99;" << false << 0 << "";
    QTest::newRow("pragma without rows") << "pragma user_version = 3" << false << 0 << "";
}

// The two panes are exclusive, and neither path may mark the info pane red.
void TestSqlForm::selectAndScriptPaths()
{
    QFETCH(QString, sql);
    QFETCH(bool, grid);
    QFETCH(int, rows);
    QFETCH(QString, opened);
    TSqlForm form(&FConn);
    Run(form, sql);
    QCOMPARE(form.GridPaneVisible(), grid);
    QCOMPARE(form.InfoPaneVisible(), !grid);
    QVERIFY(!form.InfoIsRed());
    if (grid) {
        QCOMPARE(form.Model()->rowCount(), rows);
        QCOMPARE(form.Query()->SQL(), opened);
        // The title uses the first line of the text as typed, before trimming. For "  \n SELECT id
        // ..." that first line is two blanks, so the title is "Query -   ".
        QCOMPARE(form.windowTitle(), QStringLiteral("Query - ") + sql.split(QLatin1Char('\n')).first());
    } else {
        // Only the duration line.
        static const QRegularExpression line(QStringLiteral("^\\d+(\\.\\d+)? seconds\\. $"));
        // The info pane holds only a duration such as "0.004 seconds. ", trailing blank included,
        // with no row count or message.
        QVERIFY2(line.match(Info(form)).hasMatch(), qPrintable(Info(form)));
        // After a script no result set stays open.
        QVERIFY(!form.Query()->Active());
    }
}

// When text is selected only the selection runs, but the title still takes the first line of the
// whole text.
void TestSqlForm::selectionRunsAndCaption()
{
    TSqlForm form(&FConn);
    form.SetSqlText(QStringLiteral("select * from t where id = 1\nselect name from t where id > 1;\n"));
    form.memSql->setSelection(1, 0, 1, 32);
    QCOMPARE(form.memSql->selectedText(), QStringLiteral("select name from t where id > 1;"));
    form.actRun->trigger();
    QVERIFY(form.GridPaneVisible());
    QCOMPARE(form.Query()->FieldCount(), 1);
    // One field and three rows (ids 2, 3 and 4) show that only the selected statement ran.
    QCOMPARE(form.Model()->rowCount(), 3);
    QCOMPARE(form.windowTitle(), QStringLiteral("Query - select * from t where id = 1"));

    // A selected statement that is no select takes the script path.
    form.SetSqlText(QStringLiteral("select 1\ndelete from c"));
    form.memSql->setSelection(1, 0, 1, 13);
    form.actRun->trigger();
    QVERIFY(form.InfoPaneVisible());
    QCOMPARE(Sh(QStringLiteral("select count(*) from c")), QStringLiteral("0"));
}

// Both key combinations select the whole single line once the cursor is at its end: Ctrl+A by
// selecting everything, Shift+Home by selecting back to the line start.
void TestSqlForm::typingOverASelectionRunsTheNewText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("select all") << "select * from t" << int(Qt::Key_A) << int(Qt::ControlModifier);
    QTest::newRow("shift home") << "select * from t" << int(Qt::Key_Home) << int(Qt::ShiftModifier);
}

// Typing replaces the selection, and the next run must use the new text, not the selection made
// before the typing.
void TestSqlForm::typingOverASelectionRunsTheNewText()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TSqlForm form(&FConn);
    form.show();
    form.activateWindow();
    // The window must be active so that key events reach memSql as a user's keys would.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.SetSqlText(before);
    form.memSql->setFocus();
    // Ctrl+End puts the cursor at the end first, so Shift+Home selects the whole line.
    QTest::keyClick(form.memSql, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(form.memSql, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(form.memSql->selectedText(), before);
    QTest::keyClicks(form.memSql, QStringLiteral("update c set v = 77"));
    QCOMPARE(form.GetSqlText(), QStringLiteral("update c set v = 77"));
    QTest::keyClick(form.memSql, Qt::Key_F8);
    // The shell reading 77 shows the typed update ran and was committed.
    QCOMPARE(Sh(QStringLiteral("select v from c")), QStringLiteral("77"));
    QVERIFY(form.InfoPaneVisible());
    QVERIFY(!form.InfoIsRed());

    // A part selected with the keyboard runs alone.
    QTest::keyClick(form.memSql, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(form.memSql, Qt::Key_Semicolon);
    QTest::keyClick(form.memSql, Qt::Key_Return);
    QTest::keyClicks(form.memSql, QStringLiteral("select id from t where id < 3"));
    QTest::keyClick(form.memSql, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(form.memSql, Qt::Key_F5);
    QVERIFY(form.GridPaneVisible());
    QCOMPARE(form.Query()->SQL(), QStringLiteral("select id from t where id < 3"));
    // Ids 1 and 2 match id < 3, so two rows.
    QCOMPARE(form.Model()->rowCount(), 2);
}

// message is a substring expected in the info pane. lock says whether another connection holds the
// database exclusively during the run.
void TestSqlForm::failures_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("lock");
    QTest::newRow("invalid select") << "select * from nowhere" << "no such table: nowhere" << false;
    QTest::newRow("syntax") << "selec 1" << "syntax error" << false;
    QTest::newRow("busy select") << "select * from t" << "database is locked" << true;
    QTest::newRow("busy update") << "update t set n = 1" << "database is locked" << true;
}

// With lock set, a second connection opened straight through the SQLite API runs "begin
// exclusive". FConn's statement then fails with "database is locked" once its 50 ms busy timeout
// runs out.
void TestSqlForm::failures()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    QFETCH(bool, lock);
    sqlite3 *other = nullptr;
    if (lock) {
        QCOMPARE(sqlite3_open(FPath.toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    TSqlForm form(&FConn);
    Run(form, sql);
    // Closing the other connection ends its open transaction and releases the lock, so the
    // recovery run below can read.
    if (other)
        sqlite3_close(other);
    QVERIFY(form.InfoPaneVisible());
    QVERIFY(form.InfoIsRed());
    QVERIFY2(Info(form).contains(message), qPrintable(Info(form)));
    // A failed select leaves no active result set behind.
    QVERIFY(!form.Query()->Active());
    // The window recovers: the next run works.
    Run(form, QStringLiteral("select id from t"));
    QVERIFY(form.GridPaneVisible());
    QVERIFY(!form.InfoIsRed());
    QCOMPARE(form.Model()->rowCount(), 4);
}

// The second of three statements fails. Execution stops there, so table u exists and table v does
// not.
void TestSqlForm::scriptStopsAtFailingStatement()
{
    TSqlForm form(&FConn);
    Run(form, QStringLiteral("create table u(x);\ninsert into nope values(1);\ncreate table v(y);"));
    QVERIFY(form.InfoPaneVisible());
    QVERIFY(form.InfoIsRed());
    // The expected info text is exactly three lines: the error, a blank line and the duration.
    const QStringList lines = Info(form).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("no such table: nope"));
    QCOMPARE(lines[1], QString());
    QVERIFY(lines[2].endsWith(QStringLiteral(" seconds. ")));
    QCOMPARE(Sh(QStringLiteral("select group_concat(name) from sqlite_master where name in ('u','v')")),
             QStringLiteral("u"));
}

// A script whose last statement is a select shows that select's rows in the grid.
void TestSqlForm::scriptEndingInSelectRunsEachStatementOnce()
{
    TSqlForm form(&FConn);
    Run(form, QStringLiteral("create table w(a);\ninsert into w values(1);\nselect * from w;"));
    QVERIFY(form.GridPaneVisible());
    QVERIFY(!form.InfoIsRed());
    QCOMPARE(form.Model()->rowCount(), 1);
    // One row in w shows the insert ran once and was not repeated when the final select was
    // opened.
    QCOMPARE(Sh(QStringLiteral("select count(*) from w")), QStringLiteral("1"));
    // The title again comes from the first line, here the create statement with its semicolon.
    QCOMPARE(form.windowTitle(), QStringLiteral("Query - create table w(a);"));
}

// DurationText turns milliseconds into seconds with the locale's decimal separator: 16 gives
// "0.016" in C and "0,016" in German, 12345 gives "12.345". Zero prints as plain "0", and the text
// always ends in " seconds. ".
void TestSqlForm::durationText()
{
    QCOMPARE(TSqlForm::DurationText(16, QLocale::c()), QStringLiteral("0.016 seconds. "));
    QCOMPARE(TSqlForm::DurationText(16, QLocale(QLocale::German)), QStringLiteral("0,016 seconds. "));
    QCOMPARE(TSqlForm::DurationText(0, QLocale::c()), QStringLiteral("0 seconds. "));
    QCOMPARE(TSqlForm::DurationText(12345, QLocale(QLocale::English)), QStringLiteral("12.345 seconds. "));
}

// An invalid QVariant in value means NULL is expected. A non-empty error means ConvertInput must
// throw TError with exactly that message.
void TestSqlForm::typedInput_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value"); // invalid: NULL
    QTest::addColumn<QString>("error");
    // Numbers are read with surrounding blanks ignored, so " 42 " gives 42 as a 64-bit integer.
    QTest::newRow("integer") << int(ftLargeint) << " 42 " << QVariant(qint64(42)) << "";
    QTest::newRow("integer not a number") << int(ftInteger) << "4x" << QVariant() << "'4x' is not a valid integer value";
    // For numeric types an empty or blank entry means NULL, not zero and not an error.
    QTest::newRow("empty integer is NULL") << int(ftSmallint) << "" << QVariant() << "";
    QTest::newRow("blank float is NULL") << int(ftFloat) << "  " << QVariant() << "";
    QTest::newRow("float") << int(ftFloat) << "2.5" << QVariant(2.5) << "";
    QTest::newRow("float not a number") << int(ftCurrency) << "much" << QVariant() << "'much' is not a valid floating point value";
    // A boolean is stored as the integer 1.
    QTest::newRow("boolean") << int(ftBoolean) << "True" << QVariant(qint64(1)) << "";
    QTest::newRow("boolean not one") << int(ftBoolean) << "maybe" << QVariant() << "'maybe' is not a valid boolean value";
    // Text keeps its blanks. Only a completely empty text becomes NULL.
    QTest::newRow("text kept with blanks") << int(ftString) << " a " << QVariant(QStringLiteral(" a ")) << "";
    QTest::newRow("empty text is NULL") << int(ftWideString) << "" << QVariant() << "";
}

// If ConvertInput returns, no error may have been expected and the value must match, including its
// NULL-ness. If it throws, only the message is compared.
void TestSqlForm::typedInput()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(QString, error);
    try {
        const QVariant converted = TDataSetModel::ConvertInput(TFieldType(type), text);
        QVERIFY2(error.isEmpty(), "no error raised");
        QCOMPARE(converted.isValid(), value.isValid());
        if (value.isValid())
            QCOMPARE(converted, value);
    } catch (const TError &e) {
        QCOMPARE(e.Message(), error);
    }
}

// On a modifiable result the column kinds follow the declared types: id and n plain, name with a
// "..." button, data and memo as picture columns.
void TestSqlForm::gridColumnsAndLobIcons()
{
    TSqlForm form(&FConn);
    Run(form, QStringLiteral("select * from t order by id"));
    QVERIFY(form.Query()->CanModify());
    const QList<TColumnKind> kinds = {TColumnKind::Default, TColumnKind::Button, TColumnKind::Default,
                                      TColumnKind::Image, TColumnKind::Image};
    for (int i = 0; i < kinds.size(); ++i)
        QCOMPARE(form.grdData->ColumnKind(i), kinds[i]);
    // data (blob): bytes, empty, NULL, text stored in it; memo (text): text, empty, NULL, bytes.
    const QList<int> blobIcons = {1, 0, 0, 1};
    const QList<int> memoIcons = {5, 0, 0, 5};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(Cell(form, row, 3, TDataSetModel::LobIconRole).toInt(), blobIcons[row]);
        QCOMPARE(Cell(form, row, 4, TDataSetModel::LobIconRole).toInt(), memoIcons[row]);
    }
    // ValueSizeRole is the stored size in bytes: 5 for x'0102030405' and 21 for the 21 characters
    // of 'text in a blob column'.
    QCOMPARE(Cell(form, 0, 3, TDataSetModel::ValueSizeRole).toLongLong(), 5);
    QCOMPARE(Cell(form, 3, 3, TDataSetModel::ValueSizeRole).toLongLong(), 21);
    // Typed edits: refused for LOB fields, allowed for the rest.
    const auto editable = [&form](int column) {
        return bool(form.Model()->flags(form.Model()->index(0, column)) & Qt::ItemIsEditable);
    };
    QVERIFY(editable(1));
    QVERIFY(editable(2));
    QVERIFY(!editable(3));
    QVERIFY(!editable(4));
    // Sorting through the header is off in the result grid.
    QVERIFY(!form.grdData->isSortingEnabled());
    // Byte columns get a button and refuse typed input too.
    Run(form, QStringLiteral("create table b(id integer primary key, k varbinary(8), f binary(4));"
                             "insert into b values(1, x'0A0B', x'01020304'); select * from b"));
    QCOMPARE(form.grdData->ColumnKind(1), TColumnKind::Button);
    QCOMPARE(form.grdData->ColumnKind(2), TColumnKind::Button);
    QVERIFY(!editable(1));
    QVERIFY(!editable(2));
    QCOMPARE(Cell(form, 0, 1).toString(), QStringLiteral("0A 0B"));
}

// With UseUnicode set to True the memo column reports ftWideMemo, and its icon becomes 1, where
// the same text memo gave 5 without the option.
void TestSqlForm::unicodeMemoShowsBinaryIcon()
{
    Reset(true);
    TSqlForm form(&FConn);
    Run(form, QStringLiteral("select memo from t where id = 1"));
    QCOMPARE(form.Query()->FieldDef(0).DataType, ftWideMemo);
    QCOMPARE(Cell(form, 0, 0, TDataSetModel::LobIconRole).toInt(), 1);
}

// Each query gives a read-only result: a distinct select, a computed column, and table odd, whose
// rowid names are all taken by user columns.
void TestSqlForm::readOnlyResults_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("distinct") << "select distinct id, data from t";
    QTest::newRow("expression") << "select id, data, n + 1 from t";
    QTest::newRow("no reachable rowid") << "select data from odd";
}

// A read-only result still shows data as a picture column, but no column is editable and insert,
// delete and edit are disabled.
void TestSqlForm::readOnlyResults()
{
    QFETCH(QString, sql);
    TSqlForm form(&FConn);
    Run(form, sql);
    QVERIFY(form.GridPaneVisible());
    QVERIFY(!form.Query()->CanModify());
    const int lob = form.Query()->FieldIndex(QStringLiteral("data"));
    QCOMPARE(form.grdData->ColumnKind(lob), TColumnKind::Image);
    for (int column = 0; column < form.Query()->FieldCount(); ++column)
        QVERIFY(!(form.Model()->flags(form.Model()->index(0, column)) & Qt::ItemIsEditable));
    QVERIFY(!form.navInsert->isEnabled());
    QVERIFY(!form.navDelete->isEnabled());
    QVERIFY(!form.navEdit->isEnabled());
    // The LOB cell opens the editor read-only.
    QString title;
    // The handler is armed before OpenFieldEditor, whose modal dialog it receives. It records the
    // title and rejects the dialog so the call returns.
    OnNextModal([&title](QWidget *w) {
        title = w->windowTitle();
        static_cast<QDialog *>(w)->reject();
    });
    form.OpenFieldEditor(form.LobEditor(), 0, lob);
    // The title carries "(ReadOnly)" after the column name, with two blanks before it.
    QCOMPARE(title, QStringLiteral("Column: data  (ReadOnly)"));
}

void TestSqlForm::lobClickOpensEditorWithGridDisabled()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from t order by id"));
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Records what is seen from inside the modal editor, because the grid and editor states being
    // checked exist only while the dialog is open. Each default is the opposite of what the
    // assertions expect, so an editor that never opened fails.
    struct Seen
    {
        QString title, tab;
        qint64 size = -1;
        QByteArray head;
        bool gridEnabled = true;
        bool attached = false;
    };
    // Arms the next modal to fill *seen and reject the editor. It must be called before each
    // action that opens one.
    const auto expectEditor = [&form](Seen *seen) {
        OnNextModal([&form, seen](QWidget *w) {
            auto *edit = qobject_cast<TFieldEditForm *>(w);
            QVERIFY(edit);
            seen->title = edit->windowTitle();
            seen->tab = edit->pgcData->tabText(edit->pgcData->currentIndex());
            seen->size = edit->DataLink()->Size();
            seen->head = edit->DataLink()->Head(4);
            seen->gridEnabled = form.grdData->isEnabled();
            seen->attached = form.LobEditor()->DataSource() != nullptr;
            edit->reject();
        });
    };
    // A click on the empty LOB of row 2 (picture 0) opens the editor all the same.
    Seen empty;
    expectEditor(&empty);
    // Model row 1 is id 2, whose blob is zeroblob(0). Clicking its cell still opens the editor, on
    // the Hex tab with size 0.
    const QRect cell = form.grdData->visualRect(form.Model()->index(1, 3));
    QTest::mouseClick(form.grdData->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(!empty.title.isEmpty());
    QCOMPARE(empty.title, QStringLiteral("Column: data"));
    QCOMPARE(empty.tab, QStringLiteral("Hex"));
    QCOMPARE(empty.size, 0);
    // While the editor is open the grid is disabled and LobEditor is attached to a data source.
    // Afterwards the grid is enabled again and LobEditor is detached with an empty DataField.
    QVERIFY(!empty.gridEnabled);
    QVERIFY(empty.attached);
    QVERIFY(form.grdData->isEnabled());
    QVERIFY(form.LobEditor()->DataSource() == nullptr);
    QVERIFY(form.LobEditor()->DataField().isEmpty());
    // The click also made row 1 the query's current record.
    QCOMPARE(form.Query()->RecNo(), 1);

    // Text stored in a BLOB column opens on Hex, bytes stored in a TEXT column on Text.
    Seen text;
    expectEditor(&text);
    // Row 3 (id 4): the data column declared blob holds 21 bytes of text and opens on Hex. The
    // memo column declared text holds x'00FF' and opens on Text. The tab follows the declared
    // type, not the content.
    form.OpenFieldEditor(form.LobEditor(), 3, 3);
    QCOMPARE(text.size, 21);
    QCOMPARE(text.head, QByteArray("text"));
    QCOMPARE(text.tab, QStringLiteral("Hex"));
    Seen bytes;
    expectEditor(&bytes);
    form.OpenFieldEditor(form.LobEditor(), 3, 4);
    QCOMPARE(bytes.size, 2);
    QCOMPARE(bytes.head, QByteArray("\x00\xFF", 2));
    QCOMPARE(bytes.tab, QStringLiteral("Text"));

    // The "..." button of a text column opens the string editor.
    Seen name;
    OnNextModal([&name](QWidget *w) {
        name.title = w->windowTitle();
        static_cast<QDialog *>(w)->reject();
    });
    const QRect nameCell = form.grdData->visualRect(form.Model()->index(0, 1));
    // ButtonRect gives the "..." button's area within the cell. Clicking it opens the string
    // editor for name, and the grid is enabled again afterwards.
    QTest::mouseClick(form.grdData->viewport(), Qt::LeftButton, {}, TDataGrid::ButtonRect(nameCell).center());
    QTRY_COMPARE(name.title, QStringLiteral("Column: name"));
    QVERIFY(form.grdData->isEnabled());
}

// A value still in its cell editor must be posted, not dropped, when a LOB editor is opened for
// the same row.
void TestSqlForm::lobClickKeepsWhatWasTypedInTheRow()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from t order by id"));
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TDataSetModel *model = form.Model();
    // A number still in its cell editor, then the row's picture is opened:
    // the number is posted, not dropped by the editor's initial cancel.
    form.grdData->setCurrentIndex(model->index(0, 2));
    // Opens the in-place editor on n of row 0 (id 1). Ctrl+A selects the old 10, so typing "42"
    // replaces it without committing.
    form.grdData->edit(model->index(0, 2));
    QWidget *editor = form.grdData->indexWidget(model->index(0, 2));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("42"));
    bool opened = false;
    OnNextModal([&opened](QWidget *w) {
        opened = true;
        static_cast<QDialog *>(w)->reject();
    });
    form.OpenFieldEditor(form.LobEditor(), 0, 3);
    QVERIFY(opened);
    // The shell reading 42 shows the pending value was posted to the file before the editor
    // opened.
    QCOMPARE(Sh(QStringLiteral("select n from t where id = 1")), QStringLiteral("42"));
    QCOMPARE(Cell(form, 0, 2).toString(), QStringLiteral("42"));
    // A new row's picture: the row is inserted first and stays.
    form.navInsert->trigger();
    // The tests use ModelRow(-1) to find the model row of the row being inserted.
    const int fresh = model->ModelRow(-1);
    QVERIFY(model->setData(model->index(fresh, 0), QStringLiteral("77")));
    opened = false;
    OnNextModal([&opened](QWidget *w) {
        opened = true;
        static_cast<QDialog *>(w)->reject();
    });
    // Opening a LOB editor on the new row posts the insert first, so id 77 exists afterwards even
    // though the editor was only rejected.
    form.OpenFieldEditor(form.LobEditor(), fresh, 3);
    QVERIFY(opened);
    QCOMPARE(Sh(QStringLiteral("select count(*) from t where id = 77")), QStringLiteral("1"));
}

// Each navigator path must reach the database file, checked through the shell.
void TestSqlForm::navigatorEditsReachTheFile()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select id, name, n from t order by id"));
    TDataSetModel *model = form.Model();
    // In-place edit of row 2, typed into the cell editor and posted.
    form.grdData->setCurrentIndex(model->index(1, 1));
    form.grdData->edit(model->index(1, 1));
    QWidget *editor = form.grdData->indexWidget(model->index(1, 1));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("zwei"));
    // Typing into the cell editor starts an edit, which enables Post.
    QVERIFY(form.navPost->isEnabled());
    form.navPost->trigger();
    QCOMPARE(form.Query()->State(), TDataSetState::dsBrowse);
    QCOMPARE(Sh(QStringLiteral("select name from t where id = 2")), QStringLiteral("zwei"));
    QCOMPARE(Cell(form, 1, 1).toString(), QStringLiteral("zwei"));

    // Moving to another row posts a pending edit.
    QVERIFY(model->setData(model->index(0, 2), QStringLiteral("11")));
    QCOMPARE(form.Query()->State(), TDataSetState::dsEdit);
    form.grdData->setCurrentIndex(model->index(2, 2));
    QCOMPARE(form.Query()->State(), TDataSetState::dsBrowse);
    QCOMPARE(Sh(QStringLiteral("select n from t where id = 1")), QStringLiteral("11"));

    // Insert, fill, post.
    form.navInsert->trigger();
    // Insert shows the new row at once: four rows become five, and posting keeps five.
    QCOMPARE(form.Query()->State(), TDataSetState::dsInsert);
    QCOMPARE(model->rowCount(), 5);
    const int fresh = model->ModelRow(-1);
    QVERIFY(model->setData(model->index(fresh, 0), QStringLiteral("9")));
    QVERIFY(model->setData(model->index(fresh, 1), QStringLiteral("nine")));
    form.navPost->trigger();
    QCOMPARE(form.Query()->State(), TDataSetState::dsBrowse);
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(Sh(QStringLiteral("select name from t where id = 9")), QStringLiteral("nine"));

    // Cancel drops an edit.
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("dropped")));
    // Cancel drops the unposted edit, so row 0 shows its stored name "one" again.
    form.navCancel->trigger();
    QCOMPARE(Cell(form, 0, 1).toString(), QStringLiteral("one"));

    // Delete asks first.
    form.grdData->setCurrentIndex(model->index(0, 0));
    QString question;
    // Ok answers the confirmation, which must read "Delete record?". Deleting id 1 leaves four of
    // the five rows.
    CloseNextMessageBox(&question, nullptr, QMessageBox::Ok);
    form.navDelete->trigger();
    QCOMPARE(question, QStringLiteral("Delete record?"));
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(Sh(QStringLiteral("select count(*) from t where id = 1")), QStringLiteral("0"));
    // Cancel at the same question leaves the row count at four.
    CloseNextMessageBox(&question, nullptr, QMessageBox::Cancel);
    form.navDelete->trigger();
    QCOMPARE(model->rowCount(), 4);
}

// Each case deletes twice from a subset of t. following is the id that must be current after the
// first delete, and left the ids remaining after the second, as group_concat prints them.
void TestSqlForm::deleteMakesTheFollowingRowCurrent_data()
{
    QTest::addColumn<QString>("ids");   // the rows shown
    QTest::addColumn<int>("start");     // the row clicked before the first Delete
    QTest::addColumn<int>("following"); // id current after it
    QTest::addColumn<QString>("left");  // ids left after a second Delete
    // Deleting id 1 makes id 2 current. Deleting that leaves id 3.
    QTest::newRow("first of three") << "1,2,3" << 0 << 2 << "3";
    QTest::newRow("middle of three") << "1,2,3" << 1 << 3 << "1";
    // With no following row the previous one, id 2, becomes current. Deleting it leaves id 1.
    QTest::newRow("last of three") << "1,2,3" << 2 << 2 << "1";
    // Both rows go. group_concat over no rows is NULL, which the shell prints as an empty line, so
    // left is "".
    QTest::newRow("first of two") << "1,2" << 0 << 2 << "";
}

void TestSqlForm::deleteMakesTheFollowingRowCurrent()
{
    QFETCH(QString, ids);
    QFETCH(int, start);
    QFETCH(int, following);
    QFETCH(QString, left);
    TSqlForm form(&FConn);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Run(form, QStringLiteral("select id, name from t where id in (%1) order by id").arg(ids));
    // A real click on the row before the first delete, so the query's record number follows the
    // grid.
    ClickCell(form, start, 1);
    QCOMPARE(form.Query()->RecNo(), start);
    // Pairs the query's current id with the id in the grid's current row. After a delete both must
    // name the same following row.
    const auto currentIds = [&form] {
        return QPair<qint64, qint64>(form.Query()->FieldValue(0).toLongLong(),
                                     Cell(form, form.grdData->currentIndex().row(), 0).toLongLong());
    };
    CloseNextMessageBox(nullptr, nullptr, QMessageBox::Ok);
    ClickNavigator(form, form.navDelete);
    // The grid and the data set agree on the row that followed.
    QCOMPARE(currentIds(), (QPair<qint64, qint64>(following, following)));
    // After one delete the rows left equal the number of commas: "1,2,3" leaves 2.
    QCOMPARE(form.Model()->rowCount(), int(ids.count(QLatin1Char(','))));
    CloseNextMessageBox(nullptr, nullptr, QMessageBox::Ok);
    ClickNavigator(form, form.navDelete);
    // An empty info pane means neither delete reported an error.
    QVERIFY2(Info(form).isEmpty(), qPrintable(Info(form)));
    QCOMPARE(Sh(QStringLiteral("select group_concat(id) from t where id in (%1)").arg(ids)), left);
    // The model and the query must agree on the row count after the deletes.
    QCOMPARE(form.Model()->rowCount(), form.Query()->RowCount());
}

// Focus starts in the SQL editor. Clicking Insert must move it to the grid, on column 0 of the new
// row.
void TestSqlForm::insertPutsTheKeyboardInTheNewRow()
{
    TSqlForm form(&FConn);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Run(form, QStringLiteral("select id, name, n from t order by id"));
    form.memSql->setFocus();
    ClickNavigator(form, form.navInsert);
    QCOMPARE(form.Query()->State(), TDataSetState::dsInsert);
    QVERIFY(form.grdData->hasFocus());
    QCOMPARE(form.grdData->currentIndex(), form.Model()->index(form.Model()->ModelRow(-1), 0));
    // Keys as typed: each goes to whatever has the focus.
    const auto type = [](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    };
    type(QStringLiteral("9"));
    // Tab moves from id to name within the new row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    type(QStringLiteral("nine"));
    ClickNavigator(form, form.navPost);
    QCOMPARE(Sh(QStringLiteral("select name from t where id = 9")), QStringLiteral("nine"));
    // The SQL text is unchanged, so none of the typed keys reached the editor.
    QCOMPARE(form.GetSqlText(), QStringLiteral("select id, name, n from t order by id"));
}

// The status bar keeps only the outcome of the latest post: an error after a refused one, empty
// after one that works.
void TestSqlForm::statusShowsOnlyTheLastOutcome()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from c"));
    TDataSetModel *model = form.Model();
    // 500 breaks c's check v < 100, so the post fails with the check message in the status bar.
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("500")));
    ClickNavigator(form, form.navPost);
    QVERIFY2(form.sbStatus->currentMessage().contains(QStringLiteral("CHECK constraint failed")),
             qPrintable(form.sbStatus->currentMessage()));
    // 50 passes the check, so the post writes it and clears the status.
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("50")));
    ClickNavigator(form, form.navPost);
    QCOMPARE(Sh(QStringLiteral("select v from c")), QStringLiteral("50"));
    QCOMPARE(form.sbStatus->currentMessage(), QString());
    // A failure, then a delete that works.
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("700")));
    ClickNavigator(form, form.navPost);
    QVERIFY(!form.sbStatus->currentMessage().isEmpty());
    // Cancelling the failed edit clears the error message as well.
    ClickNavigator(form, form.navCancel);
    QCOMPARE(form.sbStatus->currentMessage(), QString());
}

// Rows with id 900 and up hold long values that are not read when the result opens. The column
// must widen once Last brings them in.
void TestSqlForm::columnsWidenToRowsFetchedLater()
{
    Sh(QStringLiteral("create table w(id integer primary key, v varchar(80));"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000)"
                      " insert into w select i, case when i < 900 then 'x' else 'a much longer value, row ' || i end"
                      " from n;"));
    TSqlForm form(&FConn);
    form.resize(900, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Run(form, QStringLiteral("select id, v from w order by id"));
    // Width fitted to the short 'x' rows read at first.
    const int narrow = form.grdData->columnWidth(1);
    ClickNavigator(form, form.navLast);
    QCOMPARE(form.Query()->FieldValue(0).toLongLong(), 1000);
    const QFontMetrics metrics(form.grdData->font());
    const int needed = metrics.horizontalAdvance(QStringLiteral("a much longer value, row 1000"));
    // The grid may widen after the move, so it is polled. The column must exceed the pixel width
    // of the longest value, "a much longer value, row 1000", in the grid's own font.
    QTRY_VERIFY2(form.grdData->columnWidth(1) > needed,
                 qPrintable(QStringLiteral("%1 <= %2").arg(form.grdData->columnWidth(1)).arg(needed)));
    QVERIFY(form.grdData->columnWidth(1) > narrow);
    // The id column must fit the four digits of 1000.
    QVERIFY(form.grdData->columnWidth(0) > metrics.horizontalAdvance(QStringLiteral("1000")));
    // Within a sensible maximum.
    Sh(QStringLiteral("update w set v = printf('%.500c', 'y') where id = 1000"));
    Run(form, QStringLiteral("select id, v from w order by id desc"));
    QVERIFY(form.grdData->columnWidth(1) <= 320);
}

// value is an SQL expression stored in both a blob and a text column. The tooltip must contain
// expected and must not contain absent.
void TestSqlForm::lobToolTips_data()
{
    QTest::addColumn<QString>("value"); // SQL expression
    QTest::addColumn<QString>("expected"); // contained in the tooltip
    QTest::addColumn<QString>("absent");
    const QString longLine = QString(250, QLatin1Char('w'));
    // Only the first line shows, ended with an ellipsis, and the following text is absent.
    QTest::newRow("first line of text") << "'Grüße, first line' || char(10) || 'second line'"
                                        << "Grüße, first line…</p>" << "second";
    // A 250-character line is cut to 200 characters plus "…", so 201 w's in a row must not appear.
    QTest::newRow("long line cut at 200") << "'" + longLine + "'" << QString(200, QLatin1Char('w')) + "…"
                                          << QString(201, QLatin1Char('w'));
    // Ten thousand z's after the first line: only "head line…" shows.
    QTest::newRow("text past the head") << "printf('head line%c%.10000c', char(10), 'z')" << "head line…" << "zzz";
    // Markup in the value is shown escaped, not applied.
    QTest::newRow("markup is shown, not obeyed") << "'<b>bold</b>'" << "&lt;b&gt;bold&lt;/b&gt;" << "<b>";
    QTest::newRow("binary") << "x'00010203'" << "Binary data, 4 bytes" << "<img";
    // An empty value, which a blob and a text column store alike, reads "Empty (0 bytes)".
    QTest::newRow("empty") << "x''" << "Empty (0 bytes)" << "Binary";
    QTest::newRow("null") << "null" << "NULL" << "bytes";
}

// The same value gives the same tooltip whether stored in the blob column or the text column.
void TestSqlForm::lobToolTips()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(QString, absent);
    // Both %1 placeholders take the same expression, so data and memo hold equal values.
    Sh(QStringLiteral("create table l(id integer primary key, data blob, memo text);"
                      "insert into l values(1, %1, %1);").arg(value));
    TSqlForm form(&FConn);
    Run(form, QStringLiteral("select * from l"));
    for (int column : {1, 2}) {
        const QString tip = LobCellToolTip(*form.Query(), 0, column);
        QVERIFY2(tip.contains(expected), qPrintable(tip));
        QVERIFY2(!tip.contains(absent), qPrintable(tip));
    }
}

// A PNG fixture is stored as a hex literal. Its tooltip embeds the picture and describes it.
void TestSqlForm::hoverShowsTheCellsToolTip()
{
    QFile png(QStringLiteral(TARNWICK_FIXTURES "/images/sample.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray bytes = png.readAll();
    Sh(QStringLiteral("create table p(id integer primary key, picture blob);"
                      "insert into p values(1, x'%1');").arg(QString::fromLatin1(bytes.toHex())));
    TSqlForm form(&FConn);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Run(form, QStringLiteral("select * from p"));
    const QImage image = QImage::fromData(bytes);
    const QString tip = LobCellToolTip(*form.Query(), 0, 1);
    // The picture is embedded as a base64 PNG data URI.
    QVERIFY2(tip.contains(QStringLiteral("<img src=\"data:image/png;base64,")), qPrintable(tip.left(200)));
    // The caption gives the image's own width and height, then the byte count in the default
    // locale's number format.
    QVERIFY2(tip.contains(QStringLiteral("PNG picture, %1 x %2, ").arg(image.width()).arg(image.height())
                          + QLocale().toString(qint64(bytes.size())) + QStringLiteral(" bytes")),
             qPrintable(tip.right(100)));
    // The thumbnail is at most 256 pixels either way.
    static const QRegularExpression size(QStringLiteral("width=\"(\\d+)\" height=\"(\\d+)\""));
    const QRegularExpressionMatch m = size.match(tip);
    QVERIFY(m.hasMatch());
    // The img tag's width and height attributes may not exceed ThumbnailSize.
    QVERIFY(m.captured(1).toInt() <= ThumbnailSize && m.captured(2).toInt() <= ThumbnailSize);
    // Hovering the cell shows it.
    const QRect cell = form.grdData->visualRect(form.Model()->index(0, 1));
    // A tooltip help event at the cell centre, sent to the viewport as the platform would send
    // one, must show exactly the text LobCellToolTip built.
    QHelpEvent hover(QEvent::ToolTip, cell.center(), form.grdData->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(form.grdData->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tip);
    QToolTip::hideText();
}

// Input that cannot be converted is refused by setData and leaves the row unchanged. A value the
// database refuses on post stays in the edit buffer.
void TestSqlForm::failedPostKeepsTheEdit()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from c"));
    TDataSetModel *model = form.Model();
    // A value that does not parse is refused before it reaches the row.
    QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("abc")));
    // The conversion error goes to the info pane while the grid stays in view.
    QVERIFY(Info(form).contains(QStringLiteral("'abc' is not a valid integer value")));
    QVERIFY(form.GridPaneVisible());
    // A value the database refuses stays in the edit buffer.
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("500")));
    form.navPost->trigger();
    QVERIFY(form.GridPaneVisible());
    QVERIFY(form.InfoIsRed());
    QVERIFY2(Info(form).contains(QStringLiteral("CHECK constraint failed")), qPrintable(Info(form)));
    // After the failed post the query is still in edit state and the cell still shows 500.
    QCOMPARE(form.Query()->State(), TDataSetState::dsEdit);
    QCOMPARE(Cell(form, 0, 1).toLongLong(), 500);
    // Running another statement does not drop it silently either.
    Run(form, QStringLiteral("select 1"));
    QCOMPARE(form.Query()->State(), TDataSetState::dsEdit);
    QCOMPARE(form.Query()->SQL(), QStringLiteral("select * from c"));
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("50")));
    form.navPost->trigger();
    QCOMPARE(Sh(QStringLiteral("select v from c")), QStringLiteral("50"));
}

// Another process deletes id 2 after the rows were read. The post to that row reports "changed or
// deleted by another user" and stays in edit state until cancelled.
void TestSqlForm::rowDeletedUnderTheGrid()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from t order by id"));
    Sh(QStringLiteral("delete from t where id = 2"));
    TDataSetModel *model = form.Model();
    QVERIFY(model->setData(model->index(1, 1), QStringLiteral("gone")));
    form.navPost->trigger();
    QVERIFY2(Info(form).contains(QStringLiteral("changed or deleted by another user")), qPrintable(Info(form)));
    QCOMPARE(form.Query()->State(), TDataSetState::dsEdit);
    form.navCancel->trigger();
    // Its LOB can no longer be read: the error is shown and the grid comes back.
    Sh(QStringLiteral("delete from t where id = 1"));
    QString message;
    CloseNextMessageBox(&message);
    form.OpenFieldEditor(form.LobEditor(), 0, 3);
    QVERIFY(!message.isEmpty());
    QVERIFY(form.grdData->isEnabled());
}

// A recursive expression yields a million rows. Fewer than 100 are read when it opens, and one
// scroll to the bottom reads more but still fewer than 1000.
void TestSqlForm::hugeResultFetchesOnDemand()
{
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000)"
                             " select i, 'row ' || i from n"));
    QVERIFY(form.GridPaneVisible());
    QVERIFY(form.Query()->RowCount() < 100);
    QVERIFY(form.Model()->canFetchMore(QModelIndex()));
    form.grdData->scrollToBottom();
    QApplication::processEvents();
    QVERIFY(form.Query()->RowCount() < 1000);
}

// Editing and posting must work while the statement still has 100-byte rows left to read.
void TestSqlForm::editWhileRowsRemainUnfetched()
{
    Sh(QStringLiteral("create table many(id integer primary key, v varchar(20), data blob);"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100)"
                      " insert into many select i, 'v' || i, randomblob(100) from n;"));
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from many order by id"));
    QVERIFY(form.Query()->CanFetchMore());
    TDataSetModel *model = form.Model();
    // On failure the message includes the query's ReadOnlyReason along with the info pane.
    QVERIFY2(model->setData(model->index(2, 1), QStringLiteral("changed")), qPrintable(Info(form) + form.Query()->ReadOnlyReason()));
    form.navPost->trigger();
    // Another process sees the change while the result is still being read.
    QCOMPARE(Sh(QStringLiteral("select v from many where id = 3")), QStringLiteral("changed"));
    // The edited row's LOB still reports the blob icon and its 100-byte size after the post.
    QCOMPARE(Cell(form, 2, 2, TDataSetModel::LobIconRole).toInt(), 1);
    QCOMPARE(Cell(form, 2, 2, TDataSetModel::ValueSizeRole).toLongLong(), 100);
    form.grdData->scrollToBottom();
    // Scrolling must read further: either more than 15 rows are loaded or no rows are left.
    QTRY_VERIFY(!form.Query()->CanFetchMore() || model->rowCount() > 15);
}

// 1000 rows and only the first ones read. Ctrl+End must still land on row 999, holding "v1000",
// with the query's record number following.
void TestSqlForm::ctrlEndReachesTheLastRow()
{
    Sh(QStringLiteral("create table longer(id integer primary key, v varchar(20));"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000)"
                      " insert into longer select i, 'v' || i from n;"));
    TSqlForm form(&FConn);
    form.show();
    Run(form, QStringLiteral("select * from longer"));
    QVERIFY(form.Query()->CanFetchMore());
    form.grdData->setFocus();
    form.grdData->setCurrentIndex(form.Model()->index(0, 1));
    QTest::keyClick(form.grdData, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(form.grdData->currentIndex().row(), 999);
    QCOMPARE(form.grdData->currentIndex().data().toString(), QStringLiteral("v1000"));
    QCOMPARE(form.Query()->RecNo(), 999);
}

// ids are i * 3, so zero-based row r holds id (r + 1) * 3 and value 'v' || (r + 1).
void TestSqlForm::largeTableLastEditAndDeleteHitTheirRows()
{
    // More rows than the data set keeps read, with gaps in the rowids.
    Sh(QStringLiteral("create table big(id integer primary key, v varchar(20));"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000)"
                      " insert into big select i * 3, 'v' || i from n;"));
    TSqlForm form(&FConn);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Run(form, QStringLiteral("select * from big"));
    // The total shows once the window has counted the rows in the background.
    QTRY_COMPARE(form.lblRowTotal->text(), QLocale().toString(20000) + QStringLiteral(" rows"));
    QCOMPARE(form.Model()->rowCount(), 20000);
    ClickNavigator(form, form.navLast);
    QCOMPARE(form.grdData->currentIndex().row(), 19999);
    QCOMPARE(Cell(form, 19999, 1).toString(), QStringLiteral("v20000"));

    // Typed over a far row, then delete twice: each hits the row on screen.
    TDataSetModel *model = form.Model();
    form.grdData->scrollTo(model->index(12345, 1));
    // Row 12345 holds i = 12346, so the edit must reach id 12346 * 3 = 37038.
    QVERIFY(model->setData(model->index(12345, 1), QStringLiteral("typed")));
    form.navPost->trigger();
    QCOMPARE(Sh(QStringLiteral("select v from big where id = %1").arg(12346 * 3)), QStringLiteral("typed"));
    // Both deletes hit the row on screen. The first removes id 37038 and the next row, id 37041,
    // moves into its place. Nineteen thousand nine hundred and ninety-eight rows remain, and
    // v12348 with id 37044 becomes current.
    ClickCell(form, 12345, 1);
    for (int i = 0; i < 2; ++i) {
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Ok);
        ClickNavigator(form, form.navDelete);
    }
    QVERIFY2(Info(form).isEmpty(), qPrintable(Info(form)));
    QCOMPARE(Sh(QStringLiteral("select count(*) from big where id in (37038, 37041)")), QStringLiteral("0"));
    QCOMPARE(Sh(QStringLiteral("select count(*) from big")), QStringLiteral("19998"));
    QCOMPARE(Cell(form, form.grdData->currentIndex().row(), 1).toString(), QStringLiteral("v12348"));
    QCOMPARE(form.Query()->FieldValue(0).toLongLong(), 12348 * 3);
    QCOMPARE(form.lblRowTotal->text(), QLocale().toString(19998) + QStringLiteral(" rows"));
}

// Each End-style move must wait for the background count without blocking the window. Four
// scenarios each start from a fresh run.
void TestSqlForm::endMovesWaitForTheCountWithoutFreezing()
{
    // Rowids with gaps, so the rows after the first ones must be counted.
    const int rows = 100000;
    Sh(QStringLiteral("create table big(id integer primary key, v varchar(20));"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                      " insert into big select i * 3, 'v' || i from n;")
           .arg(rows));
    TSqlForm form(&FConn);
    // A zero budget means the move can never finish within it. The tests expect the move to defer
    // to the background count.
    form.EndFetchBudgetMs = 0; // as if counting took long
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString total = QLocale().toString(rows) + QStringLiteral(" rows");
    const auto counting = [&form] { return form.lblRowTotal->text().startsWith(QStringLiteral("Counting rows")); };
    // Reruns the select so each scenario starts on row 0 with rows still unread.
    const auto runFresh = [&] {
        Run(form, QStringLiteral("select * from big"));
        QVERIFY(form.Query()->CanFetchMore());
    };

    // Last: the click returns at once, the rows are counted with the window
    // live, then the last row shows.
    runFresh();
    ClickNavigator(form, form.navLast);
    // The click returns before the move: the record is still 0, the label says "Counting rows" and
    // the grid shows a busy cursor.
    QCOMPARE(form.Query()->RecNo(), 0);
    QVERIFY2(counting(), qPrintable(form.lblRowTotal->text()));
    QCOMPARE(form.grdData->viewport()->cursor().shape(), Qt::BusyCursor);
    // After the count the current row is the last, 99999, holding v100000, and the cursor is back
    // to an arrow.
    QTRY_COMPARE(form.grdData->currentIndex().row(), rows - 1);
    QCOMPARE(form.Query()->RecNo(), rows - 1);
    QCOMPARE(Cell(form, rows - 1, 1).toString(), QStringLiteral("v%1").arg(rows));
    QCOMPARE(form.lblRowTotal->text(), total);
    QCOMPARE(form.grdData->viewport()->cursor().shape(), Qt::ArrowCursor);

    // Ctrl+End the same way, to the last row's last column.
    runFresh();
    form.grdData->setFocus();
    form.grdData->setCurrentIndex(form.Model()->index(0, 0));
    QTest::keyClick(form.grdData, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End behaves the same: it stays on row 0 while counting, then ends on the last row and
    // the last of the two columns.
    QCOMPARE(form.grdData->currentIndex().row(), 0);
    QVERIFY(counting());
    QTRY_COMPARE(form.grdData->currentIndex().row(), rows - 1);
    QCOMPARE(form.grdData->currentIndex().column(), 1);
    QCOMPARE(form.Query()->RecNo(), rows - 1);

    // A user who moves on meanwhile stays where they went.
    runFresh();
    ClickNavigator(form, form.navLast);
    QVERIFY(counting());
    // A click during the count must cancel the pending jump. The cursor goes back to an arrow at
    // once, and after the count plus a short wait the current row is still 3.
    ClickCell(form, 3, 1);
    QCOMPARE(form.grdData->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTRY_COMPARE(form.lblRowTotal->text(), total);
    QTest::qWait(20);
    QCOMPARE(form.Query()->RecNo(), 3);
    QCOMPARE(form.grdData->currentIndex().row(), 3);

    // Typed into a row while the count runs: the edit reaches that row and
    // no jump follows.
    runFresh();
    ClickNavigator(form, form.navLast);
    QVERIFY(counting());
    TDataSetModel *model = form.Model();
    // An edit typed during the count also cancels the jump. Row 7 (id (7 + 1) * 3 = 24) stays
    // current, and the post reaches it.
    QVERIFY(model->setData(model->index(7, 1), QStringLiteral("typed meanwhile")));
    QTRY_COMPARE(form.lblRowTotal->text(), total);
    QTest::qWait(20);
    QCOMPARE(form.Query()->RecNo(), 7);
    form.navPost->trigger();
    QCOMPARE(Sh(QStringLiteral("select v from big where id = 24")), QStringLiteral("typed meanwhile"));
    QVERIFY2(Info(form).isEmpty(), qPrintable(Info(form)));
}

// WindowRows caps the model at 300 rows while TotalRows reports all 5000. The grid's own row
// scroll bar spans the whole result. ids are i * 2.
void TestSqlForm::hugeResultShowsThroughAWindow()
{
    // A small window stands in for the one over millions of rows.
    const int rows = 5000;
    Sh(QStringLiteral("create table big(id integer primary key, v varchar(20));"
                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                      " insert into big select i * 2, 'v' || i from n;")
           .arg(rows));
    TSqlForm form(&FConn);
    TDataSetModel *model = form.Model();
    model->WindowRows = 300;
    form.resize(800, 500);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Run(form, QStringLiteral("select * from big"));
    QTRY_COMPARE(form.lblRowTotal->text(), QLocale().toString(rows) + QStringLiteral(" rows"));
    QCOMPARE(model->TotalRows(), rows);
    QCOMPARE(model->rowCount(), 300);
    QCOMPARE(form.grdData->verticalHeader()->count(), 300);
    QScrollBar *bar = form.grdData->RowScrollBar();
    QVERIFY(bar->isVisible());
    // The bar's maximum plus its page step equals the total, so the bar covers every row of the
    // result.
    QCOMPARE(bar->maximum() + bar->pageStep(), rows);
    // Checks that the query's record, the grid's current row mapped through DataSetRow, the
    // vertical header number (record + 1) and the id in column 0 all name the same row.
    const auto checkCurrent = [&](int dataSetRow) {
        QCOMPARE(form.Query()->RecNo(), dataSetRow);
        const QModelIndex current = form.grdData->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(model->DataSetRow(current.row()), dataSetRow);
        // The row indicator numbers the rows of the whole result.
        QCOMPARE(model->headerData(current.row(), Qt::Vertical).toInt(), dataSetRow + 1);
        QCOMPARE(current.siblingAtColumn(0).data().toLongLong(), form.Query()->FieldValue(0).toLongLong());
    };

    ClickNavigator(form, form.navLast);
    checkCurrent(rows - 1);
    QCOMPARE(form.grdData->currentIndex().siblingAtColumn(1).data().toString(), QStringLiteral("v%1").arg(rows));
    // After Last the bar sits at its maximum.
    QCOMPARE(bar->value(), bar->maximum());

    // A click, typing and delete twice in the moved window hit their rows.
    const int target = form.grdData->currentIndex().row() - 10;
    ClickCell(form, target, 1);
    checkCurrent(rows - 11);
    QVERIFY(model->setData(model->index(target, 1), QStringLiteral("typed far")));
    form.navPost->trigger();
    QCOMPARE(Sh(QStringLiteral("select v from big where id = %1").arg((rows - 10) * 2)), QStringLiteral("typed far"));
    // Two deletes remove ids 9980 and 9982. Record 4989 then holds i = 4992, id (rows - 8) * 2,
    // and the total drops to 4998.
    for (int i = 0; i < 2; ++i) {
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Ok);
        ClickNavigator(form, form.navDelete);
    }
    QVERIFY2(Info(form).isEmpty(), qPrintable(Info(form)));
    QCOMPARE(Sh(QStringLiteral("select count(*) from big where id in (%1, %2)").arg((rows - 10) * 2).arg((rows - 9) * 2)),
             QStringLiteral("0"));
    checkCurrent(rows - 11);
    QCOMPARE(form.Query()->FieldValue(0).toLongLong(), (rows - 8) * 2);
    QCOMPARE(model->TotalRows(), rows - 2);

    // Ctrl+Home and Ctrl+End reach the ends of the whole result.
    form.grdData->setFocus();
    // Ctrl+Home moves the window back to its start. Ctrl+End reaches the last of the 4998 rows
    // left, record 4997.
    QTest::keyClick(form.grdData, Qt::Key_Home, Qt::ControlModifier);
    checkCurrent(0);
    QCOMPARE(model->WindowStart(), 0);
    QTest::keyClick(form.grdData, Qt::Key_End, Qt::ControlModifier);
    checkCurrent(rows - 3);

    // Page by page across the window's edges, without a jump or a stop.
    QTest::keyClick(form.grdData, Qt::Key_Home, Qt::ControlModifier);
    int previous = 0;
    // Sixty PageDown steps must each move forward by fewer than 100 records. That carries the
    // window past its start without a jump or a stop, and sixty PageUp steps bring it back to
    // record 0.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(form.grdData, Qt::Key_PageDown);
        const int now = form.Query()->RecNo();
        QVERIFY2(now > previous && now - previous < 100, qPrintable(QStringLiteral("%1 -> %2").arg(previous).arg(now)));
        checkCurrent(now);
        previous = now;
    }
    QVERIFY(model->WindowStart() > 0);
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(form.grdData, Qt::Key_PageUp);
    checkCurrent(0);

    // The bar reaches any row; the current row stays the data set's.
    bar->setValue(2500);
    QCOMPARE(model->DataSetRow(form.grdData->verticalScrollBar()->value()), 2500);
    QCOMPARE(form.grdData->currentIndex().siblingAtColumn(1).data(), QVariant()); // no current row in sight
    QCOMPARE(form.Query()->RecNo(), 0);
    // Three rows below the top is record 2503, holding v2504.
    const int shown = form.grdData->verticalScrollBar()->value() + 3;
    ClickCell(form, shown, 1);
    checkCurrent(2503);
    QCOMPARE(form.grdData->currentIndex().siblingAtColumn(1).data().toString(), QStringLiteral("v2504"));

    // Insert in the moved window: the new row stands where it was asked for.
    ClickNavigator(form, form.navInsert);
    const int insertRow = form.grdData->currentIndex().row();
    QCOMPARE(model->headerData(insertRow, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(model->DataSetRow(insertRow + 1), 2503);
    QVERIFY(model->setData(model->index(insertRow, 1), QStringLiteral("inserted far")));
    ClickNavigator(form, form.navPost);
    QVERIFY2(Info(form).isEmpty(), qPrintable(Info(form)));
    checkCurrent(2503);
    QCOMPARE(form.Query()->FieldValue(1).toString(), QStringLiteral("inserted far"));
    QCOMPARE(model->TotalRows(), rows - 1);
    QCOMPARE(Sh(QStringLiteral("select count(*) from big where v = 'inserted far'")), QStringLiteral("1"));
}

// Saving and loading keeps the text exactly, including non-Latin letters and the final newline.
// Loading a missing file throws TError.
void TestSqlForm::sqlFilesAndWordWrap()
{
    TSqlForm form(&FConn);
    const QString text = QStringLiteral("select 'Grüße' as x;\n-- zweite Zeile\n");
    form.SetSqlText(text);
    const QString file = FDir.filePath(QStringLiteral("q.sql"));
    form.SaveSqlFile(file);
    form.actClear->trigger();
    QVERIFY(form.GetSqlText().isEmpty());
    form.LoadSqlFile(file);
    QCOMPARE(form.GetSqlText(), text);
    QVERIFY_THROWS_EXCEPTION(TError, form.LoadSqlFile(FDir.filePath(QStringLiteral("missing.sql"))));
    QCOMPARE(form.memSql->wrapMode(), QsciScintilla::WrapNone);
    // actWordWrap toggles the editor between no wrapping and wrapping at words.
    form.actWordWrap->trigger();
    QCOMPARE(form.memSql->wrapMode(), QsciScintilla::WrapWord);
    form.actWordWrap->trigger();
    QCOMPARE(form.memSql->wrapMode(), QsciScintilla::WrapNone);
    // Run has two shortcuts, F8 first and then F5.
    QCOMPARE(form.actRun->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)}));
    // Both keys run the statement from inside the editor.
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Each key is sent to the editor's viewport and must run "select <key code>", so the two runs
    // differ.
    for (Qt::Key key : {Qt::Key_F8, Qt::Key_F5}) {
        form.SetSqlText(QStringLiteral("select %1").arg(int(key)));
        form.memSql->setFocus();
        QTest::keyClick(form.memSql->viewport(), key);
        QCOMPARE(form.Query()->SQL(), QStringLiteral("select %1").arg(int(key)));
    }
}

// SetMessage's second argument colours the message text red when true and leaves it another colour
// when false.
void TestSqlForm::messageForm()
{
    TSqlMessageForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Sql Message"));
    form.SetMessage(QStringLiteral("Table created."), false);
    QVERIFY(form.lblMessage->palette().color(QPalette::WindowText) != QColor(Qt::red));
    form.SetMessage(QStringLiteral("near \"tabel\": syntax error"), true);
    QCOMPARE(form.lblMessage->palette().color(QPalette::WindowText), QColor(Qt::red));
    form.SetSqlText(QStringLiteral("create tabel x(a)"));
    QCOMPARE(form.SqlText(), QStringLiteral("create tabel x(a)"));
    form.show();
    // The close button hides the form.
    form.btnClose->click();
    QVERIFY(!form.isVisible());
}

void TestSqlForm::mainWindowCommands()
{
    // The main window takes the database factory from the application object.
    RegisterSqliteClasses();
    std::unique_ptr<TTarnwick> application(TSqliteTarnwick::Instance(QApplication::applicationFilePath(), {}));
    TMainForm main;
    // Turned off before show().
    main.LogonOnShow = false;
    main.show();
    // Save Sql without a child window does nothing.
    main.actSaveExecute();
    QString message;
    CloseNextMessageBox(&message);
    // Edit Data without a selected table shows this message and opens no child window.
    main.actEditDataExecute();
    QCOMPARE(message, QStringLiteral("Please select a table or view."));
    QCOMPARE(main.mdiArea->subWindowList().size(), 0);

    // A new SQL window gets one tab, labelled "Query".
    main.actNewSqlExecute();
    QCOMPARE(main.pcTabs->count(), 1);
    QCOMPARE(main.pcTabs->tabText(0), QStringLiteral("Query"));
    TSqlForm *query = ActiveSqlForm(main.mdiArea);
    QVERIFY(query);
    // Its own icon, not the toolkit's logo that a frame without one shows.
    const QIcon queryIcon = main.mdiArea->subWindowList().constFirst()->windowIcon();
    QVERIFY(!queryIcon.isNull());
    QVERIFY(!queryIcon.pixmap(32, 32).isNull());

    // A window opened from a file has no tab and closes its result with it.
    TSqlForm *opened = OpenUntabbedSqlForm(main.mdiArea, QStringLiteral("select 1"));
    QCOMPARE(main.pcTabs->count(), 1);
    QCOMPARE(main.mdiArea->subWindowList().size(), 2);
    QCOMPARE(opened->GetSqlText(), QStringLiteral("select 1"));
    QCOMPARE(opened->parentWidget()->windowIcon().cacheKey(), queryIcon.cacheKey());
    QVERIFY(opened->CloseQueryOnClose);
    opened->SetConnection(&FConn);
    opened->actRun->trigger();
    QVERIFY(opened->Query()->Active());
    main.mdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(opened->parentWidget()));
    QCOMPARE(ActiveSqlForm(main.mdiArea), opened);
    // Closing the frame must delete the form, which the guard sees as null. Only the tabbed window
    // is left.
    QPointer<TSqlForm> guard(opened);
    opened->parentWidget()->close();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(main.mdiArea->subWindowList().size(), 1);
}

// The widget tests need a full QApplication, unlike the screenshot test's guiless main.
QTEST_MAIN(TestSqlForm)
#include "tst_sqlform.moc"
