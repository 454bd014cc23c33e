/*
 * Tests the iterative converter's run loop through a list-driven converter: each test sets which
 * records succeed, the counted total and optional hooks, calls Execute, then compares the status
 * counters and the order of status events. EventTrace turns every status event into one ordered
 * string list, so a test can compare the whole sequence or count entries by prefix. The cases
 * cover an empty source, correction of the total, stopping from a record hook and from a queued
 * event, logging and limiting errors, a failure before the loop and counters that reset between
 * runs.
 */
#include "listconverter.h"

#include "app/log.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

using namespace tarnwick;

namespace {

// Records which events fired, in order.
struct EventTrace
{
    QStringList events;
    // Replaces the status's handlers with lambdas that capture this, so the trace must outlive
    // every Execute of the bound status.
    void Bind(TConvertStatus &s)
    {
        s.OnStart = [this](TConvertStatus &) { events << QStringLiteral("start"); };
        s.OnFinish = [this](TConvertStatus &) { events << QStringLiteral("finish"); };
        s.OnError = [this](TConvertStatus &st) { events << QStringLiteral("error:") + st.LastError; };
        s.OnMessage = [this](TConvertStatus &st) { events << QStringLiteral("message:") + st.Message; };
        // The entry carries ConvertedCount, so a failed record still shows progress but repeats
        // the previous number, as failingRecords expects.
        s.OnProgress = [this](TConvertStatus &st) {
            events << QStringLiteral("progress:%1").arg(st.ConvertedCount);
        };
    }
    // Counts entries by prefix: "error:" matches only error entries, and "message" also matches
    // "message:".
    [[nodiscard]] int Count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : events)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// A list of n records that all convert.
QList<bool> Good(int n)
{
    return QList<bool>(n, true);
}

} // namespace

class TestConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptySource();
    void totalsAndCorrection_data();
    void totalsAndCorrection();
    void stopAfterThird();
    void stopFromEventLoop();
    void failingRecords();
    void onlyFiveErrorsLogged();
    void maxErrorCount();
    void failureWhilePreparing();
    void rerunResetsCounters();
};

void TestConverter::emptySource()
{
    TListConverter c;
    // Zero counted and no records: the run still fires start and finish and nothing in between.
    c.CountedTotal = 0;
    EventTrace trace;
    trace.Bind(c.Status());
    QVERIFY(c.Execute());
    QCOMPARE(trace.events, QStringList({QStringLiteral("start"), QStringLiteral("finish")}));
    QCOMPARE(c.Status().ConvertedCount, 0);
    QCOMPARE(c.Status().ErrorCount, 0);
    // The after-convert step runs once even when nothing was converted.
    QCOMPARE(c.AfterConvertCalls, 1);
    // Both ticks are set on an empty run, the end no earlier than the start.
    QVERIFY(c.Status().EndTick >= c.Status().StartTick);
}

void TestConverter::totalsAndCorrection_data()
{
    QTest::addColumn<QList<bool>>("records");
    QTest::addColumn<int>("counted");
    QTest::addColumn<int>("converted");
    QTest::addColumn<int>("finalTotal");

    // Rows are records, counted total, expected converted count and expected final total.
    QTest::newRow("exact") << Good(5) << 5 << 5 << 5;
    // Twelve records but ten counted: only ten convert and the total stays ten.
    QTest::newRow("source grew after counting") << Good(12) << 10 << 10 << 10;
    // Eight good records against ten counted: eight convert and the total is corrected down to
    // eight.
    QTest::newRow("fewer than counted") << Good(8) << 10 << 8 << 8;
    QList<bool> oneBad = Good(8);
    oneBad[3] = false;
    // The fourth record fails, so seven convert; with an error the expected total stays at the
    // counted ten instead of being corrected.
    QTest::newRow("fewer than counted, one error") << oneBad << 10 << 7 << 10;
    // A counted total of -1 means unknown; the four converted records become the total.
    QTest::newRow("unknown total") << Good(4) << -1 << 4 << 4;
    // A counted total of zero converts nothing even though four records exist.
    QTest::newRow("count of zero converts nothing") << Good(4) << 0 << 0 << 0;
}

void TestConverter::totalsAndCorrection()
{
    QFETCH(QList<bool>, records);
    QFETCH(int, counted);
    QFETCH(int, converted);
    QFETCH(int, finalTotal);
    TListConverter c;
    c.Records = records;
    c.CountedTotal = counted;
    QVERIFY(c.Execute());
    QCOMPARE(c.Status().ConvertedCount, converted);
    QCOMPARE(c.Converted.size(), converted);
    QCOMPARE(c.Status().TotalCount, finalTotal);
}

void TestConverter::stopAfterThird()
{
    TListConverter c;
    c.Records = Good(10);
    c.CountedTotal = 10;
    EventTrace trace;
    trace.Bind(c.Status());
    // Stop is called from inside record 3, so record 3 still counts and no later record is taken.
    c.OnRecord = [&](int n) {
        if (n == 3)
            c.Stop();
    };
    QVERIFY(c.Execute());
    QCOMPARE(c.Converted, QList<int>({1, 2, 3}));
    QCOMPARE(c.Status().ConvertedCount, 3);
    QCOMPARE(c.Status().TotalCount, 10); // a stopped run keeps its count
    QCOMPARE(trace.events.last(), QStringLiteral("finish"));
    // A stop raises no message event.
    QCOMPARE(trace.Count(QStringLiteral("message")), 0);
}

void TestConverter::stopFromEventLoop()
{
    // A window's Stop click arrives as an event; it must be handled between
    // two records, not after the run.
    TListConverter c;
    c.Records = Good(10);
    c.CountedTotal = 10;
    c.OnRecord = [&](int n) {
        // Records that take longer than the servicing interval.
        QThread::msleep(static_cast<unsigned long>(TIterativeConverter::EventIntervalMs) + 5);
        if (n == 2)
            QMetaObject::invokeMethod(qApp, [&c] { c.Stop(); }, Qt::QueuedConnection);
    };
    QVERIFY(c.Execute());
    QCOMPARE(c.Converted, QList<int>({1, 2}));
    // A new run clears the stop.
    c.OnRecord = nullptr;
    c.Converted.clear();
    QVERIFY(c.Execute());
    QCOMPARE(c.Converted.size(), 10);
}

void TestConverter::failingRecords()
{
    TListConverter c;
    c.Records = {true, true, false, true};
    c.CountedTotal = 4;
    EventTrace trace;
    trace.Bind(c.Status());
    QVERIFY(c.Execute());
    // Record 3's error entry comes between two progress:2 entries: a failed record still reports
    // progress without raising ConvertedCount. The error text is "Serial: " plus the record
    // number, CRLF, then the message.
    QCOMPARE(trace.events,
             QStringList({QStringLiteral("start"), QStringLiteral("progress:1"), QStringLiteral("progress:2"),
                          QStringLiteral("error:Serial: 3\r\nrecord 3 is bad"), QStringLiteral("progress:2"),
                          QStringLiteral("progress:3"), QStringLiteral("finish")}));
    QCOMPARE(c.Status().ErrorCount, 1);
    QCOMPARE(c.Status().LastError, QStringLiteral("Serial: 3\r\nrecord 3 is bad"));
}

void TestConverter::onlyFiveErrorsLogged()
{
    TMemoryLogAppender log;
    log.Level = TLogLevel::Error;
    TLog::Global()->AddAppender(&log);
    TListConverter c;
    // Seven failing records, then two good ones.
    c.Records = QList<bool>(7, false) + Good(2);
    c.CountedTotal = 9;
    EventTrace trace;
    trace.Bind(c.Status());
    QVERIFY(c.Execute());
    TLog::Global()->RemoveAppender(&log);
    QCOMPARE(trace.Count(QStringLiteral("error:")), 7);
    QCOMPARE(c.Status().ErrorCount, 7);
    QCOMPARE(c.Status().ConvertedCount, 2);
    // All seven errors fire OnError and are counted, but only the first five reach the log.
    QCOMPARE(c.LoggedErrorCount(), 5);
    QCOMPARE(log.Lines.size(), 5);
    // The logged lines are records 1 to 5, in order.
    QVERIFY(log.Lines[0].endsWith(QStringLiteral("record 1 is bad")));
    QVERIFY(log.Lines[4].endsWith(QStringLiteral("record 5 is bad")));
    // The limit is per run.
    log.Clear();
    TLog::Global()->AddAppender(&log);
    QVERIFY(c.Execute());
    TLog::Global()->RemoveAppender(&log);
    // The second run logs five again, so the count of logged errors starts over with each Execute.
    QCOMPARE(log.Lines.size(), 5);
}

void TestConverter::maxErrorCount()
{
    TListConverter c;
    c.Records = QList<bool>(6, false);
    c.CountedTotal = 6;
    // With a limit of 2 the third error exceeds it; the run then stops, raises one message with
    // exactly the compared text, and still returns true.
    c.MaxErrorCount = 2;
    EventTrace trace;
    trace.Bind(c.Status());
    QVERIFY(c.Execute());
    QCOMPARE(c.Status().ErrorCount, 3); // stops once the limit is exceeded
    QCOMPARE(c.Status().Message, QStringLiteral("Maxinum error count (2) exceeded. "));
    QCOMPARE(trace.Count(QStringLiteral("message:")), 1);
}

void TestConverter::failureWhilePreparing()
{
    TListConverter c;
    c.Records = Good(3);
    // FailBefore makes the step before the loop throw: Execute passes on the TError, no event
    // fires, not even start, yet the after-convert step still runs once.
    c.FailBefore = true;
    EventTrace trace;
    trace.Bind(c.Status());
    QVERIFY_THROWS_EXCEPTION(TError, c.Execute());
    QCOMPARE(c.AfterConvertCalls, 1);
    QVERIFY(trace.events.isEmpty());
    QVERIFY(c.Converted.isEmpty());
}

void TestConverter::rerunResetsCounters()
{
    TListConverter c;
    c.Records = {false, true};
    c.CountedTotal = 2;
    // The first run has one error.
    QVERIFY(c.Execute());
    QCOMPARE(c.Status().ErrorCount, 1);
    c.Records = {true, true};
    // The second run starts with ErrorCount, ConvertedCount and LastError reset, not carried over.
    QVERIFY(c.Execute());
    QCOMPARE(c.Status().ErrorCount, 0);
    QCOMPARE(c.Status().ConvertedCount, 2);
    QVERIFY(c.Status().LastError.isEmpty());
}

QTEST_GUILESS_MAIN(TestConverter)
#include "test_converter.moc"
