/*
 * Checks the helpers behind the batch-script options: MaskPassword on logon parameter strings,
 * DerivedLogFile and DerivedBatchFile, the order of Validate's checks and its messages,
 * ProgramPathFor's choice of the command to put in a script, and WriteBatch's output. The options
 * objects use one TSqliteDBLogonOption as both SourceOption and TargetOption, so source and target
 * always agree. Validate leaves its text in ErrorMessage, which the tests compare word for word.
 * The last test runs the written script's command through /bin/sh with the program swapped for an
 * argument printer, then reads the task back as an ini file.
 */
#include "app/inifile.h"
#include "app/installpaths.h"
#include "db/logonoption.h"
#include "db/sqlitedblogonoption.h"
#include "task/batchoptions.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

// Each slot is one QTest case, and every slot ending in _data feeds rows to the slot of the same
// name without that ending.
class TestBatchOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only a value in double quotes after a key such as password or sqlite_password is masked, and
    // always to six asterisks, so the masked text does not give away the length; the empty value
    // in the second row also becomes ******.
    void maskPassword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("sqlite params")
            << " sqlite_database=\"/d b.db\" sqlite_password=\"s3cr=t\" sqlite_unicode=\"False\""
            << " sqlite_database=\"/d b.db\" sqlite_password=\"******\" sqlite_unicode=\"False\"";
        QTest::newRow("empty password") << "password=\"\" x" << "password=\"******\" x";
        QTest::newRow("no password") << "sqlite_database=\"a\"" << "sqlite_database=\"a\"";
        // Without quotes the value is left exactly as it is.
        QTest::newRow("unquoted not masked") << "password=abc" << "password=abc";
    }

    void maskPassword()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(TLogonBatchOptions::MaskPassword(text), masked);
    }

    // Only the last suffix of the file name is swapped: in /x.elt/t.elt the folder's .elt stays,
    // blanks in the folder survive, and an import task (.ilt) maps to the same .log and .sh
    // endings as an export task (.elt).
    void derivedNames_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("batch");
        QTest::newRow("plain") << "/tasks/docs.elt" << "/tasks/docs.log" << "/tasks/docs.sh";
        QTest::newRow("dotted folder") << "/x.elt/t.elt" << "/x.elt/t.log" << "/x.elt/t.sh";
        QTest::newRow("blanks") << "/a b/t.ilt" << "/a b/t.log" << "/a b/t.sh";
    }

    void derivedNames()
    {
        QFETCH(QString, task);
        QFETCH(QString, log);
        QFETCH(QString, batch);
        QCOMPARE(TBatchOptions::DerivedLogFile(task), log);
        QCOMPARE(TBatchOptions::DerivedBatchFile(task), batch);
    }

    // Validate stops at the first failed check and leaves its text in ErrorMessage; the test fills
    // in one field at a time so each message appears in turn: database name, database existence,
    // session name, session extension, log name, batch name.
    void validationOrder()
    {
        QTemporaryDir dir;
        TSqliteDBLogonOption logon;
        TLogonBatchOptions options;
        // One logon serves as both source and target, so each change to Database is seen on both
        // sides.
        options.SourceOption = &logon;
        options.TargetOption = &logon;
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please choose Sqlite file."));
        // The file is not created yet, so now only the existence check fails.
        logon.Database = dir.filePath(QStringLiteral("none.db"));
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("File ") + logon.Database + QStringLiteral(" not exists."));
        // An empty file is enough to pass the existence check.
        QFile db(logon.Database);
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.close();
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please enter sessoin file name."));
        // The logons must not be written into the database or any file the
        // command line would not run.
        for (const QString &notTask : {logon.Database, QStringLiteral("t.ELT"), QStringLiteral("t.elt.bak")}) {
            // The extension test is case-sensitive (t.ELT fails) and looks only at the very end of
            // the name (t.elt.bak fails); the database's own path is refused the same way.
            options.SessionFile = notTask;
            QVERIFY(!options.Validate());
            QCOMPARE(options.ErrorMessage, QStringLiteral("The session file \"") + notTask
                         + QStringLiteral("\" is not a task file: its name must end in .elt (export) or .ilt (import)."));
        }
        // From here each remaining empty name is reported in order, until log and batch are both
        // set and Validate passes.
        options.SessionFile = QStringLiteral("t.elt");
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please enter log file name."));
        options.LogFile = QStringLiteral("t.log");
        QVERIFY(!options.Validate());
        QCOMPARE(options.ErrorMessage, QStringLiteral("Please enter batch file name."));
        options.BatchFile = QStringLiteral("t.sh");
        QVERIFY(options.Validate());

        // The batch file is replaced and the log appended to: neither may be
        // the task, the database or (for the batch file) the log, also when
        // named through a link or another spelling.
        const QString task = dir.filePath(QStringLiteral("t.elt"));
        // The link and the sub/../ spelling both reach the database file without matching its path
        // text, so the clashes below can only be found by comparing the files the names reach.
        const QString link = dir.filePath(QStringLiteral("link.db"));
        QVERIFY(QFile::link(logon.Database, link));
        const QString dbOtherSpelling = dir.filePath(QStringLiteral("sub/../none.db"));
        // sub must exist on disk for the spelling sub/../none.db to reach the database file.
        QDir().mkpath(dir.filePath(QStringLiteral("sub")));
        // Each case gives the log name, the batch name and the message of the first clash Validate
        // reports.
        struct TCase { QString log, batch, message; };
        const QList<TCase> cases = {
            {QStringLiteral("t.log"), link, QStringLiteral("The batch file \"") + link + QStringLiteral("\" is the database; choose another name.")},
            {QStringLiteral("t.log"), task, QStringLiteral("The batch file \"") + task + QStringLiteral("\" is the session file; choose another name.")},
            {dir.filePath(QStringLiteral("x.log")), dir.filePath(QStringLiteral("x.log")),
             QStringLiteral("The batch file \"") + dir.filePath(QStringLiteral("x.log")) + QStringLiteral("\" is the log file; choose another name.")},
            {dbOtherSpelling, QStringLiteral("t.sh"), QStringLiteral("The log file \"") + dbOtherSpelling + QStringLiteral("\" is the database; choose another name.")},
        };
        // The task file itself is never created; the second case must still be caught by name.
        options.SessionFile = task;
        for (const TCase &c : cases) {
            options.LogFile = c.log;
            options.BatchFile = c.batch;
            QVERIFY(!options.Validate());
            QCOMPARE(options.ErrorMessage, c.message);
        }
    }

    // A script must start the program the way the user did: through the link
    // or PATH entry they installed, not the versioned folder it resolves to,
    // and never a different program that happens to share the name.
    void programPathNamesTheCommandThatRan_data()
    {
        // The test folder holds the real program under opt, a second executable other/tarnwick, a
        // non-executable plain/tarnwick, and links bin/tarnwick and ./tarnwick to the real one;
        // PATH entries are named relative to that folder, and the entries missing and other2 do
        // not exist.
        QTest::addColumn<QString>("argv0");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // relative to the test folder
        const QString exe = QStringLiteral("opt/tarnwick-0.1/bin/tarnwick");
        // The nonexistent entry is skipped and the link's own path is returned, not the versioned
        // file it points to.
        QTest::newRow("name found through a link") << "tarnwick" << "missing:bin" << "bin/tarnwick";
        // The search stops at the first executable hit, other/tarnwick, which is a different file,
        // so the running program's path wins rather than the later bin entry.
        QTest::newRow("name shadowed by another program") << "tarnwick" << "other:bin" << exe;
        // plain/tarnwick has no execute bit, so the search goes on to bin.
        QTest::newRow("non-executable file skipped") << "tarnwick" << "plain:bin" << "bin/tarnwick";
        QTest::newRow("name not on PATH") << "tarnwick" << "other2" << exe;
        // The empty entry between the two colons is the current folder, which the test sets to the
        // root, so root/tarnwick is found before bin.
        QTest::newRow("empty entry is the current folder") << "tarnwick" << "missing::bin" << "tarnwick";
        // An argv0 holding a slash is taken against the current folder and its . and .. parts
        // folded away, still ending at the bin link rather than its target.
        QTest::newRow("relative path made absolute") << "./bin/../bin/tarnwick" << "" << "bin/tarnwick";
        QTest::newRow("path to the real file") << exe << "bin" << exe;
        // A path that does not exist, or (next row) names another program, falls back to the
        // running program's path, as does an empty argv0.
        QTest::newRow("path to a missing file") << "gone/tarnwick" << "bin" << exe;
        QTest::newRow("path to another program") << "other/tarnwick" << "bin" << exe;
        QTest::newRow("no argv0") << "" << "bin" << exe;
    }

    void programPathNamesTheCommandThatRan()
    {
        QFETCH(QString, argv0);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The canonical form removes links in the temporary folder's own path, so root plus
        // expected compares equal to the paths built from it.
        const QString root = QDir(dir.path()).canonicalPath();
        // Writes a small shell script under root with owner read and write plus extra, so passing
        // no extra leaves it non-executable.
        const auto makeProgram = [&](const QString &name, QFileDevice::Permissions extra) {
            QVERIFY(QDir(root).mkpath(QFileInfo(name).path()));
            QFile f(root + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n");
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | extra));
        };
        makeProgram(QStringLiteral("opt/tarnwick-0.1/bin/tarnwick"), QFileDevice::ExeOwner);
        makeProgram(QStringLiteral("other/tarnwick"), QFileDevice::ExeOwner);
        makeProgram(QStringLiteral("plain/tarnwick"), {});
        QVERIFY(QDir(root).mkpath(QStringLiteral("bin")));
        // Both links are relative, so they resolve inside the temporary folder wherever it lies.
        QVERIFY(QFile::link(QStringLiteral("../opt/tarnwick-0.1/bin/tarnwick"), root + QStringLiteral("/bin/tarnwick")));
        QVERIFY(QFile::link(QStringLiteral("opt/tarnwick-0.1/bin/tarnwick"), root + QStringLiteral("/tarnwick")));

        // Empty entries stay empty so they keep meaning the current folder; the others become
        // absolute under root.
        QStringList entries;
        for (const QString &entry : path.split(QLatin1Char(':')))
            entries << (entry.isEmpty() ? entry : root + QLatin1Char('/') + entry);
        // The current folder is switched to root for the call and put back right after, since both
        // the empty PATH entry and a relative argv0 are taken against it.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(root);
        // The third argument is the running program: it is returned when nothing better is found,
        // and a PATH hit is accepted only when it leads to that same file.
        const QString result =
            ProgramPathFor(argv0, entries.join(QLatin1Char(':')), root + QStringLiteral("/opt/tarnwick-0.1/bin/tarnwick"));
        QDir::setCurrent(previous);
        QCOMPARE(result, root + QLatin1Char('/') + expected);
    }

    // WriteBatch writes a shell script that reruns the task and stores both logons in the task
    // file; the folder name holds an apostrophe, a $ and double quotes to exercise the script's
    // quoting.
    void scriptQuotesPathsAndStoresLogon()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("it's a $HOME \"dir\""));
        QVERIFY(QDir().mkpath(folder));
        TSqliteDBLogonOption logon;
        logon.Database = folder + QStringLiteral("/data.db");
        logon.Password = QStringLiteral("open sesame");
        logon.UseUnicode = QStringLiteral("True");
        TLogonBatchOptions options;
        options.ParamName = QStringLiteral("task");
        options.SourceOption = &logon;
        options.TargetOption = &logon;
        options.SessionFile = folder + QStringLiteral("/t.elt");
        options.LogFile = TBatchOptions::DerivedLogFile(options.SessionFile);
        options.BatchFile = TBatchOptions::DerivedBatchFile(options.SessionFile);
        // The task must already hold its own Export section so the test can check that WriteBatch
        // keeps it.
        TIniFile(options.SessionFile).WriteString(QStringLiteral("Export"), QStringLiteral("Table"), QStringLiteral("docs"));
        options.WriteBatch();

        QFile script(options.BatchFile);
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QByteArray text = script.readAll();
        // Besides the shebang, the script must not hold the password, must use Unix line ends only
        // and must be executable by its owner.
        QVERIFY(text.startsWith("#!/bin/sh\n"));
        QVERIFY(!text.contains("open sesame"));
        QVERIFY(!text.contains('\r'));
        QVERIFY(script.permissions() & QFileDevice::ExeOwner);

        // The shell hands the program exactly the two parameters.
        const QString printer = dir.filePath(QStringLiteral("args.sh"));
        // args.sh prints each argument it gets on its own line, so its output shows how the shell
        // split and unquoted the command.
        QFile p(printer);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
        p.close();
        p.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The second line of the script is the command; the program in it, written as the
        // ShellQuote of GetProgramPath, is swapped for the printer so running the line reveals the
        // arguments.
        QString line = QString::fromUtf8(text).section(QLatin1Char('\n'), 1, 1);
        line.replace(ShellQuote(TBatchOptions::GetProgramPath()), ShellQuote(printer));
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
        QVERIFY(sh.waitForFinished());
        // Exactly two arguments come out, task= and logfile=, each with its full path intact, so
        // no logon reaches the command line.
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()),
                 QStringLiteral("task=") + options.SessionFile + QStringLiteral("\nlogfile=") + options.LogFile +
                     QStringLiteral("\n"));

        // The task keeps its own section and gains both logons, password encrypted.
        TMyIniFile ini(options.SessionFile);
        QCOMPARE(ini.ReadString(QStringLiteral("Export"), QStringLiteral("Table"), QString()), QStringLiteral("docs"));
        // Both sections get the same Database and a Password that is neither empty nor plain text;
        // DecryptPassword turns it back into the entered text.
        for (const QString &section : {QStringLiteral("SourceDB"), QStringLiteral("TargetDB")}) {
            QCOMPARE(ini.ReadString(section, QStringLiteral("Database"), QString()), logon.Database);
            const QString stored = ini.ReadString(section, QStringLiteral("Password"), QString());
            QVERIFY(!stored.isEmpty() && !stored.contains(QStringLiteral("sesame")));
            QCOMPARE(DecryptPassword(stored), QStringLiteral("open sesame"));
        }
        // The parameters built for the source leave the password out as well.
        QVERIFY(!options.GetSourceParams().contains(QStringLiteral("sesame")));
        QCOMPARE(options.GetSourceTypeName(), QStringLiteral("Sqlite"));
    }
};

QTEST_GUILESS_MAIN(TestBatchOptions)
#include "test_batchoptions.moc"
