/*
 * Checks the LOB side of the application against real SQLite databases built by TLobTestDb. It
 * covers how a table's or a query's columns split into LOB and other fields, what the object
 * factory returns for cell texts and converters, and when an export writes its session snapshot.
 * The field-type tests load a table or SQL statement and compare three name lists, each kept in
 * column order. The export tests run a TLobExporter on a hand-filled TLobExportSession and read
 * the written file back; the last one goes through the application instance with WindowMode set.
 */
#include "lobtestutil.h"

#include "app/log.h"
#include "app/tarnwick.h"
#include "lob/fieldtypesinfo.h"
#include "lob/lobexporter.h"
#include "lob/lobimporter.h"
#include "lob/lobobjectfactory.h"
#include "task/lobexportsession.h"

#include <QStandardPaths>

using namespace tarnwick;

// Qt Test runs each private slot below as one test function.
class TestLobFactory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldTypesOfTable();
    void fieldTypesOfQuery();
    void cellTextsAndConverters();
    void noSnapshotOutsideWindowMode();
    void snapshotInWindowMode();
};

void TestLobFactory::fieldTypesOfTable()
{
    TLobTestDb db;
    // The declared types mix LOB kinds (blob, text, clob, json) with sized and plain scalar types,
    // so every column lands in exactly one of the two lists.
    db.Exec(QStringLiteral("create table \"all kinds\" (id integer primary key, title varchar(40), photo blob, "
                           "notes text, doc clob, amount real, created datetime, data json, raw varbinary(8))"));
    TTableFieldTypesInfo info;
    info.SetFactory(db.Factory());
    // The schema is passed empty, and the name with a space in it is looked up as one table name.
    info.LoadFromTable(QString(), QStringLiteral("all kinds"));
    QCOMPARE(info.AllFields, QStringList({QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("photo"),
                                          QStringLiteral("notes"), QStringLiteral("doc"), QStringLiteral("amount"),
                                          QStringLiteral("created"), QStringLiteral("data"), QStringLiteral("raw")}));
    // blob, text, clob and json count as LOBs, while varchar(40) and the sized varbinary(8) stay
    // among the other fields.
    QCOMPARE(info.LobFields, QStringList({QStringLiteral("photo"), QStringLiteral("notes"), QStringLiteral("doc"),
                                          QStringLiteral("data")}));
    QCOMPARE(info.OtherFields, QStringList({QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("amount"),
                                            QStringLiteral("created"), QStringLiteral("raw")}));
    // A second load replaces the lists.
    db.Exec(QStringLiteral("create table small (b blob)"));
    info.LoadFromTable(QString(), QStringLiteral("small"));
    QCOMPARE(info.AllFields, QStringList({QStringLiteral("b")}));
    // The five other names of the first load are gone, so nothing carries over between loads.
    QVERIFY(info.OtherFields.isEmpty());
    // A table that does not exist throws TError rather than leaving empty lists.
    QVERIFY_THROWS_EXCEPTION(TError, info.LoadFromTable(QString(), QStringLiteral("missing")));
}

void TestLobFactory::fieldTypesOfQuery()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table t (id integer, pic blob)"));
    // A row is needed because expression columns are classed by their first-row values.
    db.Insert(QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("pic")}, {1, QByteArray("x")});
    TQueryFieldTypesInfo info;
    info.SetConnection(db.Connection());
    // pic and id come from declared columns; label and bytes are expressions with no declared
    // type.
    info.LoadFromSql(QStringLiteral("select pic, id, 'label' as label, x'00' as bytes from t"));
    QCOMPARE(info.AllFields, QStringList({QStringLiteral("pic"), QStringLiteral("id"), QStringLiteral("label"),
                                          QStringLiteral("bytes")}));
    // Expressions take their kind from the first row: text and blob values are LOBs.
    QCOMPARE(info.LobFields, QStringList({QStringLiteral("pic"), QStringLiteral("label"), QStringLiteral("bytes")}));
    QCOMPARE(info.OtherFields, QStringList({QStringLiteral("id")}));
    // A statement that cannot be prepared throws TError.
    QVERIFY_THROWS_EXCEPTION(TError, info.LoadFromSql(QStringLiteral("select nonsense from")));
}

void TestLobFactory::cellTextsAndConverters()
{
    TLobObjectFactory factory;
    // Only ftMemo gives a different cell text; the wide memo, blob and even string kinds all give
    // the same one.
    QCOMPARE(factory.GetLobCellText(ftMemo), QStringLiteral("5"));
    QCOMPARE(factory.GetLobCellText(ftWideMemo), QStringLiteral("1"));
    QCOMPARE(factory.GetLobCellText(ftBlob), QStringLiteral("1"));
    QCOMPARE(factory.GetLobCellText(ftString), QStringLiteral("1"));
    TLobTestDb db;
    std::unique_ptr<TLobExporter> exporter = factory.CreateExporter(db.Factory());
    std::unique_ptr<TLobImporter> importer = factory.CreateImporter(db.Factory());
    QVERIFY(exporter && importer);
    // A new exporter has no session; the export tests attach one before Execute.
    QVERIFY(exporter.get() != nullptr && exporter->ExportSession == nullptr);
    QCOMPARE(exporter->ClassName(), QStringLiteral("TLobExporter"));
    QCOMPARE(importer->ClassName(), QStringLiteral("TLobImporter"));
    // Each call makes a new converter.
    QVERIFY(factory.CreateExporter(db.Factory()).get() != exporter.get());
}

void TestLobFactory::noSnapshotOutsideWindowMode()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, data blob)"));
    db.Insert(QStringLiteral("docs"), {QStringLiteral("data")}, {QByteArray("x")});
    const QString out = db.Folder(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    TLobExportSession s;
    s.Table = QStringLiteral("docs");
    s.LobField = QStringLiteral("data");
    // NameType 1 with ExtType 1 and Ext "bin" names the file of the row with id 1 as 1.bin, which
    // the last check reads back.
    s.NameType = 1;
    s.ExtType = 1;
    s.Ext = QStringLiteral("bin");
    s.UnloadFolder = out;
    // Built straight on the test database's factory rather than through the application's
    // LobObjectFactory.
    TLobExporter exporter(db.Factory());
    exporter.ExportSession = &s;
    QVERIFY(exporter.Execute());
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // The test runner must set XDG_DATA_HOME, so the snapshot path is known and can be checked for
    // absence.
    QVERIFY(!dataHome.isEmpty());
    QVERIFY(!QFile::exists(dataHome + QStringLiteral("/Tarnwick/recent.elt")));
    QCOMPARE(ReadAll(out + QStringLiteral("/1.bin")), QByteArray("x"));
}

void TestLobFactory::snapshotInWindowMode()
{
    // The application's own factories, as the windows use them.
    std::unique_ptr<TTarnwick> app(TSqliteTarnwick::Instance(QStringLiteral("/usr/bin/tarnwick"), {}));
    app->WindowMode = true;
    QVERIFY(app->LobObjectFactory);
    QTemporaryDir dir;
    TDBConnection *c = app->DBObjectFactory->GetConnection();
    // The database is a new file in the temporary folder; the ForceCreateDatabase option is set
    // before Open so the create statement below has a database to run in.
    c->Database = dir.filePath(QStringLiteral("app.db"));
    c->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    c->Open();
    // One ExecSql runs both statements; the single row gets id 1 and data that reads back as "AB".
    c->ExecSql(QStringLiteral("create table docs (id integer primary key, data blob); insert into docs (data) values (x'4142')"));
    TLobExportSession s;
    s.Table = QStringLiteral("docs");
    // The CR LF inside the clause comes back in the snapshot as a single space: "id > 0 and id <
    // 9", kept on one line.
    s.Where = QStringLiteral("id > 0\r\nand id < 9");
    s.LobField = QStringLiteral("data");
    s.NameType = 1;
    s.ExtType = 1;
    s.Ext = QStringLiteral("bin");
    s.UnloadFolder = dir.path();
    // The appender is removed right after Execute, before any QVERIFY can return early and leave
    // the global log holding this local.
    TMemoryLogAppender log;
    TLog::Global()->AddAppender(&log);
    std::unique_ptr<TLobExporter> exporter = app->LobObjectFactory->CreateExporter();
    exporter->ExportSession = &s;
    const bool ok = exporter->Execute();
    TLog::Global()->RemoveAppender(&log);
    QVERIFY(ok);
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("1.bin"))), QByteArray("AB"));
    const QString recent = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Tarnwick/recent.elt");
    const QByteArray snapshot = ReadAll(recent);
    // FromType=0 and an empty Schema are written although the session never set them.
    QVERIFY2(snapshot.startsWith("[Export]\nFromType=0\nSchema=\nTable=docs\nWhere=id > 0 and id < 9\n"),
             snapshot.constData());
    // The session description joins the From table and the To folder with CR LF.
    QVERIFY(log.GetText().contains(QStringLiteral("Session Desc: From : docs\r\nTo : ") + dir.path()));
    QVERIFY(log.GetText().contains(QStringLiteral("UnloadFolder=") + dir.path()));
    // The next run replaces the values of the previous one.
    s.Query.clear();
    s.Where = QStringLiteral("id > 0");
    QVERIFY(exporter->Execute());
    // The cleared Query is still written, as an empty value right after Where.
    QVERIFY(ReadAll(recent).contains("\nWhere=id > 0\nQuery=\n"));
    // The exporter is destroyed before its connection is closed.
    exporter.reset();
    c->Close();
}

// Gives the test program a main that runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestLobFactory)
#include "test_lobfactory.moc"
