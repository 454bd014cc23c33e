/*
 * Drives the SQLite logon dialog and the main form through the logged-off and logged-on states. It
 * uses helpers that answer the next modal dialog or message box, and each helper is set up before
 * the call that opens that box, since a modal call does not return until the box is closed. Each
 * test starts from a cleared recent-database list and a logged-off factory connection, and cleanup
 * logs off again and checks that no busy cursor is left. Databases are built from SampleSql or
 * copied from fixtures into one temporary directory. The tests then check titles, enabled actions,
 * the object tree, the messages shown, error reporting and the exception log.
 */
#include "uitestutil.h"
#include "treetestutil.h"

#include "app/appsettings.h"
#include "app/debughelper.h"
#include "app/registry.h"
#include "app/tarnwick.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dblogonoption.h"
#include "db/dbobjectfactory.h"
#include "task/starttaskdlg.h"
#include "ui/application.h"
#include "ui/dbobjectview.h"
#include "ui/formmanager.h"
#include "ui/mainform.h"
#include "ui/sqlform.h"
#include "ui/sqlitelogonform.h"
#include "ui/errorreportbox.h"
#include "app/log.h"
#include "app/sysutil.h"
#include "db/datasetmodel.h"

#include <sqlite3.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QMdiSubWindow>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace tarnwick;

namespace {

// Every helper below and each test reach the logon and the connection through the current
// application's factory, so all tests share one connection; init and cleanup reset it.
TDBObjectFactory *Factory()
{
    return TTarnwick::Current()->DBObjectFactory.get();
}

TDBConnection *Connection()
{
    return Factory()->GetConnection();
}

// dynamic_cast yields null when the logon's form is not a TSqliteLogonForm, so callers get null
// rather than a wrong type.
TSqliteLogonForm *LogonForm()
{
    return dynamic_cast<TSqliteLogonForm *>(Factory()->GetDBLogon()->GetLogonForm());
}

// The table named Views checks that a table is not mistaken for the Views group. The autoincrement
// table makes SQLite create sqlite_sequence, which the tree must not list. The view over notes
// fills the Views group.
const char *const SampleSql =
    "create table pictures (id integer primary key autoincrement, picture blob);"
    "insert into pictures (picture) values (x'00');"
    "create table \"Views\" (id integer);"
    "create table notes (id integer primary key, body text);"
    "create view note_titles as select id from notes;";

} // namespace

// Qt Test runs the private slots one after another, with init before each slot and cleanup after
// it.
class TestLogon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cancelLeavesWindowAsItWas();
    void missingNameAsksForIt();
    void newFileIsCreatedAndConnected();
    void fileThatIsNoDatabaseFailsThroughHook();
    void wrongPasswordShowsLastTrialAndFile();
    void blankPasswordOpensUnencrypted();
    void encryptedFileConnects();
    void recentListSelectsLastAndLoadsChoice();
    void newButtonCreatesFile();
    void loggedOnStateTreeAndTitle();
    void viewSelectionRules();
    void dropTableAsksFirst();
    void logOffClosesEverything();
    void startDialogOnceAfterFirstLogon();
    void bracketNamesReachTheirOwnTable();
    void slotErrorsReachTheHandler();
    void exceptionStatisticsReportInAWindow();
    void openExceptionFileLooksWhereTheLogWrites();
    void titlesGetNoApplicationSuffix();

private:
    // One directory serves the whole run, because the test object outlives its slots. Files left
    // by one test stay there, so each test uses a file name no other test uses.
    QTemporaryDir FDir;
    QString Path(const QString &name) const { return FDir.filePath(name); }
};

// Deleting the stored recent-database list makes the logon dialog open with nothing remembered.
// Clearing ShowLaunch keeps a shown main form from opening the launch dialog. Logoff drops a
// connection left by a test that stopped before its cleanup.
void TestLogon::init()
{
    TRegistry reg;
    reg.DeleteKey(QStringLiteral("Software\\Corveth\\SqliteList"));
    TAppSettings::ShowLaunch = false;
    Factory()->GetDBLogon()->Logoff();
}

void TestLogon::cleanup()
{
    // Logging off here keeps a connection from reaching the next test, even when an assertion
    // returned early.
    Factory()->GetDBLogon()->Logoff();
    QVERIFY(!QApplication::overrideCursor()); // the busy cursor never outlives a connect
}

void TestLogon::cancelLeavesWindowAsItWas()
{
    // LogonOnShow is cleared so the form does not open the logon dialog by itself; the logon below
    // comes only from actLogon.
    TMainForm form;
    form.LogonOnShow = false;
    // Registered before the trigger, because the modal dialog blocks inside trigger until it is
    // closed. The handler checks the dialog's defaults and then cancels.
    OnNextModal([](QWidget *w) {
        auto *logon = dynamic_cast<TSqliteLogonForm *>(w);
        QVERIFY(logon);
        QCOMPARE(logon->windowTitle(), QStringLiteral("Logon - Tarnwick"));
        QCOMPARE(logon->lblConnect->text(), QStringLiteral("Not Connected."));
        QVERIFY(logon->chkUseUnicode->isChecked());
        QCOMPARE(logon->edtPassword->echoMode(), QLineEdit::Password);
        QVERIFY(logon->btnConnect->isDefault());
        QVERIFY(logon->btnNew->isVisible());
        logon->reject();
    });
    form.actLogon->trigger();
    // A cancelled logon must leave the logged-off state: the bare title, Log On enabled, Log Off
    // disabled, no connection and an empty tree.
    QCOMPARE(form.windowTitle(), QStringLiteral("Tarnwick"));
    QVERIFY(form.actLogon->isEnabled());
    QVERIFY(!form.actLogoff->isEnabled());
    QVERIFY(!Connection()->Connected());
    QCOMPARE(form.tvObjects->topLevelItemCount(), 0);
}

void TestLogon::missingNameAsksForIt()
{
    QString message;
    OnNextModal([&message](QWidget *w) {
        auto *form = dynamic_cast<TSqliteLogonForm *>(w);
        // A name of blanks counts as no name, as the message checked below shows.
        form->edtSqliteFile->setText(QStringLiteral("   "));
        // The message box appears inside the click, so its closer is armed first. After the box
        // closes, the form stays open with its status unchanged.
        CloseNextMessageBox(&message);
        QTest::mouseClick(form->btnConnect, Qt::LeftButton);
        QCOMPARE(form->lblConnect->text(), QStringLiteral("Not Connected."));
        form->reject();
    });
    // A dialog rejected without a connection makes ShowLogonDialog return false.
    QVERIFY(!Factory()->GetDBLogon()->ShowLogonDialog());
    QCOMPARE(message, QStringLiteral("Please input Sqlite file name."));
}

void TestLogon::newFileIsCreatedAndConnected()
{
    const QString file = Path(QStringLiteral("fresh.db"));
    // A path that does not exist yet is created by connecting to it. The status then reads
    // Connected. in green (0, 128, 0).
    QVERIFY(!QFile::exists(file));
    LogonWith(file);
    QVERIFY(Factory()->GetDBLogon()->ShowLogonDialog());
    QVERIFY(QFile::exists(file));
    QVERIFY(Connection()->Connected());
    QCOMPARE(LogonForm()->lblConnect->text(), QStringLiteral("Connected."));
    QCOMPARE(LogonForm()->lblConnect->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

void TestLogon::fileThatIsNoDatabaseFailsThroughHook()
{
    const QString file = Path(QStringLiteral("report.db"));
    // A file that is not an SQLite database, stored under a .db name, makes the open fail.
    QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/documents/report.pdf"), file);
    QString shown, status;
    bool stayedOpen = false;
    // The third argument runs on the form after the failed connect. The form is still visible and
    // shows a red Cannot Connect. status, so the user can try again.
    LogonWith(file, {}, [&](TSqliteLogonForm *form) {
        stayedOpen = form->isVisible();
        status = form->lblConnect->text();
        QCOMPARE(form->lblConnect->palette().color(QPalette::WindowText), QColor(Qt::red));
        form->reject();
    });
    CloseNextMessageBox(&shown);
    QVERIFY(!Factory()->GetDBLogon()->ShowLogonDialog());
    QVERIFY(stayedOpen);
    QCOMPARE(status, QStringLiteral("Cannot Connect."));
    // The error text ends with two spaces, the label and the full path.
    QVERIFY2(shown.endsWith(QStringLiteral("  Sqlite file: ") + file), qPrintable(shown));
    // Logged on "Global" by the hook, and nothing remembered.
    QVERIFY(TDebugHelper::GetLog().contains(shown.left(20)));
    // A failed connect must not be remembered; init emptied the list, so it must stay empty.
    QStringList recent;
    Factory()->GetDBLogon()->GetLogonOption()->GetRecentLogons(recent);
    QVERIFY(recent.isEmpty());
}

void TestLogon::wrongPasswordShowsLastTrialAndFile()
{
    const QString file = Path(QStringLiteral("wrong.db"));
    QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/encrypted/leAES256.db"), file);
    QString shown;
    // An encrypted file opened with the wrong key fails like an unreadable file: no connection,
    // and a message ending in the path.
    LogonWith(file, QStringLiteral("not the key"));
    CloseNextMessageBox(&shown);
    QVERIFY(!Factory()->GetDBLogon()->ShowLogonDialog());
    QVERIFY2(shown.endsWith(QStringLiteral("  Sqlite file: ") + file), qPrintable(shown));
    QVERIFY(!Connection()->Connected());
}

void TestLogon::blankPasswordOpensUnencrypted()
{
    const QString file = Path(QStringLiteral("plain.db"));
    MakeDatabase(file, SampleSql);
    // A password made only of blanks counts as none. The file opens unencrypted and the connection
    // reports the default algorithm.
    LogonWith(file, QStringLiteral("   "));
    QVERIFY(Factory()->GetDBLogon()->ShowLogonDialog());
    QCOMPARE(Connection()->SpecificOption(QStringLiteral("EncryptionAlgorithm")), QStringLiteral("leDefault"));
}

void TestLogon::encryptedFileConnects()
{
    const QString file = Path(QStringLiteral("cast.db"));
    QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/encrypted/leCast128.db"), file);
    QString shown;
    // The returned timer is deleted after the call, so it cannot close a box shown by a later step
    // when this logon shows none.
    QTimer *wait = CloseNextMessageBox(&shown);
    LogonWith(file, QStringLiteral("open sesame"));
    const bool connected = Factory()->GetDBLogon()->ShowLogonDialog();
    delete wait;
    // A build without cipher support says so in the message; the test is then skipped instead of
    // failed.
    if (!connected && shown.contains(QStringLiteral("not supported by this build")))
        QSKIP("encrypted files are not readable in this build");
    QVERIFY2(connected, qPrintable(shown));
    // A successful encrypted logon must show no box at all.
    QVERIFY(shown.isEmpty());
    QCOMPARE(Connection()->SpecificOption(QStringLiteral("EncryptionAlgorithm")), QStringLiteral("leCast128"));
}

void TestLogon::recentListSelectsLastAndLoadsChoice()
{
    const QString a = Path(QStringLiteral("a.db")), b = Path(QStringLiteral("b.db"));
    MakeDatabase(a, SampleSql);
    MakeDatabase(b, SampleSql);
    // a is logged on with Unicode at its default (checked), then b with Unicode unchecked. The
    // third dialog must preselect b, the last one used, together with its unchecked Unicode
    // setting.
    LogonWith(a);
    QVERIFY(Factory()->GetDBLogon()->ShowLogonDialog());
    Factory()->GetDBLogon()->Logoff();
    OnNextModal([&](QWidget *w) {
        auto *form = dynamic_cast<TSqliteLogonForm *>(w);
        form->edtSqliteFile->setText(b);
        form->chkUseUnicode->setChecked(false);
        QTest::mouseClick(form->btnConnect, Qt::LeftButton);
    });
    QVERIFY(Factory()->GetDBLogon()->ShowLogonDialog());
    Factory()->GetDBLogon()->Logoff();

    QStringList items;
    QString selected, file;
    bool unicode = true;
    OnNextModal([&](QWidget *w) {
        auto *form = dynamic_cast<TSqliteLogonForm *>(w);
        for (int i = 0; i < form->cbbRecentDatabases->count(); ++i)
            items << form->cbbRecentDatabases->itemText(i);
        selected = form->cbbRecentDatabases->currentText();
        file = form->edtSqliteFile->text();
        unicode = form->chkUseUnicode->isChecked();
        // Choosing the other entry loads its settings.
        const int other = form->cbbRecentDatabases->findText(a);
        form->cbbRecentDatabases->setCurrentIndex(other);
        // setCurrentIndex does not emit activated, which QComboBox emits only for user choices, so
        // it is emitted by hand to run the loading of a's settings.
        Q_EMIT form->cbbRecentDatabases->activated(other);
        QCOMPARE(form->edtSqliteFile->text(), a);
        QVERIFY(form->chkUseUnicode->isChecked());
        form->reject();
    });
    QVERIFY(!Factory()->GetDBLogon()->ShowLogonDialog());
    QCOMPARE(items.size(), 2);
    QVERIFY(items.contains(a) && items.contains(b));
    QCOMPARE(selected, b);
    QCOMPARE(file, b);
    QVERIFY(!unicode);
}

void TestLogon::newButtonCreatesFile()
{
    const QString file = Path(QStringLiteral("made-by-new"));
    OnNextModal([&](QWidget *w) {
        auto *form = dynamic_cast<TSqliteLogonForm *>(w);
        // The file dialog opens modally from inside the logon form's New click, so its handler has
        // to be armed inside the outer handler, before the click.
        OnNextModal([&](QWidget *d) {
            auto *dlg = qobject_cast<QFileDialog *>(d);
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("New SQLite File"));
            dlg->selectFile(file);
            QMetaObject::invokeMethod(dlg, "accept");
        }, form);
        form->btnNew->click();
        // A name without an extension gets .db appended, so made-by-new becomes made-by-new.db.
        QCOMPARE(form->edtSqliteFile->text(), file + QStringLiteral(".db"));
        form->reject();
    });
    // New creates the file but does not connect, so rejecting the form afterwards returns false
    // and leaves the connection closed.
    QVERIFY(!Factory()->GetDBLogon()->ShowLogonDialog());
    QVERIFY(QFile::exists(file + QStringLiteral(".db")));
    QVERIFY(!Connection()->Connected());
}

void TestLogon::loggedOnStateTreeAndTitle()
{
    const QString file = Path(QStringLiteral("tree.db"));
    MakeDatabase(file, SampleSql);
    TMainForm form;
    form.LogonOnShow = false;
    LogonWith(file);
    form.actLogon->trigger();
    QCOMPARE(form.windowTitle(), QStringLiteral("Tarnwick -- SQLite (") + file + QStringLiteral(")"));
    QVERIFY(!form.actLogon->isEnabled());
    for (QAction *a : {form.actLogoff, form.actNewSql, form.actEditData, form.actOpen, form.actSave,
                       form.actImportLob, form.actExportLob, form.actMergeLOBs, form.actOpenImportTask,
                       form.actOpenExportTask, form.actCreateBatchFile, form.actTaskList})
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    QVERIFY(form.mniLoadTask->isEnabled());
    // The main Table menu items stay disabled after logon, while the object view's own
    // mniDropTable (checked below) is enabled; they are separate actions.
    for (QAction *a : {form.mniTableRefresh, form.mniTableInfo, form.mniCreateTable, form.mniDropTable})
        QVERIFY(!a->isEnabled());

    QTreeWidgetItem *root = form.tvObjects->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(form.tvObjects->topLevelItemCount(), 1);
    // The root shows the file path and has two group nodes, Tables first and Views second.
    QCOMPARE(root->text(0), file);
    QCOMPARE(Children(root), QStringList({"Tables", "Views"}));
    QStringList tables = Children(root->child(0));
    // Sorted, because the order in which the database returns tables is not part of what is
    // checked.
    tables.sort();
    QCOMPARE(tables, QStringList({"Views", "notes", "pictures"})); // never sqlite_sequence
    QCOMPARE(Children(root->child(1)), QStringList({"note_titles"}));
    QVERIFY(root->child(0)->isExpanded() && root->child(1)->isExpanded());
    // SQLite has no schemas, so the schema label and chooser stay hidden and the current schema is
    // empty.
    QVERIFY(form.lblSchema->isHidden());
    QVERIFY(form.cbbSchema->isHidden());
    QCOMPARE(form.ObjectView()->CurrentSchema(), QString());

    QStringList menu;
    for (QAction *a : form.pmTree->actions())
        menu << a->text();
    QCOMPARE(menu, QStringList({"Refresh", "Create Table", "Drop Table", "View Table Struct", "View/Edit Data",
                                "Import LOB", "Export LOB"}));
    QVERIFY(form.ObjectView()->mniDropTable->isEnabled());

    // Refresh picks up a table made meanwhile.
    MakeDatabase(file, "create table later (x);");
    form.ObjectView()->mniRefresh->trigger();
    QVERIFY(Children(form.tvObjects->topLevelItem(0)->child(0)).contains(QStringLiteral("later")));
}

void TestLogon::viewSelectionRules()
{
    const QString file = Path(QStringLiteral("select.db"));
    MakeDatabase(file, SampleSql);
    TMainForm form;
    form.LogonOnShow = false;
    LogonWith(file);
    form.actLogon->trigger();
    TDBObjectView *view = form.ObjectView();

    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Views"), QStringLiteral("note_titles")));
    // A view gives no SelectedTable but does give SelectedTableOrView. So table-only commands such
    // as drop and structure are disabled, while Edit Data stays on offer.
    QCOMPARE(view->SelectedTable(), QString());
    QCOMPARE(view->SelectedTableOrView(), QStringLiteral("note_titles"));
    QVERIFY(!view->mniDropTable->isEnabled());
    QVERIFY(!view->mniViewTableStruct->isEnabled());
    // Emitting aboutToShow directly makes the menu update its items without being opened.
    form.pmTree->aboutToShow();
    QVERIFY(form.mniTreeEditData->isVisible());
    // A view still opens a data window, named after it.
    form.actEditData->trigger();
    QCOMPARE(form.pcTabs->count(), 1);
    QCOMPARE(form.pcTabs->tabText(0), QStringLiteral("Edit note_titles"));

    // The table called "Views" is a table.
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Tables"), QStringLiteral("Views")));
    QCOMPARE(view->SelectedTable(), QStringLiteral("Views"));
    QVERIFY(view->mniDropTable->isEnabled());

    // With the Tables group node selected, neither query returns a name, and each command answers
    // with its own message.
    form.tvObjects->setCurrentItem(form.tvObjects->topLevelItem(0)->child(0));
    QCOMPARE(view->SelectedTableOrView(), QString());
    form.pmTree->aboutToShow();
    QVERIFY(!form.mniTreeEditData->isVisible());
    QString message;
    CloseNextMessageBox(&message);
    form.actEditData->trigger();
    QCOMPARE(message, QStringLiteral("Please select a table or view."));
    CloseNextMessageBox(&message);
    view->mniDropTableClick();
    QCOMPARE(message, QStringLiteral("Please select a table."));
}

void TestLogon::dropTableAsksFirst()
{
    const QString file = Path(QStringLiteral("drop.db"));
    MakeDatabase(file, SampleSql);
    TMainForm form;
    form.LogonOnShow = false;
    LogonWith(file);
    form.actLogon->trigger();
    TDBObjectView *view = form.ObjectView();
    const QString table = QStringLiteral("Views");

    QString question;
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Tables"), table));
    // Cancel on the confirmation leaves the table in both the file and the tree. Ok then removes
    // it from both, while the Views group still lists note_titles.
    CloseNextMessageBox(&question, nullptr, QMessageBox::Cancel);
    view->mniDropTable->trigger();
    QCOMPARE(question, QStringLiteral("Drop table Views?"));
    QVERIFY(TableExists(file, table));
    QVERIFY(FindNode(form.tvObjects, QStringLiteral("Tables"), table));

    CloseNextMessageBox(&question, nullptr, QMessageBox::Ok);
    view->mniDropTable->trigger();
    QVERIFY(!TableExists(file, table));
    QVERIFY(!FindNode(form.tvObjects, QStringLiteral("Tables"), table));
    QCOMPARE(Children(form.tvObjects->topLevelItem(0)->child(1)), QStringList({"note_titles"}));
}

void TestLogon::logOffClosesEverything()
{
    const QString file = Path(QStringLiteral("off.db"));
    MakeDatabase(file, SampleSql);
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    LogonWith(file);
    form.actLogon->trigger();
    // Two children with the same caption. Log Off must close both and clear the tree and the
    // schema list, then restore the logged-off title and actions.
    form.FormManager()->OpenChild([] { return new QPlainTextEdit; }, QStringLiteral("Query"));
    form.FormManager()->OpenChild([] { return new QPlainTextEdit; }, QStringLiteral("Query"));
    form.actLogoff->trigger();
    QCOMPARE(form.windowTitle(), QStringLiteral("Tarnwick -- Not Logged On"));
    QCOMPARE(form.FormManager()->ChildCount(), 0);
    QVERIFY(form.mdiArea->subWindowList().isEmpty());
    QCOMPARE(form.tvObjects->topLevelItemCount(), 0);
    QCOMPARE(form.cbbSchema->count(), 0);
    QVERIFY(!Connection()->Connected());
    QVERIFY(form.actLogon->isEnabled());
    QVERIFY(!form.actLogoff->isEnabled() && !form.actTaskList->isEnabled() && !form.mniLoadTask->isEnabled());
    QVERIFY(!form.ObjectView()->mniRefresh->isEnabled());
}

void TestLogon::startDialogOnceAfterFirstLogon()
{
    const QString file = Path(QStringLiteral("start.db"));
    MakeDatabase(file, SampleSql);
    // ShowLaunch is turned on and LogonOnShow keeps its default, so showing the form performs the
    // logon itself.
    TAppSettings::ShowLaunch = true;
    TMainForm form;
    int startDialogs = 0;
    LogonWith(file);
    // Counts start dialogs and rejects every dialog it receives, so neither the logon nor the
    // start dialog blocks the test.
    OnNextModal([&](QWidget *w) {
        if (qobject_cast<TStartTaskDlg *>(w))
            ++startDialogs;
        static_cast<QDialog *>(w)->reject();
    }, LogonForm());
    form.show(); // logs on at once, then offers the start dialog
    // QTRY_COMPARE keeps processing events until the count matches or it times out, because the
    // start dialog opens after show returns.
    QTRY_COMPARE(startDialogs, 1);
    QVERIFY(form.IsLoggedOn());
    form.actLogoff->trigger();
    LogonWith(file);
    form.actLogon->trigger();
    // The short wait gives a second start dialog time to appear; a later logon must not offer it
    // again.
    QTest::qWait(50);
    QCOMPARE(startDialogs, 1);
}

void TestLogon::bracketNamesReachTheirOwnTable()
{
    const QString file = Path(QStringLiteral("brackets.db"));
    // The names important and a are decoys. A statement built from the unquoted name, or from the
    // name with its brackets stripped, would reach one of them instead of its own table.
    MakeDatabase(file, "create table important(x); insert into important values('kept');"
                       "create table \"important;--[\"(x);"
                       "create table a(x varchar(20)); insert into a values('plain a');"
                       "create table \"a [b]\"(x varchar(20)); insert into \"a [b]\" values('bracketed');");
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    // The clicks below aim at item rectangles, which are valid only once the form is exposed and
    // laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    LogonWith(file);
    form.actLogon->trigger();
    const auto clickNode = [&form](const QString &name, bool twice) {
        QTreeWidgetItem *node = FindNode(form.tvObjects, QStringLiteral("Tables"), name);
        QVERIFY(node);
        // Clicks go to the viewport at the item's centre, so the selection and the double-click
        // pass through real mouse handling.
        const QPoint at = form.tvObjects->visualItemRect(node).center();
        QTest::mouseClick(form.tvObjects->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(form.tvObjects->viewport(), Qt::LeftButton, {}, at);
    };

    // A double-click opens the data window of that very table.
    clickNode(QStringLiteral("a [b]"), true);
    TSqlForm *data = ActiveSqlForm(form.mdiArea);
    QVERIFY(data);
    QCOMPARE(form.pcTabs->tabText(0), QStringLiteral("Edit a [b]"));
    // The name is double-quoted whole, brackets included, so the query reads only the bracketed
    // table's single row.
    QCOMPARE(data->Query()->SQL(), QStringLiteral("select * from \"a [b]\""));
    QCOMPARE(data->Model()->rowCount(), 1);
    QCOMPARE(data->Model()->index(0, 0).data().toString(), QStringLiteral("bracketed"));
    // Data and query windows carry icons of their own.
    form.actNewSql->trigger();
    const QList<QMdiSubWindow *> windows = form.mdiArea->subWindowList(QMdiArea::CreationOrder);
    QCOMPARE(windows.size(), 2);
    QVERIFY(!windows[0]->windowIcon().isNull() && !windows[1]->windowIcon().isNull());
    // Different cache keys show that the two windows carry different icons, not merely two
    // non-null ones.
    QVERIFY(windows[0]->windowIcon().cacheKey() != windows[1]->windowIcon().cacheKey());

    // Refresh keeps the selected table.
    clickNode(QStringLiteral("important;--["), false);
    form.ObjectView()->mniRefresh->trigger();
    // After Refresh rebuilds the tree, the same oddly named table is still selected.
    QCOMPARE(form.ObjectView()->SelectedTable(), QStringLiteral("important;--["));
    // Drop drops that table and no other.
    QString question;
    CloseNextMessageBox(&question, nullptr, QMessageBox::Ok);
    form.ObjectView()->mniDropTable->trigger();
    QCOMPARE(question, QStringLiteral("Drop table important;--[?"));
    QVERIFY(!TableExists(file, QStringLiteral("important;--[")));
    QVERIFY(TableExists(file, QStringLiteral("important")));
    QVERIFY(TableExists(file, QStringLiteral("a")));
}

void TestLogon::slotErrorsReachTheHandler()
{
    const QString file = Path(QStringLiteral("slots.db"));
    MakeDatabase(file, SampleSql);
    TMainForm form;
    form.LogonOnShow = false;
    LogonWith(file);
    form.actLogon->trigger();
    // Another process drops the table the tree still shows.
    form.tvObjects->setCurrentItem(FindNode(form.tvObjects, QStringLiteral("Tables"), QStringLiteral("notes")));
    // The view goes first because it depends on notes. The tree keeps showing notes as the
    // selected table.
    MakeDatabase(file, "drop view note_titles; drop table notes;");
    QString error;
    // The outer handler takes the first message box, the drop confirmation, and presses Ok. The
    // inner handler, armed inside it, waits for the error report box raised by the failed drop and
    // keeps its text.
    OnNextModal([&error](QWidget *confirm) {
        OnNextModal([&error](QWidget *w) {
            error = static_cast<QMessageBox *>(w)->text();
            static_cast<QDialog *>(w)->done(0);
        }, confirm, [](QWidget *w) { return qobject_cast<TErrorReportBox *>(w) != nullptr; });
        static_cast<QMessageBox *>(confirm)->button(QMessageBox::Ok)->click();
    }, nullptr, [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
    // Triggered as other code does it, outside any event: nothing escapes.
    form.ObjectView()->mniDropTable->trigger();
    QVERIFY2(error.contains(QStringLiteral("no such table")), qPrintable(error));
    // The same error text must also reach the debug log.
    QVERIFY(TDebugHelper::GetLog().contains(error));
}

void TestLogon::exceptionStatisticsReportInAWindow()
{
    // Between Start and Stop, errors written to the global log are collected. ReportIfAny shows
    // them in a report box, with the given title as its text and the collected lines as details.
    TExceptionStat::Start();
    TLog::Global()->Error(QStringLiteral("Row 7: disk full"));
    QString text, details;
    OnNextModal([&](QWidget *w) {
        auto *box = qobject_cast<TErrorReportBox *>(w);
        QVERIFY(box);
        text = box->text();
        details = box->detailedText();
        box->btnCopy->click(); // copies and stays open
        QVERIFY(box->isVisible());
        box->done(0);
    });
    TExceptionStat::ReportIfAny(QStringLiteral("Lob Export Has Exception."));
    TExceptionStat::Stop();
    QCOMPARE(text, QStringLiteral("Lob Export Has Exception."));
    QVERIFY2(details.contains(QStringLiteral("Row 7: disk full")), qPrintable(details));
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("Row 7: disk full")));
}

void TestLogon::openExceptionFileLooksWhereTheLogWrites()
{
    TMainForm form;
    form.LogonOnShow = false;
    // The path comes from the same function the log uses. Removing the file first makes the first
    // trigger meet a missing file and name it in the message.
    const QString path = GetExceptionLogPath(TApp::Instance()->AppName);
    QFile::remove(path);
    QString message;
    CloseNextMessageBox(&message);
    form.mniOpenExceptionFile->trigger();
    QVERIFY2(message.contains(path), qPrintable(message));
    // With the file there and no viewer (offscreen), the path is shown.
    QFile log(path);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("[x] [error]\tboom\n");
    log.close();
    CloseNextMessageBox(&message);
    form.mniOpenExceptionFile->trigger();
    QVERIFY2(message.contains(QStringLiteral("No program is registered")) && message.contains(path), qPrintable(message));
}

void TestLogon::titlesGetNoApplicationSuffix()
{
    // The platform appends a display name set by the program to every
    // window title ("Options — Tarnwick"); without one it follows the
    // application name and appends nothing.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Probe"));
    const QString display = QGuiApplication::applicationDisplayName();
    // The name is restored at once, so later code sees the original application name.
    QCoreApplication::setApplicationName(name);
    QCOMPARE(display, QStringLiteral("Probe"));
}

// Expands to this test program's main. The moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
TARNWICK_UI_TEST_MAIN(TestLogon)
#include "tst_logon.moc"
