/*
 * Runs the LOB importer end to end against real SQLite databases provided by TLobTestDb. Each test
 * writes input files into a folder and describes the job in a TLobImportSession: table, LOB
 * column, name column, optional folder column, mode, filter and commit size. It then checks the
 * stored rows, the per-file error texts and the counts in the importer's TConvertStatus. Run wires
 * the error and progress callbacks, so a test can change files between records. The cases cover
 * insert and update modes, keys from file names, large values, odd names, locks, commit groups,
 * schema features, size limits, journal modes and a killed writer.
 */
#include "lobtestutil.h"

#include "lob/lobimporter.h"
#include "task/lobimportsession.h"

#include <QCryptographicHash>
#include <QMap>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace tarnwick;

namespace {

// Counters copied from the importer's status after Execute, plus each error text in the order
// OnError reported them.
struct TRunResult
{
    int total = 0;
    int converted = 0;
    int errors = 0;
    QStringList errorTexts;
};

TRunResult Run(TLobTestDb &db, TLobImportSession &session, const std::function<void(int)> &afterRecord = {})
{
    // A fresh importer for each run, so nothing carries over from a previous run. The session is
    // held by pointer and must outlive Execute.
    TLobImporter importer(db.Factory());
    importer.ImportSession = &session;
    TRunResult r;
    // Each LastError is collected; the tests expect it to be the file's full path, CR LF, then the
    // reason.
    importer.Status().OnError = [&](TConvertStatus &s) { r.errorTexts << s.LastError; };
    if (afterRecord)
        importer.Status().OnProgress = [&](TConvertStatus &) { afterRecord(importer.RecNo + 1); };
    importer.Execute();
    r.total = importer.Status().TotalCount;
    r.converted = importer.Status().ConvertedCount;
    r.errors = importer.Status().ErrorCount;
    return r;
}

// Insert-mode defaults: the bytes go to files.data and the key from the file name goes to
// files.name. Tests set ImportType 1 for update mode.
TLobImportSession InsertSession(const QString &folder)
{
    TLobImportSession s;
    s.Table = QStringLiteral("files");
    s.LobField = QStringLiteral("data");
    s.NameField = QStringLiteral("name");
    s.LoadFolder = folder;
    return s;
}

void MakeFiles(TLobTestDb &db)
{
    // The folder column is filled only when a session names it in FolderField.
    db.Exec(QStringLiteral("create table files (id integer primary key, name text, data blob, folder text)"));
}

// Creates a file by its raw name bytes.
void MakeRawFile(const QByteArray &path, const QByteArray &content)
{
    // Same raw-bytes creation as the scanner test, so a name that is not valid UTF-8 can be made.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fd);
}

} // namespace

class TestImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insertTreeWithFolderColumn();
    void extensionFilter_data();
    void extensionFilter();
    void keyRules_data();
    void keyRules();
    void updateMode();
    void largeFilesStream();
    void namesThatAreNotUtf8();
    void oddNamesAndTextColumn();
    void rowErrorsAndHint();
    void vanishingFile();
    void lockedDatabase();
    void commitGroups();
    void failuresBeforeScanning();
    void schemaFeatures_data();
    void schemaFeatures();
    void attachedSchema();
    void sizeLimitAndChangedFiles();
    void preparedOncePerRun();
    void largeValuesInEveryJournalMode_data();
    void largeValuesInEveryJournalMode();
    void killedWhileStoringLargeFiles();
};

void TestImporter::insertTreeWithFolderColumn()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/s")));
    WriteAll(in + QStringLiteral("/1.bin"), "one");
    WriteAll(in + QStringLiteral("/s/2.bin"), "two");
    // An empty file must still become a row.
    WriteAll(in + QStringLiteral("/3.bin"), QByteArray());
    TLobImportSession s = InsertSession(in);
    s.FolderField = QStringLiteral("folder");
    TRunResult r = Run(db, s);
    // Only 1.bin and 3.bin lie in the top folder.
    QCOMPARE(r.total, 2); // without sub-folders
    QCOMPARE(r.converted, 2);
    db.Exec(QStringLiteral("delete from files"));

    s.IncludeSubFolder = true;
    r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(r.converted, 3);
    // Rows follow the scan order: the top folder's files (1, 3), then s's (2). By default the name
    // column gets the file name without its extension.
    QCOMPARE(db.Column(QStringLiteral("select name from files order by id")),
             QVariantList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2")}));
    // The folder column gets each file's folder with no trailing slash.
    QCOMPARE(db.Column(QStringLiteral("select folder from files order by id")),
             QVariantList({in, in, in + QStringLiteral("/s")}));
    QCOMPARE(db.Column(QStringLiteral("select data from files order by id")),
             QVariantList({QByteArray("one"), QByteArray(""), QByteArray("two")}));
    // An empty file is an empty value, not NULL.
    QCOMPARE(db.Column(QStringLiteral("select count(*) from files where data is null")), QVariantList({0}));

    // A folder column equal to the name column is not used.
    db.Exec(QStringLiteral("delete from files"));
    // A FolderField equal to NameField must not overwrite the keys with folder paths.
    s.FolderField = QStringLiteral("name");
    r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select name from files order by id")),
             QVariantList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2")}));
}

void TestImporter::extensionFilter_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QVariantList>("names");
    // jpg, .jpg and *.jpg are the same filter. It is case-sensitive, so b.JPG and c.jpeg are
    // skipped.
    QTest::newRow("jpg") << "jpg" << QVariantList({QStringLiteral("a")});
    QTest::newRow(".jpg") << ".jpg" << QVariantList({QStringLiteral("a")});
    QTest::newRow("*.jpg") << "*.jpg" << QVariantList({QStringLiteral("a")});
    // An empty Ext with ExtType 0 imports every file.
    QTest::newRow("all") << "" << QVariantList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
}

void TestImporter::extensionFilter()
{
    QFETCH(QString, ext);
    QFETCH(QVariantList, names);
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QStringLiteral("/a.jpg"), "a");
    WriteAll(in + QStringLiteral("/b.JPG"), "b");
    WriteAll(in + QStringLiteral("/c.jpeg"), "c");
    TLobImportSession s = InsertSession(in);
    s.Ext = ext;
    // ExtType 1 switches the Ext filter on.
    s.ExtType = ext.isEmpty() ? 0 : 1;
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")), names);
}

void TestImporter::keyRules_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("includeExt");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QVariant>("key"); // invalid: the file fails
    QTest::addColumn<QString>("error");

    // In a text column IncludeNameExt keeps the whole name. Without it only the part before the
    // first dot remains, so report.2020.pdf gives report.
    QTest::newRow("text keeps extensions") << "text" << true << "report.2020.pdf" << QVariant("report.2020.pdf") << "";
    QTest::newRow("text without extensions") << "text" << false << "report.2020.pdf" << QVariant("report") << "";
    QTest::newRow("no dot") << "text" << false << "README" << QVariant("README") << "";
    QTest::newRow("underscores kept in text") << "text" << false << "a_b.txt" << QVariant("a_b") << "";
    // For a numeric column the key is cut at the first dot even when IncludeNameExt is set, and
    // underscores are dropped, so 7_001.png gives 7001.
    QTest::newRow("numeric ignores the switch") << "integer" << true << "42.pdf" << QVariant(42) << "";
    QTest::newRow("underscores removed") << "integer" << false << "7_001.png" << QVariant(7001) << "";
    QTest::newRow("negative") << "int" << false << "-5.bin" << QVariant(-5) << "";
    // The largest signed 64-bit value fits. One more, 9223372036854775808, fails instead of
    // wrapping or becoming a real.
    QTest::newRow("largest") << "bigint" << false << "9223372036854775807.bin" << QVariant(Q_INT64_C(9223372036854775807)) << "";
    // A real column receives 12.0 from 12.bin.
    QTest::newRow("real column") << "real" << false << "12.bin" << QVariant(12.0) << "";
    QTest::newRow("not a number") << "integer" << false << "x1.png" << QVariant()
                                  << "\"x1\" can not insert to field \"name\"";
    QTest::newRow("beyond 64 bits") << "integer" << false << "9223372036854775808.bin" << QVariant()
                                    << "\"9223372036854775808\" can not insert to field \"name\"";
    // .hidden has an empty key before its dot, which a numeric column rejects.
    QTest::newRow("empty key") << "integer" << false << ".hidden" << QVariant()
                               << "\"\" can not insert to field \"name\"";
}

void TestImporter::keyRules()
{
    QFETCH(QString, type);
    QFETCH(bool, includeExt);
    QFETCH(QString, file);
    QFETCH(QVariant, key);
    QFETCH(QString, error);
    TLobTestDb db;
    // The column's declared type decides how the key is converted.
    db.Exec(QStringLiteral("create table files (name %1, data blob)").arg(type));
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QLatin1Char('/') + file, "content");
    TLobImportSession s = InsertSession(in);
    s.IncludeNameExt = includeExt;
    const TRunResult r = Run(db, s);
    if (key.isValid()) {
        QCOMPARE(r.errors, 0);
        QCOMPARE(db.Column(QStringLiteral("select name from files")), QVariantList({key}));
    } else {
        QCOMPARE(r.errors, 1);
        // A failed file leaves no row, and its error is the path, CR LF, then the message quoting
        // the key and the column.
        QCOMPARE(r.errorTexts, QStringList({in + QLatin1Char('/') + file + QStringLiteral("\r\n") + error}));
        QCOMPARE(db.Column(QStringLiteral("select count(*) from files")), QVariantList({0}));
    }
}

void TestImporter::updateMode()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table files (id integer primary key, code integer, data blob, folder text)"));
    const QStringList cols = {QStringLiteral("code"), QStringLiteral("data")};
    db.Insert(QStringLiteral("files"), cols, {1, QByteArray("old1")});
    db.Insert(QStringLiteral("files"), cols, {2, QByteArray("old2")});
    // Two rows share code 2, so update mode writes both.
    db.Insert(QStringLiteral("files"), cols, {2, QByteArray("old2b")});
    db.Insert(QStringLiteral("files"), cols, {3, QByteArray("old3")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    const QByteArray big = Pattern(3 * 1024 * 1024 + 5, 9); // streamed into both matching rows
    WriteAll(in + QStringLiteral("/1.dat"), "new1");
    // 0_2 becomes key 2: the underscore is dropped and the integer conversion loses the leading
    // zero.
    WriteAll(in + QStringLiteral("/0_2.dat"), big);
    // No row has code 9; an update that matches nothing still counts as converted.
    WriteAll(in + QStringLiteral("/9.dat"), "nobody");
    TLobImportSession s = InsertSession(in);
    s.NameField = QStringLiteral("code");
    s.FolderField = QStringLiteral("folder");
    // ImportType 1 is update mode: rows whose NameField equals the key get the new data and
    // folder, and no rows are added.
    s.ImportType = 1;
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(r.converted, 3); // a key without a row is no error
    QCOMPARE(db.Column(QStringLiteral("select data from files order by id")),
             QVariantList({QByteArray("new1"), big, big, QByteArray("old3")}));
    // Only updated rows get the folder; the row with code 3 keeps NULL.
    QCOMPARE(db.Column(QStringLiteral("select folder from files order by id")),
             QVariantList({in, in, in, QVariant()}));
    QCOMPARE(db.Column(QStringLiteral("select count(*) from files")), QVariantList({4}));
}

void TestImporter::largeFilesStream()
{
    TLobTestDb db;
    MakeFiles(db);
    // SQLite's incremental blob I/O needs a rowid, which this table lacks.
    db.Exec(QStringLiteral("create table norowid (name text primary key, data blob) without rowid"));
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    // An odd length, so a value off by a few bytes shows up in the comparison.
    const QByteArray big = Pattern(6 * 1024 * 1024 + 3, 4);
    WriteAll(in + QStringLiteral("/big.bin"), big);
    WriteAll(in + QStringLiteral("/small.bin"), "small");
    TLobImportSession s = InsertSession(in);
    TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select data from files order by name")), QVariantList({big, QByteArray("small")}));
    // Tables without rowid take each file whole.
    s.Table = QStringLiteral("norowid");
    r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select data from norowid order by name")), QVariantList({big, QByteArray("small")}));
}

void TestImporter::namesThatAreNotUtf8()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    const QByteArray rawIn = QFile::encodeName(in);
    // Two files whose names are not valid UTF-8: a small one and a 2 MiB one.
    MakeRawFile(rawIn + "/caf\xe9.txt", "latin1 name");
    MakeRawFile(rawIn + "/big\xff.bin", Pattern(2 * 1024 * 1024, 5));
    TLobImportSession s = InsertSession(in);
    s.FolderField = QStringLiteral("folder");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    // The names keep their bytes, so they can neither change nor collide.
    QCOMPARE(db.Column(QStringLiteral("select hex(name) from files order by id")),
             QVariantList({QStringLiteral("626967FF"), QStringLiteral("636166E9")}));
    QCOMPARE(db.Column(QStringLiteral("select data from files order by id")),
             QVariantList({Pattern(2 * 1024 * 1024, 5), QByteArray("latin1 name")}));
    // The temporary folder cannot remove names that are not text.
    ::unlink((rawIn + "/caf\xe9.txt").constData());
    ::unlink((rawIn + "/big\xff.bin").constData());
}

void TestImporter::oddNamesAndTextColumn()
{
    TLobTestDb db;
    // Table and column names with spaces, brackets, a quote and non-ASCII letters, all of which
    // must reach SQLite quoted.
    db.Exec(QStringLiteral("create table \"my files [v2]\" (\"file name\" text, \"da'ta\" text, \"\u65e5\u672c\" text)"));
    // A folder with a space in its name.
    const QString in = db.Folder(QStringLiteral("in box"));
    QVERIFY(QDir().mkpath(in));
    // CR LF and non-ASCII letters must come back unchanged when stored as text.
    const QString text = QStringLiteral("Gr\u00fc\u00dfe\r\n");
    // The file name has an apostrophe, brackets and non-ASCII letters, and the key keeps them all.
    WriteAll(in + QStringLiteral("/it's [1] \u00e9t\u00e9.txt"), text.toUtf8());
    TLobImportSession s = InsertSession(in);
    s.Table = QStringLiteral("my files [v2]");
    s.LobField = QStringLiteral("da'ta");
    s.NameField = QStringLiteral("file name");
    s.FolderField = QStringLiteral("\u65e5\u672c");
    const TRunResult r = Run(db, s);
    // QVERIFY2 prints the collected errors when there are any.
    QVERIFY2(r.errors == 0, qPrintable(r.errorTexts.join(QLatin1Char('\n'))));
    QCOMPARE(db.Column(QStringLiteral("select \"file name\" from \"my files [v2]\"")),
             QVariantList({QStringLiteral("it's [1] \u00e9t\u00e9")}));
    // A text column receives text.
    QCOMPARE(db.Column(QStringLiteral("select typeof(\"da'ta\") || ':' || \"da'ta\" from \"my files [v2]\"")),
             QVariantList({QStringLiteral("text:") + text}));
}

void TestImporter::rowErrorsAndHint()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table files (name text unique, data blob)"));
    // The trigger aborts any value over 10 bytes with a message carrying SQLSTATE 22001. The check
    // on huge.bin shows the importer puts its own hint line and a blank line before the message.
    db.Exec(QStringLiteral("create trigger limit_size before insert on files when length(new.data) > 10 begin "
                           "select raise(abort, 'CLI0109E  String data right truncation. SQLSTATE=22001'); end"));
    // The existing dup row makes dup.bin fail the UNIQUE constraint.
    db.Insert(QStringLiteral("files"), {QStringLiteral("name"), QStringLiteral("data")}, {QStringLiteral("dup"), QByteArray("x")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QStringLiteral("/a.bin"), "a");
    WriteAll(in + QStringLiteral("/dup.bin"), "d");
    WriteAll(in + QStringLiteral("/huge.bin"), "more than ten bytes");
    WriteAll(in + QStringLiteral("/z.bin"), "z");
    TLobImportSession s = InsertSession(in);
    const TRunResult r = Run(db, s);
    // a and z are stored. Each failure is reported on its own and the run goes on.
    QCOMPARE(r.converted, 2);
    QCOMPARE(r.errors, 2);
    QVERIFY2(r.errorTexts[0].startsWith(in + QStringLiteral("/dup.bin\r\n")), qPrintable(r.errorTexts[0]));
    QVERIFY2(r.errorTexts[0].contains(QStringLiteral("UNIQUE")), qPrintable(r.errorTexts[0]));
    QVERIFY2(r.errorTexts[1].startsWith(in + QStringLiteral("/huge.bin\r\nThe LOB file size is big then LOB Max Column Size.\r\n\r\n")),
             qPrintable(r.errorTexts[1]));
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")),
             QVariantList({QStringLiteral("a"), QStringLiteral("dup"), QStringLiteral("z")}));
}

void TestImporter::vanishingFile()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    for (const char *name : {"1.bin", "2.bin", "3.bin", "4.bin", "5.bin"})
        WriteAll(in + QLatin1Char('/') + QLatin1String(name), Pattern(2 * 1024 * 1024, 1));
    TLobImportSession s = InsertSession(in);
    // After the first file: one file vanishes, one becomes a folder, one a
    // FIFO that no writer will ever open (reading it must not wait).
    const TRunResult r = Run(db, s, [&](int done) {
        if (done == 1) {
            QFile::remove(in + QStringLiteral("/2.bin"));
            QFile::remove(in + QStringLiteral("/3.bin"));
            // 3.bin comes back as a folder of the same name.
            QDir().mkdir(in + QStringLiteral("/3.bin"));
            QFile::remove(in + QStringLiteral("/4.bin"));
            // The FIFO's name comes from QFile::encodeName, the byte form the scanner reads.
            QCOMPARE(::mkfifo(QFile::encodeName(in + QStringLiteral("/4.bin")).constData(), 0644), 0);
        }
    });
    // 1 and 5 are stored; the three changed paths fail one by one, in scan order.
    QCOMPARE(r.converted, 2);
    QCOMPARE(r.errors, 3);
    QVERIFY(r.errorTexts[0].startsWith(in + QStringLiteral("/2.bin\r\nCan not read file")));
    QVERIFY(r.errorTexts[1].startsWith(in + QStringLiteral("/3.bin\r\n")));
    QVERIFY2(r.errorTexts[2].startsWith(in + QStringLiteral("/4.bin\r\nCan not read file")), qPrintable(r.errorTexts[2]));
    // The FIFO is refused as not a regular file rather than blocking on open or read.
    QVERIFY2(r.errorTexts[2].contains(QStringLiteral("not a regular file")), qPrintable(r.errorTexts[2]));
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")),
             QVariantList({QStringLiteral("1"), QStringLiteral("5")}));
}

void TestImporter::lockedDatabase()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QStringLiteral("/1.bin"), "1");
    WriteAll(in + QStringLiteral("/2.bin"), Pattern(2 * 1024 * 1024, 2));
    // Another process holds the write lock for the whole run.
    QProcess shell;
    // BEGIN IMMEDIATE in the sqlite3 shell takes the write lock and keeps it until the commit
    // below.
    shell.start(QStringLiteral("sqlite3"), {db.Path()});
    QVERIFY(shell.waitForStarted());
    shell.write("begin immediate;\ninsert into files (name) values ('other');\nselect 'locked';\n");
    // The echoed line shows the lock is held before any import starts.
    QVERIFY(shell.waitForReadyRead(5000));
    QCOMPARE(shell.readAllStandardOutput().trimmed(), QByteArray("locked"));
    // BusyTimeoutMs is set between Close and Open, so it applies to the new connection and keeps
    // each locked attempt short.
    db.Connection()->Close();
    db.Connection()->BusyTimeoutMs = 200;
    db.Connection()->Open();
    // With a commit after every file and with groups of 5, both files fail with a locked error and
    // nothing is stored.
    for (const int commitCount : {1, 5}) {
        TLobImportSession s = InsertSession(in);
        s.CommitCount = commitCount;
        const TRunResult r = Run(db, s);
        QCOMPARE(r.errors, 2);
        QCOMPARE(r.converted, 0);
        QVERIFY2(r.errorTexts[0].contains(QStringLiteral("locked")), qPrintable(r.errorTexts[0]));
    }
    // Committing frees the lock, and the shell's own row, other, becomes visible.
    shell.write("commit;\n.quit\n");
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(5000));
    // Once the lock is gone the same task works.
    TLobImportSession s = InsertSession(in);
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")),
             QVariantList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("other")}));
}

void TestImporter::commitGroups()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table files (id integer primary key, name integer unique, data blob)"));
    // Key 5 already exists, so 5.bin is a duplicate.
    db.Insert(QStringLiteral("files"), {QStringLiteral("name"), QStringLiteral("data")}, {5, QByteArray("taken")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    for (int i = 1; i <= 7; ++i)
        WriteAll(in + QStringLiteral("/%1.bin").arg(i), i == 3 ? Pattern(2 * 1024 * 1024, 3) : QByteArray::number(i));
    WriteAll(in + QStringLiteral("/bad.bin"), "not a number");
    TLobImportSession s = InsertSession(in);
    // Groups of three: a failing file must not take the rest of its group with it.
    s.CommitCount = 3;
    const TRunResult r = Run(db, s);
    // 5 is a duplicate and "bad" no number: each fails alone, the others stay.
    QCOMPARE(r.errors, 2);
    QCOMPARE(r.converted, 6);
    // The 5 here is the row that existed before; 5.bin was refused.
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")),
             QVariantList({1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(db.Column(QStringLiteral("select data from files where name = 3")), QVariantList({Pattern(2 * 1024 * 1024, 3)}));
    QCOMPARE(db.Column(QStringLiteral("select data from files where name = 5")), QVariantList({QByteArray("taken")}));
    // Nothing is left open on the connection.
    QVERIFY(sqlite3_get_autocommit(db.Connection()->Handle()) != 0);

    // A stop commits what was done.
    db.Exec(QStringLiteral("delete from files"));
    TLobImporter importer(db.Factory());
    importer.ImportSession = &s;
    // Stopping from OnProgress after the second success: Execute still returns true and both rows
    // are committed.
    importer.Status().OnProgress = [&](TConvertStatus &st) {
        if (st.ConvertedCount == 2)
            importer.Stop();
    };
    QVERIFY(importer.Execute());
    QCOMPARE(importer.Status().ConvertedCount, 2);
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")), QVariantList({1, 2}));
    QVERIFY(sqlite3_get_autocommit(db.Connection()->Handle()) != 0);
}

void TestImporter::failuresBeforeScanning()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QStringLiteral("/1.bin"), "1");
    // A missing table, then a missing LOB column. Each makes Execute throw TError before OnStart
    // fires and before any scanner is created.
    for (const QString &table : {QStringLiteral("nowhere"), QStringLiteral("files")}) {
        TLobImportSession s = InsertSession(in);
        s.Table = table;
        if (table == QLatin1String("files"))
            s.LobField = QStringLiteral("nosuchcolumn");
        TLobImporter importer(db.Factory());
        importer.ImportSession = &s;
        bool started = false;
        importer.Status().OnStart = [&](TConvertStatus &) { started = true; };
        QVERIFY_THROWS_EXCEPTION(TError, importer.Execute());
        QVERIFY(!started);
        QVERIFY(importer.Scanner() == nullptr);
    }
    // A missing or blank folder is a mistake in the task, not an empty folder.
    for (const QString &folder : {db.Folder(QStringLiteral("missing")), QStringLiteral(" ")}) {
        TLobImportSession s = InsertSession(folder);
        TLobImporter importer(db.Factory());
        importer.ImportSession = &s;
        // A missing or blank folder also throws.
        QVERIFY_THROWS_EXCEPTION(TError, importer.Execute());
    }
}

// A table with one SQLite feature that reads the LOB column, and a query
// whose result shows whether the feature saw the real bytes.
void TestImporter::schemaFeatures_data()
{
    QTest::addColumn<QString>("ddl");
    QTest::addColumn<QString>("probe");
    // %1 adds a column or constraint clause to the base table. Each row's probe then reads the
    // data back through that feature.
    const QString table = QStringLiteral("create table files (id integer primary key, name text, data blob%1);");
    QTest::newRow("plain") << table.arg(QString()) << "select count(*) from files";
    // Only a's value is over 1000000 bytes, so the partial index must hold a and not b.
    QTest::newRow("partial index")
        << table.arg(QString()) + "create index big on files(name) where length(data) > 1000000;"
        << "select group_concat(name) from (select name from files indexed by big where length(data) > 1000000 order by name)";
    QTest::newRow("expression index")
        << table.arg(QString()) + "create index head on files(substr(data, 1, 4));"
        << "select group_concat(hex(substr(data, 1, 4))) from (select data from files indexed by head order by substr(data, 1, 4))";
    QTest::newRow("indexed column") << table.arg(QString()) + "create index bydata on files(data);"
                                    << "select count(*) from files indexed by bydata where data is not null";
    QTest::newRow("stored generated column")
        << table.arg(QStringLiteral(", head text generated always as (hex(substr(data, 1, 4))) stored"))
        << "select group_concat(head) from (select head from files order by name)";
    QTest::newRow("indexed virtual generated column")
        << table.arg(QStringLiteral(", head text generated always as (hex(substr(data, 1, 4))) virtual"))
               + "create index byhead on files(head);"
        << "select group_concat(head) from (select head from files indexed by byhead order by name)";
    // These triggers log the head bytes they saw on insert and on update of data. So a appears
    // twice, first with its inserted head and then with its updated one.
    QTest::newRow("trigger")
        << table.arg(QString()) + "create table seen (name text, head text);"
               "create trigger ins after insert on files begin insert into seen values (new.name, hex(substr(new.data, 1, 4))); end;"
               "create trigger upd after update of data on files begin insert into seen values (new.name, hex(substr(new.data, 1, 4))); end;"
        << "select group_concat(name || '=' || head) from (select * from seen order by rowid)";
    // Only an insert trigger, so the update leaves no trace in temp.seen.
    QTest::newRow("temporary trigger")
        << table.arg(QString()) + "create temp table seen (head text);"
               "create temp trigger ins after insert on main.files begin insert into seen values (hex(substr(new.data, 1, 4))); end;"
        << "select group_concat(head) from temp.seen";
    // The CHECK runs when the row is written, so it rejects any row whose data does not start with
    // those two bytes at that moment.
    QTest::newRow("check")
        << table.arg(QStringLiteral(" check (data is null or substr(data, 1, 2) = x'4d5a')")) << "select count(*) from files";
}

void TestImporter::schemaFeatures()
{
    QFETCH(QString, ddl);
    QFETCH(QString, probe);
    TLobTestDb db;
    db.Exec(ddl);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    // Large files (written in place where that is safe) and a small one,
    // all starting with the bytes the CHECK asks for.
    const QByteArray big = QByteArray("MZ\x01\x02") + Pattern(3 * 1024 * 1024, 1);
    const QByteArray big2 = QByteArray("MZ\x03\x04") + Pattern(2 * 1024 * 1024 + 9, 2);
    const QByteArray small = QByteArray("MZ\x05\x06small");
    WriteAll(in + QStringLiteral("/a.bin"), big);
    WriteAll(in + QStringLiteral("/b.bin"), small);
    TLobImportSession s = InsertSession(in);
    TRunResult r = Run(db, s);
    QVERIFY2(r.errors == 0, qPrintable(r.errorTexts.join(QLatin1Char('\n'))));
    QCOMPARE(r.converted, 2);
    // Update mode replaces a's value through the same paths.
    const QString upd = db.Folder(QStringLiteral("upd"));
    QVERIFY(QDir().mkpath(upd));
    // Only a.bin is in upd, so update mode replaces a and leaves b alone.
    WriteAll(upd + QStringLiteral("/a.bin"), big2);
    s = InsertSession(upd);
    s.ImportType = 1;
    r = Run(db, s);
    QVERIFY2(r.errors == 0, qPrintable(r.errorTexts.join(QLatin1Char('\n'))));

    // integrity_check finds any index or generated column that is out of step with the data.
    QCOMPARE(db.Column(QStringLiteral("pragma integrity_check")), QVariantList({QStringLiteral("ok")}));
    QCOMPARE(db.Column(QStringLiteral("select data from files order by name")), QVariantList({big2, small}));
    // The data tag picks the expected probe result. For example, partial index gives a, because b
    // is small.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QMap<QString, QVariant> expected = {
        {QStringLiteral("plain"), 2},
        {QStringLiteral("partial index"), QStringLiteral("a")},
        {QStringLiteral("expression index"), QStringLiteral("4D5A0304,4D5A0506")},
        {QStringLiteral("indexed column"), 2},
        {QStringLiteral("stored generated column"), QStringLiteral("4D5A0304,4D5A0506")},
        {QStringLiteral("indexed virtual generated column"), QStringLiteral("4D5A0304,4D5A0506")},
        {QStringLiteral("trigger"), QStringLiteral("a=4D5A0102,b=4D5A0506,a=4D5A0304")},
        {QStringLiteral("temporary trigger"), QStringLiteral("4D5A0102,4D5A0506")},
        {QStringLiteral("check"), 2},
    };
    QCOMPARE(db.Column(probe), QVariantList({expected.value(tag)}));
}

void TestImporter::attachedSchema()
{
    TLobTestDb db;
    MakeFiles(db);
    // db.Folder only supplies a path for the second database file here.
    const QString other = db.Folder(QStringLiteral("other.db"));
    db.Exec(QStringLiteral("attach '%1' as aux").arg(other));
    db.Exec(QStringLiteral("create table aux.files (id integer primary key, name text, data blob)"));
    db.Insert(QStringLiteral("main.files"), {QStringLiteral("name"), QStringLiteral("data")}, {QStringLiteral("mine"), QByteArray("keep")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    const QByteArray big = Pattern(2 * 1024 * 1024, 8);
    WriteAll(in + QStringLiteral("/x.bin"), big);
    TLobImportSession s = InsertSession(in);
    // Schema targets the attached database; main.files must stay as it was.
    s.Schema = QStringLiteral("aux");
    TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select data from aux.files")), QVariantList({big}));
    QCOMPARE(db.Column(QStringLiteral("select data from main.files")), QVariantList({QByteArray("keep")}));
    // A blank schema means the table that the statement reaches: here a
    // temporary one of that name, which hides main's.
    db.Exec(QStringLiteral("create temp table files (id integer primary key, name text, data blob)"));
    s.Schema.clear();
    r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select data from temp.files")), QVariantList({big}));
    QCOMPARE(db.Column(QStringLiteral("select data from main.files")), QVariantList({QByteArray("keep")}));
    // Both earlier runs must leave aux sound.
    QCOMPARE(db.Column(QStringLiteral("pragma aux.integrity_check")), QVariantList({QStringLiteral("ok")}));
}

void TestImporter::sizeLimitAndChangedFiles()
{
    TLobTestDb db;
    MakeFiles(db);
    db.Exec(QStringLiteral("create table norowid (name text primary key, data blob) without rowid"));
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QStringLiteral("/big.bin"), Pattern(1536 * 1024, 3));
    WriteAll(in + QStringLiteral("/small.bin"), "small");
    // sqlite3_limit returns the old limit so it can be put back. 1 MiB is below big.bin's 1536
    // KiB.
    const int oldLimit = sqlite3_limit(db.Connection()->Handle(), SQLITE_LIMIT_LENGTH, 1024 * 1024);
    // The check happens both where a rowid lets the value be written in place and where the value
    // is bound whole. Both report 1536 × 1024 = 1572864 bytes against 1048576.
    for (const QString &table : {QStringLiteral("files"), QStringLiteral("norowid")}) {
        TLobImportSession s = InsertSession(in);
        s.Table = table;
        const TRunResult r = Run(db, s);
        QCOMPARE(r.converted, 1);
        QCOMPARE(r.errors, 1);
        QVERIFY2(r.errorTexts[0].startsWith(in + QStringLiteral("/big.bin\r\nThe file is 1572864 bytes long, "
                                                                "more than SQLite's limit for one value (1048576 bytes)")),
                 qPrintable(r.errorTexts[0]));
    }
    sqlite3_limit(db.Connection()->Handle(), SQLITE_LIMIT_LENGTH, oldLimit);

    // A file that is longer or shorter than when it was opened is never
    // stored cut or padded (written in place, or read whole).
    const QString path = in + QStringLiteral("/big.bin");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    const qint64 size = 1536 * 1024;
    sqlite3 *h = db.Connection()->Handle();
    // A zeroblob of size - 1 bytes gives WriteFileToBlob a row of the stated length to write into.
    db.Exec(QStringLiteral("insert into files (name, data) values ('z', zeroblob(%1))").arg(size - 1));
    const qint64 rowid = sqlite3_last_insert_rowid(h);
    QByteArray buffer(size + 1, Qt::Uninitialized);
    // Each call is told a size that differs from the file's real 1572864 bytes: one less for the
    // in-place write, one more for the whole read. Both must throw the changed-size error.
    for (const qint64 wrongSize : {size - 1, size + 1}) {
        try {
            if (wrongSize < size)
                WriteFileToBlob(h, QStringLiteral("main"), QStringLiteral("files"), QStringLiteral("data"), rowid, fd,
                                wrongSize, path);
            else
                ReadWholeFile(fd, wrongSize, buffer.data(), path);
            QFAIL("a file of another size must fail");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Can not read file ") + path + QStringLiteral(": it changed size while being stored."));
        }
    }
    ::close(fd);
}

void TestImporter::preparedOncePerRun()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    for (int i = 1; i <= 5; ++i)
        WriteAll(in + QStringLiteral("/%1.bin").arg(i), i == 3 ? Pattern(2 * 1024 * 1024, i) : Pattern(100, i));
    // SQLite asks the authorizer while it compiles a statement, never when it runs one.
    int compiles = 0;
    // Counts each compile that inserts into or updates files.
    sqlite3_set_authorizer(
        db.Connection()->Handle(),
        [](void *count, int action, const char *table, const char *, const char *, const char *) {
            if ((action == SQLITE_INSERT || action == SQLITE_UPDATE) && table && qstrcmp(table, "files") == 0)
                ++*static_cast<int *>(count);
            return SQLITE_OK;
        },
        &compiles);
    TLobImportSession s = InsertSession(in);
    TRunResult r = Run(db, s);
    QCOMPARE(r.converted, 5);
    // One compile for five files, the 2 MiB 3.bin included: the insert is prepared once and
    // reused.
    QCOMPARE(compiles, 1);
    compiles = 0;
    s.ImportType = 1;
    r = Run(db, s);
    QCOMPARE(r.converted, 5);
    QCOMPARE(compiles, 1); // one column updated, asked about once
    // Removing the authorizer keeps later statements on this connection from calling it.
    sqlite3_set_authorizer(db.Connection()->Handle(), nullptr, nullptr);
}

void TestImporter::largeValuesInEveryJournalMode_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QString>("synchronous");
    QTest::addColumn<QString>("autoVacuum");
    const QString none = QStringLiteral("none");
    // Page size, journal mode, synchronous and auto-vacuum settings to combine.
    QTest::newRow("delete, full") << 4096 << QStringLiteral("delete") << QStringLiteral("full") << none;
    QTest::newRow("truncate, normal, small pages") << 512 << QStringLiteral("truncate") << QStringLiteral("normal") << none;
    QTest::newRow("persist, large pages") << 65536 << QStringLiteral("persist") << QStringLiteral("full") << none;
    QTest::newRow("delete, auto-vacuum") << 4096 << QStringLiteral("delete") << QStringLiteral("full") << QStringLiteral("full");
    QTest::newRow("delete, incremental vacuum") << 1024 << QStringLiteral("delete") << QStringLiteral("normal")
                                                << QStringLiteral("incremental");
    QTest::newRow("delete, synchronous off") << 4096 << QStringLiteral("delete") << QStringLiteral("off") << none;
    QTest::newRow("memory journal") << 4096 << QStringLiteral("memory") << QStringLiteral("full") << none;
    // journal_mode off has no rollback, so the full-database part is skipped for it.
    QTest::newRow("no journal") << 4096 << QStringLiteral("off") << QStringLiteral("full") << none;
    QTest::newRow("WAL") << 4096 << QStringLiteral("wal") << QStringLiteral("normal") << none;
}

// Large values stream into their rows through a page cache far smaller than
// they are, in every journal mode: the page cache's size is put back after
// each file, also after one that fails, and the file on disk holds every
// value exactly as soon as it is committed, while our connection is still
// open: the sqlite3 shell reads it then. Among the values, one of zeros (its
// pages differ from zero-filled ones only in their heads) and sizes that end
// within a page; free pages left by a deleted value are taken first. Values above the grown cache's limit take both orders of
// writing where the cache grows.
void TestImporter::largeValuesInEveryJournalMode()
{
    QFETCH(int, pageSize);
    QFETCH(QString, journal);
    QFETCH(QString, synchronous);
    QFETCH(QString, autoVacuum);
    TLobTestDb db;
    // page_size and auto_vacuum take effect only before the first table is created, so they come
    // before MakeFiles.
    db.Exec(QStringLiteral("pragma page_size = %1").arg(pageSize));
    db.Exec(QStringLiteral("pragma auto_vacuum = ") + autoVacuum);
    MakeFiles(db);
    db.Exec(QStringLiteral("insert into files (name, data) values ('0', x'0102'), ('gone', zeroblob(1500000))"));
    db.Exec(QStringLiteral("delete from files where name = 'gone'"));
    db.Exec(QStringLiteral("pragma journal_mode = ") + journal);
    db.Exec(QStringLiteral("pragma synchronous = ") + synchronous);
    // A negative cache_size is in KiB: -1500 is about 1.5 MB, smaller than a and z.
    db.Exec(QStringLiteral("pragma cache_size = -1500"));
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    // Sizes about the grown cache's limit in two of the modes where it grows.
    const bool cacheGrows = synchronous == QLatin1String("off") || journal == QLatin1String("wal");
    // qint64(2) << 20 is 2097152. With that limit, a is 2097152 + 524288 + 5 = 2621445 bytes.
    const qint64 limit = cacheGrows ? TStreamWriteScope::StreamCacheLimit : qint64(2) << 20;
    QList<QPair<QString, QByteArray>> files = {{QStringLiteral("a"), Pattern(limit + limit / 4 + 5, 1)},
                                               {QStringLiteral("c"), Pattern(TLobImporter::StreamThreshold + 1, 3)},
                                               {QStringLiteral("z"), QByteArray(3 * 1024 * 1024 + 9, '\0')}};
    // Where the cache grows, b (twice the limit plus 7) is inserted after a, so the values lie on
    // both sides of that limit.
    if (cacheGrows)
        files.insert(1, {QStringLiteral("b"), Pattern(2 * limit + 7, 2)});
    // expected mirrors the shell's output, one name|length|SHA3-256 line per row, starting with
    // the existing row 0.
    QString expected = QStringLiteral("0|2|%1\n").arg(QString::fromLatin1(
        QCryptographicHash::hash(QByteArray("\x01\x02"), QCryptographicHash::Sha3_256).toHex()));
    for (const auto &[name, bytes] : files) {
        WriteAll(in + QLatin1Char('/') + name + QStringLiteral(".bin"), bytes);
        expected += QStringLiteral("%1|%2|%3\n").arg(name).arg(bytes.size())
                        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha3_256).toHex()));
    }
    TLobImportSession s = InsertSession(in);
    TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    // The importer's change to cache_size is undone after the run.
    QCOMPARE(db.Column(QStringLiteral("pragma cache_size")), QVariantList({-1500}));
    // Runs the sqlite3 shell as a separate reader while this connection stays open. Standard
    // output and errors are joined so that any failure shows in the comparison.
    const auto shellSees = [&db]() {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db.Path(),
                                                QStringLiteral("select name, length(data), lower(hex(sha3(data, 256))) from files "
                                                               "order by name; pragma integrity_check;")});
        return shell.waitForFinished(30000) ? QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError())
                                            : QStringLiteral("the shell did not finish");
    };
    QCOMPARE(shellSees(), expected + QStringLiteral("ok\n"));
    // Outside WAL every committed page is in the main file, so its size is exactly page_count ×
    // page_size.
    if (journal != QLatin1String("wal")) {
        const qint64 pages = db.Column(QStringLiteral("pragma page_count")).value(0).toLongLong();
        QCOMPARE(QFileInfo(db.Path()).size(), pages * pageSize);
    }

    // A database that is full fails the file after its value was begun.
    // Without a journal SQLite cannot undo that.
    if (journal == QLatin1String("off"))
        return;
    // Removing the imported files leaves d.bin as the only input.
    for (const auto &[name, bytes] : files)
        QVERIFY(QFile::remove(in + QLatin1Char('/') + name + QStringLiteral(".bin")));
    WriteAll(in + QStringLiteral("/d.bin"), Pattern(limit / 2, 4));
    // Setting max_page_count to the current count leaves no room for new pages, so d's value
    // cannot be finished.
    db.Exec(QStringLiteral("pragma max_page_count = ") + db.Column(QStringLiteral("pragma page_count")).value(0).toString());
    r = Run(db, s);
    QCOMPARE(r.errors, 1);
    // The SQLITE_FULL message contains the word full.
    QVERIFY2(r.errorTexts.value(0).contains(QStringLiteral("full")), qPrintable(r.errorTexts.value(0)));
    QCOMPARE(db.Column(QStringLiteral("pragma cache_size")), QVariantList({-1500}));
    // The failed value is rolled back: the shell still sees exactly the earlier rows and a sound
    // database.
    QCOMPARE(shellSees(), expected + QStringLiteral("ok\n"));
}

// Our executable imports large files, one transaction each, while this
// process reads the database as another program would, and is killed with
// SIGKILL after a few files: no read ever meets a damaged database or a cut
// value, and afterwards the sqlite3 shell finds the files committed before
// the kill whole and the database sound.
void TestImporter::killedWhileStoringLargeFiles()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    constexpr int Files = 10;
    // Ten files of 8388608 + 100 = 8388708 bytes each.
    constexpr qsizetype Size = 8 * 1024 * 1024 + 100;
    QMap<QString, QString> hashes;
    for (int i = 0; i < Files; ++i) {
        const QByteArray bytes = Pattern(Size, i + 1);
        const QString name = QStringLiteral("f%1").arg(i);
        WriteAll(in + QLatin1Char('/') + name + QStringLiteral(".bin"), bytes);
        hashes.insert(name, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha3_256).toHex()));
    }
    TLobImportSession s = InsertSession(in);
    const QString task = db.Folder(QStringLiteral("import.ilt"));
    // The session is saved as a task file for the executable to load.
    s.WriteIni(task);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the display variables keeps the child from connecting to a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("task=") + task, QStringLiteral("database=") + db.Path()});
    QVERIFY(p.waitForStarted());
    sqlite3 *reader = nullptr;
    // A separate read-only connection plays the other program.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(db.Path()).constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    QStringList faults;
    int reads = 0;
    bool killed = false;
    QElapsedTimer timer;
    timer.start();
    // Polls until the kill, until 60 s have passed, or until the importer exits.
    while (!killed && timer.elapsed() < 60000 && p.state() == QProcess::Running) {
        // The writer's locks make a read wait now and then; it must never fail otherwise.
        int rc = sqlite3_exec(reader, "pragma quick_check", [](void *out, int, char **values, char **) {
            // Any quick_check row other than ok is a fault.
            if (qstrcmp(values[0], "ok") != 0)
                static_cast<QStringList *>(out)->append(QString::fromUtf8(values[0]));
            return 0;
        }, &faults, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            rc = sqlite3_prepare_v2(reader, "select name, length(data) from files", -1, &st, nullptr);
            while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
                // Every visible row must be full length; a shorter one would be a cut value
                // visible to readers.
                if (sqlite3_column_int64(st, 1) != Size)
                    faults << QStringLiteral("%1 is %2 bytes").arg(QString::fromUtf8(reinterpret_cast<const char *>(
                                  sqlite3_column_text(st, 0)))).arg(sqlite3_column_int64(st, 1));
                // rc is reset so that the loop condition steps again.
                rc = SQLITE_OK;
            }
            sqlite3_finalize(st);
            // DONE after the last row counts as success.
            rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
        // SQLITE_BUSY from the writer's locks is allowed; any other error is a fault.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            faults << QString::fromUtf8(sqlite3_errmsg(reader));
        reads += rc == SQLITE_OK ? 1 : 0;
        // Some way into the fourth file.
        if (QFileInfo(db.Path()).size() > 3 * Size + Size / 3) {
            ::kill(pid_t(p.processId()), SIGKILL);
            // The file has passed 3 × 8388708 + 2796236 = 27962360 bytes, a third of the way into
            // the fourth value. Setting the flag ends the loop.
            killed = true;
        }
    }
    sqlite3_close(reader);
    // Waits for the killed process to be reaped.
    p.waitForFinished(10000);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // If the import finished before the threshold, the kill case cannot be checked.
    if (!killed)
        QSKIP("the import ended before it could be killed");
    QVERIFY(reads > 0);

    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db.Path(),
                                            QStringLiteral("select name, lower(hex(sha3(data, 256))) from files order by name;"
                                                           "pragma integrity_check;")});
    QVERIFY(shell.waitForFinished(30000));
    QStringList lines = QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.takeLast(), QStringLiteral("ok"));
    // At least three files were committed before the kill, and fewer than all ten.
    QVERIFY2(lines.size() >= 3 && lines.size() < Files, qPrintable(lines.join(QLatin1Char(' '))));
    for (const QString &line : std::as_const(lines)) {
        const QString name = line.section(QLatin1Char('|'), 0, 0);
        // Each surviving row's hash must equal its source file's, so no committed value is cut.
        QCOMPARE(line.section(QLatin1Char('|'), 1), hashes.value(name));
    }
}

QTEST_GUILESS_MAIN(TestImporter)
#include "test_importer.moc"
