// End to end: the built executable, run as a separate process with no display,
// on real databases and folders.
#include "app/inifile.h"
#include "db/sqlitedblogonoption.h"
#include "task/batchoptions.h"
#include "task/cmdlinetestutil.h"

#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::test;

// All tests share one temporary folder and the docs.db made in initTestCase; QTest runs the slots
// in their declared order, and failures copies t1.elt written by exportWithLogonFromTaskFile.
class TestCmdLine : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Path of docs.db: three rows in table docs, one blob taken from the sample image and one
    // null.
    QString FDb;
    // Bytes of the sample image fixture, compared with exported files and imported blobs.
    QByteArray FPng;

    QString Path(const QString &name) const { return FDir.filePath(name); }

    // An export task of table docs by title and the kind column as extension.
    QString WriteExportTask(const QString &name, const QString &folder, const QString &sourceDb = QString())
    {
        // The old file is removed first so keys from an earlier write under the same name do not
        // carry over.
        const QString task = Path(name);
        QFile::remove(task);
        TIniFile ini(task);
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("Table"), QStringLiteral("docs"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("LobField"), QStringLiteral("data"));
        // NameType 0 takes the file name from NameField and ExtType 1 appends the fixed Ext, so
        // the row titled hello is written as hello.bin.
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("NameType"), QStringLiteral("0"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("NameField"), QStringLiteral("title"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("ExtType"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("Ext"), QStringLiteral("bin"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("UnloadFolder"), folder);
        // Without sourceDb the task has no SourceDB section and the logon must come from the
        // command line.
        if (!sourceDb.isEmpty()) {
            TSqliteDBLogonOption logon;
            logon.Database = sourceDb;
            logon.UseUnicode = QStringLiteral("True");
            // Saved under SourceDB, the section exportWithLogonFromTaskFile relies on when no
            // database parameter is given.
            logon.SaveToIni(task, QStringLiteral("SourceDB"));
        }
        return task;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FDb = Path(QStringLiteral("docs.db"));
        FPng = ReadBytes(QStringLiteral(TARNWICK_FIXTURES "/images/sample.png"));
        QVERIFY(!FPng.isEmpty());
        // The image is embedded as a hex blob literal so row 2 holds exactly FPng; row 3's null
        // blob is never checked as a file.
        Exec(FDb, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                 "insert into docs values (1, 'hello', x'68656c6c6f');"
                                 "insert into docs values (2, 'picture', x'%1');"
                                 "insert into docs values (3, 'nothing', null);")
                      .arg(QString::fromLatin1(FPng.toHex())));
    }

    // Only task and logfile are given, so the logon comes from the task's SourceDB section; the
    // log must name the task in an info line and end with an untagged line holding the elapsed
    // time.
    void exportWithLogonFromTaskFile()
    {
        const QString out = Path(QStringLiteral("out1"));
        QDir().mkpath(out);
        const QString task = WriteExportTask(QStringLiteral("t1.elt"), out, FDb);
        const QString log = Path(QStringLiteral("t1.log"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("logfile=") + log});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
        QCOMPARE(ReadBytes(out + QStringLiteral("/picture.bin")), FPng);
        const QStringList lines = Bodies(log);
        QVERIFY2(lines.contains(QStringLiteral("[info]\t") + task), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.last().contains(QStringLiteral("Elapsed: ")), qPrintable(lines.last()));
        QVERIFY(!lines.last().startsWith(QLatin1Char('[')));
    }

    // The database parameter replaces the task's own logon, and the parameter name TASK is matched
    // regardless of case.
    void databaseParameterOverridesTaskLogon()
    {
        const QString out = Path(QStringLiteral("out2"));
        QDir().mkpath(out);
        // The task's own logon names a file that does not exist.
        const QString task = WriteExportTask(QStringLiteral("t2.elt"), out, Path(QStringLiteral("gone.db")));
        const TRun r = RunTarnwick({QStringLiteral("TASK=") + task, QStringLiteral("database=") + FDb});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
        // The overridden logon's file is never created.
        QVERIFY(!QFile::exists(Path(QStringLiteral("gone.db"))));
    }

    // @dir@ and @db@ are placeholders that failures swaps for the temporary folder and docs.db
    // before the run; each row gives the log line expected and the exit status.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expectedLog");
        QTest::addColumn<int>("exitCode");
        // An SQL file with neither a database parameter nor a task to read a logon from.
        QTest::newRow("no logon data") << QStringList{QStringLiteral("sql=@dir@/s.sql")}
                                       << "[error]\tCan not logon Source DB, no cmd params, no ini values." << 1;
        // A parameter not in name=value form gets the hint pointing at task= and sql=.
        QTest::newRow("bare parameter") << QStringList{QStringLiteral("@dir@/some/path")}
                                        << "[error]\tNothing to run: give a task file (task=FILE) or an SQL file "
                                           "(sql=FILE). See 'tarnwick --help'." << 1;
        // T.ELT is a copy of a valid task, so only the upper-case extension makes it invalid.
        QTest::newRow("upper-case extension")
            << QStringList{QStringLiteral("task=@dir@/T.ELT"), QStringLiteral("database=@db@")}
            << "[error]\tinvalid task file." << 1;
        QTest::newRow("missing task")
            << QStringList{QStringLiteral("task=@dir@/none.elt"), QStringLiteral("database=@db@")}
            << "[error]\ttask file: @dir@/none.elt not exists." << 1;
        // The logon fails on a database file that does not exist, and must not create it.
        QTest::newRow("missing database")
            << QStringList{QStringLiteral("sql=@dir@/s.sql"), QStringLiteral("sqlite_database=@dir@/typo.db")}
            << "[error]\tException on logon." << 1;
    }

    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expectedLog);
        QFETCH(int, exitCode);
        // Copies the task written by exportWithLogonFromTaskFile, which runs earlier, for the
        // upper-case row.
        QFile::copy(Path(QStringLiteral("t1.elt")), Path(QStringLiteral("T.ELT")));
        // A script that would create table never; the check at the end proves no row ran it
        // against docs.db.
        QFile sql(Path(QStringLiteral("s.sql")));
        QVERIFY(sql.open(QIODevice::WriteOnly));
        sql.write("create table never(x);\n");
        sql.close();
        const QString log = Path(QStringLiteral("fail.log"));
        // The previous row's log is removed so only this run's lines are searched.
        QFile::remove(log);
        for (QString &a : args)
            a.replace(QStringLiteral("@dir@"), FDir.path()).replace(QStringLiteral("@db@"), FDb);
        args << QStringLiteral("logfile=") + log;
        const TRun r = RunTarnwick(args);
        QCOMPARE(r.exitCode, exitCode);
        expectedLog.replace(QStringLiteral("@dir@"), FDir.path());
        const QStringList lines = Bodies(log);
        QVERIFY2(lines.contains(expectedLog), qPrintable(lines.join(u'|')));
        // Error lines also reach standard error.
        QVERIFY2(r.err.contains(expectedLog.mid(expectedLog.indexOf(u'\t') + 1)), qPrintable(r.err));
        // The failed logon must not have created typo.db.
        QVERIFY(!QFile::exists(Path(QStringLiteral("typo.db"))));
        QCOMPARE(Scalar(FDb, QStringLiteral("select count(*) from sqlite_master where name='never'")), QStringLiteral("0"));
    }

    // Statement 1 takes effect, statement 2 fails and statement 3 never runs; the status is 1 and
    // the error names the failing statement's number and text.
    void sqlScriptStopsAtFirstFailure()
    {
        const QString script = Path(QStringLiteral("mid.sql"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("create table first(x);\ninsert into nosuchtable values (1);\ncreate table third(x);\n");
        f.close();
        const QString log = Path(QStringLiteral("sql.log"));
        const TRun r = RunTarnwick({QStringLiteral("sql=") + script, QStringLiteral("database=") + FDb,
                                    QStringLiteral("logfile=") + log});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Scalar(FDb, QStringLiteral("select count(*) from sqlite_master where name='first'")), QStringLiteral("1"));
        QCOMPARE(Scalar(FDb, QStringLiteral("select count(*) from sqlite_master where name='third'")), QStringLiteral("0"));
        const QStringList lines = Bodies(log);
        // The start and end lines bracket the run even when a statement failed.
        QCOMPARE(lines.first(), QStringLiteral("[info]\tstart execute sql."));
        QVERIFY(lines.contains(QStringLiteral("[error]\tException on execute sql: no such table: nosuchtable "
                                              "(statement 2: insert into nosuchtable values (1);)")));
        QCOMPARE(lines.last(), QStringLiteral("[info]\tend execute sql."));
    }

    // With both task= and sql= given only the task runs, so table fromsql is never made; with no
    // logfile parameter no file is added to the test folder.
    void taskWinsOverSqlAndNoLogFileWritesNothing()
    {
        const QString out = Path(QStringLiteral("out3"));
        QDir().mkpath(out);
        const QString task = WriteExportTask(QStringLiteral("t3.elt"), out);
        const QString script = Path(QStringLiteral("other.sql"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("create table fromsql(x);\n");
        f.close();
        // Files only, so the output folders made by mkpath do not count.
        const QStringList before = QDir(FDir.path()).entryList(QDir::Files);
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("sql=") + script,
                                    QStringLiteral("sqlite_database=") + FDb});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
        QCOMPARE(Scalar(FDb, QStringLiteral("select count(*) from sqlite_master where name='fromsql'")), QStringLiteral("0"));
        QCOMPARE(QDir(FDir.path()).entryList(QDir::Files), before);
    }

    // A row that cannot be written fails on its own: the other row is still exported and the
    // status is 2.
    void failedRecordsGiveStatusTwo()
    {
        // A name holding "/" cannot become a file inside the target folder.
        const QString db = Path(QStringLiteral("bad.db"));
        Exec(db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                "insert into docs values (1, 'fine', x'01');"
                                "insert into docs values (2, '../escape', x'02');"));
        const QString out = Path(QStringLiteral("out4"));
        QDir().mkpath(out);
        const QString task = WriteExportTask(QStringLiteral("t4.elt"), out);
        const QString log = Path(QStringLiteral("t4.log"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db,
                                    QStringLiteral("logfile=") + log});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(ReadBytes(out + QStringLiteral("/fine.bin")), QByteArray("\x01"));
        // escape.bin would land in the test folder, one level above out4; it must not appear
        // there.
        QVERIFY(!QFile::exists(Path(QStringLiteral("escape.bin"))));
        QVERIFY(LogLines(log).join(u'\n').contains(QStringLiteral("../escape")));
    }

    // A log file that cannot be opened is reported on standard error and gives status 1, yet the
    // export still runs.
    void unwritableLogStillRuns()
    {
        const QString out = Path(QStringLiteral("out5"));
        QDir().mkpath(out);
        const QString task = WriteExportTask(QStringLiteral("t5.elt"), out);
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb,
                                    QStringLiteral("logfile=") + Path(QStringLiteral("no/such/dir/x.log"))});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("x.log")), qPrintable(r.err));
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
    }

    // IncludeSubFolder 1 takes sub/b.pdf as well, giving two rows; IncludeNameExt 1 keeps the
    // extension in the stored name, which the lookup by 'a.png' relies on.
    void importTask()
    {
        const QString db = Path(QStringLiteral("import.db"));
        Exec(db, QStringLiteral("create table files (id integer primary key, name text, content blob);"));
        const QString folder = Path(QStringLiteral("in"));
        QDir().mkpath(folder + QStringLiteral("/sub"));
        QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/images/sample.png"), folder + QStringLiteral("/a.png"));
        QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/documents/report.pdf"), folder + QStringLiteral("/sub/b.pdf"));
        const QString task = Path(QStringLiteral("i.ilt"));
        TIniFile ini(task);
        ini.WriteString(QStringLiteral("Import"), QStringLiteral("Table"), QStringLiteral("files"));
        ini.WriteString(QStringLiteral("Import"), QStringLiteral("LobField"), QStringLiteral("content"));
        ini.WriteString(QStringLiteral("Import"), QStringLiteral("LoadFolder"), folder);
        ini.WriteString(QStringLiteral("Import"), QStringLiteral("IncludeSubFolder"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("Import"), QStringLiteral("NameField"), QStringLiteral("name"));
        ini.WriteString(QStringLiteral("Import"), QStringLiteral("IncludeNameExt"), QStringLiteral("1"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Scalar(db, QStringLiteral("select count(*) from files")), QStringLiteral("2"));
        // SQLite's hex() gives upper-case digits, hence toUpper on the expected value.
        QCOMPARE(Scalar(db, QStringLiteral("select hex(content) from files where name='a.png'")),
                 QString::fromLatin1(FPng.toHex().toUpper()));
    }

    // Rows: an empty file, binary bytes, a section of the wrong kind, and an Export section with
    // non-numeric kinds, a folder that does not exist and an unknown key.
    void badTaskFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        static const char binary[] = "\x00\x01\xff\xfe garbage \x00 [";
        // sizeof minus one keeps the embedded zero bytes but drops the closing terminator.
        QTest::newRow("binary") << QByteArray(binary, sizeof binary - 1);
        QTest::newRow("import section in export task") << QByteArray("[Import]\nTable=docs\n");
        QTest::newRow("wrong kinds") << QByteArray("[Export]\nTable=docs\nLobField=data\nNameType=abc\nExtType=x\n"
                                                   "UnloadFolder=/nonexistent/folder\nBogus=1\n");
    }

    // Each of these must fail with status 1 or 2 and a reason on standard error, and leave both
    // the database and the task file unchanged byte for byte.
    void badTaskFiles()
    {
        QFETCH(QByteArray, content);
        const QString task = Path(QStringLiteral("bad.elt"));
        QFile f(task);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        const QString log = Path(QStringLiteral("bad.log"));
        QFile::remove(log);
        const QByteArray dbBefore = ReadBytes(FDb);
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb,
                                    QStringLiteral("logfile=") + log});
        QVERIFY2(r.exitCode == 1 || r.exitCode == 2, qPrintable(QString::number(r.exitCode)));
        QVERIFY2(!r.err.isEmpty(), "a failure must say why on standard error");
        QCOMPARE(ReadBytes(FDb), dbBefore);
        QCOMPARE(ReadBytes(task), content);
    }

    // The row value is also the fixture's file name and the base of the copied database, task, log
    // and output folder names.
    void encryptedLogonFromTaskFile_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::newRow("aes-256") << "leAES256";
        QTest::newRow("des-ede3") << "leTripleDES";
        QTest::newRow("rc4") << "leRC4";
    }

    // The password enters the task only through SaveToIni and must be stored there encrypted; the
    // run must open the encrypted copy and leave its bytes as they were.
    void encryptedLogonFromTaskFile()
    {
        QFETCH(QString, algorithm);
        const QString db = Path(algorithm + QStringLiteral(".db"));
        // The fixture is copied so the run never touches the original.
        QVERIFY(QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/encrypted/") + algorithm + QStringLiteral(".db"), db));
        const QByteArray before = ReadBytes(db);
        const QString out = Path(QStringLiteral("enc-") + algorithm);
        QDir().mkpath(out);
        const QString task = Path(algorithm + QStringLiteral(".elt"));
        TIniFile ini(task);
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("Table"), QStringLiteral("docs"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("LobField"), QStringLiteral("data"));
        // The name column here holds names with their extension, so Ext out is added after it,
        // giving hello.txt.out.
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("NameField"), QStringLiteral("name"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("ExtType"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("Ext"), QStringLiteral("out"));
        ini.WriteString(QStringLiteral("Export"), QStringLiteral("UnloadFolder"), out);
        TSqliteDBLogonOption logon;
        logon.Database = db;
        logon.Password = QStringLiteral("open sesame");
        logon.SaveToIni(task, QStringLiteral("SourceDB"));
        QVERIFY(!ReadBytes(task).contains("sesame"));

        const QString log = Path(algorithm + QStringLiteral(".log"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("logfile=") + log});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.txt.out")), QByteArray("hello"));
        QCOMPARE(ReadBytes(out + QStringLiteral("/pixel.png.out")), FPng);
        QVERIFY(!ReadBytes(log).contains("sesame"));
        QCOMPARE(ReadBytes(db), before);
    }

    // Each row is the body of an Export section; the files list every file under the output folder
    // as path:number, the number matching the row's blob length in bytes.
    void exportRules_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("files");
        const QString base = QStringLiteral("Table=rules\nLobField=data\n");
        // Where may carry leading blanks and its own WHERE keyword; Ext .bin does not double the
        // dot; serial names start at 1; row 3's null blob gives an empty file.
        QTest::newRow("serial names, fixed ext")
            << base + "NameType=1\nExtType=1\nExt=.bin\nWhere=  WHERE id <= 3"
            << QStringList{"1.bin:1", "2.bin:2", "3.bin:0"};
        // Rows 4, 1 and 2: a null title gives an empty name (.pdf), ? in a?b becomes _, kind .PDF
        // keeps its case and single dot, and image/png becomes the extension image.png.
        QTest::newRow("names and ext from columns")
            << base + "NameField=title\nExtField=kind\nWhere=id in (1, 2, 4)"
            << QStringList{".pdf:0", "a_b.PDF:1", "image.image.png:2"};
        // Where may be just a limit clause; with SubCount 2 the folders are named by ranges 1-2,
        // 3-4 and 5-6, the last named for its full range though only row 5 falls in it.
        QTest::newRow("limit and per-count sub-folders")
            << base + "NameType=1\nExtType=1\nExt=x\nSubFolderCreateType=1\nSubCount=2\nWhere=limit 5"
            << QStringList{"1-2/1.x:1", "1-2/2.x:2", "3-4/3.x:0", "3-4/4.x:0", "5-6/5.x:3"};
        // Rows 1 and 5 (null group) and row 3 (empty text) stay at the top; rows 2 and 4 go into
        // folders named by grp.
        QTest::newRow("sub-folder per value, NULL goes to the top")
            << base + "NameType=1\nExtType=1\nExt=x\nSubFolderCreateType=2\nSubField=grp"
            << QStringList{"1.x:1", "3.x:0", "5.x:3", "g1/2.x:2", "g2/4.x:0"};
        // Where is ignored when Query is set, and serial names follow the query's order: 1.q is
        // row 5 (3 bytes), 2.q is row 4 (empty); the trailing semicolon is removed.
        QTest::newRow("query wins over where, one semicolon dropped")
            << "Table=rules\nWhere=id = 1\nLobField=data\nNameType=1\nExtType=1\nExt=q\n"
               "Query=select data from rules where id > 3 order by id desc;"
            << QStringList{"1.q:3", "2.q:0"};
        // CreateSubFolder 1 acts like SubFolderCreateType 1: with SubCount 3 rows 1 to 3 share one
        // folder and row 4 opens 4-6.
        QTest::newRow("old CreateSubFolder key")
            << base + "NameType=1\nExtType=1\nExt=x\nCreateSubFolder=1\nSubCount=3\nWhere=id < 5"
            << QStringList{"1-3/1.x:1", "1-3/2.x:2", "1-3/3.x:0", "4-6/4.x:0"};
    }

    void exportRules()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, files);
        const QString db = Path(QStringLiteral("rules.db"));
        // rules.db is built once and reused by every row.
        if (!QFile::exists(db))
            Exec(db, QStringLiteral(
                         "create table rules (id integer primary key, title text, kind text, grp text, data blob);"
                         "insert into rules values (1, 'a?b', '.PDF', null, x'01');"
                         "insert into rules values (2, 'image', 'image/png', 'g1', x'0202');"
                         "insert into rules values (3, 'empty', 'txt', '', null);"
                         "insert into rules values (4, null, 'pdf', 'g2', x'');"
                         "insert into rules values (5, 'five', 'txt', null, x'030303');"));
        // A counter across rows gives each run its own output folder, rules1, rules2 and so on, so
        // files from earlier rows never appear in Tree.
        static int run = 0;
        const QString out = Path(QStringLiteral("rules%1").arg(++run));
        QDir().mkpath(out);
        const QString task = Path(QStringLiteral("rules.elt"));
        QFile f(task);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // UnloadFolder is appended after the row's settings, inside the same Export section.
        f.write("[Export]\n" + settings.toUtf8() + "\nUnloadFolder=" + out.toUtf8() + "\n");
        f.close();
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(Tree(out), files);
    }

    void importKeyRules()
    {
        // byid has an integer key and a folder column; byname has a text key.
        const QString db = Path(QStringLiteral("keys.db"));
        Exec(db, QStringLiteral("create table byid (id integer primary key, data blob, folder text);"
                                "create table byname (name text, data blob);"));
        const QString in = Path(QStringLiteral("keys"));
        QDir().mkpath(in + QStringLiteral("/sub"));
        // Each file holds its own name as content, so a row's data shows which file it came from.
        for (const QString &name : {QStringLiteral("7_001.png"), QStringLiteral("42.pdf"), QStringLiteral("x1.png"),
                                    QStringLiteral("report.2020.pdf"), QStringLiteral("noext"),
                                    QStringLiteral("sub/9.jpg"), QStringLiteral("sub/99999999999999999999.jpg")}) {
            QFile f(in + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
        }
        // Rewrites the shared task and log on each call and returns the run together with the log
        // text.
        auto runImport = [&](const QString &table, const QString &keyColumn, const QString &extra) {
            const QString task = Path(QStringLiteral("keys.ilt"));
            QFile f(task);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(QStringLiteral("[Import]\nTable=%1\nLobField=data\nLoadFolder=%2\nIncludeSubFolder=1\nNameField=%3\n%4\n")
                        .arg(table, in, keyColumn, extra)
                        .toUtf8());
            f.close();
            const QString log = Path(QStringLiteral("keys.log"));
            QFile::remove(log);
            const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db,
                                        QStringLiteral("logfile=") + log});
            return std::make_pair(r, QString::fromUtf8(ReadBytes(log)));
        };

        // A numeric key column: "_" removed, the extension ignored, non-numbers and
        // values beyond 64 bits fail their file only.
        auto [r1, log1] = runImport(QStringLiteral("byid"), QStringLiteral("id"), QStringLiteral("FolderField=folder"));
        // Three files import (9, 42, 7001) and four fail, x1, report, the 20-digit name and so
        // noext, so the status is 2 and the log counts 3 records and 4 failures.
        QCOMPARE(r1.exitCode, 2);
        QCOMPARE(Scalar(db, QStringLiteral("select group_concat(id, ',') from (select id from byid order by id)")),
                 QStringLiteral("9,42,7001"));
        QCOMPARE(Scalar(db, QStringLiteral("select cast(data as text) from byid where id = 7001")), QStringLiteral("7_001.png"));
        // FolderField stores the folder a file was found in, here the sub folder for 9.jpg.
        QCOMPARE(Scalar(db, QStringLiteral("select folder from byid where id = 9")), in + QStringLiteral("/sub"));
        QVERIFY2(log1.contains(QStringLiteral("\"x1\" can not insert to field \"id\"")), qPrintable(log1));
        QVERIFY(log1.contains(QStringLiteral("\"99999999999999999999\" can not insert to field \"id\"")));
        // report.2020.pdf is cut at its first dot, leaving report, which is not a number.
        QVERIFY(log1.contains(QStringLiteral("\"report\" can not insert to field \"id\"")));
        QVERIFY(log1.contains(QStringLiteral("3 records")));
        QVERIFY(log1.contains(QStringLiteral("4 rows can not convert.")));

        // A text key column keeps the name whole with IncludeNameExt; only pdf files.
        auto [r2, log2] = runImport(QStringLiteral("byname"), QStringLiteral("name"),
                                    QStringLiteral("IncludeNameExt=1\nExtType=1\nExt=.pdf"));
        // Only the two pdf files are taken, each named in full with its extension.
        QCOMPARE(r2.exitCode, 0);
        QCOMPARE(Scalar(db, QStringLiteral("select group_concat(name, ',') from (select name from byname order by name)")),
                 QStringLiteral("42.pdf,report.2020.pdf"));
        // Emptied so the third run's names stand alone.
        Exec(db, QStringLiteral("delete from byname"));
        auto [r3, log3] = runImport(QStringLiteral("byname"), QStringLiteral("name"), QString());
        QCOMPARE(r3.exitCode, 0);
        // With no extra keys every file is taken and each name is cut at its first dot, so
        // report.2020.pdf becomes report; the text key keeps the underscore in 7_001.
        QCOMPARE(Scalar(db, QStringLiteral("select group_concat(name, ',') from (select name from byname order by name)")),
                 QStringLiteral("42,7_001,9,99999999999999999999,noext,report,x1"));
    }

    // From options to a running script: a folder with shell-special characters, a database name
    // with a blank and a task copied from b.elt without a logon; Validate and WriteBatch then add
    // the logon and write the script.
    void batchScriptReproducesTask()
    {
        const QString folder = Path(QStringLiteral("it's a $HOME \"dir\""));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/out")));
        const QString db = folder + QStringLiteral("/my docs.db");
        QVERIFY(QFile::copy(FDb, db));
        const QString task = folder + QStringLiteral("/t.elt");
        QVERIFY(QFile::copy(WriteExportTask(QStringLiteral("b.elt"), folder + QStringLiteral("/out")), task));

        TSqliteDBLogonOption logon;
        logon.Database = db;
        TLogonBatchOptions options;
        options.ParamName = QStringLiteral("task");
        options.SourceOption = &logon;
        options.TargetOption = &logon;
        options.SessionFile = task;
        options.LogFile = TBatchOptions::DerivedLogFile(task);
        options.BatchFile = TBatchOptions::DerivedBatchFile(task);
        QVERIFY(options.Validate());
        options.WriteBatch();

        // The script starts the test executable's sibling, so point it at the real one.
        QString script = QString::fromUtf8(ReadBytes(options.BatchFile));
        // Both sides are put through ShellQuote so the replace matches the quoted form the script
        // holds.
        script.replace(ShellQuote(TBatchOptions::GetProgramPath()), ShellQuote(QStringLiteral(TARNWICK_EXE)));
        QFile s(options.BatchFile);
        QVERIFY(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
        s.write(script.toUtf8());
        s.close();

        QProcess p;
        // Runs with the NoDisplay environment and allows the script up to 120 seconds.
        p.setProcessEnvironment(NoDisplay());
        p.start(options.BatchFile, {});
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        // The script's task reached the copied database, the exported blob equals the image, and
        // the derived log ends with the elapsed-time line.
        QCOMPARE(ReadBytes(folder + QStringLiteral("/out/picture.bin")), FPng);
        QVERIFY(LogLines(options.LogFile).last().contains(QStringLiteral("Elapsed: ")));
    }
};

QTEST_GUILESS_MAIN(TestCmdLine)
#include "test_cmdline.moc"
