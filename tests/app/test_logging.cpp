/*
 * Tests the logging layer: level prefixes, routing of the global logger to the debug log and to a
 * file appender, case-insensitive logger lookup, the size cap of the memory appender, detaching of
 * destroyed appenders, write errors, and whole-line appends from two processes. The binary serves
 * as its own child process. main checks for the --writer arguments before any application object
 * exists and then only appends lines. This lets twoProcessesNeverInterleave start two copies of
 * itself that write one file at the same time.
 */
#include "app/debughelper.h"
#include "app/log.h"
#include "app/rttiutil.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// Child-process mode: append `count` lines to a log file, then exit.
int RunWriter(const QString &file, int count, const QString &tag)
{
    // Each line is the tag, 200 'x' characters and the index. A line broken into by the other
    // writer's text would fail the parent's pattern, and the tag lets the parent count each
    // writer's lines.
    for (int i = 0; i < count; ++i)
        AppendLogLine(file, tag + QString(200, QLatin1Char('x')) + QString::number(i));
    return 0;
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void levelsPrefixesAndRouting()
    {
        QTemporaryDir dir;
        TDebugHelper::Start();
        // Clearing the debug log first means the later contains checks see only this test's lines.
        TDebugHelper::ClearLog();
        TFileLogAppender errorLog;
        // The appender takes Error level only. The Info line below must leave the file uncreated,
        // and the Error line must create it.
        errorLog.Level = TLogLevel::Error;
        errorLog.FileName = dir.filePath(QStringLiteral("exception.log"));
        TLog::Global()->AddAppender(&errorLog);
        // From Start on, an Info line leaves HasException false and an Error line sets it.
        TExceptionStat::Start();

        TLog::Global()->Info(QStringLiteral("just info"));
        QVERIFY(TDebugHelper::GetLog().contains(QStringLiteral("[info]\tjust info")));
        QVERIFY(!QFile::exists(errorLog.FileName));
        QVERIFY(!TExceptionStat::HasException());

        TLog::Global()->Error(QStringLiteral("went wrong"));
        QVERIFY(TExceptionStat::HasException());
        QFile file(errorLog.FileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray line = file.readAll();
        // The file holds exactly one line: a bracketed time stamp with milliseconds, a space, the
        // level prefix, the text and CR LF. So the Info line never reached it.
        const QRegularExpression shape(QStringLiteral(
            "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\[error\\]\\twent wrong\\r\\n$"));
        QVERIFY2(shape.match(QString::fromUtf8(line)).hasMatch(), line.constData());

        // "cmdline" never reaches the "Global" appenders.
        TLog::GetLogger(QStringLiteral("cmdline"))->Error(QStringLiteral("cmdline only"));
        QVERIFY(!TDebugHelper::GetLog().contains(QStringLiteral("cmdline only")));

        // After Stop, HasException reads false again, although an error was logged.
        TExceptionStat::Stop();
        QVERIFY(!TExceptionStat::HasException());
        // The appender lives on this stack frame. Removing it leaves the global logger as it was
        // for the other tests.
        TLog::Global()->RemoveAppender(&errorLog);
    }

    void prefixForOutOfRangeLevels()
    {
        QCOMPARE(LogLevelPrefix(0), QStringLiteral("[debug]\t"));
        QCOMPARE(LogLevelPrefix(4), QStringLiteral("[fatal]\t"));
        // Levels outside the known range, above or below, fall back to the debug prefix.
        QCOMPARE(LogLevelPrefix(7), QStringLiteral("[debug]\t"));
        QCOMPARE(LogLevelPrefix(-1), QStringLiteral("[debug]\t"));
    }

    void loggerNamesIgnoreCase()
    {
        // Lookup ignores case, so "global" gives the global logger and differently cased names
        // give the same instance.
        QCOMPARE(TLog::GetLogger(QStringLiteral("global")), TLog::Global());
        QCOMPARE(TLog::GetLogger(QStringLiteral("CmdLine")), TLog::GetLogger(QStringLiteral("cmdline")));
        QVERIFY(TLog::GetLogger(QStringLiteral("a")) != TLog::GetLogger(QStringLiteral("b")));
    }

    void memoryCapacityCut()
    {
        TMemoryLogAppender log;
        log.Capacity = 1024;
        // Each line: 23-char time stamp + TAB + prefix (8) + text + CR LF.
        const QString text(1030 - 23 - 1 - 8 - 2, QLatin1Char('a'));
        // A short line is stored whole: 23 + 1 + 8 + 100 + 2 = 134 characters.
        log.Append(QStringLiteral("[debug]\t") + text.left(100));
        QCOMPARE(log.GetText().size(), 23 + 1 + 8 + 100 + 2);
        TMemoryLogAppender big;
        big.Capacity = 1024;
        // The text makes one line of 23 + 1 + 8 + 996 + 2 = 1030 characters, 6 over the cap. It
        // comes back exactly 1024 long, starting with points and keeping its end.
        big.Append(QStringLiteral("[debug]\t") + text);
        QCOMPARE(big.GetText().size(), 1024);
        QVERIFY(big.GetText().startsWith(QStringLiteral("......")));
        QVERIFY(big.GetText().endsWith(QStringLiteral("aaa\r\n")));
        // Further lines keep it bounded and start with the points.
        for (int i = 0; i < 50; ++i)
            big.Append(QStringLiteral("line %1").arg(i));
        QVERIFY(big.GetText().size() <= 1024);
        // Lines holds the stored lines. After trimming, the oldest one kept begins with the
        // points.
        QVERIFY(big.Lines.first().startsWith(QStringLiteral("......")));
        QVERIFY(big.GetText().endsWith(QStringLiteral("line 49\r\n")));
    }

    void releasedAppenderIsDetached()
    {
        // A logger of its own keeps this check away from the global appenders.
        TLogger *logger = TLog::GetLogger(QStringLiteral("detach-test"));
        {
            TMemoryLogAppender temporary;
            logger->AddAppender(&temporary);
        }
        // Destroying the appender removed it from the logger, so the Info call below reaches no
        // destroyed object.
        QVERIFY(logger->Appenders().isEmpty());
        logger->Info(QStringLiteral("nothing reaches a released appender"));
    }

    void unwritableLogRaises()
    {
        // A path in a missing folder throws TError. An empty file name writes nothing and raises
        // nothing.
        QVERIFY_THROWS_EXCEPTION(TError, AppendLogLine(QStringLiteral("/nonexistent-dir/x.log"), QStringLiteral("x")));
        AppendLogLine(QString(), QStringLiteral("an empty name writes nothing"));
    }

    void twoProcessesNeverInterleave()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shared.log"));
        const int count = 2000;
        QList<QProcess *> writers;
        for (const QString &tag : {QStringLiteral("A"), QStringLiteral("B")}) {
            auto *p = new QProcess(this);
            // The child is this same binary started with --writer, which main sends to RunWriter.
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--writer"), file, QString::number(count), tag});
            writers.append(p);
        }
        for (QProcess *p : writers) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Every line ends in CR LF. Splitting on LF leaves a CR at the end of each part and one
        // empty part after the last.
        QCOMPARE(lines.size(), 2 * count + 1); // last split part is empty
        // The pattern is stamp, space, tag, 200 'x', index and CR, with no level prefix:
        // AppendLogLine adds only the stamp.
        const QRegularExpression shape(QStringLiteral("^\\[[^\\]]+\\] [AB]x{200}\\d+\\r$"));
        int a = 0;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QVERIFY2(shape.match(QString::fromUtf8(lines[i])).hasMatch(), lines[i].constData());
            a += lines[i].contains("] A") ? 1 : 0;
        }
        // Exactly count lines carry tag A, and the total is 2 * count, so B wrote count lines too.
        QCOMPARE(a, count);
    }
};

int main(int argc, char **argv)
{
    // This is checked before QCoreApplication exists, so a writer child skips all test setup.
    // QByteArray::toInt gives 0 for a bad count, and then the child writes nothing.
    if (argc == 5 && QByteArray(argv[1]) == "--writer")
        return RunWriter(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    TestLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_logging.moc"
