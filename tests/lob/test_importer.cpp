#include "lobtestutil.h"

#include "lob/lobimporter.h"
#include "task/lobimportsession.h"

#include <QProcess>

#include <fcntl.h>
#include <sqlite3.h>

using namespace tarnwick;

namespace {

struct TRunResult
{
    int total = 0;
    int converted = 0;
    int errors = 0;
    QStringList errorTexts;
};

TRunResult Run(TLobTestDb &db, TLobImportSession &session, const std::function<void(int)> &afterRecord = {})
{
    TLobImporter importer(db.Factory());
    importer.ImportSession = &session;
    TRunResult r;
    importer.Status().OnError = [&](TConvertStatus &s) { r.errorTexts << s.LastError; };
    if (afterRecord)
        importer.Status().OnProgress = [&](TConvertStatus &) { afterRecord(importer.RecNo + 1); };
    importer.Execute();
    r.total = importer.Status().TotalCount;
    r.converted = importer.Status().ConvertedCount;
    r.errors = importer.Status().ErrorCount;
    return r;
}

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
    db.Exec(QStringLiteral("create table files (id integer primary key, name text, data blob, folder text)"));
}

// Creates a file by its raw name bytes.
void MakeRawFile(const QByteArray &path, const QByteArray &content)
{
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
};

void TestImporter::insertTreeWithFolderColumn()
{
    TLobTestDb db;
    MakeFiles(db);
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in + QStringLiteral("/s")));
    WriteAll(in + QStringLiteral("/1.bin"), "one");
    WriteAll(in + QStringLiteral("/s/2.bin"), "two");
    WriteAll(in + QStringLiteral("/3.bin"), QByteArray());
    TLobImportSession s = InsertSession(in);
    s.FolderField = QStringLiteral("folder");
    TRunResult r = Run(db, s);
    QCOMPARE(r.total, 2); // without sub-folders
    QCOMPARE(r.converted, 2);
    db.Exec(QStringLiteral("delete from files"));

    s.IncludeSubFolder = true;
    r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(r.converted, 3);
    QCOMPARE(db.Column(QStringLiteral("select name from files order by id")),
             QVariantList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2")}));
    QCOMPARE(db.Column(QStringLiteral("select folder from files order by id")),
             QVariantList({in, in, in + QStringLiteral("/s")}));
    QCOMPARE(db.Column(QStringLiteral("select data from files order by id")),
             QVariantList({QByteArray("one"), QByteArray(""), QByteArray("two")}));
    // An empty file is an empty value, not NULL.
    QCOMPARE(db.Column(QStringLiteral("select count(*) from files where data is null")), QVariantList({0}));

    // A folder column equal to the name column is not used.
    db.Exec(QStringLiteral("delete from files"));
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
    QTest::newRow("jpg") << "jpg" << QVariantList({QStringLiteral("a")});
    QTest::newRow(".jpg") << ".jpg" << QVariantList({QStringLiteral("a")});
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

    QTest::newRow("text keeps extensions") << "text" << true << "report.2020.pdf" << QVariant("report.2020.pdf") << "";
    QTest::newRow("text without extensions") << "text" << false << "report.2020.pdf" << QVariant("report") << "";
    QTest::newRow("no dot") << "text" << false << "README" << QVariant("README") << "";
    QTest::newRow("underscores kept in text") << "text" << false << "a_b.txt" << QVariant("a_b") << "";
    QTest::newRow("numeric ignores the switch") << "integer" << true << "42.pdf" << QVariant(42) << "";
    QTest::newRow("underscores removed") << "integer" << false << "7_001.png" << QVariant(7001) << "";
    QTest::newRow("negative") << "int" << false << "-5.bin" << QVariant(-5) << "";
    QTest::newRow("largest") << "bigint" << false << "9223372036854775807.bin" << QVariant(Q_INT64_C(9223372036854775807)) << "";
    QTest::newRow("real column") << "real" << false << "12.bin" << QVariant(12.0) << "";
    QTest::newRow("not a number") << "integer" << false << "x1.png" << QVariant()
                                  << "\"x1\" can not insert to field \"name\"";
    QTest::newRow("beyond 64 bits") << "integer" << false << "9223372036854775808.bin" << QVariant()
                                    << "\"9223372036854775808\" can not insert to field \"name\"";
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
    db.Insert(QStringLiteral("files"), cols, {2, QByteArray("old2b")});
    db.Insert(QStringLiteral("files"), cols, {3, QByteArray("old3")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    const QByteArray big = Pattern(3 * 1024 * 1024 + 5, 9); // streamed into both matching rows
    WriteAll(in + QStringLiteral("/1.dat"), "new1");
    WriteAll(in + QStringLiteral("/0_2.dat"), big);
    WriteAll(in + QStringLiteral("/9.dat"), "nobody");
    TLobImportSession s = InsertSession(in);
    s.NameField = QStringLiteral("code");
    s.FolderField = QStringLiteral("folder");
    s.ImportType = 1;
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(r.converted, 3); // a key without a row is no error
    QCOMPARE(db.Column(QStringLiteral("select data from files order by id")),
             QVariantList({QByteArray("new1"), big, big, QByteArray("old3")}));
    QCOMPARE(db.Column(QStringLiteral("select folder from files order by id")),
             QVariantList({in, in, in, QVariant()}));
    QCOMPARE(db.Column(QStringLiteral("select count(*) from files")), QVariantList({4}));
}

void TestImporter::largeFilesStream()
{
    TLobTestDb db;
    MakeFiles(db);
    db.Exec(QStringLiteral("create table norowid (name text primary key, data blob) without rowid"));
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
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
    MakeRawFile(rawIn + "/caf\xe9.txt", "latin1 name");
    MakeRawFile(rawIn + "/big\xff.bin", Pattern(2 * 1024 * 1024, 5));
    TLobImportSession s = InsertSession(in);
    s.FolderField = QStringLiteral("folder");
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(db.Column(QStringLiteral("select name from files order by id")),
             QVariantList({QStringLiteral("big\uFFFD"), QStringLiteral("caf\uFFFD")}));
    QCOMPARE(db.Column(QStringLiteral("select data from files order by id")),
             QVariantList({Pattern(2 * 1024 * 1024, 5), QByteArray("latin1 name")}));
    // The temporary folder cannot remove names that are not text.
    ::unlink((rawIn + "/caf\xe9.txt").constData());
    ::unlink((rawIn + "/big\xff.bin").constData());
}

void TestImporter::oddNamesAndTextColumn()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table \"my files [v2]\" (\"file name\" text, \"da'ta\" text, \"\u65e5\u672c\" text)"));
    const QString in = db.Folder(QStringLiteral("in box"));
    QVERIFY(QDir().mkpath(in));
    const QString text = QStringLiteral("Gr\u00fc\u00dfe\r\n");
    WriteAll(in + QStringLiteral("/it's [1] \u00e9t\u00e9.txt"), text.toUtf8());
    TLobImportSession s = InsertSession(in);
    s.Table = QStringLiteral("my files [v2]");
    s.LobField = QStringLiteral("da'ta");
    s.NameField = QStringLiteral("file name");
    s.FolderField = QStringLiteral("\u65e5\u672c");
    const TRunResult r = Run(db, s);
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
    db.Exec(QStringLiteral("create trigger limit_size before insert on files when length(new.data) > 10 begin "
                           "select raise(abort, 'CLI0109E  String data right truncation. SQLSTATE=22001'); end"));
    db.Insert(QStringLiteral("files"), {QStringLiteral("name"), QStringLiteral("data")}, {QStringLiteral("dup"), QByteArray("x")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    WriteAll(in + QStringLiteral("/a.bin"), "a");
    WriteAll(in + QStringLiteral("/dup.bin"), "d");
    WriteAll(in + QStringLiteral("/huge.bin"), "more than ten bytes");
    WriteAll(in + QStringLiteral("/z.bin"), "z");
    TLobImportSession s = InsertSession(in);
    const TRunResult r = Run(db, s);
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
    for (const char *name : {"1.bin", "2.bin", "3.bin", "4.bin"})
        WriteAll(in + QLatin1Char('/') + QLatin1String(name), Pattern(2 * 1024 * 1024, 1));
    TLobImportSession s = InsertSession(in);
    // After the first file: one file vanishes, one becomes a folder.
    const TRunResult r = Run(db, s, [&](int done) {
        if (done == 1) {
            QFile::remove(in + QStringLiteral("/2.bin"));
            QFile::remove(in + QStringLiteral("/3.bin"));
            QDir().mkdir(in + QStringLiteral("/3.bin"));
        }
    });
    QCOMPARE(r.converted, 2);
    QCOMPARE(r.errors, 2);
    QVERIFY(r.errorTexts[0].startsWith(in + QStringLiteral("/2.bin\r\nCan not read file")));
    QVERIFY(r.errorTexts[1].startsWith(in + QStringLiteral("/3.bin\r\n")));
    QCOMPARE(db.Column(QStringLiteral("select name from files order by name")),
             QVariantList({QStringLiteral("1"), QStringLiteral("4")}));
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
    shell.start(QStringLiteral("sqlite3"), {db.Path()});
    QVERIFY(shell.waitForStarted());
    shell.write("begin immediate;\ninsert into files (name) values ('other');\nselect 'locked';\n");
    QVERIFY(shell.waitForReadyRead(5000));
    QCOMPARE(shell.readAllStandardOutput().trimmed(), QByteArray("locked"));
    db.Connection()->Close();
    db.Connection()->BusyTimeoutMs = 200;
    db.Connection()->Open();
    for (const int commitCount : {1, 5}) {
        TLobImportSession s = InsertSession(in);
        s.CommitCount = commitCount;
        const TRunResult r = Run(db, s);
        QCOMPARE(r.errors, 2);
        QCOMPARE(r.converted, 0);
        QVERIFY2(r.errorTexts[0].contains(QStringLiteral("locked")), qPrintable(r.errorTexts[0]));
    }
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
    db.Insert(QStringLiteral("files"), {QStringLiteral("name"), QStringLiteral("data")}, {5, QByteArray("taken")});
    const QString in = db.Folder(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(in));
    for (int i = 1; i <= 7; ++i)
        WriteAll(in + QStringLiteral("/%1.bin").arg(i), i == 3 ? Pattern(2 * 1024 * 1024, 3) : QByteArray::number(i));
    WriteAll(in + QStringLiteral("/bad.bin"), "not a number");
    TLobImportSession s = InsertSession(in);
    s.CommitCount = 3;
    const TRunResult r = Run(db, s);
    // 5 is a duplicate and "bad" no number: each fails alone, the others stay.
    QCOMPARE(r.errors, 2);
    QCOMPARE(r.converted, 6);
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
    // A missing folder: nothing to do, no error.
    TLobImportSession s = InsertSession(db.Folder(QStringLiteral("missing")));
    const TRunResult r = Run(db, s);
    QCOMPARE(r.total, 0);
    QCOMPARE(r.errors, 0);
}

QTEST_GUILESS_MAIN(TestImporter)
#include "test_importer.moc"
