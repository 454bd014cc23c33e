/*
 * Tests how the application picks and runs its modes. In-process tests cover the executable-name
 * rule, the class registry and its cast errors, and a TApp subclass whose RunWindow only logs. The
 * other tests start the real executable through RunExe with every display variable removed. They
 * check exit codes, output, which files a run creates, and which shared libraries get mapped, read
 * from the loader trace on stderr or from /proc maps. Window-mode checks run the executable on the
 * offscreen platform, poll until the expected state shows, then kill it.
 */
#include "app/app.h"
#include "app/debughelper.h"
#include "app/log.h"
#include "app/sysutil.h"
#include "app/rttiutil.h"
#include "app/tobject.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// TThing is registered and created by name. TOther is the target of the cast that must fail.
class TThing : public TObject
{
public:
    TARNWICK_CLASS(TThing)
};

class TOther : public TObject
{
public:
    TARNWICK_CLASS(TOther)
};

// A window session that only logs, to watch the window-mode logs.
class TLoggingApp : public TApp
{
public:
    using TApp::TApp;
    // Set at the end of RunWindow from TExceptionStat::HasException and read by the test after Run
    // returns.
    bool sawStats = false;
    void RunWindow() override
    {
        // The test expects this message and the later Error as the only two lines of the exception
        // log, while the Info line goes only to the debug log.
        HandleException(QStringLiteral("boom in a handler"));
        TLog::Global()->Info(QStringLiteral("only for the debug log"));
        TLog::Global()->Error(QStringLiteral("second error"));
        sawStats = TExceptionStat::HasException();
    }
};

struct Result
{
    // Stays -1 when the process does not exit normally, because RunExe reports any other exit
    // status as -1.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the real executable with no display at all.
Result RunExe(const QStringList &args, const QProcessEnvironment &extra = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With all three display variables gone, opening a window cannot succeed, so each run shows
    // whether it needs one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Entries in extra override those of the system environment.
    for (const QString &k : extra.keys())
        env.insert(k, extra.value(k));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNWICK_EXE), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

} // namespace

class TestRunModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appNameRule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The directory is dropped and only a lower-case ".exe" is removed, once: "a.exe.exe"
        // keeps one suffix, and ".EXE" is kept whole.
        QTest::newRow("plain") << "/usr/bin/tarnwick" << "tarnwick";
        QTest::newRow("exe") << "C/Tarnwick.exe" << "Tarnwick";
        QTest::newRow("upper EXE kept") << "Tarnwick.EXE" << "Tarnwick.EXE";
        QTest::newRow("first only") << "a.exe.exe" << "a.exe";
    }

    void appNameRule()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(TApp::AppNameFrom(path), name);
    }

    void classRegistry()
    {
        // The class is registered under a qualified name and created from it. Cast compares the
        // real type with the wanted one and throws TError naming all three types.
        TRttiUtil::RegisterClass(QStringLiteral("UThing.TThing"), [] { return new TThing; });
        auto thing = TRttiUtil::Cast<TThing>(TRttiUtil::CreateObject(QStringLiteral("UThing.TThing")),
                                             QStringLiteral("TObject"), QStringLiteral("TThing"));
        QCOMPARE(thing->ClassName(), QStringLiteral("TThing"));
        try {
            (void)TRttiUtil::Cast<TOther>(TRttiUtil::CreateObject(QStringLiteral("UThing.TThing")),
                                          QStringLiteral("TObject"), QStringLiteral("TOther"));
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cast Error: TObject to TOther, Real type: TThing"));
        }
        try {
            (void)TRttiUtil::CreateObject(QStringLiteral("UNope.TNope"));
            QFAIL("no error");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Can not find class type: UNope.TNope"));
        }
        // No TApp exists here, so Instance throws and IsWindowMode reads false.
        QVERIFY_THROWS_EXCEPTION(TError, TApp::Instance());
        QVERIFY(!TApp::IsWindowMode());
    }

    void windowModeLogs()
    {
        TDebugHelper::Start();
        {
            // The path ends in ".EXE", which AppNameFrom keeps, so the exception log is found
            // under "Tarnwick.EXE".
            TLoggingApp app(QStringLiteral("/opt/Tarnwick.EXE"), {});
            // With no arguments the app is not in command-line mode, so Run goes through RunWindow
            // and sets WindowMode.
            QVERIFY(!app.IsCommandLineMode());
            QCOMPARE(app.Run(), 0);
            QVERIFY(app.WindowMode);
            QVERIFY(app.sawStats); // the hook cleared the first, the second stays
            // In this session the system info has no DB Version line, but does have a System
            // Language line after a CR LF.
            QVERIFY(!app.GetSystemInfo().contains(QStringLiteral("DB Version")));
            QVERIFY(app.GetSystemInfo().contains(QStringLiteral("\r\nSystem Language: ")));
        }
        QFile log(GetExceptionLogPath(QStringLiteral("Tarnwick.EXE")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        // Two CR LF-ended lines plus the empty part after the last LF. The Info line never reached
        // this file.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("[error]\tboom in a handler\r"));
        QVERIFY(lines[1].endsWith("[error]\tsecond error\r"));
        QVERIFY(TDebugHelper::GetLog().contains(QStringLiteral("only for the debug log")));
        // After the session the appenders are gone: nothing more reaches the file.
        TLog::Global()->Error(QStringLiteral("after the session"));
        QVERIFY(!TExceptionStat::HasException());
        log.seek(0);
        QCOMPARE(log.readAll().count('\n'), 2);
    }

    void helpAndVersion()
    {
        for (const QString &flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const Result r = RunExe({flag});
            QCOMPARE(r.exitCode, 0);
            // Both help flags print text naming the task, logfile and sqlite_database keys, and
            // exit with 0.
            QVERIFY(r.out.contains("task="));
            QVERIFY(r.out.contains("logfile="));
            QVERIFY(r.out.contains("sqlite_database="));
        }
        const Result v = RunExe({QStringLiteral("--version")});
        QCOMPARE(v.exitCode, 0);
        QVERIFY(v.out.startsWith("tarnwick "));
    }

    void commandLineNeedsNoDisplay()
    {
        // With no display a window could not even be created: the run must
        // end on its own, and window-mode logs must not appear.
        const Result r = RunExe({QStringLiteral("x=y")});
        // "x=y" may end with 0, 1 or 2. What matters is that the run ends by itself and stderr
        // never mentions a display.
        QVERIFY(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 2);
        QVERIFY2(!r.err.contains("display"), r.err.constData());
        // A command-line run must not create the exception log under the home folder.
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/.local/share/tarnwick/exception.log")));
    }

    // Command-line runs (cron, ssh, servers) map no widget, X11, GL or editor
    // library; the same command loads them in window mode.
    void onlyWindowModeLoadsGuiLibraries()
    {
        QTemporaryDir dir;
        const QString sql = dir.filePath(QStringLiteral("make.sql"));
        QFile script(sql);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // One table with a blob row, run against an empty file that serves as a new database.
        script.write("create table t (id integer primary key, data blob);\ninsert into t (data) values (x'00ff');\n");
        script.close();
        QFile db(dir.filePath(QStringLiteral("a.db"))); // empty: a new database
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.close();
        QProcessEnvironment trace;
        // LD_DEBUG=files makes the loader report each library it opens on stderr. libQt6Core must
        // appear, which proves the trace is on.
        trace.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        const QList<QStringList> runs{{QStringLiteral("--version")},
                                      {QStringLiteral("sql=") + sql, QStringLiteral("database=") + dir.filePath(QStringLiteral("a.db"))}};
        // None of these names may appear in a command-line trace. The window check below expects
        // tarnwick-window and libQt6Widgets to be mapped.
        const QList<QByteArray> gui{"libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libGL", "libEGL", "qscintilla", "tarnwick-window"};
        for (const QStringList &args : runs) {
            const Result r = RunExe(args, trace);
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.err.contains("file=libQt6Core"), "the loader trace is missing");
            for (const QByteArray &lib : gui)
                QVERIFY2(!r.err.contains(lib), (args.join(QLatin1Char(' ')) + QStringLiteral(" loads ") + QLatin1String(lib)).toUtf8());
        }

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(TARNWICK_EXE), QStringList());
        QVERIFY(window.waitForStarted());
        QByteArray maps;
        // Reads /proc/<pid>/maps at most 600 times, 50 ms apart, about 30 seconds. It stops once
        // both libraries are mapped or the process ends.
        for (int i = 0; i < 600 && window.state() == QProcess::Running; ++i) {
            QFile f(QStringLiteral("/proc/%1/maps").arg(window.processId()));
            if (f.open(QIODevice::ReadOnly))
                maps = f.readAll();
            if (maps.contains("tarnwick-window.so") && maps.contains("libQt6Widgets"))
                break;
            QTest::qWait(50);
        }
        // Stderr is read before the kill, so a failure message can show why the window run
        // stopped.
        const QByteArray err = window.readAllStandardError();
        window.kill();
        window.waitForFinished();
        QVERIFY2(maps.contains("tarnwick-window.so") && maps.contains("libQt6Widgets"), err.constData());
    }

    // OpenSSL, libssh (with its Kerberos libraries) and the XML library are
    // loaded only by a run that needs them: an encrypted database loads
    // OpenSSL and nothing of SSH; a plain run none of them.
    void heavyLibrariesLoadOnlyWhenNeeded()
    {
        QTemporaryDir dir;
        const QString sql = dir.filePath(QStringLiteral("copy.sql"));
        QFile script(sql);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("create table if not exists docs (name text, data blob);\n"
                     "create table copied as select * from docs;\n");
        script.close();
        const QString plain = dir.filePath(QStringLiteral("plain.db"));
        QFile empty(plain);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        const QString encrypted = dir.filePath(QStringLiteral("enc.db"));
        // The fixture is copied into the temporary folder, so the runs below write to the copy and
        // leave the fixture unchanged.
        QVERIFY(QFile::copy(QStringLiteral(TARNWICK_FIXTURES "/encrypted/leAES256.db"), encrypted));
        const QByteArray crypto = "file=libcrypto.so";
        // libpugixml is checked together with the SSH libraries. No run in this test may load any
        // of them.
        const QList<QByteArray> ssh{"file=libssh.so", "libgssapi", "libkrb5", "libpugixml"};
        QProcessEnvironment trace;
        trace.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));

        // --version, --help and a plain database run must load neither libcrypto nor anything in
        // ssh.
        for (const QStringList &args : {QStringList{QStringLiteral("--version")},
                                        QStringList{QStringLiteral("--help")},
                                        QStringList{QStringLiteral("sql=") + sql, QStringLiteral("database=") + plain}}) {
            const Result r = RunExe(args, trace);
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.err.contains("file=libQt6Core"), "the loader trace is missing");
            for (const QByteArray &lib : QList<QByteArray>{crypto} + ssh)
                QVERIFY2(!r.err.contains(lib), (args.join(QLatin1Char(' ')) + QStringLiteral(" loads ") + QLatin1String(lib)).toUtf8());
        }

        const QStringList run{QStringLiteral("sql=") + sql, QStringLiteral("database=") + encrypted,
                              QStringLiteral("password=open sesame")};
        // The encrypted run must load libcrypto, yet nothing in ssh. On failure, the last 2000
        // bytes of stderr are shown.
        const Result r = RunExe(run, trace);
        QVERIFY2(r.exitCode == 0, r.err.right(2000).constData());
        QVERIFY(r.err.contains(crypto));
        for (const QByteArray &lib : ssh)
            QVERIFY2(!r.err.contains(lib), lib.constData());
        // The rows were read and written through the cipher: a second run
        // finds the copy (a CHECK fails the run otherwise).
        QFile check(sql);
        QVERIFY(check.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The CHECK n = 1 fails unless exactly one copied row has name hello.txt and data hello.
        // So this passes only if the first run copied the rows and the table reads back with the
        // same password.
        check.write("create table found (n integer check (n = 1));\n"
                    "insert into found select count(*) from copied where name = 'hello.txt' and cast(data as text) = 'hello';\n");
        check.close();
        // This repeat runs without the loader trace, since only the exit code matters.
        QCOMPARE(RunExe(run).exitCode, 0);
        // The same database with a wrong password must end with exit code 1.
        QVERIFY2(RunExe({QStringLiteral("sql=") + sql, QStringLiteral("database=") + encrypted,
                         QStringLiteral("password=wrong")}).exitCode == 1, "a wrong password must fail");
    }

    // The start dialog's setting is read, and on a first start created, by
    // window mode only: a command-line run, which never shows that dialog,
    // neither reads nor writes the settings store for it.
    void startDialogSettingBelongsToWindowMode()
    {
        QTemporaryDir home;
        QProcessEnvironment env;
        // HOME and both XDG folders point into a temporary directory, so the store path is known
        // and absent at the start.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        const QString store = home.filePath(QStringLiteral("config/tarnwick/registry.ini"));
        for (const QString &flag : {QStringLiteral("--version"), QStringLiteral("--help")}) {
            // RunExe puts env over the system environment and drops the display. Neither flag may
            // create the settings store.
            QCOMPARE(RunExe({flag}, env).exitCode, 0);
            QVERIFY2(!QFile::exists(store), qPrintable(flag));
        }

        QProcess window;
        QProcessEnvironment windowEnv = QProcessEnvironment::systemEnvironment();
        for (const QString &k : env.keys())
            windowEnv.insert(k, env.value(k));
        windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(windowEnv);
        window.start(QStringLiteral(TARNWICK_EXE), QStringList());
        QVERIFY(window.waitForStarted());
        QByteArray stored;
        // Polls every 50 ms, at most 600 times, until the store holds NotShowLaunch or the process
        // ends.
        for (int i = 0; i < 600 && window.state() == QProcess::Running && !stored.contains("NotShowLaunch"); ++i) {
            QTest::qWait(50);
            QFile f(store);
            if (f.open(QIODevice::ReadOnly))
                stored = f.readAll();
        }
        window.kill();
        window.waitForFinished();
        // A first window start writes the key with an empty quoted value.
        QVERIFY2(stored.contains("NotShowLaunch=\"\""), stored.constData());
    }

    void windowModeWithoutDisplayExplains()
    {
        // No arguments means window mode. Without a display the run exits with 1 and points to
        // tarnwick --help.
        const Result r = RunExe({});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("tarnwick --help"));
    }

    void uncreatableDataFolderOnlyWarns()
    {
        QTemporaryDir dir;
        // A plain file used as XDG_DATA_HOME makes it impossible to create the data folder beneath
        // it.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), blocker);
        const Result r = RunExe({QStringLiteral("task=x.elt")}, env);
        // The run goes on with default settings (and fails here only for
        // want of a database).
        QCOMPARE(r.exitCode, 1);
        // The warning names the folder it tried to create: the blocker path plus "/Tarnwick".
        QVERIFY2(r.err.contains("[warn]\tCannot create \"" + blocker.toUtf8() + "/Tarnwick\""), r.err.constData());
        QVERIFY2(r.err.contains("default settings"), r.err.constData());
        QVERIFY2(r.err.contains("Can not logon Source DB"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestRunModes)
#include "test_runmodes.moc"
