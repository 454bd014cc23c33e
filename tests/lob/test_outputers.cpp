/*
 * Tests the time and step helpers and the two convert outputers that report a converter's run:
 * TProgressConvertOutputer, which drives a progress display and an optional memo and log file, and
 * TLogConvertOutputer, which writes a log file. Each run is made by a TListConverter whose Records
 * list marks each record good (true) or bad (false). The outputer is bound to the converter's
 * status with SetStatus, then Init, in that order, before Execute. The checks read memo lines, the
 * display monitor's texts and bar, and log lines, whose time stamps are matched by pattern.
 */
#include "listconverter.h"

#include "app/sysutil.h"
#include "lob/outputer.h"
#include "lob/progressconvertoutputer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// Memo that keeps the lines the outputer adds, so they can be compared after a run.
struct TestMemo : TOutputMemo
{
    QStringList lines;
    void Clear() override { lines.clear(); }
    void AddLine(const QString &text) override { lines << text; }
};

// Remembers every distinct progress text the display showed.
class TRecordingMonitor : public TDisplayProgressMonitor
{
public:
    // Bar positions in the order shown, with repeats of the last one dropped.
    QList<int> positions;

protected:
    void Changed(TPart part) override
    {
        // Only bar changes that move the position are kept; with 250 records this gives 0, 3, 6,
        // …, 249, 250.
        if (part == TPart::Bar && (positions.isEmpty() || positions.last() != BarPosition()))
            positions << BarPosition();
    }
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as empty, so a never-written log compares equal to an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestOutputers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatElapsed_data();
    void formatElapsed();
    void estimateRemaining();
    void stepRule_data();
    void stepRule();
    void progressRunWithErrors();
    void progressStepsOf250();
    void progressZeroTotal();
    void indeterminateTotal();
    void logOutputerFile();
    void logFileThatCannotBeWritten();
};

void TestOutputers::formatElapsed_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00:00";
    // 3725400 ms is 3725.4 s, which is 1 h 2 min 5.4 s.
    QTest::newRow("example") << 3725400.0 << "01:02:05";
    // 7.6 s shows as 08, so seconds are rounded rather than cut off.
    QTest::newRow("rounds seconds") << 7600.0 << "00:00:08";
    QTest::newRow("minute") << 61000.0 << "00:01:01";
    // 100 h: hours neither wrap at 24 nor stop at two digits.
    QTest::newRow("many hours") << 360000000.0 << "100:00:00";
    // Negative times show as zero.
    QTest::newRow("negative") << -500.0 << "00:00:00";
}

void TestOutputers::formatElapsed()
{
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(FormatElapsed(ms), text);
}

void TestOutputers::estimateRemaining()
{
    // 25 records in 10000 ms is 400 ms each; the 75 left take 30000 ms.
    QCOMPARE(EstimateRemaining(25, 100, 10000), 30000.0);
    // Nothing done, a zero total or a finished run all give zero rather than a division by zero.
    QCOMPARE(EstimateRemaining(0, 100, 10000), 0.0);
    QCOMPARE(EstimateRemaining(5, 0, 10000), 0.0);
    QCOMPARE(EstimateRemaining(100, 100, 10000), 0.0);
}

void TestOutputers::stepRule_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("step");
    QTest::newRow("unknown") << -1 << 1;
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("99") << 99 << 1;
    QTest::newRow("100") << 100 << 1;
    // All rows fit total divided by 100 rounded up, at least 1 and at most 100: 101 gives 2, 250
    // gives 3, 10001 gives 101, capped to 100.
    QTest::newRow("101") << 101 << 2;
    QTest::newRow("250") << 250 << 3;
    QTest::newRow("10000") << 10000 << 100;
    QTest::newRow("10001") << 10001 << 100;
    QTest::newRow("big") << 5000000 << 100;
}

void TestOutputers::stepRule()
{
    QFETCH(int, total);
    QFETCH(int, step);
    QCOMPARE(ProgressStepFor(total), step);
}

void TestOutputers::progressRunWithErrors()
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("window.log"));
    TListConverter c;
    c.Records = {true, false, true, true};
    c.CountedTotal = 4;
    TProgressConvertOutputer out;
    TestMemo memo;
    // A stale line that the Clear before the run must remove.
    memo.lines << QStringLiteral("left from the last run");
    out.SetMemo(&memo);
    out.SetLogFile(logFile);
    out.SetStatus(&c.Status());
    out.Init();
    out.Clear();
    // Execute still succeeds with one bad record.
    QVERIFY(c.Execute());

    auto &monitor = static_cast<TDisplayProgressMonitor &>(out.Monitor());
    // One error entry, serial and message joined by CR LF, then the summary.
    QCOMPARE(memo.lines.size(), 2);
    QCOMPARE(memo.lines[0], QStringLiteral("Serial: 2\r\nrecord 2 is bad"));
    // The summary counts the 3 converted records, not the 4 read, plus the one failure.
    QCOMPARE(memo.lines[1], QStringLiteral("3 records,    Elapsed: 00:00:00.    1 rows can not convert."));
    QCOMPARE(monitor.ProgressText(), memo.lines[1]);
    QCOMPARE(monitor.NotifyText(), QStringLiteral("Error, please see log.    "));
    // 3 of a bar of 4 is 75 %.
    QCOMPARE(monitor.PercentText(), QStringLiteral("75 %"));
    QCOMPARE(monitor.BarMaximum(), 4);
    QCOMPARE(monitor.BarPosition(), 3);
    // The window's log file gets the same lines, time-stamped.
    const QString log = QString::fromUtf8(ReadAll(logFile));
    // Every memo line goes to the log with a [yyyy-MM-dd hh:mm:ss:zzz] stamp and a closing CR LF.
    QVERIFY2(QRegularExpression(QStringLiteral(
                 "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] Serial: 2\r\nrecord 2 is bad\r\n"
                 "\\[[^]]+\\] 3 records,    Elapsed: 00:00:00\\.    1 rows can not convert\\.\r\n$"))
                 .match(log)
                 .hasMatch(),
             qPrintable(log));

    // Clear empties memo and display for the next run; a clean run shows no notice.
    out.Clear();
    QVERIFY(memo.lines.isEmpty());
    QVERIFY(monitor.NotifyText().isEmpty());
    c.Records = {true, true};
    // An empty log file name stops the log file being written for this run.
    out.SetLogFile(QString());
    QVERIFY(c.Execute());
    // With no failures the summary ends after the elapsed time.
    QCOMPARE(memo.lines, QStringList({QStringLiteral("2 records,    Elapsed: 00:00:00.    ")}));
    QVERIFY(monitor.NotifyText().isEmpty());
}

void TestOutputers::progressStepsOf250()
{
    TListConverter c;
    c.Records = QList<bool>(250, true);
    c.CountedTotal = 250;
    auto owned = std::make_unique<TRecordingMonitor>();
    TRecordingMonitor *monitor = owned.get();
    // The outputer takes ownership of the monitor; the raw pointer is kept only to read it after
    // the run.
    TProgressConvertOutputer out(std::move(owned));
    out.SetStatus(&c.Status());
    out.Init();
    QVERIFY(c.Execute());
    QCOMPARE(monitor->Step, 3);
    QCOMPARE(monitor->positions.first(), 0);
    QCOMPARE(monitor->positions[1], 3);
    QCOMPARE(monitor->positions[2], 6);
    // 249 is the last multiple of 3 below 250.
    QCOMPARE(monitor->positions[monitor->positions.size() - 2], 249);
    QCOMPARE(monitor->positions.last(), 250); // Done shows the final count
    QCOMPARE(monitor->PercentText(), QStringLiteral("100 %"));
}

void TestOutputers::progressZeroTotal()
{
    TListConverter c;
    c.CountedTotal = 0;
    TProgressConvertOutputer out;
    auto &monitor = static_cast<TDisplayProgressMonitor &>(out.Monitor());
    QStringList seen;
    // OnStart is emptied first so that, after Init, it holds only the handler Init bound.
    c.Status().OnStart = nullptr;
    out.SetStatus(&c.Status());
    out.Init();
    // The bound handler is kept and wrapped, so the text the start produced is captured before
    // later updates replace it.
    const auto bound = c.Status().OnStart;
    c.Status().OnStart = [&](TConvertStatus &s) {
        bound(s);
        seen << monitor.ProgressText();
    };
    QVERIFY(c.Execute());
    QCOMPARE(seen, QStringList({QStringLiteral(
                       "0 records / 0 records    Elapsed: 00:00:00    Remaining: 00:00:00")}));
    // With a zero total there is no percentage.
    QVERIFY(monitor.PercentText().isEmpty());
    QCOMPARE(monitor.ProgressText(), QStringLiteral("0 records,    Elapsed: 00:00:00.    "));
}

void TestOutputers::indeterminateTotal()
{
    TDisplayProgressMonitor m;
    // A total of -1 means the total is unknown.
    m.SetTotal(-1);
    QVERIFY(m.Indeterminate());
    m.Progress(5);
    QVERIFY2(m.ProgressText().startsWith(QStringLiteral("5 records    Elapsed: ")), qPrintable(m.ProgressText()));
    QVERIFY(!m.ProgressText().contains(QStringLiteral("Remaining")));
    // While the total is unknown the bar maximum stays one above the position: 5 gives 6.
    QCOMPARE(m.BarMaximum(), 6);
    QCOMPARE(m.BarPosition(), 5);
    QVERIFY(m.PercentText().isEmpty());
    // Done sets both maximum and position to the final count.
    m.Done(7);
    QCOMPARE(m.BarMaximum(), 7);
    QCOMPARE(m.BarPosition(), 7);
    m.SetTotal(4);
    m.Progress(9); // clamped to the bar
    // 9 is clamped to the maximum of 4.
    QCOMPARE(m.BarPosition(), 4);
    m.Reset();
    // Reset clears both the bar position and the progress text.
    QCOMPARE(m.BarPosition(), 0);
    QVERIFY(m.ProgressText().isEmpty());
}

void TestOutputers::logOutputerFile()
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("cmd.log"));
    TListConverter c;
    // Records 1, 3 and 6 are bad, and the third failure passes the limit of 2.
    c.Records = {false, true, false, true, true, false, true};
    // CountedTotal is one less than the seven records.
    c.CountedTotal = 6;
    TLogConvertOutputer out;
    out.SetLogFile(logFile);
    out.SetStatus(&c.Status());
    out.Init();
    c.MaxErrorCount = 2;
    // Stopping at the error limit still counts as a successful Execute.
    QVERIFY(c.Execute());
    const QStringList lines = QString::fromUtf8(ReadAll(logFile)).split(QStringLiteral("\r\n"));
    // Three errors (context and message each), the stop message, the summary, "" after the last CR LF.
    QCOMPARE(lines.size(), 3 * 2 + 1 + 1 + 1);
    QVERIFY(lines[0].endsWith(QStringLiteral("] Serial: 1")));
    QCOMPARE(lines[1], QStringLiteral("record 1 is bad"));
    QVERIFY(lines[6].endsWith(QStringLiteral("] Maxinum error count (2) exceeded. ")));
    // Records 2, 4 and 5 converted before the stop; this summary separates its parts with two
    // spaces, not four as the memo does.
    QVERIFY2(lines[7].endsWith(QStringLiteral("] 3 records    Elapsed: 00:00:00.  3 rows can not convert.")),
             qPrintable(lines[7]));

    // Without errors the summary ends with the elapsed time.
    QFile::remove(logFile);
    c.MaxErrorCount = 0;
    c.Records = {true};
    QVERIFY(c.Execute());
    // A run with no failures leaves the failure part out.
    QVERIFY(QString::fromUtf8(ReadAll(logFile)).endsWith(QStringLiteral("] 1 records    Elapsed: 00:00:00\r\n")));
}

void TestOutputers::logFileThatCannotBeWritten()
{
    // A log file in a missing folder ends the run with an I/O error; an
    // empty log file name writes nothing.
    TListConverter c;
    c.Records = {true};
    c.CountedTotal = 1;
    TLogConvertOutputer out;
    out.SetLogFile(QStringLiteral("/nonexistent-folder/x/run.log"));
    out.SetStatus(&c.Status());
    out.Init();
    // The unwritable log path makes Execute throw TError.
    QVERIFY_THROWS_EXCEPTION(TError, c.Execute());
    // The converter's after-convert step still ran once although the run threw.
    QCOMPARE(c.AfterConvertCalls, 1);
    out.SetLogFile(QString());
    // With the name empty the same run succeeds.
    QVERIFY(c.Execute());
}

// Gives the test program a main that runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestOutputers)
#include "test_outputers.moc"
