#include "lobtestutil.h"

#include "lob/lobexporter.h"
#include "task/lobexportsession.h"

#include <QFileInfo>

using namespace tarnwick;

namespace {

struct TRunResult
{
    int total = 0;
    int converted = 0;
    int errors = 0;
    QStringList errorTexts;
};

TRunResult Run(TLobTestDb &db, TLobExportSession &session)
{
    TLobExporter exporter(db.Factory());
    exporter.ExportSession = &session;
    TRunResult r;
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
};

void TestExporter::serialNamesAndContents()
{
    TLobTestDb db;
    MakeDocs(db);
    const QByteArray big = Pattern(300000, 7);
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {3, QByteArray("three")});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {1, big});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {2, QVariant()});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {4, QByteArray("")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    WriteAll(out + QStringLiteral("/3.bin"), QByteArray(100, 'x')); // replaced without asking

    TLobExportSession s = SerialSession(out + QLatin1Char('/'));
    const TRunResult r = Run(db, s);
    QCOMPARE(r.errors, 0);
    QCOMPARE(r.converted, 4);
    QCOMPARE(r.total, 4);
    QCOMPARE(Entries(out), QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin"),
                                        QStringLiteral("4.bin")}));
    // Serial numbers follow the result order (rowid order here).
    QCOMPARE(ReadAll(out + QStringLiteral("/1.bin")), big);
    QCOMPARE(ReadAll(out + QStringLiteral("/2.bin")), QByteArray()); // NULL: an empty file
    QCOMPARE(ReadAll(out + QStringLiteral("/3.bin")), QByteArray("three"));
    QCOMPARE(ReadAll(out + QStringLiteral("/4.bin")), QByteArray());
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
    QTest::newRow("question mark") << QVariant("a?b") << QVariant("txt") << "a_b.txt" << "";
    QTest::newRow("carriage return and tab") << QVariant("x\ry\vz") << QVariant("txt") << "xyz.txt" << "";
    QTest::newRow("backslash") << QVariant("c:\\dir\\f") << QVariant("txt") << "c:dirf.txt" << "";
    QTest::newRow("leading dot of extension") << QVariant("r") << QVariant(".PDF") << "r.PDF" << "";
    QTest::newRow("content type") << QVariant("pic") << QVariant("image/png") << "pic.image.png" << "";
    QTest::newRow("NULL name") << QVariant() << QVariant("pdf") << ".pdf" << "";
    QTest::newRow("NULL extension") << QVariant("bare") << QVariant() << "bare" << "";
    QTest::newRow("odd characters") << QVariant("it's [a] \"b\" \u00e9t\u00e9 \u65e5\u672c")
                                    << QVariant("d\u00e4t") << "it's [a] \"b\" \u00e9t\u00e9 \u65e5\u672c.d\u00e4t" << "";
    QTest::newRow("number as name") << QVariant(42) << QVariant("bin") << "42.bin" << "";
    QTest::newRow("slash in name") << QVariant("../escape") << QVariant("bin") << ""
                                   << "The file name \"../escape\" is not a single file name";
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
    db.Exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 250) "
                           "insert into docs (id, data) select i, cast(i as blob) from n"));
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s = SerialSession(out);
    s.SubFolderCreateType = 1;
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
    QCOMPARE(Entries(db.Folder(QString())), QStringList({QStringLiteral("out"), QStringLiteral("test.db")}));
}

void TestExporter::whereAndQuery_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("files");
    const QStringList all = {QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin"),
                             QStringLiteral("4.bin"), QStringLiteral("5.bin"), QStringLiteral("6.bin")};
    QTest::newRow("no condition") << "" << "" << all;
    QTest::newRow("bare condition") << "id > 4" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    QTest::newRow("leading WHERE") << "  WHERE id <= 2;" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    QTest::newRow("limit") << "limit 3" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin"), QStringLiteral("3.bin")});
    QTest::newRow("two lines") << "id > 1\r\nand id < 4" << "" << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    QTest::newRow("query, where ignored") << "id = 1" << "select data from docs where id >= 5;"
                                          << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
    QTest::newRow("query of an expression") << "" << "select cast(id as blob) as data from docs where id < 3"
                                            << QStringList({QStringLiteral("1.bin"), QStringLiteral("2.bin")});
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
    QCOMPARE(r.total, files.size());
    QVERIFY(!s.Query.endsWith(QLatin1Char(';')));
}

void TestExporter::failuresBeforeTheFirstRow_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");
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
    exporter.Status().OnFinish = [&](TConvertStatus &) { finished = true; };
    try {
        exporter.Execute();
        QFAIL("the run should have ended with an error");
    } catch (const TError &e) {
        QVERIFY2(e.Message().contains(message, Qt::CaseInsensitive), qPrintable(e.Message()));
    }
    QVERIFY(!finished);
    QVERIFY(Entries(out).isEmpty());
    QVERIFY(!exporter.LobQuery().Active());
}

void TestExporter::readOnlyAndFullTargets()
{
    TLobTestDb db;
    MakeDocs(db);
    for (int i = 1; i <= 3; ++i)
        db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {i, Pattern(70000, i)});

    // A full file system: the second file's writes fail (ENOSPC).
    const QString out = db.Folder(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), out + QStringLiteral("/2.bin")));
    TLobExportSession s = SerialSession(out);
    TRunResult r = Run(db, s);
    QCOMPARE(r.converted, 2);
    QCOMPARE(r.errors, 1);
    QVERIFY2(r.errorTexts[0].startsWith(QStringLiteral("Serial: 2\r\n")), qPrintable(r.errorTexts[0]));
    QVERIFY2(r.errorTexts[0].contains(QStringLiteral("No space left on device")), qPrintable(r.errorTexts[0]));
    QCOMPARE(Entries(out), QStringList({QStringLiteral("1.bin"), QStringLiteral("3.bin")}));
    QCOMPARE(ReadAll(out + QStringLiteral("/3.bin")), Pattern(70000, 3));

    // A missing target folder fails every row, each counted.
    s = SerialSession(db.Folder(QStringLiteral("missing")));
    r = Run(db, s);
    QCOMPARE(r.errors, 3);
    QCOMPARE(r.converted, 0);
    QCOMPARE(r.total, 3);

    // A read-only target folder: every row fails, the run goes on.
    const QString ro = db.Folder(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(ro));
    if (!MakeReadOnly(ro))
        QSKIP("cannot make a read-only folder here");
    s = SerialSession(ro);
    s.SubFolderCreateType = 1;
    s.SubCount = 2;
    r = Run(db, s);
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
    const QByteArray big = Pattern(5 * 1024 * 1024 + 17, 3);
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
    QCOMPARE(ReadAll(out + QStringLiteral("/x/one.bin")), QByteArray("1"));
}

QTEST_GUILESS_MAIN(TestExporter)
#include "test_exporter.moc"
