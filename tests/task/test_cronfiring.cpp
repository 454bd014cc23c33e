// A one-time task put into the real crontab is started by the real cron
// daemon: the batch script runs the executable, which exports and logs.
// The one slow test of scheduled tasks: it waits for the next minute.
#include "task/crontab.h"
#include "task/crontabtestutil.h"

#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::test;

class TestCronFiring : public QObject
{
    Q_OBJECT
    TCrontabGuard FGuard;
    QTemporaryDir FDir;
    QProcess FCron; // the daemon, when this test had to start it

    static bool CronRuns() { return QProcess::execute(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("cron")}) == 0; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        if (CronRuns())
            return;
        // In the foreground, as this test's child, so that it ends with it.
        FCron.start(QStringLiteral("/usr/sbin/cron"), {QStringLiteral("-f")});
        QVERIFY2(FCron.waitForStarted(10000), qPrintable(FCron.errorString()));
        QTRY_VERIFY(CronRuns());
        // cron notices a changed crontab by its folder's time in whole
        // seconds: a change in the second it read the crontabs goes unseen.
        QTest::qWait(2000);
    }

    void cleanupTestCase()
    {
        FGuard.Restore();
        if (FCron.state() != QProcess::NotRunning) {
            FCron.terminate();
            FCron.waitForFinished(10000);
        }
    }

    void oneTimeTaskFiresAtItsMinute()
    {
        // Quotes, blanks and "%" in the folder go through cron and the shell.
        const TExportJob job = MakeExportJob(FDir.path() + QStringLiteral("/it's 100% \"cron\""));
        // cron's own environment would point the program at the real home.
        QByteArray env = "MAILTO=\"\"\n";
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            if (qEnvironmentVariableIsSet(name))
                env += QByteArray(name) + '=' + qgetenv(name) + '\n';
        // cron reads changed crontabs as a minute begins; a change in that
        // same second would go unseen (see initTestCase).
        while (QTime::currentTime().second() < 2)
            QTest::qWait(250);
        QVERIFY(SetCrontab(env));

        // The next minute, or the one after when this one is nearly over,
        // since cron reads a changed crontab as a minute begins.
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime at(now.date(), QTime(now.time().hour(), now.time().minute()));
        at = at.addSecs(now.time().second() < 50 ? 60 : 120);
        TScheduledTask task;
        task.Name = QStringLiteral("fires once");
        task.Creator = CurrentUserName();
        task.Program = job.Script;
        task.Schedule.Kind = TCronSchedule::TKind::Once;
        task.Schedule.Date = at.date();
        task.Schedule.Time = at.time();
        TCrontab crontab;
        crontab.Load();
        crontab.Save(task);
        QVERIFY(CrontabText().startsWith(env));
        QCOMPARE(crontab.Tasks().first().Schedule.NextRunAfter(now), at);

        const qint64 wait = now.msecsTo(at) + 60000;
        QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(job.Log).contains("Elapsed: "), wait);
        QCOMPARE(ReadBytes(job.Out + QStringLiteral("/hello.bin")), QByteArray("hello"));
        QCOMPARE(ReadBytes(job.Out + QStringLiteral("/world.bin")), QByteArray("world"));

        crontab.Load();
        const TScheduledTask *listed = crontab.Find(task.Name);
        QVERIFY(listed);
        QCOMPARE(listed->Status, QStringLiteral("Succeeded"));
        QVERIFY2(listed->LastRunTime >= at && listed->LastRunTime < at.addSecs(60),
                 qPrintable(listed->LastRunTime.toString()));
        // Done for good: it never runs again.
        QVERIFY(!listed->Schedule.NextRunAfter(QDateTime::currentDateTime()).isValid());
    }
};

QTEST_GUILESS_MAIN(TestCronFiring)
#include "test_cronfiring.moc"
