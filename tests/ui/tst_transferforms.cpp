/*
 * Qt Test cases that drive the LOB export, import and merge windows, the task-save and
 * batch-script dialogs, and the main window's task and window openers against a SQLite database
 * file. init opens that file in a fresh temporary directory with an empty "out" folder, and
 * cleanup closes the connection and deletes the directory, so each test starts with an empty
 * database. MakeDocs fills a docs table whose blob in row i is Bytes(i), so exported file contents
 * can be compared with an expected value. Message boxes and modal dialogs are answered by
 * callbacks armed before the click that opens them (ExpectMessage, OnNextModal). The checks cover
 * files written, labels shown, focus after a failed check and what task files hold after a save
 * and reload.
 */
#include "uitestutil.h"

#include "app/inifile.h"
#include "app/sysutil.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dbquery.h"
#include "db/sqlitedblogonoption.h"
#include "task/batchfilecreatedlg.h"
#include "task/batchoptions.h"
#include "task/batchfilecreator.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/sessionsavedlg.h"
#include "ui/formmanager.h"
#include "ui/lobexportform.h"
#include "ui/lobimportform.h"
#include "ui/lobmergeform.h"
#include "ui/mainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "ui/sqleditor.h"

using namespace tarnwick;

namespace {

// Borrows the application's database object factory through get(); the pointer stays owned by the
// application object and must not be deleted here.
TDBObjectFactory *Factory()
{
    return TTarnwick::Current()->DBObjectFactory.get();
}

// The application's connection; tables, rows and queries in these tests are all made through it.
TDBConnection *Connection()
{
    return Factory()->GetConnection();
}

// Opens (creating) the database at `path` on the application's connection,
// as a logon does.
void Connect(const QString &path)
{
    TDBConnection *c = Connection();
    // Closing first makes the Open below use the new path even if a connection is still open on
    // another file.
    c->Close();
    c->Database = path;
    // Forces creation so a path with no file yet gets an empty database instead of failing to
    // open.
    c->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    c->Open();
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file yields the marker "<missing>" rather than an empty array, so a
    // comparison against expected bytes fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY returns only from this helper on failure; the calling test goes on and fails later
    // on the file's contents.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Bytes(int i)
{
    // Decimal text of i repeated i + 3 times, e.g. Bytes(1) is "1111" (4 bytes), Bytes(3) is
    // "333333" (6 bytes) and Bytes(10) is "10" thirteen times (26 bytes), so every row differs in
    // content and length.
    return QByteArray::number(i).repeated(i + 3);
}

// docs: id, name, ext, grp, data (blob); `rows` rows named doc1 ... with the
// data of Bytes(i).
void MakeDocs(int rows)
{
    TDBConnection *c = Connection();
    // Column order fixes the field lists the forms show: non-blob fields are id, name, ext, grp,
    // so index 1 is "name" and index 3 is "grp" in the tests below.
    c->ExecSql(QStringLiteral("create table docs (id integer primary key, name varchar(40), ext varchar(9), grp varchar(9), data blob)"));
    // One transaction around all inserts, committed at the end.
    c->ExecSql(QStringLiteral("begin"));
    TDBQuery q(c);
    q.SetSQL(QStringLiteral("insert into docs (name, ext, grp, data) values (:n, 'bin', :g, :d)"));
    // On the freshly created table the integer primary key gives ids 1..rows in insert order, so
    // row i has id i and data Bytes(i).
    for (int i = 1; i <= rows; ++i) {
        q.SetParamValue(QStringLiteral("n"), QStringLiteral("doc%1").arg(i));
        // Groups alternate: odd i gives "g1", even i gives "g0".
        q.SetParamValue(QStringLiteral("g"), QStringLiteral("g%1").arg(i % 2));
        q.SetParamValue(QStringLiteral("d"), Bytes(i));
        q.ExecSQL();
    }
    c->ExecSql(QStringLiteral("commit"));
}

QStringList Items(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QStringList FilesIn(const QString &folder)
{
    // Only files, sorted by name, so subfolders are not listed and comparisons with expected lists
    // depend on this lexical order.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Answers the next message box; returns its text through `text`.
void ExpectMessage(QString *text, QMessageBox::StandardButton button = QMessageBox::NoButton)
{
    // Must be called before the click that shows the box; the tests read `text` right after that
    // click returns.
    CloseNextMessageBox(text, nullptr, button);
}

// The control that has the focus in its window (the window itself may not be
// the active one offscreen once a message box has come and gone).
bool HasFocus(QWidget *control)
{
    // Checks the window's focus widget rather than QApplication::focusWidget, for the reason given
    // above.
    QWidget *focused = control->window()->focusWidget();
    // A focused child also counts, e.g. the line edit inside an editable combo box.
    return focused && (focused == control || control->isAncestorOf(focused));
}

// Export of docs by serial number into `folder`.
void SetUpSerialExport(TLobExportForm &form, const QString &folder)
{
    // The lists are filled first; with the form's defaults the files are then named by serial
    // number with extension "dat", as the expected 1.dat, 2.dat in the tests show.
    form.FillLists();
    form.edtSaveTo->SetText(folder);
}

} // namespace

// Each private slot is one test case; QTest runs init before and cleanup after every one of them,
// data-driven rows included.
class TestTransferForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void exportValidation_data();
    void exportValidation();
    void exportWithoutTablesOrNameColumns();
    void exportRunStoppedAfterThirdRecord();
    void exportRunErrorsShowNotice();
    void exportQueryFields();
    void exportSqlWithLineComments();
    void folderTypedWithBlanks();
    void exportTaskSavedAndReloadedUnchanged();
    void closingAsksOnlyForChangedSessions();
    void closingDuringRunStopsIt();
    void importRunAndTask();
    void mergeRunAndStop();
    void saveDialogChecks();
    void batchScriptFromDialogRunsTask();
    void recentTaskFileProblems();
    void mainWindowOpensWindows();

private:
    // Recreated per test; destroying the QTemporaryDir removes the directory with the database and
    // every output file in it.
    std::unique_ptr<QTemporaryDir> FDir;
    // Builds a path inside the current test's temporary directory.
    QString Path(const QString &name) const { return FDir->filePath(name); }
};

void TestTransferForms::init()
{
    // A new directory per test keeps files and tables of one test out of the next.
    FDir = std::make_unique<QTemporaryDir>();
    Connect(Path(QStringLiteral("test.db")));
    // Export tests use this folder as their target and expect it to exist and be empty.
    QDir().mkpath(Path(QStringLiteral("out")));
}

void TestTransferForms::cleanup()
{
    // The connection is closed before the directory goes, so the database file is no longer open
    // when it is deleted.
    Connection()->Close();
    FDir.reset();
}

void TestTransferForms::exportValidation_data()
{
    // `step` picks the one setting exportValidation breaks, and `message` is the text the export
    // button's check must show for it.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("message");
    QTest::newRow("query empty") << 1 << "input a query";
    QTest::newRow("no lob field") << 2 << "select a lob field";
    QTest::newRow("name by field, none chosen") << 3 << "select a field as name";
    QTest::newRow("extension by field, none chosen") << 4 << "select a field as file extension";
    // Steps 5 and 6 both expect "select a directory": the placeholder text counts as no folder,
    // like an empty field.
    QTest::newRow("folder placeholder") << 5 << "select a directory";
    QTest::newRow("folder empty") << 6 << "select a directory";
    QTest::newRow("folder missing") << 7 << "The \"Save To\" folder is not exists.";
    QTest::newRow("sub folder by field, none chosen") << 8 << "select a field as sub folder";
}

void TestTransferForms::exportValidation()
{
    QFETCH(int, step);
    QFETCH(QString, message);
    // Two rows so the table and its field lists are filled and the starting setup passes every
    // check.
    MakeDocs(2);
    TLobExportForm form;
    // A valid serial-number setup, so only the change made for `step` can make the check fail.
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    form.show();
    // The window must be shown and active for the focus assertion at the end to mean anything.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget *focus = nullptr;
    switch (step) {
    case 1:
        // Source index 1 is a query; the query editor is left empty.
        form.rgFrom->SetItemIndex(1);
        focus = form.memQuery;
        break;
    case 2:
        // Index -1 clears the selection without removing the items.
        form.cbbLobField->setCurrentIndex(-1);
        focus = form.cbbLobField;
        break;
    case 3:
        // File-name index 0 names files by a field, which then needs a field chosen.
        form.rgFileName->SetItemIndex(0);
        form.cbbNameField->setCurrentIndex(-1);
        focus = form.cbbNameField;
        break;
    case 4:
        // Extension index 0 takes the extension from a field.
        form.rgFileExt->SetItemIndex(0);
        form.cbbExtField->setCurrentIndex(-1);
        focus = form.cbbExtField;
        break;
    case 5:
        form.edtSaveTo->SetText(QStringLiteral("select a directory"));
        focus = form.edtSaveTo;
        break;
    case 6:
        form.edtSaveTo->SetText(QString());
        focus = form.edtSaveTo;
        break;
    case 7:
        form.edtSaveTo->SetText(Path(QStringLiteral("nowhere")));
        focus = form.edtSaveTo;
        break;
    case 8:
        // Sub-folder index 2 takes the folder name from a field.
        form.rgSubFolder->SetItemIndex(2);
        form.cbbSubField->setCurrentIndex(-1);
        focus = form.cbbSubField;
        break;
    }
    // Focus starts on the button, so HasFocus below proves the check moved focus to the failing
    // control.
    form.btnExport->setFocus();
    QString text;
    ExpectMessage(&text);
    form.btnExport->click();
    QCOMPARE(text, message);
    QVERIFY(HasFocus(focus));
    // A failed check writes nothing.
    QVERIFY(FilesIn(Path(QStringLiteral("out"))).isEmpty());
}

void TestTransferForms::exportWithoutTablesOrNameColumns()
{
    {
        TLobExportForm form;
        form.FillLists();
        // With no tables in the database every list stays empty.
        for (QComboBox *box : {form.cbbTable, form.cbbLobField, form.cbbNameField, form.cbbExtField, form.cbbSubField})
            QCOMPARE(box->count(), 0);
        QString text;
        ExpectMessage(&text);
        form.btnExport->click();
        QCOMPARE(text, QStringLiteral("select a table"));
    }
    // A table of one BLOB column offers nothing to name files by.
    Connection()->ExecSql(QStringLiteral("create table pics (data blob); insert into pics values (x'0102'), (x'03')"));
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    // The blob column is the only candidate for the data, and it is not offered as a name field,
    // so the name list is empty.
    QCOMPARE(Items(form.cbbLobField), QStringList{"data"});
    QCOMPARE(form.cbbNameField->count(), 0);
    form.rgFileName->SetItemIndex(0);
    QString text;
    ExpectMessage(&text);
    form.btnExport->click();
    QCOMPARE(text, QStringLiteral("select a field as name"));
    // Serial naming needs no field, so this second click passes its checks and no message box is
    // armed for it.
    form.rgFileName->SetItemIndex(1);
    form.btnExport->click();
    // Two rows give 1.dat and 2.dat.
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList({"1.dat", "2.dat"}));
}

void TestTransferForms::exportRunStoppedAfterThirdRecord()
{
    MakeDocs(10);
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    bool stopEnabled = false;
    QMetaObject::Connection stopAtThree;
    // The connection is stored so the handler can remove itself on the first value of 3.
    stopAtThree = connect(form.pbProgress, &QProgressBar::valueChanged, &form, [&](int value) {
        if (value == 3) {
            // Disconnecting before the stop click keeps later progress updates from running the
            // handler again.
            disconnect(stopAtThree);
            // Captured mid-run: Stop must be enabled and Export disabled while records are
            // written.
            stopEnabled = form.btnStop->isEnabled() && !form.btnExport->isEnabled();
            form.btnStop->click();
        }
    });
    // The assertions below run right after click returns, so the run, including the stop from the
    // handler, has ended by then.
    form.btnExport->click();
    QVERIFY(stopEnabled);
    QVERIFY(!form.btnStop->isEnabled());
    QVERIFY(form.btnExport->isEnabled());
    // Exactly three files: the stop takes effect before the fourth record is written.
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList({"1.dat", "2.dat", "3.dat"}));
    QCOMPARE(FileBytes(Path(QStringLiteral("out/3.dat"))), Bytes(3));
    // Only the first digit of the seconds is compared, so the run must take under ten seconds.
    QVERIFY2(form.lblProgress->text().startsWith(QStringLiteral("3 records,    Elapsed: 00:00:0")),
             qPrintable(form.lblProgress->text()));
    // Three of ten records gives "30 %".
    QCOMPARE(form.lblPercent->text(), QStringLiteral("30 %"));
    QCOMPARE(form.lblNotify->text(), QStringLiteral("Stopped."));

    // The next run starts from a clean display and exports everything.
    QDir(Path(QStringLiteral("out"))).removeRecursively();
    QDir().mkpath(Path(QStringLiteral("out")));
    form.btnExport->click();
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))).size(), 10);
    QCOMPARE(form.lblPercent->text(), QStringLiteral("100 %"));
    QCOMPARE(form.pbProgress->value(), 10);
    // The "Stopped." notice from the previous run is cleared.
    QCOMPARE(form.lblNotify->text(), QString());
    // A single summary line shows the log was cleared at the start of the run rather than appended
    // to.
    QCOMPARE(form.memLog->toPlainText().count(QStringLiteral("records,")), 1);
}

void TestTransferForms::exportRunErrorsShowNotice()
{
    MakeDocs(3);
    // A slash makes this name unusable as a file name in the output folder.
    Connection()->ExecSql(QStringLiteral("update docs set name = 'a/b' where id = 2"));
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    form.rgFileName->SetItemIndex(0);
    // Index 1 is "name", so files are named doc1, doc2, doc3.
    form.cbbNameField->setCurrentIndex(1);
    form.btnExport->click();
    // Row 2 is skipped and the run goes on to row 3.
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))).join(','), QStringLiteral("doc1.dat,doc3.dat"));
    QCOMPARE(form.lblNotify->text(), QStringLiteral("Error, please see log.    "));
    // The progress text ends with the count of rows that failed, here one.
    QVERIFY(form.lblProgress->text().endsWith(QStringLiteral(".    1 rows can not convert.")));
    QVERIFY(form.memLog->toPlainText().contains(QStringLiteral("a/b")));

    // A condition the database rejects ends the run: the message is in the
    // log page and the notice, and the window stays usable.
    form.memWhere->setPlainText(QStringLiteral("where nosuchcolumn = 1"));
    form.btnExport->click();
    QVERIFY2(form.memLog->toPlainText().contains(QStringLiteral("nosuchcolumn")), qPrintable(form.memLog->toPlainText()));
    QVERIFY(form.lblNotify->text().startsWith(QStringLiteral("Error, please see log.    ")));
    QVERIFY(form.lblNotify->text().contains(QStringLiteral("nosuchcolumn")));
    // After the failed run, Stop is disabled again and Export enabled.
    QVERIFY(!form.btnStop->isEnabled());
    QVERIFY(form.btnExport->isEnabled());
}

void TestTransferForms::exportQueryFields()
{
    MakeDocs(3);
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    // The table's field list leaves out the blob column "data".
    QCOMPARE(Items(form.cbbNameField), QStringList({"id", "name", "ext", "grp"}));
    form.rgFrom->SetItemIndex(1);
    QVERIFY(form.memQuery->isVisibleTo(&form) && !form.cbbTable->isVisibleTo(&form));
    // Switching to a query empties the field lists until the query's fields are fetched with
    // btnShowLobField.
    for (QComboBox *box : {form.cbbLobField, form.cbbNameField, form.cbbExtField, form.cbbSubField})
        QCOMPARE(box->count(), 0);
    // CRLF line breaks and a trailing semicolon, both absent from the stored query below.
    form.memQuery->setText(QStringLiteral("select data, name\r\nfrom docs where id < 3;"));
    // Fetches the query's columns; only "data" is a blob and only "name" is left for naming.
    form.btnShowLobField->click();
    QCOMPARE(Items(form.cbbLobField), QStringList{"data"});
    QCOMPARE(Items(form.cbbNameField), QStringList{"name"});
    form.rgFileName->SetItemIndex(0);
    form.memWhere->setPlainText(QStringLiteral("where id = 1\nor id = 2"));
    form.btnExport->click();
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList({"doc1.dat", "doc2.dat"}));
    form.CollectSettings();
    // The stored query joins the lines with one space and drops the trailing semicolon.
    QCOMPARE(form.Session().Query, QStringLiteral("select data, name from docs where id < 3"));
    // The condition's lines are joined the same way.
    QCOMPARE(form.Session().Where, QStringLiteral("where id = 1 or id = 2"));
    // Back to the table: its fields return, and the query left in the hidden
    // editor no longer decides what is exported.
    form.rgFrom->SetItemIndex(0);
    QCOMPARE(Items(form.cbbNameField), QStringList({"id", "name", "ext", "grp"}));
    form.CollectSettings();
    // With the table as source the hidden query is stored empty.
    QCOMPARE(form.Session().Query, QString());
}

void TestTransferForms::exportSqlWithLineComments()
{
    // The lines of the editors are joined for the run and the task file; a
    // "--" comment must not swallow the condition on the next line.
    MakeDocs(3);
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    // The condition is given without "where"; only id 2 satisfies both parts, so the comment must
    // end at its line break.
    form.memWhere->setPlainText(QStringLiteral("id >= 2 -- from the second\nand id < 3"));
    form.btnExport->click();
    // Serial numbering starts at 1 in each run, so the single row with id 2 is written as 1.dat.
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList{"1.dat"});
    // Its content is that of row 2.
    QCOMPARE(FileBytes(Path(QStringLiteral("out/1.dat"))), Bytes(2));

    QDir(Path(QStringLiteral("out"))).removeRecursively();
    QDir().mkpath(Path(QStringLiteral("out")));
    form.rgFrom->SetItemIndex(1);
    // Each line ends with a comment; only row 3 must come out.
    form.memQuery->setText(QStringLiteral("select data -- the pictures\nfrom docs -- all of them?\nwhere id = 3;"));
    form.btnShowLobField->click();
    form.btnExport->click();
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList{"1.dat"});
    QCOMPARE(FileBytes(Path(QStringLiteral("out/1.dat"))), Bytes(3));
}

void TestTransferForms::folderTypedWithBlanks()
{
    // The check passes on the trimmed text; the run and the task file (whose
    // values are read trimmed) must use that same folder.
    MakeDocs(2);
    TLobExportForm form;
    // Two leading blanks and one trailing blank around an existing folder.
    SetUpSerialExport(form, QStringLiteral("  ") + Path(QStringLiteral("out")) + QStringLiteral(" "));
    form.btnExport->click();
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList({"1.dat", "2.dat"}));
    // The session keeps the trimmed folder.
    QCOMPARE(form.Session().UnloadFolder, Path(QStringLiteral("out")));

    Connection()->ExecSql(QStringLiteral("create table files (id integer primary key, name varchar(99), data blob)"));
    TLobImportForm import;
    import.FillLists();
    import.cbbTable->setCurrentText(QStringLiteral("files"));
    import.cbbTableChange();
    import.edtLoadFrom->SetText(QLatin1Char(' ') + Path(QStringLiteral("out")) + QStringLiteral("  "));
    import.cbbNameField->setCurrentIndex(1);
    import.btnImport->click();
    TDBQuery q(Connection());
    // The ordered subquery makes group_concat list the names in sorted order.
    q.SetSQL(QStringLiteral("select group_concat(name) from (select name from files order by name)"));
    q.Open();
    // Both exported files were imported, with names stored without extension.
    QCOMPARE(q.Field(0).AsString(), QStringLiteral("1,2"));
}

void TestTransferForms::exportTaskSavedAndReloadedUnchanged()
{
    MakeDocs(3);
    Connection()->ExecSql(QStringLiteral("create table other (id integer primary key, body blob)"));
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    // Selects the docs table; "other" exists so the choice is not the only table.
    form.Preselect(QString(), QStringLiteral("docs"));
    form.memWhere->setPlainText(QStringLiteral("where id > 1\nand id < 9"));
    form.rgFileName->SetItemIndex(0);
    form.cbbNameField->setCurrentIndex(1);
    form.rgSubFolder->SetItemIndex(2);
    // Index 3 is "grp".
    form.cbbSubField->setCurrentIndex(3);
    form.edtExt->setText(QStringLiteral("pdf"));
    // The bare name goes to the documents folder, blanks become "_".
    OnNextModal([](QWidget *w) {
        auto *dlg = qobject_cast<TSessionSaveDlg *>(w);
        QVERIFY(dlg);
        QVERIFY(dlg->lblSessionDesc->text().startsWith(QStringLiteral("Save Session (From : docs  To : ")));
        dlg->edtSessionFile->SetText(QStringLiteral("my task"));
        dlg->btnSave->click();
    });
    form.btnSaveTask->click();
    // The bare name is placed in a Tarnwick folder under the documents folder and gets the ".elt"
    // extension.
    const QString file = GetDocumentsFolder() + QStringLiteral("/Tarnwick/my_task.elt");
    QCOMPARE(form.Session().FileName, file);
    QVERIFY(QFileInfo::exists(file));

    TLobExportForm loaded;
    loaded.FillLists();
    loaded.LoadTask(file);
    QCOMPARE(loaded.cbbTable->currentText(), QStringLiteral("docs"));
    QCOMPARE(loaded.cbbSubField->currentText(), QStringLiteral("grp"));
    loaded.CollectSettings();
    // The reloaded settings equal the saved ones and count as unmodified.
    QVERIFY(loaded.Session().SameAs(form.Session()));
    QVERIFY(!loaded.Session().IsModified());

    // A zero file count loads as 1; a table that is gone leaves the first
    // table selected with its fields listed.
    TMyIniFile ini(file);
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("SubCount"), QStringLiteral("0"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("Table"), QStringLiteral("dropped"));
    TLobExportForm odd;
    odd.FillLists();
    odd.LoadTask(file);
    // Zero is loaded as 1.
    QCOMPARE(odd.speFileCount->value(), 1);
    QCOMPARE(odd.cbbTable->currentText(), QStringLiteral("docs"));
    QCOMPARE(Items(odd.cbbLobField), QStringList{"data"});
}

void TestTransferForms::closingAsksOnlyForChangedSessions()
{
    MakeDocs(1);
    {
        TLobExportForm fresh;
        fresh.FillLists();
        fresh.show();
        // OnNextModal returns its timer; it stays active while no modal has appeared.
        QTimer *wait = OnNextModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        fresh.reject();
        // Gives a question box time to appear before checking that none did.
        QTest::qWait(30);
        QVERIFY(wait->isActive()); // nothing was asked
        // Deleted so it cannot fire into a modal opened later.
        delete wait;
    }
    const QString file = Path(QStringLiteral("t.elt"));
    TLobExportSession saved;
    saved.Table = QStringLiteral("docs");
    saved.LobField = QStringLiteral("data");
    saved.NameType = 1;
    saved.ExtType = 1;
    saved.Ext = QStringLiteral("dat");
    saved.UnloadFolder = Path(QStringLiteral("out"));
    saved.SubCount = 100;
    // A task written straight from a session, so the form below loads it unmodified.
    saved.SaveToFile(file);
    TLobExportForm form;
    form.FillLists();
    form.LoadTask(file);
    form.show();
    // Changing the extension marks the loaded session as changed.
    form.edtExt->setText(QStringLiteral("bin"));
    QString text;
    // Answering No closes the window without saving.
    ExpectMessage(&text, QMessageBox::No);
    form.reject();
    // The question is followed by CRLF and the task file's path.
    QCOMPARE(text, QStringLiteral("Save changed session now?\r\n") + file);
    QVERIFY(!form.isVisible());
    TLobExportSession reread;
    reread.LoadFromFile(file);
    // The file still holds the old extension, so No saved nothing.
    QCOMPARE(reread.Ext, QStringLiteral("dat"));
}

void TestTransferForms::closingDuringRunStopsIt()
{
    MakeDocs(50);
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    form.show();
    connect(form.pbProgress, &QProgressBar::valueChanged, &form, [&form](int value) {
        // Asks the window to close while the run is in progress.
        if (value == 2)
            form.close();
    });
    // The run ends first; then the window offers to save its settings.
    QString text;
    ExpectMessage(&text, QMessageBox::No);
    form.btnExport->click();
    // The question comes after the run has ended.
    QVERIFY(text.startsWith(QStringLiteral("Save changed session now?")));
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Running());
    // Two files: the run ended at the second record.
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))).size(), 2);
}

void TestTransferForms::importRunAndTask()
{
    Connection()->ExecSql(QStringLiteral("create table files (id integer primary key, name varchar(99), folder varchar(99), data blob)"));
    const QString in = Path(QStringLiteral("in"));
    QDir().mkpath(in + QStringLiteral("/sub"));
    WriteFileBytes(in + QStringLiteral("/a.txt"), "alpha");
    WriteFileBytes(in + QStringLiteral("/b.dat"), "beta");
    WriteFileBytes(in + QStringLiteral("/sub/c.txt"), "gamma");
    TLobImportForm form;
    form.FillLists();
    QCOMPARE(Items(form.cbbLobField), QStringList{"data"});
    // The blob column is left out of the name list, so index 1 is "name" and index 2 is "folder".
    QCOMPARE(Items(form.cbbNameField), QStringList({"id", "name", "folder"}));
    QCOMPARE(form.cbbFolderField->currentIndex(), -1);
    // The folder field and extension edit start disabled until their options are chosen.
    QVERIFY(!form.cbbFolderField->isEnabled() && !form.edtExt->isEnabled());

    QString text;
    ExpectMessage(&text);
    form.btnImport->click();
    QCOMPARE(text, QStringLiteral("select a directory"));
    form.edtLoadFrom->SetText(in);
    form.cbbNameField->setCurrentIndex(1);
    form.chkRecursive->setChecked(true);
    form.chkIncludeExt->setChecked(true);
    // Checking this box enables the folder field.
    form.chkFolderField->setChecked(true);
    QVERIFY(form.cbbFolderField->isEnabled());
    ExpectMessage(&text);
    form.btnImport->click();
    // The expected text has a trailing blank.
    QCOMPARE(text, QStringLiteral("select a folder field "));
    form.cbbFolderField->setCurrentIndex(2);
    // Extension index 1 filters by one extension and enables its edit.
    form.rgFileExt->SetItemIndex(1);
    QVERIFY(form.edtExt->isEnabled());
    form.edtExt->clear();
    ExpectMessage(&text);
    form.btnImport->click();
    QCOMPARE(text, QStringLiteral("input file extension"));
    // The empty extension edit gets focus after the check.
    QVERIFY(HasFocus(form.edtExt));
    form.edtExt->setText(QStringLiteral("txt"));
    // Commits every two rows.
    form.speCommitCount->setValue(2);
    form.btnImport->click();
    TDBQuery q(Connection());
    q.SetSQL(QStringLiteral("select name, data from files order by name"));
    q.Open();
    QStringList rows;
    for (; !q.Eof(); q.Next())
        rows << q.FieldByName(QStringLiteral("name")).AsString() + QLatin1Char('=') + q.FieldByName(QStringLiteral("data")).AsString();
    // b.dat is skipped by the "txt" filter, sub/c.txt is found because the search is recursive,
    // and names keep their extensions.
    QCOMPARE(rows, QStringList({"a.txt=alpha", "c.txt=gamma"}));
    QCOMPARE(form.lblPercent->text(), QStringLiteral("100 %"));

    // "All" stores no extension, and loading it disables the edit again.
    form.rgFileExt->SetItemIndex(0);
    const QString file = Path(QStringLiteral("t.ilt"));
    OnNextModal([file](QWidget *w) {
        auto *dlg = qobject_cast<TSessionSaveDlg *>(w);
        dlg->edtSessionFile->SetText(file);
        dlg->btnSave->click();
    });
    form.btnSaveTask->click();
    TMyIniFile ini(file);
    // The "?" default tells a missing key from a stored empty value: the key is present and empty.
    QCOMPARE(ini.ReadString(QStringLiteral("Import"), QStringLiteral("Ext"), QStringLiteral("?")), QString());
    QCOMPARE(ini.ReadString(QStringLiteral("Import"), QStringLiteral("CommitCount"), QStringLiteral("?")), QStringLiteral("2"));
    TLobImportForm loaded;
    loaded.FillLists();
    loaded.LoadTask(file);
    QVERIFY(!loaded.edtExt->isEnabled());
    // Loading restores the folder option and enables its field.
    QVERIFY(loaded.chkFolderField->isChecked() && loaded.cbbFolderField->isEnabled());
    QCOMPARE(loaded.cbbFolderField->currentText(), QStringLiteral("folder"));
    QCOMPARE(loaded.speCommitCount->value(), 2);
    loaded.CollectSettings();
    QVERIFY(loaded.Session().SameAs(form.Session()));
}

void TestTransferForms::mergeRunAndStop()
{
    MakeDocs(3);
    TLobMergeForm form;
    form.FillLists();
    QCOMPARE(Items(form.cbbLobField), QStringList{"data"});
    // Clicked while idle to show it has no effect when nothing runs.
    form.btnStop->click(); // nothing runs: nothing happens
    const QString out = Path(QStringLiteral("merged.bin"));
    form.edtSaveFile->SetText(out);
    // Row 2 is excluded and the rows come in id order.
    form.memWhere->setPlainText(QStringLiteral("where id <> 2\norder by id"));
    form.btnSave->click();
    // Each blob is followed by CRLF.
    QCOMPARE(FileBytes(out), Bytes(1) + "\r\n" + Bytes(3) + "\r\n");
    QCOMPARE(form.pcOutput->tabText(1), QStringLiteral("Output"));

    // Typed names look up their fields as they are typed; a name that is no
    // table reaches the application's handler.
    Connection()->ExecSql(QStringLiteral("create table notes (body text)"));
    QString text;
    ExpectMessage(&text);
    // "note" is no table, so looking up its fields brings up the message.
    form.cbbTable->setEditText(QStringLiteral("note"));
    QVERIFY2(text.contains(QStringLiteral("note")), qPrintable(text));
    QCOMPARE(form.cbbLobField->count(), 0);
    // Typing "s" gives "notes", whose text column is accepted as the data field.
    QTest::keyClick(form.cbbTable->lineEdit(), Qt::Key_S);
    QCOMPARE(form.cbbTable->currentText(), QStringLiteral("notes"));
    QCOMPARE(Items(form.cbbLobField), QStringList{"body"});

    form.cbbTable->setEditText(QStringLiteral("docs"));
    form.memWhere->clear();
    connect(form.pbProgress, &QProgressBar::valueChanged, &form, [&form](int value) {
        // Stops after the first record.
        if (value == 1)
            form.btnStop->click();
    });
    form.btnSave->click();
    // Only the first row is written, again followed by CRLF.
    QCOMPARE(FileBytes(out), Bytes(1) + "\r\n");
    QCOMPARE(form.lblNotify->text(), QStringLiteral("Stopped."));
    QVERIFY(!form.btnStop->isEnabled());
}

void TestTransferForms::saveDialogChecks()
{
    TLobExportSession session;
    session.UnloadFolder = Path(QStringLiteral("out"));
    // The session window UI whose AskSaveFile opens the save dialog.
    TWindowSessionUi ui;
    // An empty name keeps the dialog open with its message; a name that
    // cannot be created too.
    QStringList messages;
    OnNextModal([&messages, this](QWidget *w) {
        auto *dlg = qobject_cast<TSessionSaveDlg *>(w);
        QVERIFY(dlg);
        QString text;
        // Each message box is armed inside the dialog callback before the click that raises it.
        CloseNextMessageBox(&text);
        dlg->btnSave->click();
        messages << text;
        QVERIFY(dlg->isVisible());
        CloseNextMessageBox(&text);
        // A path in folders that do not exist cannot be created.
        dlg->edtSessionFile->SetText(Path(QStringLiteral("missing/folder/t")));
        dlg->btnSave->click();
        messages << text;
        // The ".elt" extension is appended to the typed name.
        QCOMPARE(dlg->FileName(), Path(QStringLiteral("missing/folder/t.elt")));
        dlg->btnCancel->click();
    });
    // Cancelled after two failed attempts, so nothing counts as saved.
    TSessionUi::SaveChoice choice = ui.AskSaveFile(session, QStringLiteral("Save Session (x)"));
    QVERIFY(!choice.Saved);
    QCOMPARE(messages.value(0), QStringLiteral("Please choose/enter Sessoin file."));
    QVERIFY2(messages.value(1).startsWith(QStringLiteral("Can not create Session file \"") + Path(QStringLiteral("missing/folder/t.elt")) + QStringLiteral("\": ")),
             qPrintable(messages.value(1)));
    QVERIFY(messages.value(1).endsWith(QStringLiteral(", please select another file.")));

    // "Save && Make Batch File" saves and opens the batch dialog for the file.
    const QString file = Path(QStringLiteral("a"));
    QString batchTask;
    OnNextModal([file](QWidget *w) {
        auto *dlg = qobject_cast<TSessionSaveDlg *>(w);
        QCOMPARE(dlg->btnBatch->text(), QStringLiteral("Save && Make Batch File"));
        dlg->edtSessionFile->SetText(file);
        dlg->btnBatch->click();
    });
    // The third argument restricts this handler to the batch dialog, so the save dialog is taken
    // by the handler above.
    OnNextModal(
        [&batchTask](QWidget *w) {
            auto *dlg = static_cast<TLogonBatchFileCreateDlg *>(w);
            batchTask = dlg->edtSessionFile->Text();
            // chopped(3) drops "elt" but keeps the dot: "a.elt" becomes "a." plus "sh", i.e.
            // "a.sh".
            QCOMPARE(dlg->edtBatchFile->Text(), dlg->edtSessionFile->Text().chopped(3) + QStringLiteral("sh"));
            dlg->btnCancel->click();
        },
        nullptr, [](QWidget *w) { return qobject_cast<TLogonBatchFileCreateDlg *>(w) != nullptr; });
    QVERIFY(TTarnwick::Current()->SessionManager->SaveSession(session));
    QCOMPARE(session.FileName, file + QStringLiteral(".elt"));
    QCOMPARE(batchTask, file + QStringLiteral(".elt"));
    // The batch dialog was cancelled, so no script was written.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".sh")));
}

void TestTransferForms::batchScriptFromDialogRunsTask()
{
    MakeDocs(3);
    // The cast checks that the logon option is the SQLite one.
    auto *option = dynamic_cast<TSqliteDBLogonOption *>(Factory()->GetDBLogon()->GetLogonOption());
    QVERIFY(option);
    TLogonBatchFileCreator &creator = *TTarnwick::Current()->BatchFileCreator;

    // Without a database file nothing is written.
    option->Database.clear();
    QString text;
    OnNextModal([&text](QWidget *w) {
        auto *dlg = qobject_cast<TLogonBatchFileCreateDlg *>(w);
        QCOMPARE(dlg->lblSessionFile->text(), QStringLiteral("Task File"));
        CloseNextMessageBox(&text);
        dlg->btnOK->click();
        // The dialog stays open after the message.
        QVERIFY(dlg->isVisible());
        dlg->btnCancel->click();
    });
    creator.ShowDialogFor(Path(QStringLiteral("t.elt")));
    QCOMPARE(text, QStringLiteral("Please choose Sqlite file."));
    QVERIFY(!QFileInfo::exists(Path(QStringLiteral("t.sh"))));

    // Fills the option from the open connection.
    option->LoadFromConnection(Connection());
    option->Password = QStringLiteral("not-shown");
    TLogonBatchFileCreateDlg shown;
    shown.ApplyCreator(creator);
    shown.ShowLogon();
    QCOMPARE(shown.lblSourceDBType->text(), QStringLiteral("Sqlite (Source DB)"));
    // The password appears only masked in the option string.
    QVERIFY(shown.lblSourceDBOptionString->text().contains(QStringLiteral("sqlite_password=\"******\"")));
    QVERIFY(!shown.lblSourceDBOptionString->text().contains(QStringLiteral("not-shown")));
    // Cleared again before the script is written.
    option->Password.clear();

    // The task is saved from its window, the script written from the dialog,
    // and the script run by the shell exports the rows.
    const QString task = Path(QStringLiteral("it's a dir/docs.elt"));
    QDir().mkpath(QFileInfo(task).path());
    TLobExportForm form;
    SetUpSerialExport(form, Path(QStringLiteral("out")));
    form.CollectSettings();
    form.Session().SaveToFile(task);
    QString opened;
    // Records the path the dialog would open instead of opening it.
    TBatchFileCreateDlg::SetFileOpener([&opened](const QString &path) {
        opened = path;
        return true;
    });
    OnNextModal([&text](QWidget *w) {
        auto *dlg = qobject_cast<TLogonBatchFileCreateDlg *>(w);
        CloseNextMessageBox(&text);
        dlg->btnOK->click();
    });
    creator.ShowDialogFor(task);
    const QString script = Path(QStringLiteral("it's a dir/docs.sh"));
    QCOMPARE(text, QStringLiteral("File ") + script + QStringLiteral(" Created."));
    QCOMPARE(opened, script);
    // The script starts the running executable, here this test: point it at
    // the program.
    QByteArray content = FileBytes(script);
    // The script names this test program; it is replaced with the application's executable so the
    // script can run the task.
    const QByteArray self = ShellQuote(QCoreApplication::applicationFilePath()).toUtf8();
    QVERIFY(content.contains(self));
    content.replace(self, ShellQuote(QStringLiteral(TARNWICK_EXE)).toUtf8());
    WriteFileBytes(script, content);
    // The connection is closed so the separate process works on the database file alone.
    Connection()->Close();
    QProcess run;
    run.start(script, {});
    // Allows up to 30 seconds; stderr is shown if the exit code is not zero.
    QVERIFY(run.waitForFinished(30000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    QCOMPARE(FilesIn(Path(QStringLiteral("out"))), QStringList({"1.dat", "2.dat", "3.dat"}));
    // The run writes its log beside the task file with a ".log" extension.
    QVERIFY(FileBytes(Path(QStringLiteral("it's a dir/docs.log"))).contains("3 records"));
}

void TestTransferForms::recentTaskFileProblems()
{
    TMainForm main;
    // No logon on showing the main window.
    main.LogonOnShow = false;
    // The export list of recent task files.
    TRecentList recent(QLatin1String(TLobExportSession::RecentListKey));
    const QString gone = Path(QStringLiteral("gone.elt"));
    recent.Add(gone);
    QString text;
    ExpectMessage(&text);
    main.FormManager()->OpenTaskFile(gone);
    QCOMPARE(text, QStringLiteral("The task file \"") + gone + QStringLiteral("\" does not exist."));
    // A task file that no longer exists is also removed from the recent list.
    QVERIFY(!recent.Items().contains(gone));

    const QString notTask = Path(QStringLiteral("import.elt"));
    // An ini file with only an [Import] section.
    WriteFileBytes(notTask, "[Import]\nTable=x\n");
    ExpectMessage(&text);
    main.FormManager()->OpenTaskFile(notTask);
    QCOMPARE(text, QStringLiteral("\"") + notTask + QStringLiteral("\" is not an export task file: it has no [Export] section."));
}

void TestTransferForms::mainWindowOpensWindows()
{
    MakeDocs(1);
    Connection()->ExecSql(QStringLiteral("create table second (id integer primary key, body blob)"));
    TMainForm main;
    main.LogonOnShow = false;
    QString table;
    OnNextModal([&table](QWidget *w) {
        auto *form = qobject_cast<TLobImportForm *>(w);
        QVERIFY(form);
        table = form->cbbTable->currentText();
        form->reject();
    });
    // The import window opens with table "second" selected.
    main.FormManager()->ShowImportWindow(QString(), QStringLiteral("second"));
    QCOMPARE(table, QStringLiteral("second"));
    QString caption;
    OnNextModal([&caption](QWidget *w) {
        caption = w->windowTitle();
        static_cast<QDialog *>(w)->reject();
    });
    // The window title identifies the merge window.
    main.FormManager()->ShowMergeWindow();
    QCOMPARE(caption, QStringLiteral("Merge LOBs to a file"));
}

TARNWICK_UI_TEST_MAIN(TestTransferForms)
#include "tst_transferforms.moc"
