/*
 * Runs the LOB exporter against real SQLite databases in temporary folders and checks the files it
 * writes: names from serial numbers or columns, sub-folders by count or by value, conditions and
 * custom queries, and the split between failures of one row and failures that end the run before
 * its first row. Run wraps one export, collects each OnError text and turns a TError thrown by
 * Execute into errors of -1. Other tests drive the target folder and the merger directly, kill the
 * real program while it exports, and check that the database, links, FIFOs and folders in a target
 * are never overwritten and nothing temporary is left.
 */
#include "lobtestutil.h"

#include "lob/lobexporter.h"
#include "lob/targetfiles.h"
#include "task/lobexportsession.h"

#include "lob/lobmerger.h"
#include "lob/outputer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// Counters copied from the status after a normal run; errors of -1 marks a run that threw, and
// then total and converted stay 0 and the last text starts with "run ended: ".
struct TRunResult
{
    int total = 0;
    int converted = 0;
    int errors = 0;
    QStringList errorTexts;
};

// The exporter writes the statement it builds back into the session, so a session run twice needs
// its Query cleared first unless the same statement is wanted.
TRunResult Run(TLobTestDb &db, TLobExportSession &session)
{
    TLobExporter exporter(db.Factory());
    exporter.ExportSession = &session;
    TRunResult r;
    // Set before Execute; the texts arrive in row order, so tests index them by the position of
    // the failing row.
    exporter.Status().OnError = [&](TConvertStatus &s) { r.errorTexts << s.LastError; };
    try {
        exporter.Execute();
    } catch (const TError &e) {
        r.errorTexts << QStringLiteral("run ended: ") + e.Message();
        r.errors = -1;
        return r;
    }
    r.total = exporter.Status().TotalCount;
    r.converted = exporter.Status().ConvertedCount;
    r.errors = exporter.Status().ErrorCount;
    return r;
}

// NameType 1 and ExtType 1 give files named by serial number with the fixed extension, e.g. the
// third row becomes "3.bin"; tests switch to 0 to take the name or extension from a column.
TLobExportSession SerialSession(const QString &folder)
{
    TLobExportSession s;
    s.Table = QStringLiteral("docs");
    s.LobField = QStringLiteral("data");
    s.NameType = 1;
    s.ExtType = 1;
    s.Ext = QStringLiteral("bin");
    s.UnloadFolder = folder;
    return s;
}

void MakeDocs(TLobTestDb &db)
{
    // kind feeds extensions, grp sub-folder names, data the LOB; id is the rowid.
    db.Exec(QStringLiteral("create table docs (id integer primary key, title text, kind varchar(20), grp text, data blob)"));
}

} // namespace

class TestExporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serialNamesAndContents();
    void namesFromColumns_data();
    void namesFromColumns();
    void subFoldersPerCount();
    void subFoldersPerValue();
    void whereAndQuery_data();
    void whereAndQuery();
    void failuresBeforeTheFirstRow_data();
    void failuresBeforeTheFirstRow();
    void readOnlyAndFullTargets();
    void largeValuesAndTextColumns();
    void oddTableAndColumnNames();
    void namesThatAreNotUtf8();
    void databaseIsNeverATarget();
    void linksAndFifosInTheTarget();
    void generatedAndUtf16Columns();
    void killedMidExport();
    void targetFolderBothWays_data();
    void targetFolderBothWays();
    void attachedSchema();
    void databaseInAFolderThatCannotBeListed();
    void totalCountedOnlyWhereShown_data();
    void totalCountedOnlyWhereShown();
};

void TestExporter::serialNamesAndContents()
{
    TLobTestDb db;
    MakeDocs(db);
    // 300000 pattern bytes, so a file cut short or shifted cannot compare equal.
    const QByteArray big = Pattern(300000, 7);
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {3, QByteArray("three")});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {1, big});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {2, QVariant()});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {4, QByteArray("")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An existing 100-byte 3.bin with mode 0640 is replaced by the five-byte value, checking both
    // a full replacement and kept permissions.
    WriteAll(out + QStringLiteral("/3.bin"), QByteArray(100, 'x')); // replaced without asking
    QVERIFY(QFile::setPermissions(out + QStringLiteral("/3.bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    TLobExportSession s = SerialSession(out + QLatin1Char('/'));
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(r.converted, 4);
    QCOMPARE(r.total, 4);
    QCOMPARE(Entries(out), QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin"),
                                        QStringLiteral("4.bin")}));
    // Serial numbers follow the result order (rowid order here).
    QCOMPARE(ReadAll(out + QStringLiteral("/1.bin")), big);
    // A NULL value and an empty blob both give an empty file.
    QCOMPARE(ReadAll(out + QStringLiteral("/2.bin")), QByteArray()); // NULL: an empty file
    QCOMPARE(ReadAll(out + QStringLiteral("/3.bin")), QByteArray("three"));
    QCOMPARE(ReadAll(out + QStringLiteral("/4.bin")), QByteArray());
    // A replaced file keeps its permissions; a new one gets the usual ones.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto mode = [&](const QString &name) {
        struct stat st {};
        ::stat(QFile::encodeName(out + name).constData(), &st);
        // Keeps the permission bits, dropping the file-type bits.
        return st.st_mode & 07777;
    };
    QCOMPARE(mode(QStringLiteral("/3.bin")), mode_t(0640));
    QCOMPARE(mode(QStringLiteral("/1.bin")), mode_t(0666 & ~mask));
    // The built statement stays in the session.
    QVERIFY(s.Query.startsWith(QStringLiteral("select ")));
    QVERIFY(!s.Query.contains(QStringLiteral("rowid")));
}

void TestExporter::namesFromColumns_data()
{
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("kind");
    QTest::addColumn<QString>("file");   // expected file, empty when the row fails
    QTest::addColumn<QString>("error");  // part of the expected error

    QTest::newRow("plain") << QVariant("report") << QVariant("pdf") << "report.pdf" << "";
    // A question mark becomes an underscore.
    QTest::newRow("question mark") << QVariant("a?b") << QVariant("txt") << "a_b.txt" << "";
    // Carriage return and vertical tab are dropped, leaving "xyz".
    QTest::newRow("carriage return and tab") << QVariant("x\ry\vz") << QVariant("txt") << "xyz.txt" << "";
    // Backslashes are dropped, the colon kept: "c:\dir\f" becomes "c:dirf".
    QTest::newRow("backslash") << QVariant("c:\\dir\\f") << QVariant("txt") << "c:dirf.txt" << "";
    // The leading dot of the extension is dropped and its case kept.
    QTest::newRow("leading dot of extension") << QVariant("r") << QVariant(".PDF") << "r.PDF" << "";
    // A slash in the extension becomes a dot.
    QTest::newRow("content type") << QVariant("pic") << QVariant("image/png") << "pic.image.png" << "";
    // A NULL name gives an empty base name, so the file is ".pdf"; a NULL extension gives no dot
    // at all.
    QTest::newRow("NULL name") << QVariant() << QVariant("pdf") << ".pdf" << "";
    QTest::newRow("NULL extension") << QVariant("bare") << QVariant() << "bare" << "";
    QTest::newRow("odd characters") << QVariant("it's [a] \"b\" \u00e9t\u00e9 \u65e5\u672c")
                                    << QVariant("d\u00e4t") << "it's [a] \"b\" \u00e9t\u00e9 \u65e5\u672c.d\u00e4t" << "";
    // An integer value is written as its decimal text.
    QTest::newRow("number as name") << QVariant(42) << QVariant("bin") << "42.bin" << "";
    // Names that are not one plain file name fail their row: a slash, "." and "..", nothing at
    // all, or an embedded NUL, which the message shows as \0.
    QTest::newRow("slash in name") << QVariant("../escape") << QVariant("bin") << ""
                                   << "The file name \"../escape\" is not a single file name";
    // ".." with an empty extension stays "..", which is refused.
    QTest::newRow("dot dot") << QVariant("..") << QVariant("") << "" << "The file name \"..\"";
    QTest::newRow("dot") << QVariant(".") << QVariant("bin") << "" << "The file name \".\"";
    QTest::newRow("nothing at all") << QVariant() << QVariant() << "" << "empty file name";
    QTest::newRow("NUL in name") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QVariant("bin")
                                 << "" << "The file name \"a\\0b\"";
}

void TestExporter::namesFromColumns()
{
    QFETCH(QVariant, title);
    QFETCH(QVariant, kind);
    QFETCH(QString, file);
    QFETCH(QString, error);
    TLobTestDb db;
    MakeDocs(db);
    // A second, always valid row follows, so every case also checks that the run goes on after a
    // failed row.
    db.Insert(QStringLiteral("docs"), {QStringLiteral("title"), QStringLiteral("kind"), QStringLiteral("data")},
              {title, kind, QByteArray("payload")});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("title"), QStringLiteral("kind"), QStringLiteral("data")},
              {QStringLiteral("after"), QStringLiteral("bin"), QByteArray("second")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.NameType = 0;
    s.NameField = QStringLiteral("title");
    s.ExtType = 0;
    s.ExtField = QStringLiteral("kind");
    const TRunResult r = Run(db, s);

    // The second row is written whatever became of the first.
    QCOMPARE(ReadAll(out + QStringLiteral("/after.bin")), QByteArray("second"));
    if (error.isEmpty()) {
        QCOMPARE(r.errors, 0);
        QCOMPARE(r.converted, 2);
        QCOMPARE(ReadAll(out + QLatin1Char('/') + file), QByteArray("payload"));
        QCOMPARE(Entries(out).size(), 2);
    } else {
        QCOMPARE(r.errors, 1);
        QCOMPARE(r.converted, 1);
        QCOMPARE(r.errorTexts.size(), 1);
        // The error text is "Serial: 1", CRLF, the reason, and ends with ". On Save LOB to file.".
        QVERIFY2(r.errorTexts[0].startsWith(QStringLiteral("Serial: 1\r\n")), qPrintable(r.errorTexts[0]));
        QVERIFY2(r.errorTexts[0].contains(error), qPrintable(r.errorTexts[0]));
        QVERIFY(r.errorTexts[0].endsWith(QStringLiteral(". On Save LOB to file.")));
        QCOMPARE(Entries(out), QStringList({QStringLiteral("after.bin")}));
    }
    // Nothing outside the target folder.
    QCOMPARE(Entries(db.Folder(QString())), QStringList({QStringLiteral("out"), QStringLiteral("test.db")}));
}

void TestExporter::subFoldersPerCount()
{
    TLobTestDb db;
    MakeDocs(db);
    // A recursive CTE inserts 250 rows whose data is the id as text cast to a blob, e.g. row 250
    // holds "250".
    db.Exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 250) "
                           "insert into docs (id, data) select i, cast(i as blob) from n"));
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.SubFolderCreateType = 1;
    // Count grouping of 100 gives "1-100", "101-200" and "201-300"; the last folder is named for
    // its whole range though it holds only rows 201 to 250, fifty files.
    s.SubCount = 100;
    TRunResult r = Run(db, s);
    QCOMPARE(r.converted, 250);
    QCOMPARE(Entries(out), QStringList({QStringLiteral("1-100"), QStringLiteral("101-200"), QStringLiteral("201-300")}));
    QCOMPARE(Entries(out + QStringLiteral("/1-100")).size(), 100);
    QCOMPARE(Entries(out + QStringLiteral("/101-200")).size(), 100);
    QCOMPARE(Entries(out + QStringLiteral("/201-300")).size(), 50);
    QCOMPARE(ReadAll(out + QStringLiteral("/201-300/250.bin")), QByteArray("250"));

    // A group size below 1 fails every row, and the run still ends normally.
    s.Query.clear();
    // A group size of 0 fails each of the 250 rows with a message asking for at least 1, creates
    // no folder, and does not end the run.
    s.SubCount = 0;
    s.UnloadFolder = db.Folder(QStringLiteral("out0"));
    QVERIFY(QDir().mkpath(s.UnloadFolder));
    r = Run(db, s);
    QCOMPARE(r.errors, 250);
    QCOMPARE(r.converted, 0);
    QVERIFY(r.errorTexts[0].contains(QStringLiteral("at least 1")));
    QVERIFY(Entries(s.UnloadFolder).isEmpty());
}

void TestExporter::subFoldersPerValue()
{
    TLobTestDb db;
    MakeDocs(db);
    const QStringList cols = {QStringLiteral("id"), QStringLiteral("grp"), QStringLiteral("data")};
    db.Insert(QStringLiteral("docs"), cols, {1, QStringLiteral("north"), QByteArray("1")});
    db.Insert(QStringLiteral("docs"), cols, {2, QVariant(), QByteArray("2")});
    db.Insert(QStringLiteral("docs"), cols, {3, QStringLiteral("north"), QByteArray("3")});
    db.Insert(QStringLiteral("docs"), cols, {4, QStringLiteral(".."), QByteArray("4")});
    db.Insert(QStringLiteral("docs"), cols, {5, QStringLiteral("a/b"), QByteArray("5")});
    db.Insert(QStringLiteral("docs"), cols, {6, QStringLiteral("s\u00fcd [2]"), QByteArray("6")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    // Type 2 makes one sub-folder per value of grp: rows 1 and 3 share "north", the NULL of row 2
    // puts its file in the target itself, ".." and "a/b" fail rows 4 and 5, and brackets and
    // non-ASCII letters are kept.
    s.SubFolderCreateType = 2;
    s.SubField = QStringLiteral("grp");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.converted, 4);
    QCOMPARE(r.errors, 2);
    QVERIFY(r.errorTexts[0].startsWith(QStringLiteral("Serial: 4\r\nThe sub-folder name \"..\"")));
    QVERIFY(r.errorTexts[1].startsWith(QStringLiteral("Serial: 5\r\nThe sub-folder name \"a/b\"")));
    QCOMPARE(Entries(out), QStringList({QStringLiteral("2.bin"), QStringLiteral("north"),
                                        QStringLiteral("s\u00fcd [2]")}));
    QCOMPARE(Entries(out + QStringLiteral("/north")), QStringList({QStringLiteral("1.bin"), QStringLiteral("3.bin")}));
    // No sub-folder name reached above out.
    QCOMPARE(Entries(db.Folder(QString())), QStringList({QStringLiteral("out"), QStringLiteral("test.db")}));
}

void TestExporter::whereAndQuery_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("files");
    // Six rows, ids 1 to 6, each holding that many 'a' bytes.
    const QStringList all = {QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin"),
                             QStringLiteral("4.bin"), QStringLiteral("5.bin"), QStringLiteral("6.bin")};
    QTest::newRow("no condition") << "" << "" << all;
    // Files are numbered by result row, not by id: "id > 4" returns ids 5 and 6 as 1.bin and
    // 2.bin.
    QTest::newRow("bare condition") << "id > 4" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    // A leading WHERE, surrounding blanks and a trailing semicolon are accepted.
    QTest::newRow("leading WHERE") << "  WHERE id <= 2;" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    // A condition may be just a limit clause.
    QTest::newRow("limit") << "limit 3" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin")});
    QTest::newRow("two lines") << "id > 1\r\nand id < 4" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    // A trailing -- comment must not swallow anything the exporter appends.
    QTest::newRow("comment at the end") << "id > 4 -- the last two" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    // A non-empty Query wins: the Where "id = 1" is ignored and the query's ids 5 and 6 give two
    // files.
    QTest::newRow("query, where ignored") << "id = 1" << "select data from docs where id >= 5;"
                                          << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    // An expression aliased to the LOB field name counts as that field.
    QTest::newRow("query of an expression") << "" << "select cast(id as blob) as data from docs where id < 3"
                                            << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    // An expression's type shows only in its values; a NULL first says nothing.
    QTest::newRow("expression that starts with NULL")
        << "" << "select case when id = 1 then null else data end as data from docs where id < 4 order by id"
        << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin")});
}

void TestExporter::whereAndQuery()
{
    QFETCH(QString, where);
    QFETCH(QString, query);
    QFETCH(QStringList, files);
    TLobTestDb db;
    MakeDocs(db);
    for (int i = 1; i <= 6; ++i)
        db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {i, QByteArray(i, 'a')});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.Where = where;
    s.Query = query;
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(Entries(out), files);
    // The total equals the number of files, so the count uses the same filter as the export.
    QCOMPARE(r.total, files.size());
    // The stored statement has its trailing semicolon removed.
    QVERIFY(!s.Query.endsWith(QLatin1Char(';')));
}

void TestExporter::failuresBeforeTheFirstRow_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");
    // Each row ends the run before any row: bad SQL in Where or Query, an unknown table, an
    // unknown column whose name appears in the message, or an integer column refused as not a LOB.
    QTest::newRow("syntax error in Where") << "data" << "id >> and" << "" << "syntax error";
    QTest::newRow("syntax error in Query") << "data" << "" << "selec data from docs" << "syntax error";
    QTest::newRow("missing table") << "data" << "" << "select data from nowhere" << "no such table";
    QTest::newRow("missing column") << "content" << "" << "" << "content";
    QTest::newRow("not a LOB column") << "id" << "" << "" << "not a LOB field";
}

void TestExporter::failuresBeforeTheFirstRow()
{
    QFETCH(QString, field);
    QFETCH(QString, where);
    QFETCH(QString, query);
    QFETCH(QString, message);
    TLobTestDb db;
    MakeDocs(db);
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {1, QByteArray("x")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.LobField = field;
    s.Where = where;
    s.Query = query;
    TLobExporter exporter(db.Factory());
    exporter.ExportSession = &s;
    bool finished = false;
    // Set only to show that OnFinish never fires when Execute throws.
    exporter.Status().OnFinish = [&](TConvertStatus &) { finished = true; };
    try {
        exporter.Execute();
        QFAIL("the run should have ended with an error");
    } catch (const TError &e) {
        QVERIFY2(e.Message().contains(message, Qt::CaseInsensitive), qPrintable(e.Message()));
    }
    QVERIFY(!finished);
    QVERIFY(Entries(out).isEmpty());
    // The query is closed again after the failure.
    QVERIFY(!exporter.LobQuery().Active());
}

void TestExporter::readOnlyAndFullTargets()
{
    TLobTestDb db;
    MakeDocs(db);
    for (int i = 1; i <= 3; ++i)
        db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {i, Pattern(70000, i)});

    // The second file's writes fail (the file-size limit stands for a full
    // disk): the earlier file of its name stays as it was, no part is left.
    const QString out = db.Folder(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(out));
    WriteAll(out + QStringLiteral("/2.bin"), "the earlier export");
    // Row 2 grows to 200000 zero bytes plus its 70000, 270000 bytes, above the 100000-byte limit
    // set below, while rows 1 and 3 of 70000 fit under it.
    db.Exec(QStringLiteral("update docs set data = cast(zeroblob(200000) || data as blob) where id = 2"));
    TLobExportSession s = SerialSession(out);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // killing the test process; limit and handler are restored right after the run so later writes
    // are not capped.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    TRunResult r = Run(db, s);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(r.converted, 2);
    QCOMPARE(r.errors, 1);
    QVERIFY2(r.errorTexts[0].startsWith(QStringLiteral("Serial: 2\r\n")), qPrintable(r.errorTexts[0]));
    QVERIFY2(r.errorTexts[0].contains(QStringLiteral("File too large")), qPrintable(r.errorTexts[0]));
    // Row 2 fails yet its older file stays whole and no partial file is left beside it.
    QCOMPARE(Entries(out), QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin")}));
    QCOMPARE(ReadAll(out + QStringLiteral("/2.bin")), QByteArray("the earlier export"));
    QCOMPARE(ReadAll(out + QStringLiteral("/3.bin")), Pattern(70000, 3));

    // A target folder that is missing or is a file ends the run before the
    // first row with one error, and nothing is created.
    const QString missing = db.Folder(QStringLiteral("missing"));
    const QString plainFile = db.Folder(QStringLiteral("plain"));
    WriteAll(plainFile, "not a folder");
    // A missing target and a target that is a file each make Execute throw, with exactly this
    // text.
    for (const auto &[folder, reason] : {std::pair{missing, QStringLiteral("does not exist")},
                                         std::pair{plainFile, QStringLiteral("is not a folder")}}) {
        s = SerialSession(folder);
        r = Run(db, s);
        QCOMPARE(r.errors, -1);
        QCOMPARE(r.errorTexts, QStringList(QStringLiteral("run ended: The target folder \"") + folder + QStringLiteral("\" ")
                                           + reason + QLatin1Char('.')));
    }
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(ReadAll(plainFile), QByteArray("not a folder"));

    // A read-only target folder: every row fails, the run goes on.
    const QString ro = db.Folder(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(ro));
    // Root ignores permission bits, so MakeReadOnly needs the immutable attribute there; without
    // either way the rest is skipped.
    if (!MakeReadOnly(ro))
        QSKIP("cannot make a read-only folder here");
    s = SerialSession(ro);
    // Count grouping makes each row also need a new sub-folder, which a read-only target refuses;
    // all three rows fail and nothing appears.
    s.SubFolderCreateType = 1;
    s.SubCount = 2;
    r = Run(db, s);
    // Made writable before the checks, so a failing comparison that returns early still leaves a
    // folder the temporary directory can remove.
    MakeWritable(ro);
    QCOMPARE(r.errors, 3);
    QCOMPARE(r.converted, 0);
    QCOMPARE(r.errorTexts.size(), 3);
    QVERIFY(r.errorTexts[2].startsWith(QStringLiteral("Serial: 3\r\n")));
    QVERIFY(Entries(ro).isEmpty());
}

void TestExporter::largeValuesAndTextColumns()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table notes (id integer primary key, body text, pic blob)"));
    // Over 5 MiB with an odd size, so the value cannot arrive in one fixed-size piece.
    const QByteArray big = Pattern(5 * 1024 * 1024 + 17, 3);
    // Umlauts, CRLF and LF, and CJK: the file must hold exactly the UTF-8 bytes with both line
    // ends kept.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe\r\n\u65e5\u672c\n");
    db.Insert(QStringLiteral("notes"), {QStringLiteral("body"), QStringLiteral("pic")}, {text, big});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.Table = QStringLiteral("notes");
    s.LobField = QStringLiteral("pic");
    TRunResult r = Run(db, s);
    QVERIFY2(r.errors == 0, qPrintable(r.errorTexts.join(QLatin1Char('\n'))));
    QCOMPARE(ReadAll(out + QStringLiteral("/1.bin")), big);
    // A text column is a LOB too; its text arrives as UTF-8, line ends kept.
    s.Query.clear();
    s.LobField = QStringLiteral("body");
    s.Ext = QStringLiteral("txt");
    r = Run(db, s);
    QVERIFY2(r.errors == 0, qPrintable(r.errorTexts.join(QLatin1Char('\n'))));
    QCOMPARE(ReadAll(out + QStringLiteral("/1.txt")), text.toUtf8());
}

void TestExporter::oddTableAndColumnNames()
{
    TLobTestDb db;
    // Names with spaces, quotes, brackets and non-ASCII letters; Insert is given them already
    // quoted, while the session gets the bare names.
    db.Exec(QStringLiteral("create table \"my docs [v2]\" (\"file name\" text, \"da'ta\" blob, \"\u65e5\u672c\" text)"));
    db.Insert(QStringLiteral("\"my docs [v2]\""), {QStringLiteral("\"file name\""), QStringLiteral("\"da'ta\""),
                                                    QStringLiteral("\"\u65e5\u672c\"")},
              {QStringLiteral("one"), QByteArray("1"), QStringLiteral("x")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.Table = QStringLiteral("my docs [v2]");
    s.LobField = QStringLiteral("da'ta");
    s.NameType = 0;
    s.NameField = QStringLiteral("file name");
    s.SubFolderCreateType = 2;
    s.SubField = QStringLiteral("\u65e5\u672c");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    // The file takes its name from "file name" and sits in a sub-folder named by the value of the
    // non-ASCII column.
    QCOMPARE(ReadAll(out + QStringLiteral("/x/one.bin")), QByteArray("1"));
}

void TestExporter::namesThatAreNotUtf8()
{
    // Text that is not UTF-8 reads with replacement characters: two such
    // names would become one file, the later row's replacing the earlier.
    TLobTestDb db;
    MakeDocs(db);
    // Rows 1 and 2 hold titles that are not valid UTF-8 and would both read as the same
    // replacement-character name; each fails with its raw bytes in hex, while row 3 holds a real
    // U+FFFD.
    db.Exec(QStringLiteral("insert into docs (id, title, data) values (1, cast(x'66ff' as text), x'01'),"
                           " (2, cast(x'66fe' as text), x'02'), (3, 'f\uFFFD', x'03')"));
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.NameType = 0;
    s.NameField = QStringLiteral("title");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 2);
    QCOMPARE(r.converted, 1);
    QVERIFY2(r.errorTexts.value(0).contains(QStringLiteral("The file name of the row is not UTF-8 text (66 ff)")),
             qPrintable(r.errorTexts.value(0)));
    // A real U+FFFD is a name like any other.
    QCOMPARE(Entries(out), QStringList(QStringLiteral("f\uFFFD.bin")));
    QCOMPARE(ReadAll(out + QStringLiteral("/f\uFFFD.bin")), QByteArray("\x03"));
}

void TestExporter::databaseIsNeverATarget()
{
    TLobTestDb db;
    // WAL mode puts -wal and -shm companions beside the database in the target folder.
    db.Exec(QStringLiteral("pragma journal_mode=wal"));
    db.Exec(QStringLiteral("create table docs (id integer primary key, title text, kind text, data blob)"));
    // Names that fall on the database and its companions, in its own folder.
    const QStringList kinds = {QStringLiteral("db"), QStringLiteral("db-wal"), QStringLiteral("db-shm"),
                               QStringLiteral("db-journal"), QStringLiteral("bin")};
    for (const QString &kind : kinds)
        db.Insert(QStringLiteral("docs"), {QStringLiteral("title"), QStringLiteral("kind"), QStringLiteral("data")},
                  {QStringLiteral("test"), kind, Pattern(3000, 1)});
    // The same file under another name (a hard link) is the database too.
    const QString folder = QFileInfo(db.Path()).absolutePath();
    // A hard link shares the database's file, so alias.bin is refused though its name differs.
    QVERIFY(::link(QFile::encodeName(db.Path()).constData(), QFile::encodeName(folder + QStringLiteral("/alias.bin")).constData()) == 0);
    db.Insert(QStringLiteral("docs"), {QStringLiteral("title"), QStringLiteral("kind"), QStringLiteral("data")},
              {QStringLiteral("alias"), QStringLiteral("bin"), Pattern(3000, 2)});
    TLobExportSession s = SerialSession(folder);
    s.NameType = 0;
    s.NameField = QStringLiteral("title");
    s.ExtType = 0;
    s.ExtField = QStringLiteral("kind");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.converted, 1);
    QCOMPARE(r.errors, 5);
    for (const QString &text : r.errorTexts)
        QVERIFY2(text.contains(QStringLiteral("is the open database")), qPrintable(text));
    QCOMPARE(ReadAll(folder + QStringLiteral("/test.bin")), Pattern(3000, 1));
    // The database is intact and still holds all six rows after five refused writes.
    QCOMPARE(db.Column(QStringLiteral("pragma integrity_check")), QVariantList({QStringLiteral("ok")}));
    QCOMPARE(db.Column(QStringLiteral("select count(*) from docs")), QVariantList({6}));

    // The merger refuses the database as its output, also through a link.
    QVERIFY(QFile::link(db.Path(), folder + QStringLiteral("/link.db")));
    // The database, its -wal companion and a symbolic link to it; each makes the merger throw.
    for (const QString &output : {db.Path(), db.Path() + QStringLiteral("-wal"), folder + QStringLiteral("/link.db")}) {
        TLobMerger merger(db.Factory());
        merger.SetTable(QStringLiteral("docs"));
        merger.SetLobField(QStringLiteral("data"));
        merger.SetOutputFile(output);
        QVERIFY_THROWS_EXCEPTION(TError, merger.Execute());
    }
    QCOMPARE(db.Column(QStringLiteral("pragma integrity_check")), QVariantList({QStringLiteral("ok")}));
    QCOMPARE(db.Column(QStringLiteral("select count(*) from docs")), QVariantList({6}));
}

void TestExporter::linksAndFifosInTheTarget()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, title text, grp text, data blob)"));
    const QString out = db.Folder(QStringLiteral("out"));
    const QString outside = db.Folder(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QDir().mkpath(outside));
    WriteAll(outside + QStringLiteral("/victim.bin"), "outside");
    // Planted entries: a link to a folder outside, a link to a file outside, a link to /dev/full,
    // a FIFO, and a folder, each on a name the rows below ask for.
    QVERIFY(QFile::link(outside, out + QStringLiteral("/sub")));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim.bin"), out + QStringLiteral("/victim.bin")));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), out + QStringLiteral("/full.bin")));
    QCOMPARE(::mkfifo(QFile::encodeName(out + QStringLiteral("/fifo.bin")).constData(), 0644), 0);
    QVERIFY(QDir().mkpath(out + QStringLiteral("/folder.bin")));
    // Title and group per row: x goes through the linked sub-folder, the next four hit the planted
    // names, and good goes to a new folder real.
    const QList<QStringList> rows = {{QStringLiteral("x"), QStringLiteral("sub")},       {QStringLiteral("victim"), QString()},
                                     {QStringLiteral("full"), QString()},               {QStringLiteral("fifo"), QString()},
                                     {QStringLiteral("folder"), QString()},             {QStringLiteral("good"), QStringLiteral("real")}};
    for (const QStringList &row : rows)
        db.Insert(QStringLiteral("docs"), {QStringLiteral("title"), QStringLiteral("grp"), QStringLiteral("data")},
                  {row[0], row[1].isEmpty() ? QVariant() : QVariant(row[1]), Pattern(2 * 1024 * 1024, 1)});
    TLobExportSession s = SerialSession(out);
    s.NameType = 0;
    s.NameField = QStringLiteral("title");
    s.SubFolderCreateType = 2;
    s.SubField = QStringLiteral("grp");
    QElapsedTimer timer;
    timer.start();
    const TRunResult r = Run(db, s);
    // The whole run, planted entries included, must end within a minute.
    QVERIFY(timer.elapsed() < 60000);
    QCOMPARE(r.converted, 1);
    QCOMPARE(r.errors, 5);
    // Errors follow row order: the linked sub-folder, the two file links, the FIFO, then the
    // folder.
    QVERIFY2(r.errorTexts[0].contains(QStringLiteral("is a symbolic link")), qPrintable(r.errorTexts[0]));
    QVERIFY2(r.errorTexts[1].contains(QStringLiteral("is a symbolic link")), qPrintable(r.errorTexts[1]));
    QVERIFY2(r.errorTexts[2].contains(QStringLiteral("is a symbolic link")), qPrintable(r.errorTexts[2]));
    QVERIFY2(r.errorTexts[3].contains(QStringLiteral("not a regular file")), qPrintable(r.errorTexts[3]));
    QVERIFY2(r.errorTexts[4].contains(QStringLiteral("a folder of that name")), qPrintable(r.errorTexts[4]));
    QCOMPARE(Entries(outside), QStringList({QStringLiteral("victim.bin")}));
    QCOMPARE(ReadAll(outside + QStringLiteral("/victim.bin")), QByteArray("outside"));
    QCOMPARE(ReadAll(out + QStringLiteral("/real/good.bin")), Pattern(2 * 1024 * 1024, 1));
    // Nothing is left behind: no temporary file, the planted entries as they were.
    QCOMPARE(Entries(out), QStringList({QStringLiteral("fifo.bin"), QStringLiteral("folder.bin"), QStringLiteral("full.bin"),
                                        QStringLiteral("real"), QStringLiteral("sub"), QStringLiteral("victim.bin")}));
    QVERIFY(QFileInfo(out + QStringLiteral("/sub")).isSymLink());
}

void TestExporter::generatedAndUtf16Columns()
{
    const QByteArray big = Pattern(2 * 1024 * 1024 + 5, 6);
    // Each repeat is 15 bytes in UTF-8 and 18 in UTF-16, so 200000 repeats give 3,000,000 or
    // 3,600,000 bytes.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe \u65e5\u672c ").repeated(200000); // above 1 MiB either way
    for (const QString &encoding : {QStringLiteral("UTF-8"), QStringLiteral("UTF-16le")}) {
        TLobTestDb db;
        // The encoding must be set on a fresh database before its first table, since SQLite cannot
        // change it afterwards.
        db.Exec(QStringLiteral("pragma encoding='%1'").arg(encoding));
        // tail is a virtual blob of data from its second byte on; upper is a stored text column.
        db.Exec(QStringLiteral("create table docs (id integer primary key, data blob, body text, "
                               "tail blob generated always as (substr(data, 2)) virtual, "
                               "upper text generated always as (upper(body)) stored)"));
        db.Insert(QStringLiteral("docs"), {QStringLiteral("data"), QStringLiteral("body")}, {big, text});
        db.Insert(QStringLiteral("docs"), {QStringLiteral("data"), QStringLiteral("body")}, {QByteArray("small"), QStringLiteral("\u00e9t\u00e9")});
        const QString out = db.Folder(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // Each value arrives as the query gives it: text as UTF-8.
        const QList<QPair<QString, QList<QByteArray>>> cases = {
            {QStringLiteral("data"), {big, QByteArray("small")}},
            {QStringLiteral("tail"), {big.mid(1), QByteArray("mall")}},
            {QStringLiteral("body"), {text.toUtf8(), QStringLiteral("\u00e9t\u00e9").toUtf8()}},
            {QStringLiteral("upper"), {db.Column(QStringLiteral("select upper from docs order by id")).value(0).toString().toUtf8(),
                                       QStringLiteral("\u00e9T\u00e9").toUtf8()}},
        };
        for (const auto &[column, values] : cases) {
            TLobExportSession s = SerialSession(out);
            s.LobField = column;
            const TRunResult r = Run(db, s);
            QVERIFY2(r.errors == 0, qPrintable(encoding + QLatin1Char(' ') + r.errorTexts.join(QLatin1Char('\n'))));
            QVERIFY2(ReadAll(out + QStringLiteral("/1.bin")) == values[0], qPrintable(encoding + QLatin1Char(' ') + column));
            QVERIFY2(ReadAll(out + QStringLiteral("/2.bin")) == values[1], qPrintable(encoding + QLatin1Char(' ') + column));

            // The merger writes every value followed by CRLF, in row order, into one file that
            // each case overwrites.
            TLobMerger merger(db.Factory());
            merger.SetTable(QStringLiteral("docs"));
            merger.SetLobField(column);
            merger.SetOutputFile(out + QStringLiteral("/merged"));
            merger.Execute();
            QCOMPARE(merger.Status().ErrorCount, 0);
            QVERIFY2(ReadAll(out + QStringLiteral("/merged")) == values[0] + "\r\n" + values[1] + "\r\n",
                     qPrintable(encoding + QStringLiteral(" merge ") + column));
        }
    }
}

void TestExporter::killedMidExport()
{
    // The real program, killed while it writes: every file under its final
    // name is whole, and the earlier export's file of a name survives.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("kill.db"));
    {
        sqlite3 *h = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
        // Forty rows of 3 MiB random blobs, written through SQLite directly, before the program
        // opens the file.
        QCOMPARE(sqlite3_exec(h, "create table docs (id integer primary key, data blob);"
                                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
                                 "insert into docs select i, randomblob(3 * 1024 * 1024) from n;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(h);
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString task = dir.filePath(QStringLiteral("kill.elt"));
    // The task file names the table, field, naming and target like a session; the database path
    // goes on the command line.
    WriteAll(task, "[Export]\nTable=docs\nLobField=data\nNameType=1\nExtType=1\nExt=bin\nUnloadFolder=" + out.toUtf8() + "\n");
    // The earlier export: a good file for every name.
    for (int i = 1; i <= 40; ++i)
        WriteAll(out + QStringLiteral("/%1.bin").arg(i), "earlier " + QByteArray::number(i));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without display variables the program cannot reach a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("task=") + task, QStringLiteral("database=") + db});
    QVERIFY(p.waitForStarted());
    // Kill it while a file is being written (a temporary file exists) after some files are done.
    QElapsedTimer timer;
    timer.start();
    bool killed = false;
    while (timer.elapsed() < 60000 && p.state() == QProcess::Running) {
        const QStringList names = Entries(out);
        // A ".part" entry means a file is being written under a temporary name.
        const bool writing = std::any_of(names.begin(), names.end(), [](const QString &n) { return n.endsWith(QLatin1String(".part")); });
        int done = 0;
        for (int i = 1; i <= 40; ++i)
            done += QFileInfo(out + QStringLiteral("/%1.bin").arg(i)).size() > 100 ? 1 : 0;
        // Kill while a file is in progress once three are done, or after eight regardless.
        if ((writing && done >= 3) || done >= 8) {
            ::kill(pid_t(p.processId()), SIGKILL);
            killed = true;
            break;
        }
        QThread::usleep(500);
    }
    p.waitForFinished(10000);
    if (!killed)
        QSKIP("the export ended before it could be killed");
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    sqlite3 *h = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    int whole = 0, earlier = 0;
    QSet<QByteArray> valueHashes;
    for (int i = 1; i <= 40; ++i) {
        const QByteArray file = ReadAll(out + QStringLiteral("/%1.bin").arg(i));
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, "select data from docs where id = ?", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, i);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const QByteArray value(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        valueHashes << QCryptographicHash::hash(value, QCryptographicHash::Sha1);
        // Each file must be the row's value, whole, or still the earlier text; anything else is a
        // cut file.
        if (file == value)
            ++whole;
        else
            QVERIFY2(file == "earlier " + QByteArray::number(i), qPrintable(QStringLiteral("file %1 is cut").arg(i)));
        earlier += file == "earlier " + QByteArray::number(i) ? 1 : 0;
    }
    sqlite3_close(h);
    // The kill came after at least three whole files, and at least one earlier file survived.
    QVERIFY(whole >= 3);
    QVERIFY(earlier >= 1);
    // Where the file system has unnamed files, files are written unnamed. A
    // taken name is replaced by linking the whole file under a temporary name
    // and renaming it, so a kill between the two leaves that one temporary
    // file, whole; never a cut one.
    const int probe = ::open(QFile::encodeName(out).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        ::close(probe);
        const QStringList names = Entries(out);
        QStringList parts;
        std::copy_if(names.begin(), names.end(), std::back_inserter(parts),
                     [](const QString &n) { return n.endsWith(QLatin1String(".part")); });
        // At most one temporary file, and its bytes must hash to one of the row values.
        QVERIFY2(parts.size() <= 1, qPrintable(names.join(QLatin1Char(' '))));
        for (const QString &part : parts)
            QVERIFY2(valueHashes.contains(QCryptographicHash::hash(ReadAll(out + QLatin1Char('/') + part),
                                                                   QCryptographicHash::Sha1)),
                     qPrintable(part + QStringLiteral(" is cut")));
    }
}

void TestExporter::targetFolderBothWays_data()
{
    // True selects unnamed files linked in; false selects temporary names renamed into place.
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed files") << true;
    QTest::newRow("temporary names") << false;
}

void TestExporter::targetFolderBothWays()
{
    // Every way a name can be found, written unnamed and linked or under a
    // temporary name and renamed: what may be replaced is, whole; what may
    // not stays as it was; nothing temporary is left.
    QFETCH(bool, unnamed);
    TLobTestDb db;
    const QString folder = QFileInfo(db.Path()).absolutePath();
    const QString outside = db.Folder(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    WriteAll(outside + QStringLiteral("/victim"), "outside");
    // A replaceable file with mode 0640, links to a file outside and to nothing, a FIFO, a folder
    // and a hard link to the database.
    WriteAll(folder + QStringLiteral("/old.bin"), "old");
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/old.bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim"), folder + QStringLiteral("/link.bin")));
    QVERIFY(QFile::link(outside + QStringLiteral("/none"), folder + QStringLiteral("/dangling.bin")));
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.bin")).constData(), 0644), 0);
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/dir.bin")));
    QVERIFY(::link(QFile::encodeName(db.Path()).constData(), QFile::encodeName(folder + QStringLiteral("/alias.bin")).constData()) == 0);
    const QByteArray dbBefore = ReadAll(db.Path());

    // The database files come from the open connection, so the target folder can refuse them.
    const TDatabaseFiles databases(db.Connection()->CheckedHandle());
    TTargetFolder target(folder, databases, unnamed);
    // Name and expected error part; an empty part means the write must succeed. The journal name
    // does not exist and is still refused.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("new.bin"), QString()},
        {QStringLiteral("old.bin"), QString()},
        {QStringLiteral("link.bin"), QStringLiteral("is a symbolic link")},
        {QStringLiteral("dangling.bin"), QStringLiteral("is a symbolic link")},
        {QStringLiteral("fifo.bin"), QStringLiteral("not a regular file")},
        {QStringLiteral("dir.bin"), QStringLiteral("a folder of that name")},
        {QStringLiteral("alias.bin"), QStringLiteral("is the open database")},
        {QStringLiteral("test.db-journal"), QStringLiteral("is the open database")},
    };
    for (const auto &[name, failure] : cases) {
        QString error;
        try {
            // The file is written through its descriptor; only Commit puts it under its name.
            const std::unique_ptr<TTargetFolder::TFile> file = target.Create(QString(), name);
            const QByteArray bytes = "new " + name.toUtf8();
            QCOMPARE(::write(file->Fd(), bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
            file->Commit();
        } catch (const TError &e) {
            error = e.Message();
        }
        if (failure.isEmpty())
            QVERIFY2(error.isEmpty() && ReadAll(folder + QLatin1Char('/') + name) == "new " + name.toUtf8(), qPrintable(name + error));
        else
            QVERIFY2(error.contains(failure), qPrintable(name + QStringLiteral(": ") + error));
    }
    // A file dropped before it is committed leaves the earlier one.
    {
        // Dropped without Commit: old.bin keeps the text the loop above wrote.
        const std::unique_ptr<TTargetFolder::TFile> file = target.Create(QString(), QStringLiteral("old.bin"));
        QCOMPARE(::write(file->Fd(), "cut", 3), ssize_t(3));
    }
    QCOMPARE(ReadAll(folder + QStringLiteral("/old.bin")), QByteArray("new old.bin"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/old.bin")).constData(), &st), 0);
    // The replaced file keeps mode 0640.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(ReadAll(outside + QStringLiteral("/victim")), QByteArray("outside"));
    QCOMPARE(Entries(outside), QStringList({QStringLiteral("victim")}));
    QVERIFY(QFileInfo(folder + QStringLiteral("/link.bin")).isSymLink());
    QVERIFY(QFileInfo(folder + QStringLiteral("/dir.bin")).isDir());
    QCOMPARE(ReadAll(db.Path()), dbBefore);
    const QStringList names = Entries(folder);
    // No entry with the temporary-name prefix remains, and the refused journal name was never
    // created.
    QVERIFY2(std::none_of(names.begin(), names.end(), [](const QString &n) { return n.startsWith(QLatin1String(".tarnwick-")); }),
             qPrintable(names.join(QLatin1Char(' '))));
    QVERIFY(!names.contains(QStringLiteral("test.db-journal")));
}

// A table of an attached database, named with its schema or reached
// unqualified, streams into files and into a merged file; the attached file
// is never a target.
void TestExporter::attachedSchema()
{
    TLobTestDb db;
    const QString other = db.Folder(QStringLiteral("other.db"));
    db.Exec(QStringLiteral("attach '%1' as aux").arg(other));
    db.Exec(QStringLiteral("create table aux.docs (id integer primary key, title text, data blob)"));
    const QByteArray big = Pattern(3 * 1024 * 1024, 4);
    db.Insert(QStringLiteral("aux.docs"), {QStringLiteral("title"), QStringLiteral("data")}, {QStringLiteral("big"), big});
    db.Insert(QStringLiteral("aux.docs"), {QStringLiteral("title"), QStringLiteral("data")}, {QStringLiteral("other"), QByteArray("x")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // With the schema named, and unqualified, which reaches aux.docs since main has no docs.
    for (const QString &schema : {QStringLiteral("aux"), QString()}) {
        TLobExportSession s = SerialSession(out);
        s.Schema = schema;
        s.NameType = 0;
        s.NameField = QStringLiteral("title");
        TRunResult r = Run(db, s);
        QVERIFY2(r.errors == 0, qPrintable(r.errorTexts.join(QLatin1Char('\n'))));
        QCOMPARE(ReadAll(out + QStringLiteral("/big.bin")), big);
        TLobMerger merger(db.Factory());
        merger.SetSchema(schema);
        merger.SetTable(QStringLiteral("docs"));
        merger.SetLobField(QStringLiteral("data"));
        merger.SetOutputFile(out + QStringLiteral("/merged"));
        merger.Execute();
        QCOMPARE(merger.Status().ErrorCount, 0);
        // Each value followed by CRLF.
        QCOMPARE(ReadAll(out + QStringLiteral("/merged")), big + "\r\nx\r\n");
    }
    // The attached file is a database file too.
    TLobExportSession s = SerialSession(db.Folder(QString()));
    s.Schema = QStringLiteral("aux");
    s.NameType = 0;
    s.NameField = QStringLiteral("title");
    s.ExtType = 1;
    s.Ext = QStringLiteral("db");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 1);
    QVERIFY2(r.errorTexts[0].contains(QStringLiteral("is the open database")), qPrintable(r.errorTexts[0]));
    // The attached database is intact after the refusal.
    QCOMPARE(db.Column(QStringLiteral("pragma aux.integrity_check")), QVariantList({QStringLiteral("ok")}));
}

void TestExporter::databaseInAFolderThatCannotBeListed()
{
    // A user may reach a database in a folder that they may not list (a drop
    // box); the database is still known as what a merge must not replace.
    // Root lists any folder, so a child process drops to an unprivileged user.
    TLobTestDb db;
    const QString folder = QFileInfo(db.Path()).absolutePath();
    // Built while the folder can still be listed.
    const TDatabaseFiles files(db.Connection()->CheckedHandle());
    const bool root = ::geteuid() == 0;
    // Write and search without read: 0733 lets the other user reach the folder, 0300 lets the
    // owner, and neither can list it.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), root ? 0733 : 0300), 0);
    const pid_t child = ::fork();
    // The child leaves through _exit, so no test-framework or Qt teardown runs in the forked copy.
    if (child == 0) {
        // Root first drops to another group and user; exit code 3 if it cannot.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // Exit code 4 when the folder cannot be reached at all, which skips the test.
        if (::access(QFile::encodeName(folder).constData(), X_OK) != 0)
            ::_exit(4);
        try {
            // CheckPath must throw for the database path, giving exit code 0; returning normally
            // gives 1.
            files.CheckPath(db.Path());
        } catch (const TError &) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4)
        QSKIP("the unprivileged user cannot reach the temporary folder");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestExporter::totalCountedOnlyWhereShown_data()
{
    QTest::addColumn<bool>("logOnly");
    QTest::newRow("progress shown") << false;
    QTest::newRow("log and summary only") << true;
}

// A run whose total no one sees skips the counting pass; it still writes
// every row and reports every failure, and a shown total is known from the
// first progress on.
void TestExporter::totalCountedOnlyWhereShown()
{
    QFETCH(bool, logOnly);
    TLobTestDb db;
    MakeDocs(db);
    // The third title contains a slash, so row 3 fails and four files are written.
    for (const char *title : {"a", "b", "bad/name", "c", "d"})
        db.Insert(QStringLiteral("docs"), {QStringLiteral("title"), QStringLiteral("data")},
                  {QString::fromLatin1(title), QByteArray(title) + QByteArray(5000, 'x')});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.NameType = 0;
    s.NameField = QStringLiteral("title");

    TLobExporter exporter(db.Factory());
    exporter.ExportSession = &s;
    TLogConvertOutputer log;
    log.SetLogFile(db.Folder(QStringLiteral("run.log")));
    // Only the log outputer is attached to the status: no one sees the total, so the counting pass
    // is skipped.
    if (logOnly) {
        log.SetStatus(&exporter.Status());
        log.Init();
    }
    int totalAtStart = -2;
    // Keeps any handler that was already set and calls it, so the log still gets its start event.
    const TConvertStatus::Event handleStart = exporter.Status().OnStart;
    exporter.Status().OnStart = [&](TConvertStatus &status) {
        totalAtStart = status.TotalCount;
        if (handleStart)
            handleStart(status);
    };
    exporter.Execute();

    // -1 when the count was skipped, 5 when it ran before the first row.
    QCOMPARE(totalAtStart, logOnly ? -1 : 5);
    QCOMPARE(exporter.Status().ConvertedCount, 4);
    QCOMPARE(exporter.Status().ErrorCount, 1);
    QCOMPARE(Entries(out), QStringList({QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin"),
                                        QStringLiteral("d.bin")}));
    QCOMPARE(ReadAll(out + QStringLiteral("/d.bin")), QByteArray("d") + QByteArray(5000, 'x'));
    if (logOnly) {
        const QString text = QString::fromUtf8(ReadAll(db.Folder(QStringLiteral("run.log"))));
        QVERIFY2(text.contains(QStringLiteral("Serial: 3")), qPrintable(text));
        // The log holds the failed row's serial and a summary of records and failures.
        QVERIFY2(text.contains(QStringLiteral("] 4 records    Elapsed: ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("1 rows can not convert.")), qPrintable(text));
    }
    // A status left without its outputer counts again.
    exporter.Status().ClearEvents();
    exporter.Status().OnStart = [&](TConvertStatus &status) { totalAtStart = status.TotalCount; };
    // Emptied so the second run writes into a fresh folder.
    QVERIFY(QDir(out).removeRecursively() && QDir().mkpath(out));
    exporter.Execute();
    QCOMPARE(totalAtStart, 5);
    QCOMPARE(Entries(out).size(), 4);
}

QTEST_GUILESS_MAIN(TestExporter)
#include "test_exporter.moc"
