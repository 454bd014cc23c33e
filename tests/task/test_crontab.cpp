// The crontab store on the real crontab of the user running the tests.
#include "app/rttiutil.h"
#include "task/crontab.h"
#include "task/crontabtestutil.h"

#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// What cron does to a command before the shell sees it: "\%" becomes "%",
// an unescaped "%" ends the command.
QString CronUnescape(const QString &command)
{
    // Walks the command once with a one-character lookback. Example: "a\%b%c" gives "a%b", since
    // the backslash is chopped before the escaped "%" and the bare "%" stops the copy. "\\%" gives
    // "\\": the second backslash is taken as the escaped character, so the "%" after it is
    // unescaped and ends the command.
    QString out;
    bool escaped = false;
    for (const QChar c : command) {
        if (escaped) {
            if (c == QLatin1Char('%'))
                out.chop(1);
            out += c;
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            out += c;
            escaped = true;
        } else if (c == QLatin1Char('%')) {
            break;
        } else {
            out += c;
        }
    }
    return out;
}

// Drops the first five space-separated fields and keeps the rest as the command. The fields must
// be split by single spaces, as split keeps empty parts, so a tab or a doubled space would shift
// what is dropped.
QString CommandOfLine(const QByteArray &cronLine)
{
    // Our tasks other than one-time ones start with five plain fields.
    QStringList parts = QString::fromUtf8(cronLine).trimmed().split(QLatin1Char(' '));
    return parts.mid(5).join(QLatin1Char(' '));
}

// Keeps the lines cron would treat as jobs or settings. The empty part after the final "\n" is
// dropped with the blank lines; kept lines are returned untrimmed.
QList<QByteArray> NonCommentLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('#'))
            lines << line;
    return lines;
}

// Every task built here runs daily at 03:30, so its cron line begins "30 3 * * *".
TScheduledTask DailyTask(const QString &name, const QString &program)
{
    TScheduledTask task;
    task.Name = name;
    task.Creator = QStringLiteral("tester");
    task.Program = program;
    task.Schedule.Kind = TCronSchedule::TKind::Daily;
    task.Schedule.Time = QTime(3, 30);
    return task;
}

} // namespace

// Runs against the real crontab of the user running the tests; cleanupTestCase hands it back to
// FGuard.Restore once every test is done.
class TestCrontab : public QObject
{
    Q_OBJECT
    TCrontabGuard FGuard;
    // Holds the scripts, folders and empty PATH that the tests below need, all removed with the
    // directory.
    QTemporaryDir FDir;

private Q_SLOTS:
    void cleanupTestCase() { FGuard.Restore(); }

    // Fields as cron reads them: the kind recognised, the line written back,
    // the next run from Sunday 2026-12-13 17:48:30, the list's description.
    void schedules_data()
    {
        // A year of 0 means the schedule carries no year guard. Every row not of kind Once passes
        // 0, and YearGuard must return it unchanged.
        QTest::addColumn<QString>("fields");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("description");
        using K = TCronSchedule::TKind;
        auto row = [](const char *tag, const char *fields, int year, K kind, const char *written, const char *next,
                      const char *description) {
            QTest::newRow(tag) << QString::fromLatin1(fields) << year << static_cast<int>(kind)
                               << QString::fromLatin1(written) << QString::fromLatin1(next)
                               << QString::fromLatin1(description);
        };
        // The base time, Sunday 17:48:30, sets the results. "once past" has no next run because 1
        // December is already behind it. "this minute has begun" moves to the next day, as the run
        // at 17:48:00 is over.
        row("once ahead", "5 9 24 12 *", 2026, K::Once, "5 9 24 12 *", "2026-12-24 09:05", "At 09:05 on 2026-12-24");
        row("once past", "5 9 1 12 *", 2026, K::Once, "5 9 1 12 *", "", "At 09:05 on 2026-12-01");
        row("once next year, not this", "0 0 2 1 *", 2027, K::Once, "0 0 2 1 *", "2027-01-02 00:00",
            "At 00:00 on 2027-01-02");
        // 31 April exists in no year, so the fields are kept as Custom with the year named in the
        // description.
        row("once on a day that does not exist", "0 0 31 4 *", 2027, K::Custom, "0 0 31 4 *", "",
            "cron: 0 0 31 4 * in 2027");
        row("daily, this minute has begun", "48 17 * * *", 0, K::Daily, "48 17 * * *", "2026-12-14 17:48",
            "At 17:48 every day");
        row("daily, next minute", "49 17 * * *", 0, K::Daily, "49 17 * * *", "2026-12-13 17:49", "At 17:49 every day");
        row("weekly", "0 8 * * 1,5", 0, K::Weekly, "0 8 * * 1,5", "2026-12-14 08:00", "At 08:00 every Mon, Fri");
        // The names and the range "sat-7" are written back as numbers, with 7 folded into 0:
        // Saturday 6 and Sunday 0 become "0,6".
        row("weekly by names, 7 is Sunday", "30 2 * * sat-7", 0, K::Weekly, "30 2 * * 0,6", "2026-12-19 02:30",
            "At 02:30 every Sat, Sun");
        row("monthly", "0 3 1,15 * *", 0, K::Monthly, "0 3 1,15 * *", "2026-12-15 03:00",
            "At 03:00 on day 1, 15 of every month");
        // The first 29 February after 2026 falls in 2028, two years ahead.
        row("monthly, a leap day", "0 0 29 2 *", 0, K::Monthly, "0 0 29 2 *", "2028-02-29 00:00",
            "At 00:00 on day 29 of Feb");
        row("monthly, a day no chosen month has", "0 3 31 2,4 *", 0, K::Monthly, "0 3 31 2,4 *", "",
            "At 03:00 on day 31 of Feb, Apr");
        row("start-up", "@reboot", 0, K::Startup, "@reboot", "", "At system start-up");
        row("every quarter hour", "*/15 * * * *", 0, K::Custom, "*/15 * * * *", "2026-12-13 18:00",
            "cron: */15 * * * *");
        // The next run is Friday the 18th, before the next 13th in January, so the day of month
        // and the day of week each select a run on their own.
        row("day of month or of week", "0 0 13 * 5", 0, K::Custom, "0 0 13 * 5", "2026-12-18 00:00",
            "cron: 0 0 13 * 5");
        // "@weekly" next fires at midnight opening Sunday 20 December, a week after the base
        // Sunday, whose midnight is already over.
        row("@weekly", "@weekly", 0, K::Custom, "@weekly", "2026-12-20 00:00", "cron: @weekly");
    }
    void schedules()
    {
        QFETCH(QString, fields);
        QFETCH(int, year);
        QFETCH(int, kind);
        QFETCH(QString, written);
        QFETCH(QString, next);
        QFETCH(QString, description);
        TCronSchedule s;
        // Parse must accept every row. The kind, the rewritten fields, the year guard, the next
        // run and the description are then each checked against the row.
        QVERIFY(TCronSchedule::Parse(fields, year, s));
        QCOMPARE(static_cast<int>(s.Kind), kind);
        QCOMPARE(s.CronFields(), written);
        QCOMPARE(s.YearGuard(), year);
        const QDateTime from(QDate(2026, 12, 13), QTime(17, 48, 30));
        QCOMPARE(s.NextRunAfter(from).toString(QStringLiteral("yyyy-MM-dd HH:mm")), next);
        QCOMPARE(s.Description(), description);
    }

    void invalidFieldsAndSchedules()
    {
        TCronSchedule s;
        // Each one breaks one rule: a minute or hour out of range, day 0, month 13, weekday 8,
        // three fields, a range running backwards, a step of 0, an unknown "@" word.
        for (const char *bad : {"61 * * * *", "* 24 * * *", "* * 0 * *", "* * * 13 *", "* * * * 8", "* * *",
                                "5-1 * * * *", "*/0 * * * *", "@sometimes"})
            QVERIFY2(!TCronSchedule::Parse(QString::fromLatin1(bad), 0, s), bad);
        // A Weekly or Monthly schedule built with only its kind set cannot be written as fields,
        // and CronFields throws TError.
        TCronSchedule weekly;
        weekly.Kind = TCronSchedule::TKind::Weekly;
        QVERIFY_THROWS_EXCEPTION(TError, (void)weekly.CronFields());
        TCronSchedule monthly;
        monthly.Kind = TCronSchedule::TKind::Monthly;
        QVERIFY_THROWS_EXCEPTION(TError, (void)monthly.CronFields());
    }

    void emptyCrontabIsNoError()
    {
        // An empty crontab loads as no tasks and no text. Saving one task then adds exactly one
        // cron line beside its marker comment.
        QVERIFY(SetCrontab({}));
        TCrontab crontab;
        crontab.Load();
        QVERIFY(crontab.Tasks().isEmpty());
        QVERIFY(crontab.Text().isEmpty());
        crontab.Save(DailyTask(QStringLiteral("first"), QStringLiteral("/bin/true")));
        QCOMPARE(NonCommentLines(CrontabText()).size(), 1);
    }

    void missingCrontabProgramIsReported()
    {
        const QByteArray path = qgetenv("PATH");
        // With PATH naming only the empty temporary folder, the crontab program cannot be found,
        // and Load must throw an error that asks whether cron is installed.
        qputenv("PATH", FDir.path().toUtf8());
        TCrontab crontab;
        try {
            crontab.Load();
            QFAIL("no error without crontab");
        } catch (const TError &e) {
            QVERIFY2(ExceptionMessage(e).contains(QStringLiteral("Is cron installed?")), qPrintable(ExceptionMessage(e)));
        }
        // PATH goes back to its old value so the later tests can reach the crontab program.
        qputenv("PATH", path);
    }

    // Comments, environment lines, blank lines, odd spacing and a marker
    // that belongs to no task survive every change byte for byte.
    void foreignLinesKeptByteForByte()
    {
        // Covers non-ASCII UTF-8, a literal backslash-r, tabs, an indented comment, and a marker
        // followed by a plain comment and not by a task line. Load must list none of it as a task.
        const QByteArray foreign = "# my own jobs \xc3\xa4\xc3\xb6 \\r in the middle\n"
                                   "MAILTO=\"\"\n"
                                   "SHELL=/bin/sh\n"
                                   "\n"
                                   "   # indented\n"
                                   "*/5 * * * *\t/usr/bin/true   # trailing words\n"
                                   "# Tarnwick scheduled task (made by Tarnwick): name=orphan; creator=; comment=\n"
                                   "# a comment, not a cron line\n"
                                   "@daily /bin/true\n";
        QVERIFY(SetCrontab(foreign));
        QCOMPARE(CrontabText(), foreign);
        TCrontab crontab;
        crontab.Load();
        QVERIFY(crontab.Tasks().isEmpty());

        crontab.Save(DailyTask(QStringLiteral("a"), QStringLiteral("/bin/true")));
        crontab.Save(DailyTask(QStringLiteral("b"), QStringLiteral("/bin/false")));
        // New tasks go after the foreign text and leave it untouched.
        QVERIFY(CrontabText().startsWith(foreign));
        TScheduledTask changed = DailyTask(QStringLiteral("a"), QStringLiteral("/bin/echo"));
        changed.Schedule.Time = QTime(4, 0);
        // Saving under an existing name replaces that task and does not append a second one, so
        // two tasks remain.
        crontab.Save(changed);
        const QByteArray text = CrontabText();
        QVERIFY(text.startsWith(foreign));
        // Replaced in its place: "a" still comes before "b".
        QVERIFY(text.indexOf("name=a;") < text.indexOf("name=b;"));
        // The program is written as a single-quoted word after the fields for 04:00.
        QVERIFY(text.contains("0 4 * * * '/bin/echo'\n"));
        QCOMPARE(crontab.Tasks().size(), 2);

        // Removing both tasks must leave exactly the starting bytes, with no marker or blank line
        // left behind.
        crontab.Remove({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(CrontabText(), foreign);
    }

    // Names, comments and paths with line breaks, quotes, "%", "$(...)" and
    // backslashes stay inside their comment or their quoted words.
    void hostileTextCannotBreakOut()
    {
        QVERIFY(SetCrontab({}));
        // The folder name holds a single and a double quote, "%", a command substitution,
        // backticks and a backslash, so each must be quoted or escaped to reach the script whole.
        const QString dir = FDir.path() + QStringLiteral("/it's 100% $(touch PWNED) `x` \\ \"q\"");
        QVERIFY(QDir().mkpath(dir));
        const QString script = dir + QStringLiteral("/args %s.sh");
        // The script prints its working folder and then each argument, each in brackets on its own
        // line, so any split, join or expansion shows in the output.
        WriteBytes(script, "#!/bin/sh\nprintf '[%s]\\n' \"$PWD\" \"$@\"\n");
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);

        // The name carries a line break followed by a whole cron line; the creator and comment
        // carry ";", "=", "%" and line breaks.
        TScheduledTask task = DailyTask(QStringLiteral("evil\n* * * * * touch /tmp/PWNED #"), script);
        task.Creator = QStringLiteral("a;b=c%41\r");
        task.Comment = QStringLiteral(" line one\nline two; name=other ");
        task.Parameters = {QStringLiteral("%s|%d"), QStringLiteral("a b"), QStringLiteral("'"),
                           QStringLiteral("$HOME"), QStringLiteral("\\%"), QString(), QStringLiteral("*")};
        task.WorkingFolder = dir;
        TCrontab crontab;
        crontab.Load();
        crontab.Save(task);

        const QByteArray text = CrontabText();
        const QList<QByteArray> cronLines = NonCommentLines(text);
        // One cron line and two newlines in all: the marker comment and the command line. The line
        // breaks in the name and comment must have been written in some other form.
        QCOMPARE(cronLines.size(), 1);
        QCOMPARE(text.count('\n'), 2);
        // Parsing the written text must return every field exactly as saved.
        const QList<TScheduledTask> tasks = TCrontab::ParseTasks(text);
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].Name, task.Name);
        QCOMPARE(tasks[0].Creator, task.Creator);
        QCOMPARE(tasks[0].Comment, task.Comment);
        QCOMPARE(tasks[0].Program, task.Program);
        QCOMPARE(tasks[0].Parameters, task.Parameters);
        QCOMPARE(tasks[0].WorkingFolder, task.WorkingFolder);

        // The command as cron hands it to the shell reaches the script whole.
        QProcess sh;
        sh.setWorkingDirectory(FDir.path());
        // The shell starts in FDir, not in the task's folder, so the first line "[dir]" shows the
        // command itself changed into WorkingFolder.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), CronUnescape(CommandOfLine(cronLines[0]))});
        QVERIFY(sh.waitForFinished(30000));
        // The empty parameter arrives as an empty argument, "*" is not globbed, "$HOME" is not
        // expanded and "\%" keeps its backslash.
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()),
                 QStringLiteral("[%1]\n[%s|%d]\n[a b]\n[']\n[$HOME]\n[\\%]\n[]\n[*]\n").arg(dir));
        // Neither the command substitution in the folder name nor the cron line inside the name
        // was run.
        QVERIFY(!QFile::exists(FDir.path() + QStringLiteral("/PWNED")));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/PWNED")));
    }

    // A carriage return reads back as "\r": such a crontab is not rewritten.
    void windowsLineEndsAreNotRewritten()
    {
        const QByteArray crlf = "# from a Windows editor\r\n";
        QVERIFY(SetCrontab(crlf));
        TCrontab crontab;
        crontab.Load();
        try {
            crontab.Save(DailyTask(QStringLiteral("x"), QStringLiteral("/bin/true")));
            QFAIL("a crontab with carriage returns was rewritten");
        } catch (const TError &e) {
            QVERIFY2(ExceptionMessage(e).contains(QStringLiteral("carriage returns")), qPrintable(ExceptionMessage(e)));
        }
        // The stored crontab holds the two characters backslash and "r" where the carriage return
        // was, and the refused Save left it as it was.
        QCOMPARE(CrontabText(), QByteArray("# from a Windows editor\\r\n"));
    }

    void textCronCannotCarryIsRefused()
    {
        QVERIFY(SetCrontab("MAILTO=\"\"\n"));
        TCrontab crontab;
        crontab.Load();
        // A line feed or carriage return in the program, or a program of blanks only, makes Save
        // throw TError.
        for (const QString &program : {QStringLiteral("/tmp/a\nb"), QStringLiteral("/tmp/a\rb"), QStringLiteral("  ")}) {
            QVERIFY_THROWS_EXCEPTION(TError, crontab.Save(DailyTask(QStringLiteral("x"), program)));
        }
        TScheduledTask task = DailyTask(QStringLiteral("x"), QStringLiteral("/bin/true"));
        task.Parameters = {QStringLiteral("a\nb")};
        QVERIFY_THROWS_EXCEPTION(TError, crontab.Save(task));
        QVERIFY_THROWS_EXCEPTION(TError, crontab.Save(DailyTask(QStringLiteral(" "), QStringLiteral("/bin/true"))));
        // No refused Save wrote anything: the crontab is still the one line set at the start.
        QCOMPARE(CrontabText(), QByteArray("MAILTO=\"\"\n"));
    }

    // A crontab changed by someone else after Load is never overwritten:
    // the change is refused, the store shows the new text, and the next try
    // keeps the other's line.
    void concurrentEditIsRefused()
    {
        QVERIFY(SetCrontab("# start\n"));
        TCrontab crontab;
        crontab.Load();
        crontab.Save(DailyTask(QStringLiteral("mine"), QStringLiteral("/bin/true")));
        // Stands in for another program appending its own job after this store's last Load.
        const QByteArray theirs = CrontabText() + "0 1 * * * /usr/bin/their-job\n";
        QVERIFY(SetCrontab(theirs));
        for (const auto &change : std::initializer_list<std::function<void()>>{
                 [&] { crontab.Save(DailyTask(QStringLiteral("second"), QStringLiteral("/bin/true"))); },
                 [&] { crontab.Remove({QStringLiteral("mine")}); }}) {
            try {
                change();
                QFAIL("a change over another's edit went through");
            } catch (const TError &e) {
                QVERIFY2(ExceptionMessage(e).contains(QStringLiteral("changed by another program")),
                         qPrintable(ExceptionMessage(e)));
            }
            // The refused change leaves the other program's text in place, and the store's Text
            // now shows that same text.
            QCOMPARE(CrontabText(), theirs);
            QCOMPARE(crontab.Text(), theirs);
            QVERIFY(!CrontabText().isEmpty());
            // Loading a different text and then putting back "theirs" leaves the store out of date
            // again, so the next change in the loop must also be refused.
            QVERIFY(SetCrontab(theirs + "# touched again\n"));
            crontab.Load();
            QVERIFY(SetCrontab(theirs));
        }
        // After a fresh Load the removal goes through, dropping "mine" and its marker while
        // keeping the other program's line.
        crontab.Load();
        crontab.Remove({QStringLiteral("mine")});
        QCOMPARE(CrontabText(), QByteArray("# start\n0 1 * * * /usr/bin/their-job\n"));
    }

    // A task line edited by hand still lists, but is neither run nor rewritten.
    void handEditedTask()
    {
        // The marker is real, but the command is not in the form Save writes, so the task lists
        // with CommandParsed false and the whole raw command as Program.
        const QByteArray text = "# Tarnwick scheduled task (made by Tarnwick): name=hand; creator=me; comment=\n"
                                "*/10 * * * * /bin/echo hi | tee /tmp/x\n";
        QVERIFY(SetCrontab(text));
        TCrontab crontab;
        crontab.Load();
        QCOMPARE(crontab.Tasks().size(), 1);
        const TScheduledTask &task = crontab.Tasks()[0];
        QVERIFY(!task.CommandParsed);
        QCOMPARE(task.Program, QStringLiteral("/bin/echo hi | tee /tmp/x"));
        QCOMPARE(task.Schedule.Description(), QStringLiteral("cron: */10 * * * *"));
        // A task whose command could not be parsed cannot be run or saved, but it can still be
        // removed, and removing it leaves an empty crontab.
        QVERIFY_THROWS_EXCEPTION(TError, TCrontab::Run(task));
        QVERIFY_THROWS_EXCEPTION(TError, crontab.Save(task));
        crontab.Remove({QStringLiteral("hand")});
        QVERIFY(CrontabText().isEmpty());
    }

    // Last Run Time and Status from the log of real runs of the batch script.
    void runStateFromTheTasksLog()
    {
        const TExportJob job = MakeExportJob(FDir.path() + QStringLiteral("/state"));
        TScheduledTask task = DailyTask(QStringLiteral("state"), job.Script);
        // For one of our batch scripts, ReadRunState points LogFile at the job's log. Before any
        // run it finds no time and no status.
        task.ReadRunState();
        QCOMPARE(task.LogFile, job.Log);
        QVERIFY(!task.LastRunTime.isValid());
        QVERIFY(task.Status.isEmpty());

        auto runScript = [&] {
            // One millisecond earlier, then one more second of slack at the check, so the logged
            // run time may fall just before the script was started.
            const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
            QProcess::execute(job.Script, {});
            task.ReadRunState();
            QVERIFY2(task.LastRunTime >= before.addSecs(-1) && task.LastRunTime <= QDateTime::currentDateTime(),
                     qPrintable(task.LastRunTime.toString()));
        };
        runScript();
        QCOMPARE(task.Status, QStringLiteral("Succeeded"));
        QCOMPARE(ReadBytes(job.Out + QStringLiteral("/hello.bin")), QByteArray("hello"));

        // With this extra row in the table, the run counts as partly failed and not as failed.
        Exec(job.Db, QStringLiteral("insert into docs values (3, 'a/b', x'00');"));
        runScript();
        QCOMPARE(task.Status, QStringLiteral("Some records failed"));

        // Without the database the whole run fails. Recreating the table with no rows gives
        // "Succeeded" again.
        QVERIFY(QFile::remove(job.Db));
        runScript();
        QCOMPARE(task.Status, QStringLiteral("Failed"));

        Exec(job.Db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"));
        runScript();
        QCOMPARE(task.Status, QStringLiteral("Succeeded"));

        // A program that is not a batch script of ours has no log.
        TScheduledTask plain = DailyTask(QStringLiteral("plain"), QStringLiteral("/bin/true"));
        plain.ReadRunState();
        QVERIFY(plain.LogFile.isEmpty() && plain.Status.isEmpty() && !plain.LastRunTime.isValid());
    }
};

// Runs the tests with a non-GUI application object, with no window system needed.
QTEST_GUILESS_MAIN(TestCrontab)
#include "test_crontab.moc"
