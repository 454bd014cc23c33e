// End to end: command-line runs that cannot do what was asked say so on
// standard error and in their exit status, and runs without a usable home or
// several at once still work.
#include "task/cmdlinetestutil.h"
#include "task/lobexportsession.h"
#include "task/tasksession.h"

#include <QCryptographicHash>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// The environment of a user without a home: no HOME folder and no XDG folders.
QProcessEnvironment WithoutHome(const QString &home)
{
    // Starts from NoDisplay() and drops the four XDG variables, so any folder the run derives can
    // only come from HOME, which the next lines set or remove.
    QProcessEnvironment env = NoDisplay();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QLatin1String(name));
    // A null string (QString()) removes HOME altogether, which is what runWithHomeUnset needs. Any
    // non-null value, even "/" or a path that does not exist, is set as HOME as given.
    if (home.isNull())
        env.remove(QStringLiteral("HOME"));
    else
        env.insert(QStringLiteral("HOME"), home);
    return env;
}

// The result is cast to int so that QCOMPARE, which needs both sides to have the same type, can
// compare it with plain int literals such as 1 or 20.
int Count(const QString &text, const QString &part)
{
    return int(text.count(part));
}

// Opens a file or folder to every user (0777) so that a run dropped to the unprivileged user can
// reach, read and write it. A failing chmod is recorded through QVERIFY.
void MakeOpenToAll(const QString &path)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
}

} // namespace

// Qt Test object: each private slot is one test, and a slot ending in _data supplies the rows that
// the slot of the same name fetches with QFETCH. The temporary folder, the shared database and the
// copied executable are set up once in initTestCase and used by every test.
class TestCmdLineErrors : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Path of docs.db with rows 1 to 3. Export tests read it. sqlScripts adds tables to it, so
    // each of that test's rows uses its own table name.
    QString FDb;
    // A copy of the executable that any user may run (the build tree may be
    // closed to other users).
    QString FExe;

    // Only builds the path under the temporary folder. Nothing is created on disk.
    QString Path(const QString &name) const { return FDir.filePath(name); }

    // Returns an empty folder that every user may enter and write. Data-driven tests call it with
    // the same name for each row, so it wipes what the previous row left before making the folder
    // again.
    QString Folder(const QString &name) const
    {
        const QString folder = Path(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        MakeOpenToAll(folder);
        return folder;
    }

    // An export task of table docs named by title, extension bin.
    QString ExportTask(const QString &name, const QString &out, const QString &extra = QString())
    {
        // Writes an INI task file. `extra` lands as further lines inside the [Export] section, for
        // example "Query=..." or "SubFolderCreateType=1\nSubCount=2". With ExtType=1 and Ext=bin,
        // the row titled 'hello' becomes hello.bin.
        const QString task = Path(name);
        WriteBytes(task, ("[Export]\nTable=docs\nLobField=data\nNameField=title\nExtType=1\nExt=bin\nUnloadFolder="
                          + out + QLatin1Char('\n') + extra + QLatin1Char('\n'))
                             .toUtf8());
        return task;
    }

    // Runs the executable as an unprivileged user with `env`: as root (how CI
    // runs) through setpriv as nobody, otherwise as the current user.
    TRun RunUnprivileged(const QStringList &args, const QProcessEnvironment &env)
    {
        // Not root: the current user is already unprivileged, so the copied executable runs
        // directly.
        if (::geteuid() != 0)
            return RunTarnwick(args, {}, env, FExe);
        // As root, setpriv switches the user and group ids and clears root's extra groups, so no
        // group permission lets the run in. "--" ends setpriv's own options, and the copied
        // executable follows with the run's arguments.
        return RunTarnwick(QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                       QStringLiteral("--clear-groups"), QStringLiteral("--"), FExe}
                               + args,
                           {}, env, QStringLiteral("setpriv"));
    }

private Q_SLOTS:
    // Runs once before any test. Every later test relies on FDir, FDb and FExe being ready.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // The temporary folder is opened to all so that runs as the unprivileged user can reach
        // the database, the task files and the executable inside it.
        MakeOpenToAll(FDir.path());
        FDb = Path(QStringLiteral("docs.db"));
        // Three rows: 'hello' with a 5-byte blob, 'picture' with 4 bytes, and 'nothing' with a
        // null blob. Exports of this table are expected as hello.bin:5, picture.bin:4 and
        // nothing.bin:0.
        Exec(FDb, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                 "insert into docs values (1, 'hello', x'68656c6c6f');"
                                 "insert into docs values (2, 'picture', x'89504e47');"
                                 "insert into docs values (3, 'nothing', null);"));
        // Read and write for every user, so that unprivileged runs can open the shared database.
        QVERIFY(::chmod(QFile::encodeName(FDb).constData(), 0666) == 0);
        FExe = Path(QStringLiteral("tarnwick"));
        // TARNWICK_EXE is the built executable's path. The copy sits in the open temporary folder,
        // which every user can reach.
        QVERIFY(QFile::copy(QStringLiteral(TARNWICK_EXE), FExe));
        // 0755 lets any user execute the copy.
        QVERIFY(::chmod(QFile::encodeName(FExe).constData(), 0755) == 0);
    }

    // Each row gives the arguments, with @dir@ standing for the temporary folder, and the pieces
    // of text that standard error must contain.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("said");
        // A misspelt "task" means nothing is left to run, so both the unknown-name message and
        // "Nothing to run" are expected.
        QTest::newRow("misspelt name") << QStringList{"taks=@dir@/t.elt", "database=@dir@/new.db"}
                                       << QStringList{"Unknown parameter \"taks\"", "Nothing to run"};
        QTest::newRow("empty task") << QStringList{"task=", "database=@dir@/new.db"}
                                    << QStringList{"Nothing to run: the parameter task= names no file."};
        QTest::newRow("blank sql") << QStringList{"sql=  ", "database=@dir@/new.db"}
                                   << QStringList{"Nothing to run: the parameter sql= names no file."};
        // An argument without "=" is rejected as not NAME=VALUE, and with no task given nothing
        // runs.
        QTest::newRow("bare path") << QStringList{"@dir@/t.elt"}
                                   << QStringList{"\"@dir@/t.elt\" is not NAME=VALUE", "Nothing to run"};
    }

    // Each case must end with exit status 1, name the problem, point to --help, and leave the
    // named database uncreated.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, said);
        // The placeholder is replaced in place through the reference, so the run receives real
        // paths.
        for (QString &a : args)
            a.replace(QStringLiteral("@dir@"), FDir.path());
        const TRun r = RunTarnwick(args);
        QCOMPARE(r.exitCode, 1);
        // `s` is a copy, because replace() changes the string it is called on and returns it.
        for (QString s : said)
            QVERIFY2(r.err.contains(s.replace(QStringLiteral("@dir@"), FDir.path())), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("tarnwick --help")), qPrintable(r.err));
        // Nothing was run, so no database was touched or made.
        QVERIFY(!QFile::exists(Path(QStringLiteral("new.db"))));
    }

    // In contrast to usageErrors, an unknown name next to a usable task is only a warning: the
    // export still runs and the exit status stays 0.
    void unknownParameterOnlyWarns()
    {
        const QString out = Folder(QStringLiteral("warned"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("w.elt"), out),
                                    QStringLiteral("database=") + FDb, QStringLiteral("logfil=x.log")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QStringLiteral("Unknown parameter \"logfil\"; ignored")), qPrintable(r.err));
        // hello.bin holds row 1's blob, which shows the export ran in full despite the warning.
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
    }

    // Each row gives a script, the expected exit status, the texts expected on standard error, a
    // table name, and how many sqlite_master rows should carry that name afterwards ("0" or "1",
    // as Scalar returns text).
    void sqlScripts_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("tableCount");
        // BEGIN without COMMIT: the run reports it and rolls back, so open1 does not exist
        // afterwards.
        QTest::newRow("left open") << QByteArray("begin;\ncreate table open1(x);\ninsert into open1 values (1);\n") << 1
                                   << QStringList{"did not commit", "rolled back"} << "open1" << "0";
        // Blank lines and the comment are not counted, so the insert is statement 2. Only its
        // first line is quoted. named1 stays because statement 1 ran outside any transaction.
        QTest::newRow("failing statement named")
            << QByteArray("create table named1(x);\n\n-- a comment\ninsert into named1\n  values (1, 2);\n"
                          "create table named3(x);\n")
            << 1 << QStringList{"table named1 has 1 columns but 2 values were supplied (statement 2: insert into named1)"}
            << "named1" << "1";
        // The failing insert is statement 3, counting "begin;". The rollback also undoes create
        // table inside1, so its count is 0.
        QTest::newRow("failure inside a transaction")
            << QByteArray("begin;\ncreate table inside1(x);\ninsert into nosuch values (1);\ncommit;\n") << 1
            << QStringList{"no such table: nosuch (statement 3: insert into nosuch values (1);)", "rolled back"}
            << "inside1" << "0";
        // A committed script leaves the table in place and prints nothing at all, since an empty
        // `said` makes the test require empty standard error.
        QTest::newRow("committed") << QByteArray("begin;\ncreate table done1(x);\ncommit;\n") << 0 << QStringList{}
                                   << "done1" << "1";
        // SQLite stops reading at a NUL: the statements after it would be
        // dropped without a word.
        QTest::newRow("NUL byte") << QByteArray("create table nul1(x);\n\0create table nul2(x);\n", 45) << 1
                                  << QStringList{"NUL character on line 2; nothing was run."} << "nul1" << "0";
    }

    // Every row writes the same script.sql and runs it against the shared FDb, which is why each
    // row creates tables with names of its own.
    void sqlScripts()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        QFETCH(QString, table);
        QFETCH(QString, tableCount);
        const QString file = Path(QStringLiteral("script.sql"));
        WriteBytes(file, script);
        const TRun r = RunTarnwick({QStringLiteral("sql=") + file, QStringLiteral("database=") + FDb});
        QCOMPARE(r.exitCode, exitCode);
        for (const QString &s : said)
            QVERIFY2(r.err.contains(s), qPrintable(r.err));
        // An empty list means success must be silent.
        if (said.isEmpty())
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        // Counts sqlite_master rows with that name to see whether the table outlived the run.
        QCOMPARE(Scalar(FDb, QStringLiteral("select count(*) from sqlite_master where name='%1'").arg(table)),
                 tableCount);
    }

    // The value "-" makes the run read the password from standard input. Rows cover the first line
    // only, a missing line end, a CR LF end, a wrong password, and empty input.
    void passwordFromStandardInput_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        // Only "open sesame" is the password; "more lines" after the first line end must be
        // ignored.
        QTest::newRow("first line") << "password" << QByteArray("open sesame\nmore lines\n") << 0;
        QTest::newRow("no line end") << "password" << QByteArray("open sesame") << 0;
        // The trailing CR must be stripped as well. This row also shows that sqlite_password is
        // read the same way.
        QTest::newRow("CR LF") << "sqlite_password" << QByteArray("open sesame\r\n") << 0;
        QTest::newRow("wrong password") << "password" << QByteArray("open says me\n") << 1;
        QTest::newRow("nothing on input") << "password" << QByteArray() << 1;
    }

    void passwordFromStandardInput()
    {
        QFETCH(QString, param);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        // QFile::copy fails when the target exists, so the earlier copy is removed first and each
        // row starts from the fixture.
        const QString db = Path(QStringLiteral("secret.db"));
        QFile::remove(db);
        // TARNWICK_FIXTURES is the fixture folder. This database can only be read with the right
        // password.
        QVERIFY(QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/encrypted/leAES256.db"), db));
        const QString out = Folder(QStringLiteral("secret"));
        // NameField=name with Ext=out means the fixture's row named hello.txt is written as
        // hello.txt.out.
        const QString task = Path(QStringLiteral("secret.elt"));
        WriteBytes(task, ("[Export]\nTable=docs\nLobField=data\nNameField=name\nExtType=1\nExt=out\nUnloadFolder="
                          + out + QLatin1Char('\n'))
                             .toUtf8());
        // For example param "password" gives the argument "password=-". `input` is fed to the
        // run's standard input.
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db,
                                    param + QStringLiteral("=-")},
                                   input);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        // A failed run must not write the file, so an empty result is expected.
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.txt.out")), exitCode == 0 ? QByteArray("hello") : QByteArray());
        // Empty input gets its own message rather than a plain wrong-password failure.
        if (input.isEmpty())
            QVERIFY2(r.err.contains(QStringLiteral("standard input is empty")), qPrintable(r.err));
    }

    // Each row gives a Query= that the record count cannot wrap, the expected exit status, the
    // resulting files as name:size, and text expected on standard error.
    void queryWithoutCount_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("said");
        // The count wraps the query in a select, which an open comment breaks.
        QTest::newRow("open comment at the end")
            << "select data, title from docs /* every row" << 0
            << QStringList{"hello.bin:5", "nothing.bin:0", "picture.bin:4"} << "";
        // The statement prepares, but json_extract fails on the first non-JSON title while the
        // rows are sorted. Sorting needs every row first, so no file is written and the run exits
        // 1.
        QTest::newRow("order by that fails while running")
            << "select data, title from docs order by json_extract(title, '$.x')" << 1 << QStringList{}
            << "malformed JSON";
    }

    void queryWithoutCount()
    {
        QFETCH(QString, query);
        QFETCH(int, exitCode);
        QFETCH(QStringList, files);
        QFETCH(QString, said);
        // A fresh, empty output folder per row, so Tree(out) shows only this row's files.
        const QString out = Folder(QStringLiteral("query"));
        const QString log = Path(QStringLiteral("query.log"));
        // The old log is removed so that LogLines reads only this run's lines.
        QFile::remove(log);
        const TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("q.elt"), out,
                                                                           QStringLiteral("Query=") + query),
                                    QStringLiteral("database=") + FDb, QStringLiteral("logfile=") + log});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // The null blob of 'nothing' still gives a file, of 0 bytes.
        QCOMPARE(Tree(out), files);
        // Even without a count beforehand, the last log line reports all 3 records exported.
        if (exitCode == 0)
            QVERIFY2(LogLines(log).last().contains(QStringLiteral("3 records")), qPrintable(LogLines(log).last()));
    }

    // Each row gives a task file name, whose extension .elt or .ilt picks export or import, its
    // text with @out@ for the folder, and the message expected.
    void taskFileKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("said");
        // Shared tail of the export rows. @out@ is replaced with the real folder in taskFileKeys.
        const QString fixed = QStringLiteral("ExtType=1\nExt=bin\nUnloadFolder=@out@\n");
        QTest::newRow("no name column") << "k.elt" << "[Export]\nTable=docs\nLobField=data\n" + fixed
                                        << "The task file gives no \"NameField\" (the column that names the files).";
        QTest::newRow("no LOB column") << "k.elt" << "[Export]\nTable=docs\nNameType=1\n" + fixed
                                       << "The task file gives no \"LobField\"";
        // NameType must be a whole number. The message quotes the key and the offending value.
        QTest::newRow("word for a number") << "k.elt" << "[Export]\nTable=docs\nLobField=data\nNameType=serial\n" + fixed
                                           << "The task file's \"NameType\" is \"serial\", which is not a whole number.";
        QTest::newRow("flag as a word")
            << "k.ilt" << "[Import]\nTable=docs\nLobField=data\nNameField=title\nLoadFolder=@out@\nIncludeSubFolder=yes\n"
            << "The task file's \"IncludeSubFolder\" is \"yes\"";
        // SubCount=0 is out of the allowed range, from 1 up to the largest 32-bit signed int.
        QTest::newRow("rows per sub-folder out of range")
            << "k.elt" << "[Export]\nTable=docs\nLobField=data\nNameType=1\nSubFolderCreateType=1\nSubCount=0\n" + fixed
            << "The task file's \"SubCount\" (rows per sub-folder) is 0; it must be from 1 to 2147483647.";
        QTest::newRow("import without name column") << "k.ilt" << "[Import]\nTable=docs\nLobField=data\nLoadFolder=@out@\n"
                                                    << "The task file gives no \"NameField\"";
    }

    // A task whose keys are wrong must fail with exit status 1 before it touches anything: no file
    // written or read, and no row added.
    void taskFileKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, settings);
        QFETCH(QString, said);
        const QString out = Folder(QStringLiteral("keys"));
        // in.bin catches both directions: an export would add files beside it, and an import would
        // turn it into a row in docs.
        WriteBytes(out + QStringLiteral("/in.bin"), "x");
        const QString task = Path(name);
        WriteBytes(task, settings.replace(QStringLiteral("@out@"), out).toUtf8());
        // Row count before the run, compared afterwards so that an import row would show.
        const QString rows = Scalar(FDb, QStringLiteral("select count(*) from docs"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        // Only the 1-byte in.bin remains, so nothing was exported.
        QCOMPARE(Tree(out), QStringList{QStringLiteral("in.bin:1")});
        QCOMPARE(Scalar(FDb, QStringLiteral("select count(*) from docs")), rows);
    }

    // `names` is the sorted, comma-joined name column after the run, and "" when no row is
    // expected.
    void importFolders_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("names");
        QTest::newRow("no LoadFolder") << "" << 1 << "The task file gives no \"LoadFolder\"" << "";
        QTest::newRow("blank LoadFolder") << "LoadFolder=   " << 1 << "The task file gives no \"LoadFolder\"" << "";
        QTest::newRow("missing folder") << "LoadFolder=@in@/gone" << 1
                                        << "The source folder (LoadFolder) \"@in@/gone\" does not exist." << "";
        QTest::newRow("a file, not a folder") << "LoadFolder=@in@/a.jpg" << 1 << "is not a folder." << "";
        // Ext=jpg, .jpg and *.jpg all take only a.jpg: b.JPG is left out, so the match is
        // case-sensitive. The names are stored without their extensions.
        QTest::newRow("ext jpg") << "LoadFolder=@in@\nExtType=1\nExt=jpg" << 0 << "" << "a";
        QTest::newRow("ext .jpg") << "LoadFolder=@in@\nExtType=1\nExt=.jpg" << 0 << "" << "a";
        QTest::newRow("ext *.jpg") << "LoadFolder=@in@\nExtType=1\nExt=*.jpg" << 0 << "" << "a";
        // Ext=* takes all three files whatever their extension.
        QTest::newRow("ext *") << "LoadFolder=@in@\nExtType=1\nExt=*" << 0 << "" << "a,b,c";
    }

    void importFolders()
    {
        QFETCH(QString, settings);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, names);
        const QString in = Folder(QStringLiteral("in"));
        // Each file's content is its own name.
        for (const char *file : {"a.jpg", "b.JPG", "c.png"})
            WriteBytes(in + QLatin1Char('/') + QLatin1String(file), file);
        // A fresh database per row, so names from an earlier row cannot show up in this one.
        const QString db = Path(QStringLiteral("import.db"));
        QFile::remove(db);
        Exec(db, QStringLiteral("create table files (name text, data blob)"));
        const QString task = Path(QStringLiteral("in.ilt"));
        QString text = "[Import]\nTable=files\nLobField=data\nNameField=name\n" + settings + "\n";
        WriteBytes(task, text.replace(QStringLiteral("@in@"), in).toUtf8());
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.err));
        QVERIFY2(r.err.contains(said.replace(QStringLiteral("@in@"), in)), qPrintable(r.err));
        QCOMPARE(Scalar(db, QStringLiteral("select group_concat(name, ',') from (select name from files order by 1)")),
                 names);
    }

    // An import with sub-folders runs into a folder it cannot read. The run must name that folder
    // on standard error and in the log, and still import the rest.
    void unreadableSubFolder()
    {
        // Root reads any folder, so the run drops to an unprivileged user.
        const QString in = Folder(QStringLiteral("tree"));
        // locked will hold x.bin, which cannot be read after its folder's chmod to 0; open holds
        // b.bin.
        QVERIFY(QDir().mkpath(in + QStringLiteral("/locked")));
        QVERIFY(QDir().mkpath(in + QStringLiteral("/open")));
        WriteBytes(in + QStringLiteral("/a.bin"), "a");
        WriteBytes(in + QStringLiteral("/locked/x.bin"), "x");
        WriteBytes(in + QStringLiteral("/open/b.bin"), "b");
        // open gets 0777 so the unprivileged run can list it.
        MakeOpenToAll(in + QStringLiteral("/open"));
        // Mode 0 is set after x.bin is written, because nobody, not even the owner unless root,
        // can enter the folder afterwards.
        QVERIFY(::chmod(QFile::encodeName(in + QStringLiteral("/locked")).constData(), 0) == 0);
        // Database, task and log sit in a folder the unprivileged user may write.
        const QString work = Folder(QStringLiteral("treework"));
        const QString db = work + QStringLiteral("/tree.db");
        Exec(db, QStringLiteral("create table files (name text, data blob)"));
        MakeOpenToAll(db);
        const QString task = work + QStringLiteral("/tree.ilt");
        WriteBytes(task, ("[Import]\nTable=files\nLobField=data\nNameField=name\nIncludeSubFolder=1\nLoadFolder=" + in
                          + "\n")
                             .toUtf8());
        const QString log = work + QStringLiteral("/tree.log");
        // HOME points to a folder that does not exist, so the run has no settings folder to use.
        const TRun r = RunUnprivileged({QStringLiteral("task=") + task, QStringLiteral("database=") + db,
                                        QStringLiteral("logfile=") + log},
                                       WithoutHome(QStringLiteral("/nonexistent")));
        ::chmod(QFile::encodeName(in + QStringLiteral("/locked")).constData(), 0755);
        // Exit status 2 is expected here: the run finishes but one folder could not be read.
        QVERIFY2(r.exitCode == 2, qPrintable(r.err));
        // The message joins the folder path, a fixed text and the system's reason.
        const QString said = in + QStringLiteral("/locked: Can not read this folder: Permission denied");
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        const QString logText = QString::fromUtf8(ReadBytes(log));
        // Log lines end in CR LF, so the folder's path is followed directly by "\r\n".
        QVERIFY2(logText.contains(in + QStringLiteral("/locked\r\n")), qPrintable(logText));
        QVERIFY(logText.contains(QStringLiteral("Can not read this folder: Permission denied")));
        // 2 records: a.bin and open/b.bin. x.bin was never reached.
        QVERIFY(LogLines(log).last().contains(QStringLiteral("2 records")));
        QCOMPARE(Scalar(db, QStringLiteral("select group_concat(name, ',') from (select name from files order by 1)")),
                 QStringLiteral("a,b"));
    }

    // "/" is a home that exists but that the unprivileged user cannot write to.
    void runWithoutWritableHome_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("said");
        QTest::newRow("home does not exist") << "/nonexistent" << "No home folder: \"/nonexistent\" does not exist";
        QTest::newRow("home not writable") << "/" << "Cannot create \"/.local/share/Tarnwick\"";
    }

    void runWithoutWritableHome()
    {
        QFETCH(QString, home);
        QFETCH(QString, said);
        // A data folder already under "/" would let the run succeed without the warning, so the
        // case is skipped.
        if (home == QLatin1String("/") && QFileInfo::exists(QStringLiteral("/.local/share/Tarnwick")))
            QSKIP("an earlier run left a data folder under \"/\"");
        const QString out = Folder(QStringLiteral("nohome"));
        const QString task = ExportTask(QStringLiteral("nohome.elt"), out);
        // Runs as the unprivileged user, so that "/" really cannot be written.
        const TRun r = RunUnprivileged({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb},
                                       WithoutHome(home));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The export itself works with default settings.
        QCOMPARE(Tree(out), QStringList({"hello.bin:5", "nothing.bin:0", "picture.bin:4"}));
        // One warning, not one per setting.
        QCOMPARE(Count(r.err, QStringLiteral("[warn]")), 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("default settings")), qPrintable(r.err));
        // The run must not create the missing home folder.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent")));
    }

    // Unlike runWithoutWritableHome, this runs as the current user, who may be root.
    void runWithHomeUnset()
    {
        // Qt would put the user's folders under "/" when HOME is unset; as
        // root that would succeed.
        const bool hadLocal = QFileInfo::exists(QStringLiteral("/.local"));
        // These are recorded before the run, so folders that were already there do not fail the
        // test. Only new ones made by the run do.
        const bool hadConfig = QFileInfo::exists(QStringLiteral("/.config"));
        const QString out = Folder(QStringLiteral("unset"));
        const TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("unset.elt"), out),
                                    QStringLiteral("database=") + FDb},
                                   {}, WithoutHome(QString()));
        // HOME is unset yet the export succeeds, with one warning naming the cause.
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(ReadBytes(out + QStringLiteral("/hello.bin")), QByteArray("hello"));
        QCOMPARE(Count(r.err, QStringLiteral("[warn]")), 1);
        QVERIFY2(r.err.contains(QStringLiteral("HOME is not set")), qPrintable(r.err));
        QCOMPARE(QFileInfo::exists(QStringLiteral("/.local")), hadLocal);
        QCOMPARE(QFileInfo::exists(QStringLiteral("/.config")), hadConfig);
    }

    void exportKeepsFilesTheUserMayNotWrite()
    {
        // The folder lets any user replace its entries, but a file the user
        // may not write is not theirs to replace: its row fails and the file
        // stays, as cp or the sqlite3 shell's writefile() would leave it.
        const QString out = Folder(QStringLiteral("notmine"));
        // hello.bin and picture.bin are the names the export will write, so each file is in the
        // path of a row.
        const QString readOnly = out + QStringLiteral("/hello.bin");
        const QString othersFile = out + QStringLiteral("/picture.bin");
        WriteBytes(readOnly, "kept read-only");
        WriteBytes(othersFile, "kept, not theirs");
        QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0444) == 0);
        // Who owns what depends on whether the test itself runs as root.
        const bool root = ::geteuid() == 0;
        if (root) {
            // The read-only file is the unprivileged user's own; the other one stays root's.
            QVERIFY(::chown(QFile::encodeName(readOnly).constData(), 65534, 65534) == 0);
            // 0644 and still owned by root, so the unprivileged run may read picture.bin but not
            // write it, although the 0777 folder would let it remove the file.
            QVERIFY(::chmod(QFile::encodeName(othersFile).constData(), 0644) == 0);
        } else {
            // As a normal user both files are that user's own, so picture.bin is kept by making it
            // read-only too.
            QVERIFY(::chmod(QFile::encodeName(othersFile).constData(), 0444) == 0);
        }
        const QString task = ExportTask(QStringLiteral("notmine.elt"), out);
        // The task file must be readable by the unprivileged run.
        MakeOpenToAll(task);
        const TRun r = RunUnprivileged({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb},
                                       WithoutHome(QStringLiteral("/nonexistent")));
        // Two rows fail and one, nothing.bin, succeeds, and the run exits with 2.
        QVERIFY2(r.exitCode == 2, qPrintable(r.err));
        // One "Permission denied" for each kept file.
        QCOMPARE(Count(r.err, QStringLiteral("Permission denied")), 2);
        QVERIFY2(r.err.contains(QStringLiteral("Can not create file \"") + readOnly + QStringLiteral("\": Permission denied")),
                 qPrintable(r.err));
        QCOMPARE(ReadBytes(readOnly), QByteArray("kept read-only"));
        QCOMPARE(ReadBytes(othersFile), QByteArray("kept, not theirs"));
        // 14 and 16 are the byte lengths of the two texts that were kept; nothing.bin was still
        // made, with 0 bytes.
        QCOMPARE(Tree(out), QStringList({"hello.bin:14", "nothing.bin:0", "picture.bin:16"}));
    }

    // The export must create its sub-folders and files in a folder it may write but not list.
    void exportIntoAFolderTheUserMayNotList()
    {
        // A drop box: the user may add files and sub-folders but not list it.
        const QString out = Folder(QStringLiteral("dropbox"));
        const bool root = ::geteuid() == 0;
        // As root the run is another user, so the bits for others apply (0733: write and enter, no
        // read). Otherwise the owner's bits apply (0300).
        QVERIFY(::chmod(QFile::encodeName(out).constData(), root ? 0733 : 0300) == 0);
        // SubCount=2 puts two rows per sub-folder: rows 1–2 go in "1-2" and row 3 in "3-4".
        const QString task = ExportTask(QStringLiteral("dropbox.elt"), out, QStringLiteral("SubFolderCreateType=1\nSubCount=2"));
        MakeOpenToAll(task);
        const TRun r = RunUnprivileged({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb},
                                       WithoutHome(QStringLiteral("/nonexistent")));
        // Full access is restored before the checks, so that Tree can list the folder and later
        // runs can clear it.
        QVERIFY(::chmod(QFile::encodeName(out).constData(), 0777) == 0);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(Tree(out), QStringList({"1-2/hello.bin:5", "1-2/picture.bin:4", "3-4/nothing.bin:0"}));
    }

    // Twelve runs share one settings folder at the same time. The recent list must come out with
    // 10 distinct entries, every one a task of these runs.
    void twelveRunsKeepTheRecentList()
    {
        const QString home = Folder(QStringLiteral("sharedhome"));
        QProcessEnvironment env = NoDisplay();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        QStringList tasks;
        // QProcess is a QObject and cannot be copied or moved, so the vector holds owning
        // pointers.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < 12; ++i) {
            // Each run has its own task and output folder, so only the shared settings can
            // collide.
            tasks << ExportTask(QStringLiteral("run%1.elt").arg(i), Folder(QStringLiteral("run%1").arg(i)));
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(env);
        }
        // All started before any is awaited, so that they overlap.
        for (int i = 0; i < 12; ++i)
            runs[i]->start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("task=") + tasks[i],
                                                          QStringLiteral("database=") + FDb});
        // Waits up to 120 s for each run. A failure shows that run's standard error.
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        // TRecentList is read in this test process, so XDG_CONFIG_HOME is pointed at the shared
        // home for the read and then set back.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        const QStringList items = TRecentList(QLatin1String(TLobExportSession::RecentListKey)).Items();
        qputenv("XDG_CONFIG_HOME", saved);
        // Twelve runs give 10 entries, so two of the paths are not kept. The test does not care
        // which ones.
        QCOMPARE(items.size(), 10);
        // Putting the entries in a set removes duplicates, so a size of 10 means no path is stored
        // twice.
        QCOMPARE(QSet<QString>(items.begin(), items.end()).size(), 10);
        for (const QString &item : items)
            QVERIFY2(tasks.contains(item), qPrintable(item));
    }

    // The run is started from relwork/sub with a task path relative to that folder.
    void recentListHoldsFullPaths()
    {
        // A run started in another folder with a relative task path: the
        // window's list must still find the file.
        const QString home = Folder(QStringLiteral("relhome"));
        const QString work = Folder(QStringLiteral("relwork"));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/sub")));
        // Writes relwork/rel.elt, the file that "../rel.elt" will point to.
        ExportTask(QStringLiteral("relwork/rel.elt"), Folder(QStringLiteral("relout")));
        QProcessEnvironment env = NoDisplay();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work + QStringLiteral("/sub"));
        // "../rel.elt" is resolved against the working folder relwork/sub.
        p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("task=../rel.elt"), QStringLiteral("database=") + FDb});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        const QStringList items = TRecentList(QLatin1String(TLobExportSession::RecentListKey)).Items();
        qputenv("XDG_CONFIG_HOME", saved);
        // The stored entry is the absolute path with ".." resolved, not the text given on the
        // command line.
        QCOMPARE(items, QStringList{work + QStringLiteral("/rel.elt")});
    }

    // 25 rows fail and 1 succeeds. Standard error shows only the first 20 failures, while the log
    // keeps all 25.
    void recordErrorsOnStdErrAreCapped()
    {
        const QString db = Path(QStringLiteral("many.db"));
        QFile::remove(db);
        // A name holding "/" cannot become a file in the target folder.
        Exec(db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 25)"
                                " insert into docs select i, 'a/' || i, x'01' from n;"
                                "insert into docs values (26, 'fine', x'02');"));
        const QString out = Folder(QStringLiteral("many"));
        const QString log = Path(QStringLiteral("many.log"));
        QFile::remove(log);
        const TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("many.elt"), out),
                                    QStringLiteral("database=") + db, QStringLiteral("logfile=") + log});
        QCOMPARE(r.exitCode, 2);
        // Each failure line carries "Serial: ", so this counts the failures printed.
        QCOMPARE(Count(r.err, QStringLiteral("Serial: ")), 20);
        QCOMPARE(Count(QString::fromUtf8(ReadBytes(log)), QStringLiteral("Serial: ")), 25);
        // Only row 26 was converted, so the summary line says 1 record.
        QVERIFY2(r.err.contains(QStringLiteral("1 records    Elapsed: ")), qPrintable(r.err));
        // The cap message gives the total, the cap, and the log path in quotes.
        QVERIFY2(r.err.contains(QStringLiteral("25 rows can not convert. Only the first 20 errors are shown here; "
                                               "all of them are in the log \"")
                                + log + QLatin1Char('"')),
                 qPrintable(r.err));
        // 'fine' with its 1-byte blob is the only file written.
        QCOMPARE(Tree(out), QStringList{QStringLiteral("fine.bin:1")});
    }

    void unwritableLogReportedOnce()
    {
        // An output folder that starts empty, so Tree shows only this run's file.
        const QString out = Folder(QStringLiteral("nolog"));
        // Two rows fail, so both the log and the run's outputer try the file.
        const QString db = Path(QStringLiteral("nolog.db"));
        QFile::remove(db);
        // Rows 1 and 3 have a "/" in the name and fail. Row 2 succeeds.
        Exec(db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                "insert into docs values (1, 'a/b', x'01'), (2, 'ok', x'02'), (3, 'c/d', x'03');"));
        // The log's folders do not exist, so opening the log fails.
        const TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("nolog.elt"), out),
                                    QStringLiteral("database=") + db,
                                    QStringLiteral("logfile=") + Path(QStringLiteral("no/such/dir/run.log"))});
        // The run still exports row 2, but exits with 1.
        QCOMPARE(r.exitCode, 1);
        // The log path appears once on standard error even though more than one part of the run
        // tried to open it.
        QCOMPARE(Count(r.err, QStringLiteral("run.log")), 1);
        QVERIFY2(r.err.contains(QStringLiteral("No such file or directory")), qPrintable(r.err));
        QCOMPARE(Tree(out), QStringList{QStringLiteral("ok.bin:1")});
    }

    void logIntoNamedPipe()
    {
        // A reader that reads up to the end, as "cat pipe > file" does: the
        // whole log reaches it and the run ends.
        const QString out = Folder(QStringLiteral("piped"));
        const QString pipe = Path(QStringLiteral("log.pipe"));
        // mkfifo makes a named pipe. Mode 0600 is enough, since the run and cat are both the
        // current user.
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QProcess reader;
        // cat copies whatever comes through the pipe to its standard output, which QProcess
        // captures.
        reader.start(QStringLiteral("cat"), {pipe});
        // Opening a FIFO for writing waits until a reader opens it, so the reader is started
        // before the run.
        QVERIFY(reader.waitForStarted());
        const TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("piped.elt"), out),
                                    QStringLiteral("database=") + FDb, QStringLiteral("logfile=") + pipe});
        // cat ends when it reaches the end of the pipe, which needs the run to have closed the
        // log.
        QVERIFY(reader.waitForFinished(10000));
        QCOMPARE(r.exitCode, 0);
        // Log lines are split on CR LF, as the log writes them.
        const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        // The second part holds the summary, which begins with "3 records" once Body() has been
        // applied.
        QVERIFY2(Body(lines[1]).startsWith(QStringLiteral("3 records")), qPrintable(lines[1]));
        QCOMPARE(Tree(out).size(), 3);
    }

    // A FIFO where the settings store or a task file belongs fails at once:
    // reading it would block the run (a cron job) for ever.
    void pipesInPlaceOfFilesDoNotBlock()
    {
        // With the XDG variables removed, the settings are looked for under HOME/.config, where
        // the FIFO is placed.
        const QString home = Folder(QStringLiteral("pipehome"));
        const QString store = home + QStringLiteral("/.config/tarnwick/registry.ini");
        QVERIFY(QDir().mkpath(QFileInfo(store).path()));
        // The FIFO stands where the settings file would be.
        QVERIFY(::mkfifo(QFile::encodeName(store).constData(), 0600) == 0);
        const QString out = Folder(QStringLiteral("pipeout"));
        // The run does not wait on the FIFO: it warns "not a regular file" and exports all 3 rows.
        TRun r = RunTarnwick({QStringLiteral("task=") + ExportTask(QStringLiteral("pipestore.elt"), out),
                              QStringLiteral("database=") + FDb},
                             {}, WithoutHome(home));
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(Tree(out).size(), 3);
        QVERIFY2(r.err.contains(QStringLiteral("not a regular file")), qPrintable(r.err));

        const QString task = Path(QStringLiteral("pipe.elt"));
        // The task file itself is now a FIFO.
        QVERIFY(::mkfifo(QFile::encodeName(task).constData(), 0600) == 0);
        // A task that is a FIFO is refused with exit status 1 and a message naming the path.
        r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + FDb});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("\"") + task + QStringLiteral("\": it is not a regular file")), qPrintable(r.err));
    }

    void fullDiskSaysSo()
    {
        // A small file system of its own, seen only by the run.
        if (RunTarnwick({QStringLiteral("-m"), QStringLiteral("true")}, {}, NoDisplay(), QStringLiteral("unshare"))
                .exitCode != 0)
            QSKIP("no mount namespace for a small file system (needs root or CAP_SYS_ADMIN)");
        // A fresh database with a 1-byte row and a 3 MiB zero blob (3 × 1024 × 1024), larger than
        // the 1 MiB file system mounted below.
        const QString db = Path(QStringLiteral("big.db"));
        QFile::remove(db);
        Exec(db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                "insert into docs values (1, 'small', x'01'), (2, 'big', zeroblob(3145728));"));
        const QString out = Folder(QStringLiteral("full"));
        // unshare -m gives a private mount namespace. sh mounts a 1 MiB tmpfs over the output
        // folder, drops the folder argument with shift, and execs the run. Only the run sees the
        // small file system, while the task and the database stay outside it.
        const TRun r = RunTarnwick({QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$1\" && shift && exec \"$@\""),
                                    QStringLiteral("sh"), out, QStringLiteral(TARNWICK_EXE),
                                    QStringLiteral("task=") + ExportTask(QStringLiteral("full.elt"), out),
                                    QStringLiteral("database=") + db},
                                   {}, NoDisplay(), QStringLiteral("unshare"));
        // The small row fits and the big one does not, so the run finishes with exit status 2.
        QVERIFY2(r.exitCode == 2, qPrintable(r.err));
        // The failure names row 2 and gives the system's reason for the failed write.
        QVERIFY2(r.err.contains(QStringLiteral("Serial: 2: Can not write LOB data: No space left on device")),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("Unknown error")));
    }

    // A database on a small file system of its own takes a file that fits,
    // fails one that does not fit with the reason, and takes the next one;
    // the sqlite3 shell, run on the same file system, finds the database
    // sound with the two files whole.
    void importOnFullDiskKeepsTheDatabase()
    {
        // Needs permission to create a mount namespace, as in fullDiskSaysSo.
        if (RunTarnwick({QStringLiteral("-m"), QStringLiteral("true")}, {}, NoDisplay(), QStringLiteral("unshare"))
                .exitCode != 0)
            QSKIP("no mount namespace for a small file system (needs root or CAP_SYS_ADMIN)");
        const QString in = Folder(QStringLiteral("fullin"));
        QString expected;
        // a (1.5 MiB) and c (100 bytes) fit in the 6 MiB file system; b (9 MiB) cannot fit even
        // alone.
        for (const auto &[name, size] : {std::pair{"a", 1536 * 1024}, std::pair{"b", 9 * 1024 * 1024}, std::pair{"c", 100}}) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i)
                bytes[i] = char((i * 131 + name[0]) >> 3);
            WriteBytes(in + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".bin"), bytes);
            // b is left out of the expected rows. Each line has the format of the sqlite3 shell's
            // default list output: name|length|SHA3-256 hex.
            if (name[0] != 'b')
                expected += QStringLiteral("%1|%2|%3\n").arg(QLatin1String(name)).arg(size).arg(QString::fromLatin1(
                    QCryptographicHash::hash(bytes, QCryptographicHash::Sha3_256).toHex()));
        }
        const QString db = Path(QStringLiteral("fullimport.db"));
        QFile::remove(db);
        Exec(db, QStringLiteral("create table files (name text, data blob)"));
        const QString task = Path(QStringLiteral("full.ilt"));
        // The task is written as bytes so that the folder path keeps its exact encoding.
        WriteBytes(task, "[Import]\nTable=files\nLobField=data\nNameField=name\nLoadFolder=" + QFile::encodeName(in) + "\n");
        const QString mount = Folder(QStringLiteral("fulldb"));
        QProcess p;
        p.setProcessEnvironment(NoDisplay());
        // In a private namespace: mount a 6 MiB tmpfs, copy the database onto it (exit 9 if either
        // step fails), run the import, print its exit status, then list the rows and run the
        // integrity check with sqlite3.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=6m tmpfs \"$1\" && cp \"$2\" \"$1/db\" || exit 9; "
                                "\"$3\" task=\"$4\" database=\"$1/db\"; echo \"exit $?\"; "
                                "sqlite3 -batch \"$1/db\" 'select name, length(data), lower(hex(sha3(data, 256))) "
                                "from files order by name; pragma integrity_check;'"),
                 QStringLiteral("sh"), mount, db, QStringLiteral(TARNWICK_EXE), task});
        QVERIFY(p.waitForFinished(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Standard output must be exactly the exit status 2, the rows for a and c, and "ok" from
        // the integrity check: the rows are whole and the database is sound.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("exit 2\n") + expected + QStringLiteral("ok\n"));
        // The error must name b.bin and say the disk is full.
        QVERIFY2(err.contains(QStringLiteral("b.bin")) && err.contains(QStringLiteral("full")), qPrintable(err));
    }

    void namesThatAreNotUtf8KeepTheirBytes()
    {
        const QString in = Folder(QStringLiteral("latin1"));
        // Raw bytes of the folder path. The names below are built from bytes with POSIX calls, so
        // that no text conversion happens on the way.
        const QByteArray raw = QFile::encodeName(in);
        // A sub-folder whose name ends in the byte 0xff, which is not valid UTF-8.
        QVERIFY(::mkdir((raw + "/d\xff").constData(), 0755) == 0);
        // Two names that differ only in their last byte, plus a file inside the odd sub-folder.
        for (const QByteArray &name : {QByteArray("caf\xe9.txt"), QByteArray("caf\xe8.txt"), QByteArray("d\xff/x.txt")}) {
            const int fd = ::open((raw + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            // Each file's content is its own name's bytes, so a row's data can be checked against
            // its name.
            QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
            ::close(fd);
        }
        const QString db = Path(QStringLiteral("latin1.db"));
        QFile::remove(db);
        Exec(db, QStringLiteral("create table files (name text, data blob, folder text)"));
        const QString task = Path(QStringLiteral("latin1.ilt"));
        // FolderField takes each file's folder. IncludeSubFolder=1 also walks into the odd
        // sub-folder.
        WriteBytes(task, "[Import]\nTable=files\nLobField=data\nNameField=name\nFolderField=folder\nIncludeSubFolder=1\n"
                         "LoadFolder=" + raw + "\n");
        const TRun r = RunTarnwick({QStringLiteral("task=") + task, QStringLiteral("database=") + db});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Each name is stored without ".txt" and with its bytes as they were, including the single
        // non-UTF-8 byte. The hex values show this.
        QCOMPARE(Scalar(db, QStringLiteral("select group_concat(hex(name), ',') from (select name from files order by 1)")),
                 QStringLiteral("636166E8,636166E9,78"));
        // The folder column holds the sub-folder's full path with its raw bytes.
        QCOMPARE(Scalar(db, QStringLiteral("select hex(folder) from files where name = 'x'")),
                 QString::fromLatin1((raw + "/d\xff").toHex().toUpper()));
        // The data of the file named caf + 0xE9 is that name followed by ".txt", byte for byte.
        QCOMPARE(Scalar(db, QStringLiteral("select hex(data) from files where hex(name) = '636166E9'")),
                 QStringLiteral("636166E92E747874"));
        ::unlink((raw + "/d\xff/x.txt").constData());
        ::unlink((raw + "/caf\xe9.txt").constData());
        ::unlink((raw + "/caf\xe8.txt").constData());
        ::rmdir((raw + "/d\xff").constData());
    }
};

// Builds main() on QCoreApplication, with no GUI. The moc include after it is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCmdLineErrors)
#include "test_cmdline_errors.moc"
