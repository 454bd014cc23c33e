/*
 * Drives the Create Table dialog through its own buttons, cells and keys, and checks its
 * validation messages and focus, row editing, generated SQL, and the tables it makes in throwaway
 * SQLite files. Some tests build the dialog directly with the SQLite table creator made in init.
 * Others open it from the main window's menu after LogOn has made a database file and logged on.
 * In those tests the handlers that answer modal windows are registered before the action that
 * opens them. Results are read back both through the program's own table dictionary and through
 * SchemaSql, which reads sqlite_master directly.
 */
#include "uitestutil.h"
#include "treetestutil.h"

#include "app/tarnwick.h"
#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/tablecreator.h"
#include "db/tableinfo.h"
#include "ui/createtabledlg.h"
#include "ui/dbobjectview.h"
#include "ui/errorreportbox.h"
#include "ui/mainform.h"
#include "ui/sqleditor.h"
#include "ui/sqlmessageform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace tarnwick;

namespace {

// Shortcut to the running application's object factory, so the tests reach the same logon and
// dictionary the application holds.
TDBObjectFactory *Factory()
{
    return TTarnwick::Current()->DBObjectFactory.get();
}

// One grid row written as "name|type|default|flags" (flags: N not null,
// P primary key, A auto-increment) or, for an index, "name|columns|type".
QStringList Cells(const QString &row)
{
    // Pads to four cells so that c[2] and c[3] can always be read, e.g. "a|INTEGER" gives {"a",
    // "INTEGER", "", ""}.
    QStringList cells = row.split(QLatin1Char('|'));
    while (cells.size() < 4)
        cells << QString();
    return cells;
}

// Design calls setText on the result without a check, so it relies on the insert button having put
// an item in every cell of the new row.
QTableWidgetItem *Item(QTableWidget *grid, int row, int column)
{
    return grid->item(row, column);
}

// Designs a table through the dialog's own buttons and cells.
void Design(TCreateTableDlg &dlg, const QString &table, const QStringList &columns, const QStringList &indexes = {})
{
    dlg.edtTableName->setText(table);
    for (const QString &row : columns) {
        const QStringList c = Cells(row);
        // Making the last row current puts each new row after it, so rows keep the order of the
        // list; on an empty grid the row is -1, which leaves no current cell and the row goes
        // first.
        dlg.grdColumns->setCurrentCell(dlg.grdColumns->rowCount() - 1, 0);
        dlg.btnInsertColumn->click();
        // The inserted row becomes current, which is how its index is found here.
        const int r = dlg.grdColumns->currentRow();
        Item(dlg.grdColumns, r, TCreateTableDlg::colName)->setText(c[0]);
        Item(dlg.grdColumns, r, TCreateTableDlg::colType)->setText(c[1]);
        Item(dlg.grdColumns, r, TCreateTableDlg::colDefault)->setText(c[2]);
        // Each flag letter found in the fourth cell checks its box, e.g. "NPA" checks Not Null,
        // Primary Key and Auto Increment.
        for (auto [flag, column] : {std::pair{'N', int(TCreateTableDlg::colNotNull)}, {'P', int(TCreateTableDlg::colPrimaryKey)},
                                    {'A', int(TCreateTableDlg::colAutoIncrement)}})
            if (c[3].contains(QLatin1Char(flag)))
                Item(dlg.grdColumns, r, column)->setCheckState(Qt::Checked);
    }
    for (const QString &row : indexes) {
        const QStringList c = Cells(row);
        // Same pattern on the index grid; an empty third cell sets the type to empty text rather
        // than keeping the UNIQUE a new row gets.
        dlg.grdIndexes->setCurrentCell(dlg.grdIndexes->rowCount() - 1, 0);
        dlg.btnInsertIndex->click();
        const int r = dlg.grdIndexes->currentRow();
        Item(dlg.grdIndexes, r, TCreateTableDlg::idxName)->setText(c[0]);
        Item(dlg.grdIndexes, r, TCreateTableDlg::idxColumns)->setText(c[1]);
        Item(dlg.grdIndexes, r, TCreateTableDlg::idxType)->setText(c[2]);
    }
}

// Predicate passed to OnNextModal so that only the Create Table dialog is handled, not other modal
// windows.
bool IsCreateTableDlg(QWidget *w)
{
    return qobject_cast<TCreateTableDlg *>(w) != nullptr;
}

// Answers the next box of the application's error handler with its text.
QTimer *CatchReportedError(QString *text)
{
    // The predicate lets only a TErrorReportBox through, and the box is read as a QMessageBox;
    // done(0) closes it with a rejected result.
    return OnNextModal([text](QWidget *w) {
        *text = static_cast<QMessageBox *>(w)->text();
        static_cast<QDialog *>(w)->done(0);
    }, nullptr, [](QWidget *w) { return qobject_cast<TErrorReportBox *>(w) != nullptr; });
}

// Returns the whole schema of `file` as one text, one line per object written type:name:sql and
// sorted by name, so two snapshots compare equal only if no object was added, dropped or changed.
// Objects with no sql show an empty third part.
QString SchemaSql(const QString &file)
{
    sqlite3 *db = nullptr;
    // The file is opened read-only, so taking a snapshot never changes it.
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "select group_concat(type || ':' || name || ':' || coalesce(sql, ''), char(10)) from "
                           "(select * from sqlite_master order by name)", -1, &stmt, nullptr);
    QString text;
    // group_concat yields NULL when sqlite_master has no rows, hence the null check; an empty
    // schema gives an empty string.
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return text;
}

} // namespace

class TestCreateTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void validationStopsAtTheFirstFault_data();
    void validationStopsAtTheFirstFault();
    void rowsAreInsertedAndDeleted();
    void typingReplacesTheCell();
    void viewSqlShowsAnyDesign();
    void createdTablesReadBack_data();
    void createdTablesReadBack();
    void databaseRefusalsKeepTheDialog_data();
    void databaseRefusalsKeepTheDialog();
    void tableWithoutItsIndexIsKeptOrDropped();
    void cancelRefreshesTheTree();
    void viewTableStructRunsNothing();

private:
    // Logs the main window on to a new file made with `sql`.
    void LogOn(TMainForm &form, const QString &name, const char *sql);

    // Holds every database file the tests make; it lives as long as the test object, so files from
    // earlier tests and data rows stay until the run ends.
    QTemporaryDir FDir;
    // Path of the file the last LogOn made; tests read it back with SchemaSql and TableExists.
    QString FFile;
    // SQLite table creator for dialogs built without the main window, remade in init so each test
    // gets its own.
    std::unique_ptr<TTableCreator> FCreator;
};

void TestCreateTable::init()
{
    FCreator = TDBObjectFactory::CreateTableCreator(QStringLiteral("SQLite"));
    // Logging off first means a connection left open by a test that failed midway cannot carry
    // into this one.
    Factory()->GetDBLogon()->Logoff();
}

void TestCreateTable::cleanup()
{
    Factory()->GetDBLogon()->Logoff();
}

void TestCreateTable::LogOn(TMainForm &form, const QString &name, const char *sql)
{
    // Callers pass a different name per test or data row, so each logon gets its own file even
    // though FDir is shared.
    FFile = FDir.filePath(name);
    MakeDatabase(FFile, sql);
    // LogonOnShow is cleared before the trigger so that the logon below is the one that happens.
    form.LogonOnShow = false;
    LogonWith(FFile);
    form.actLogon->trigger();
    // QVERIFY only returns from LogOn, so callers go on running after a failed logon; the failure
    // is still recorded.
    QVERIFY(form.IsLoggedOn());
}

// Each row holds a design with one fault and what the dialog must show: the message, the page (0
// columns, 1 indexes) and the cell that gets the focus; row -2 means the column grid has the focus
// with no cell checked.
void TestCreateTable::validationStopsAtTheFirstFault_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("indexes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row"); // -1: the table name box has the focus
    QTest::addColumn<int>("column");
    // A valid column list for rows whose fault lies elsewhere.
    const QStringList good = {"id|INTEGER||P", "name|NVARCHAR(255)"};
    QTest::newRow("no table name") << "  " << good << QStringList() << "Please input Table Name" << 0 << -1 << -1;
    QTest::newRow("bad table name") << "a b(c" << good << QStringList()
                                    << "Table Name can not contain char \" (    \"." << 0 << -1 << -1;
    // The index here is valid, so the row shows that the missing-columns check comes before any
    // index check.
    QTest::newRow("no columns") << "t" << QStringList() << QStringList{"ix|a|UNIQUE"} << "No Field, Please add" << 0 << -2 << -2;
    // Messages count rows from 1 while grid rows count from 0, so "Row: 2" pairs with row 1.
    QTest::newRow("empty field name") << "t" << QStringList{"a|INTEGER", " |INTEGER"} << QStringList()
                                      << "Please input Field Name, Row: 2" << 0 << 1 << 0;
    QTest::newRow("bad field name") << "t" << QStringList{"a=b|INTEGER"} << QStringList()
                                    << "Field Name can not contain char \" =  \". Row: 1" << 0 << 0 << 0;
    QTest::newRow("no data type") << "t" << QStringList{"a|"} << QStringList() << "Please select Data Type, Row: 1" << 0 << 0 << 1;
    // Column 4 is the primary key cell, where the focus goes when a large-object type is made a
    // key.
    QTest::newRow("lob as key") << "t" << QStringList{"a|INTEGER", "b|ntext||P"} << QStringList()
                                << "can not set primary key to data type ntext" << 0 << 1 << 4;
    // Names are trimmed before comparing, so " %1 " matches "%1"; the name %1 must appear
    // unchanged in the message, and the focus goes to the later duplicate, row index 2.
    QTest::newRow("duplicate column") << "t" << QStringList{"%1|INTEGER", "b|INTEGER", " %1 |REAL"} << QStringList()
                                      << "Duplicate column name \"%1\" at row 1 and row 3" << 0 << 2 << 0;
    QTest::newRow("empty index name") << "t" << good << QStringList{"|id|UNIQUE"} << "Please input Index Name, Row: 1" << 1 << 0 << 0;
    QTest::newRow("bad index name") << "t" << good << QStringList{"ix|name|UNIQUE", "i.x|name|UNIQUE"}
                                    << "Index Name can not contain char \" .  \". Row: 2" << 1 << 1 << 0;
    QTest::newRow("no index columns") << "t" << good << QStringList{"ix||NON_UNIQUE"} << "Please input Columns, Row: 1" << 1 << 0 << 1;
    // The first and third rows share the name ix; the focus goes to the third.
    QTest::newRow("duplicate index") << "t" << good << QStringList{"ix|name|UNIQUE", "ix2|id|UNIQUE", "ix|id|NON_UNIQUE"}
                                     << "Duplicate index name \"ix\" at row 1 and row 3" << 1 << 2 << 0;
}

void TestCreateTable::validationStopsAtTheFirstFault()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexes);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(int, row);
    QFETCH(int, column);
    TCreateTableDlg dlg;
    dlg.SetCreator(FCreator.get());
    dlg.show();
    Design(dlg, table, columns, indexes);
    // Start on the other page, so that the switch to the faulty one shows.
    dlg.pcDesign->setCurrentIndex(1 - page);
    // With no current cell beforehand, any current cell after OK was set by the dialog.
    dlg.grdColumns->setCurrentCell(-1, -1);
    QString shown;
    // Set up before the click, because the message box opens modally inside the click.
    CloseNextMessageBox(&shown);
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    QCOMPARE(shown, message);
    // A refused design keeps the dialog open with no result, so the user can correct it.
    QVERIFY(dlg.isVisible());
    QVERIFY(!dlg.Result());
    if (row != -1) // the table name lies outside the pages
        QCOMPARE(dlg.pcDesign->currentIndex(), page);
    if (row == -1) {
        QCOMPARE(dlg.focusWidget(), dlg.edtTableName);
    } else if (row == -2) {
        QCOMPARE(dlg.focusWidget(), dlg.grdColumns);
    } else {
        QTableWidget *grid = page == 0 ? dlg.grdColumns : dlg.grdIndexes;
        QCOMPARE(dlg.focusWidget(), grid);
        QCOMPARE(grid->currentRow(), row);
        QCOMPARE(grid->currentColumn(), column);
    }
}

void TestCreateTable::rowsAreInsertedAndDeleted()
{
    TCreateTableDlg dlg;
    dlg.SetCreator(FCreator.get());
    dlg.show();
    QString shown;
    // Deleting from an empty grid does nothing, not even a message.
    dlg.btnDeleteColumn->click();
    QCOMPARE(dlg.grdColumns->rowCount(), 0);

    dlg.btnInsertColumn->click();
    QCOMPARE(dlg.grdColumns->rowCount(), 1);
    // A new column starts with the NVARCHAR(255) type.
    QCOMPARE(dlg.grdColumns->item(0, TCreateTableDlg::colType)->text(), QStringLiteral("NVARCHAR(255)"));
    dlg.grdColumns->item(0, 0)->setText(QStringLiteral("first"));
    dlg.btnInsertColumn->click(); // after the current row
    dlg.grdColumns->item(1, 0)->setText(QStringLiteral("last"));
    dlg.grdColumns->setCurrentCell(0, 0);
    dlg.btnInsertColumn->click();
    // Inserting after row 0 puts the new row at 1 and makes it current, which pushes "last" down
    // to row 2.
    QCOMPARE(dlg.grdColumns->currentRow(), 1);
    dlg.grdColumns->item(1, 0)->setText(QStringLiteral("middle"));
    QStringList names;
    for (int r = 0; r < dlg.grdColumns->rowCount(); ++r)
        names << dlg.grdColumns->item(r, 0)->text();
    QCOMPARE(names, QStringList({"first", "middle", "last"}));

    // No current row: inserting puts the row first, deleting asks which.
    dlg.grdColumns->setCurrentCell(-1, -1);
    CloseNextMessageBox(&shown);
    dlg.btnDeleteColumn->click();
    QCOMPARE(shown, QStringLiteral("Please select the COLUMN you want to delete."));
    QCOMPARE(dlg.grdColumns->rowCount(), 3);
    dlg.btnInsertColumn->click();
    // The grid now holds four rows: "", "first", "middle" and "last".
    QCOMPARE(dlg.grdColumns->item(0, 0)->text(), QString());
    // Delete, then delete again: the row that moves up is the next victim.
    dlg.grdColumns->setCurrentCell(3, 0);
    dlg.btnDeleteColumn->click();
    // Deleting "last", the fourth row, leaves "middle" at row 2 current; the next delete removes
    // it and leaves "" and "first".
    QCOMPARE(dlg.grdColumns->currentRow(), 2);
    dlg.btnDeleteColumn->click();
    QCOMPARE(dlg.grdColumns->rowCount(), 2);
    QCOMPARE(dlg.grdColumns->item(1, 0)->text(), QStringLiteral("first"));
    dlg.grdColumns->setCurrentCell(0, 0);
    // From row 0 two deletes empty the grid: "" goes first, then "first" moves up into row 0 and
    // goes too.
    dlg.btnDeleteColumn->click();
    dlg.btnDeleteColumn->click();
    QCOMPARE(dlg.grdColumns->rowCount(), 0);

    // Indexes: new rows are unique; the message names the index grid.
    dlg.btnInsertIndex->click();
    QCOMPARE(dlg.grdIndexes->item(0, TCreateTableDlg::idxType)->text(), QStringLiteral("UNIQUE"));
    dlg.grdIndexes->setCurrentCell(-1, -1);
    CloseNextMessageBox(&shown);
    dlg.btnDeleteIndex->click();
    QCOMPARE(shown, QStringLiteral("Please select the INDEX you want to delete."));

    // Unchecking Not Null unchecks key and auto-increment; checking the key
    // leaves Not Null alone.
    Design(dlg, QStringLiteral("t"), {QStringLiteral("id|INTEGER||NPA")});
    QTableWidget *grid = dlg.grdColumns;
    grid->item(0, TCreateTableDlg::colNotNull)->setCheckState(Qt::Unchecked);
    QCOMPARE(grid->item(0, TCreateTableDlg::colPrimaryKey)->checkState(), Qt::Unchecked);
    QCOMPARE(grid->item(0, TCreateTableDlg::colAutoIncrement)->checkState(), Qt::Unchecked);
    grid->item(0, TCreateTableDlg::colPrimaryKey)->setCheckState(Qt::Checked);
    QCOMPARE(grid->item(0, TCreateTableDlg::colNotNull)->checkState(), Qt::Unchecked);
}

void TestCreateTable::typingReplacesTheCell()
{
    TCreateTableDlg dlg;
    dlg.SetCreator(FCreator.get());
    dlg.show();
    dlg.activateWindow();
    // Key clicks go to the focus widget, which needs the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.btnInsertColumn->click();
    QTableWidget *grid = dlg.grdColumns;
    QCOMPARE(grid->item(0, TCreateTableDlg::colType)->text(), QStringLiteral("NVARCHAR(255)"));
    // Keys go where a user's keys go. Moving to a cell opens its editor;
    // after Return the cell is closed and the first key opens it again.
    const auto type = [](const QString &text) {
        // The first key is sent on its own because it is the one that opens the editor; the rest
        // are typed into it and Return commits them.
        QTest::keyClick(QApplication::focusWidget(), text.at(0).toLatin1());
        QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    // Each cell is typed twice; the second word must replace the first rather than extend it, e.g.
    // "key" and not "idkey".
    for (auto [column, first, second] : {std::tuple{int(TCreateTableDlg::colName), "id", "key"},
                                         {int(TCreateTableDlg::colType), "INTEGER", "REAL"}}) {
        grid->setCurrentCell(0, column);
        type(QString::fromLatin1(first));
        QTRY_COMPARE(grid->item(0, column)->text(), QString::fromLatin1(first)); // committed after the key
        // No editor left on the current cell shows that Return closed it, so the second word's
        // first key has to open it again.
        QTRY_VERIFY(!grid->indexWidget(grid->currentIndex()));
        type(QString::fromLatin1(second));
        QTRY_COMPARE(grid->item(0, column)->text(), QString::fromLatin1(second));
    }
}

void TestCreateTable::viewSqlShowsAnyDesign()
{
    TCreateTableDlg dlg;
    dlg.SetCreator(FCreator.get());
    dlg.show();
    // With the SQLite creator the auto-increment and default columns are shown.
    QVERIFY(!dlg.grdColumns->isColumnHidden(TCreateTableDlg::colAutoIncrement));
    QVERIFY(!dlg.grdColumns->isColumnHidden(TCreateTableDlg::colDefault));
    QCOMPARE(dlg.btnView->text(), QStringLiteral("View Form"));
    Design(dlg, QStringLiteral("pictures"),
           {"id|INTEGER||PA", "name|NVARCHAR(255)|x|N", "data|BLOB"}, {"ix_name|name|UNIQUE"});
    dlg.mniViewSql->trigger();
    QCOMPARE(dlg.btnView->text(), QStringLiteral("View SQL"));
    QVERIFY(dlg.pnlSql->isVisible() && !dlg.pnlDesign->isVisible());
    // Expected text: bracketed names, CRLF line ends, DEFAULT before not null, and an index name
    // made of the index name and the table name, ix_name_pictures.
    QCOMPARE(dlg.memSql->text(), QStringLiteral("create table [pictures] (\r\n"
                                                "[id] INTEGER not null  PRIMARY KEY AUTOINCREMENT,\r\n"
                                                "[name] NVARCHAR(255) DEFAULT 'x'  not null ,\r\n"
                                                "[data] BLOB\r\n)\r\n"
                                                "create unique index ix_name_pictures on [pictures] ([name])\r\n"));
    dlg.mniViewForm->trigger();
    QCOMPARE(dlg.btnView->text(), QStringLiteral("View Form"));
    QVERIFY(!dlg.pnlSql->isVisible() && dlg.pnlDesign->isVisible());

    // A design that validation refuses still shows its statement; the
    // button's own part switches panes.
    dlg.grdColumns->item(1, 0)->setText(QString());
    dlg.btnView->click();
    QVERIFY(dlg.pnlSql->isVisible());
    // The cleared name shows as [] in the statement.
    QVERIFY2(dlg.memSql->text().contains(QStringLiteral("\r\n[] NVARCHAR(255) DEFAULT 'x'")), qPrintable(dlg.memSql->text()));
}

void TestCreateTable::createdTablesReadBack_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("indexes");
    // Composite key, a default with a quote, quotes, brackets, a keyword
    // and letters beyond ASCII in every kind of name.
    QTest::newRow("composite key") << QStringLiteral("Kund\u00e9n\"[x]\u65e5")
                                   << QStringList{"order|INTEGER||P", "a\"b|NVARCHAR(255)||P", "c]d|REAL|1.5",
                                                  "who|TEXT|O'Brien|N", "pic|BLOB"}
                                   << QStringList{"ix_who|who|UNIQUE", "ix_two|c]d,pic|NON_UNIQUE"};
    // A table named with an SQL keyword, a column named in brackets, and a default holding a quote
    // and a semicolon that must end up as one literal.
    QTest::newRow("auto-increment") << QStringLiteral("select")
                                    << QStringList{"id|INTEGER||NPA", "[name]|VARCHAR(255)|it's; drop table x|N"}
                                    << QStringList{"by_name|[name]|NON_UNIQUE"};
}

void TestCreateTable::createdTablesReadBack()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, indexes);
    TMainForm form;
    // The file name comes from the data tag with spaces removed, e.g. "create-compositekey.db";
    // table x is there so the test can check it is left untouched.
    LogOn(form, QStringLiteral("create-%1.db").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')), "create table x(a);");
    QString message, sql;
    bool freshDialog = false;
    OnNextModal([&](QWidget *w) {
        auto &dlg = *qobject_cast<TCreateTableDlg *>(w);
        // Records that the dialog opens empty and titled Create Table, with the schema controls
        // hidden and not in view-only mode.
        freshDialog = dlg.windowTitle() == QLatin1String("Create Table") && dlg.edtTableName->text().isEmpty()
            && dlg.grdColumns->rowCount() == 0 && dlg.grdIndexes->rowCount() == 0 && dlg.lblSchema->isHidden()
            && dlg.cbbSchema->isHidden() && !dlg.IsViewOnly();
        Design(dlg, table, columns, indexes);
        // Registered inside the first handler and before OK, so it answers the result form that OK
        // opens; it keeps the message and the SQL.
        OnNextModal([&](QWidget *m) {
            auto *result = qobject_cast<TSqlMessageForm *>(m);
            message = result->lblMessage->text();
            sql = result->SqlText();
            result->close();
        }, w);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        // If creation failed the dialog is still open; rejecting it lets the trigger return so the
        // checks below report the failure.
        if (dlg.isVisible())
            dlg.reject();
    }, nullptr, IsCreateTableDlg);
    form.ObjectView()->mniCreateTable->trigger();
    QVERIFY(freshDialog);
    QCOMPARE(message, QStringLiteral("Table created."));
    QVERIFY(sql.startsWith(QStringLiteral("create table ")));
    QVERIFY(TableExists(FFile, table));
    // After creation the new table is the one selected in the object view.
    QCOMPARE(form.ObjectView()->SelectedTable(), table);
    QVERIFY(SchemaSql(FFile).contains(QStringLiteral("table:x:CREATE TABLE x(a)")));

    // Read back as the program reads any table.
    const auto info = Factory()->GetDBDictionary()->GetTableInfo(QString(), table);
    QStringList keys;
    for (int i = 0; i < columns.size(); ++i) {
        const QStringList c = Cells(columns[i]);
        // Columns must come back in design order; value(i) gives an empty name when fewer were
        // read, which then fails the compare.
        const QString name = info->Columns.value(i);
        QCOMPARE(name, c[0]);
        // Types are compared without regard to letter case.
        QCOMPARE(ListValue(info->FieldTypes, name).toUpper(), c[1].toUpper());
        const bool key = c[3].contains(QLatin1Char('P'));
        if (key)
            keys << name;
        QCOMPARE(FlagValue(ListValue(info->PrimaryKeys, name)), key);
        // Keys and the single column of a unique index are never null.
        const bool uniqueAlone = std::any_of(indexes.begin(), indexes.end(), [&](const QString &ix) {
            // Only an index whose columns cell is exactly this name counts, so "c]d,pic" never
            // does, while "ix_who|who|UNIQUE" makes who expected not null.
            return Cells(ix)[1] == name && Cells(ix)[2] == QLatin1String("UNIQUE");
        });
        QCOMPARE(FlagValue(ListValue(info->NotNulls, name)), c[3].contains(QLatin1Char('N')) || key || uniqueAlone);
        QString literal = c[2];
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        // The expected default is the typed text as an SQL literal with quotes doubled, e.g.
        // O'Brien gives 'O''Brien'; an empty cell expects no default.
        QCOMPARE(ListValue(info->DefaultValues, name), c[2].isEmpty() ? QString() : QLatin1Char('\'') + literal + QLatin1Char('\''));
    }
    QCOMPARE(info->Columns.size(), columns.size());
    // Only the "auto-increment" row's first column, "id|INTEGER||NPA", carries the A flag.
    const bool autoIncrement = columns.first().contains(QLatin1String("|NPA"));
    QCOMPARE(SchemaSql(FFile).contains(QStringLiteral("PRIMARY KEY AUTOINCREMENT")), autoIncrement);
    // Only the "composite key" row has two key columns, order and a"b, which must appear bracketed
    // in one table constraint.
    if (keys.size() > 1)
        QVERIFY(SchemaSql(FFile).contains(QStringLiteral("PRIMARY KEY([order],[a\"b])")));
    QStringList wanted, made;
    for (const QString &ix : indexes)
        wanted << Cells(ix)[1] + QLatin1Char(':') + Cells(ix)[2];
    for (const QString &entry : info->IndexTypes) {
        const QString name = entry.left(entry.indexOf(QLatin1Char('=')));
        // Indexes SQLite makes on its own are skipped, since the design never listed them.
        if (!name.startsWith(QLatin1String("sqlite_autoindex_")))
            made << ListValue(info->IndexColumns, name) + QLatin1Char(':') + ListValue(info->IndexTypes, name);
    }
    wanted.sort();
    made.sort();
    QCOMPARE(made, wanted);
}

void TestCreateTable::databaseRefusalsKeepTheDialog_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("error");
    QTest::newRow("existing table") << "existing" << QStringList{"z|TEXT"} << "already exists";
    // Letter case counts for the dialog, not for SQLite.
    QTest::newRow("Id and id") << "twins" << QStringList{"Id|INTEGER", "id|TEXT"} << "duplicate column name: id";
}

void TestCreateTable::databaseRefusalsKeepTheDialog()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QString, error);
    TMainForm form;
    // Both data rows use the same file name, so the statement must not fail when the table is
    // already there.
    LogOn(form, QStringLiteral("refused.db"), "create table if not exists existing(a); insert into existing values (1);");
    const QString before = SchemaSql(FFile);
    QString reported;
    bool stayedOpen = false;
    OnNextModal([&](QWidget *w) {
        auto &dlg = *qobject_cast<TCreateTableDlg *>(w);
        Design(dlg, table, columns);
        // Registered just before OK, so it answers the error box that OK raises.
        CatchReportedError(&reported);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        // The dialog must stay open with no result and keep every designed row, so the user can
        // correct the design.
        stayedOpen = dlg.isVisible() && !dlg.Result() && dlg.grdColumns->rowCount() == columns.size();
        // Cancel closes the dialog so that the trigger returns.
        dlg.btnCancel->click();
    }, nullptr, IsCreateTableDlg);
    form.ObjectView()->mniCreateTable->trigger();
    QVERIFY2(reported.contains(error), qPrintable(reported));
    QVERIFY(stayedOpen);
    // Nothing in the file may have changed.
    QCOMPARE(SchemaSql(FFile), before);
}

void TestCreateTable::tableWithoutItsIndexIsKeptOrDropped()
{
    TMainForm form;
    // The index name the creator makes is taken by a table.
    LogOn(form, QStringLiteral("halfmade.db"), "create table ix_halfmade (q);");
    const QStringList columns = {QStringLiteral("v|TEXT")};
    QString question;
    QStringList messages;
    OnNextModal([&](QWidget *w) {
        auto &dlg = *qobject_cast<TCreateTableDlg *>(w);
        // The index ix becomes ix_halfmade, the name of the existing table, so the table is made
        // but its index fails.
        Design(dlg, QStringLiteral("halfmade"), columns, {QStringLiteral("ix|v|NON_UNIQUE")});
        // First answer: drop it again. The dialog stays for a correction.
        OnNextModal([&](QWidget *box) {
            question = static_cast<QMessageBox *>(box)->text();
            // Picks the Drop Table button by its text.
            for (QAbstractButton *b : static_cast<QMessageBox *>(box)->buttons())
                if (b->text() == QLatin1String("Drop Table"))
                    b->click();
        }, w);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QVERIFY(!TableExists(FFile, QStringLiteral("halfmade")));
        // Renaming the index gives by_v_halfmade, which no object holds, so the next OK succeeds.
        dlg.grdIndexes->item(0, TCreateTableDlg::idxName)->setText(QStringLiteral("by_v"));
        OnNextModal([&](QWidget *m) {
            messages << qobject_cast<TSqlMessageForm *>(m)->lblMessage->text();
            m->close();
        }, w);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    }, nullptr, IsCreateTableDlg);
    form.ObjectView()->mniCreateTable->trigger();
    QVERIFY2(question.startsWith(QStringLiteral("The table halfmade was created, but without these indexes:\r\nix_halfmade: ")),
             qPrintable(question));
    // Only the second OK showed the result form; the first showed the question instead.
    QCOMPARE(messages, QStringList({"Table created."}));
    QVERIFY2(SchemaSql(FFile).contains(QStringLiteral("index:by_v_halfmade:CREATE INDEX by_v_halfmade on [halfmade] ([v])")),
             qPrintable(SchemaSql(FFile)));

    // Second answer: keep it. The dialog closes and the tree shows it.
    OnNextModal([&](QWidget *w) {
        auto &dlg = *qobject_cast<TCreateTableDlg *>(w);
        // The index on nosuch fails while ix2 on v succeeds, so the question appears with the
        // table already made.
        Design(dlg, QStringLiteral("kept"), columns, {QStringLiteral("ix|nosuch|NON_UNIQUE"), QStringLiteral("ix2|v|UNIQUE")});
        OnNextModal([&](QWidget *box) {
            question = static_cast<QMessageBox *>(box)->text();
            // Taking the default button keeps the table.
            static_cast<QMessageBox *>(box)->defaultButton()->click();
        }, w);
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    }, nullptr, IsCreateTableDlg);
    form.ObjectView()->mniCreateTable->trigger();
    // The question names the failed index with the database's own reason.
    QVERIFY2(question.contains(QStringLiteral("ix_kept: no such column: nosuch")), qPrintable(question));
    QVERIFY(TableExists(FFile, QStringLiteral("kept")));
    // The index that worked was made even though the one before it failed.
    QVERIFY(SchemaSql(FFile).contains(QStringLiteral("index:ix2_kept:")));
    QCOMPARE(form.ObjectView()->SelectedTable(), QStringLiteral("kept"));
}

void TestCreateTable::cancelRefreshesTheTree()
{
    TMainForm form;
    LogOn(form, QStringLiteral("cancel.db"), "create table a(x);");
    // Adds a table after logon, so the tree can show it only after a reload.
    MakeDatabase(FFile, "create table made_meanwhile(y);");
    OnNextModal([](QWidget *w) { qobject_cast<TCreateTableDlg *>(w)->btnCancel->click(); }, nullptr, IsCreateTableDlg);
    form.ObjectView()->mniCreateTable->trigger();
    // Finding it after Cancel shows that closing the dialog reloaded the tree.
    QVERIFY(FindNode(form.tvObjects, QStringLiteral("Tables"), QStringLiteral("made_meanwhile")));
}

void TestCreateTable::viewTableStructRunsNothing()
{
    TMainForm form;
    // Quoted names with spaces, a default with a doubled quote, a named composite key, a
    // two-column index and a view.
    LogOn(form, QStringLiteral("struct.db"),
          "create table \"order lines\" (\"first name\" nvarchar(40) default 'O''Brien', qty integer not null default 1,"
          " part varchar(12), doc blob, constraint pk primary key (\"first name\", part));"
          "create index by_qty on \"order lines\" (qty, doc);"
          "create view v as select 1;");
    TDBObjectView *view = form.ObjectView();
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Views"), QStringLiteral("v")));
    QString shown;
    CloseNextMessageBox(&shown);
    // A view is selected, so asking for a table structure shows a message and opens no dialog.
    view->mniViewTableStructClick();
    QCOMPARE(shown, QStringLiteral("Please select a table."));

    const QString before = SchemaSql(FFile);
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Tables"), QStringLiteral("order lines")));
    QStringList rows, indexRows;
    QString sql;
    bool readOnly = false;
    OnNextModal([&](QWidget *w) {
        auto &dlg = *qobject_cast<TCreateTableDlg *>(w);
        // The dialog shown is the one the object view keeps and reuses.
        QCOMPARE(&dlg, view->StructDialog());
        QCOMPARE(dlg.edtTableName->text(), QStringLiteral("order lines"));
        for (int r = 0; r < dlg.grdColumns->rowCount(); ++r) {
            QString row;
            for (int c = 0; c < TCreateTableDlg::colCount; ++c) {
                const QTableWidgetItem *item = dlg.grdColumns->item(r, c);
                // Text cells before colNotNull are joined with |; each check cell adds x or -,
                // e.g. "qty|integer|1|x--".
                row += c < TCreateTableDlg::colNotNull ? item->text() + QLatin1Char('|')
                                                       : QString(item->checkState() == Qt::Checked ? QStringLiteral("x") : QStringLiteral("-"));
            }
            rows << row;
        }
        for (int r = 0; r < dlg.grdIndexes->rowCount(); ++r)
            indexRows << dlg.grdIndexes->item(r, 0)->text() + QLatin1Char('|') + dlg.grdIndexes->item(r, 1)->text() + QLatin1Char('|')
                    + dlg.grdIndexes->item(r, 2)->text();
        // View-only mode means no edits at all: read-only name, no edit triggers, no checkable
        // boxes and hidden row buttons.
        readOnly = dlg.IsViewOnly() && dlg.edtTableName->isReadOnly()
            && dlg.grdColumns->editTriggers() == QAbstractItemView::NoEditTriggers
            && !(dlg.grdColumns->item(0, TCreateTableDlg::colNotNull)->flags() & Qt::ItemIsUserCheckable)
            && dlg.btnInsertColumn->isHidden() && dlg.btnDeleteColumn->isHidden() && dlg.btnInsertIndex->isHidden()
            && dlg.btnDeleteIndex->isHidden();
        dlg.mniViewSql->trigger();
        sql = dlg.memSql->text();
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    }, nullptr, IsCreateTableDlg);
    view->mniViewTableStruct->trigger();
    // OK hides the kept dialog.
    QVERIFY(!view->StructDialog()->isVisible());
    // Own names, types, defaults as typed, both key columns.
    // A key column of a rowid table may be null unless declared otherwise.
    QCOMPARE(rows, QStringList({"first name|nvarchar(40)|O'Brien|-x-", "qty|integer|1|x--", "part|varchar(12)||-x-",
                                "doc|blob||---"}));
    QVERIFY2(indexRows.contains(QStringLiteral("by_qty|qty,doc|NON_UNIQUE")), qPrintable(indexRows.join(QLatin1Char(';'))));
    QVERIFY2(sql.contains(QStringLiteral("[first name] nvarchar(40) DEFAULT 'O''Brien'  not null ,")), qPrintable(sql));
    // The constraint in the generated SQL is named from the table name with its space removed, not
    // the pk the file declares.
    QVERIFY2(sql.contains(QStringLiteral("CONSTRAINT pk_orderlines PRIMARY KEY([first name],[part])")), qPrintable(sql));
    // Viewing the structure, including its SQL, leaves the file unchanged.
    QCOMPARE(SchemaSql(FFile), before);

    // Reopened on another table: the design pane, that table only; Cancel
    // closes as OK does.
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Tables"), QStringLiteral("order lines")));
    MakeDatabase(FFile, "create table other(k integer primary key autoincrement); insert into other default values;");
    // The refresh loads the table just added so the tree can find it.
    view->mniRefresh->trigger();
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Tables"), QStringLiteral("other")));
    bool designShown = false;
    rows.clear();
    OnNextModal([&](QWidget *w) {
        auto &dlg = *qobject_cast<TCreateTableDlg *>(w);
        designShown = dlg.pnlDesign->isVisible() && !dlg.pnlSql->isVisible();
        rows << dlg.grdColumns->item(0, 0)->text()
             << QString::number(dlg.grdColumns->item(0, TCreateTableDlg::colAutoIncrement)->checkState());
        QCOMPARE(dlg.grdColumns->rowCount(), 1);
        QCOMPARE(dlg.grdIndexes->rowCount(), 0);
        dlg.btnCancel->click();
    }, nullptr, IsCreateTableDlg);
    view->mniViewTableStruct->trigger();
    QVERIFY(designShown);
    // k was declared autoincrement, so its box comes back checked.
    QCOMPARE(rows, QStringList({"k", QString::number(Qt::Checked)}));
}

TARNWICK_UI_TEST_MAIN(TestCreateTable)
#include "tst_createtable.moc"
