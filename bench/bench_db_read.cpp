// Reads every row of a table of BLOBs through the data layer and through the
// sqlite3 shell, side by side, and prints the time ratios.

#include "app/rttiutil.h"
#include "db/dataset.h"
#include "db/dbconnection.h"
#include "db/dbquery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>

using namespace tarnwick;

namespace {

// Sums user and system CPU time of all children this process has waited for; the total only grows,
// so callers take the difference across one shell run.
double ChildCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// CPU time of this whole process, all threads included, so the data layer's own work is measured
// without the shell's.
double SelfCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The SQL goes in as a command-line argument and the shell's output is discarded; a failed start,
// crash or non-zero exit throws TError with the shell's error text.
void RunShell(const QString &db, const QString &sql)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db, sql});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw TError(QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(p.readAllStandardError()));
}

// Each field starts huge so that the first qMin in Compare takes the measured value.
struct TTiming
{
    double Wall = 1e300;
    double Cpu = 1e300;
};

// Runs the shell and the data layer alternately, five times each, so that
// both see the same load of a shared machine; keeps the best of each.
// The CPU time (user + system) is what the verdict uses: wall time on a busy
// machine mostly measures the neighbours.
void Compare(const char *what, const QString &db, const QString &shellSql, const std::function<qint64()> &layer,
             qint64 expected)
{
    TTiming shell, ours;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        // The child CPU total is read before the shell starts, so the difference after it holds
        // just that run, once waitForFinished has reaped the process.
        double cpu = ChildCpuMs();
        timer.start();
        RunShell(db, shellSql);
        shell.Wall = qMin(shell.Wall, timer.nsecsElapsed() / 1e6);
        shell.Cpu = qMin(shell.Cpu, ChildCpuMs() - cpu);

        cpu = SelfCpuMs();
        timer.restart();
        // The result is checked only after the timers are read, so the check never counts toward
        // the data layer's time.
        const qint64 result = layer();
        ours.Wall = qMin(ours.Wall, timer.nsecsElapsed() / 1e6);
        ours.Cpu = qMin(ours.Cpu, SelfCpuMs() - cpu);
        if (result != expected)
            throw TError(QStringLiteral("wrong result for ") + QLatin1String(what));
    }
    // The verdict passes when the data layer's CPU is at most 110% of the shell's: for example 110
    // ms against 100 ms is ok, while 111 ms is SLOWER.
    std::printf("%-32s %9.1f %9.1f %9.1f %9.1f %7.3f  %s\n", what, ours.Wall, shell.Wall, ours.Cpu, shell.Cpu,
                ours.Cpu / shell.Cpu, ours.Cpu <= shell.Cpu * 1.10 ? "ok" : "SLOWER than shell + 10%");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Defaults are 20000 rows of 30720 bytes, 614,400,000 bytes or about 585.9 MiB; a non-numeric
    // argument becomes 0 through toInt.
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int size = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 30 * 1024;
    // The database lives in a temporary folder that is removed when dir goes out of scope, so each
    // run builds it anew.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("bench.db"));
    try {
        // The shell fills the table with random BLOBs of the same size in one statement, so every
        // row's length is size.
        RunShell(db, QStringLiteral("create table t(id integer primary key, data blob);"
                                    "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                                    " insert into t(data) select randomblob(%2) from n;")
                         .arg(rows)
                         .arg(size));
        TDBConnection connection;
        connection.Database = db;
        connection.Open();

        std::printf("%d rows of %d bytes (%.0f MiB); times in ms, best of 5\n", rows, size,
                    double(rows) * size / 1048576.0);
        std::printf("%-32s %9s %9s %9s %9s %7s\n", "", "wall", "wall", "cpu", "cpu", "cpu");
        std::printf("%-32s %9s %9s %9s %9s %7s\n", "", "layer", "sqlite3", "layer", "sqlite3", "ratio");
        // Each reader below returns the sum of its values' byte counts, so every one must total
        // rows times size.
        const qint64 bytes = qint64(rows) * size;

        Compare("select length(data) from t", db, QStringLiteral("select length(data) from t"), [&] {
            TDBQuery q(&connection);
            q.SetSQL(QStringLiteral("select length(data) from t"));
            qint64 sum = 0;
            for (q.Open(); !q.Eof(); q.Next())
                sum += q.Field(0).AsInteger();
            return sum;
        }, bytes);

        // The shell's list mode prints a BLOB only up to its first NUL byte;
        // writing each value to /dev/null makes it handle every byte, as the
        // data layer does.
        const QString shellReadAll = QStringLiteral("select writefile('/dev/null', data) from t");
        Compare("select data from t (query)", db, shellReadAll, [&] {
            TDBQuery q(&connection);
            q.SetSQL(QStringLiteral("select data from t"));
            qint64 sum = 0;
            for (q.Open(); !q.Eof(); q.Next())
                sum += q.Field(0).AsBytes().size();
            return sum;
        }, bytes);

        // The sink is opened unbuffered so every write reaches /dev/null at once, as the shell's
        // writefile does.
        QFile sink(QStringLiteral("/dev/null"));
        if (!sink.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw TError(QStringLiteral("/dev/null can not be opened"));
        Compare("select data from t (streamed)", db, shellReadAll, [&] {
            TDBQuery q(&connection);
            q.SetDeferLobs(true);
            q.SetSQL(QStringLiteral("select data from t"));
            qint64 sum = 0;
            // For this reader to pass the check, the sum of SaveLobToStream's return values must
            // equal every BLOB's full length.
            for (q.Open(); !q.Eof(); q.Next())
                sum += q.SaveLobToStream(0, &sink);
            return sum;
        }, bytes);

        Compare("select * from t (data set)", db, shellReadAll, [&] {
            TDataSet ds(&connection);
            ds.SetSQL(QStringLiteral("select * from t"));
            ds.Open();
            qint64 sum = 0;
            // Column 1 is data, because select * yields id first; the BLOB is fetched by the data
            // set's current row number.
            for (; !ds.Eof(); ds.Next())
                sum += ds.LobBytes(ds.RecNo(), 1).size();
            return sum;
        }, bytes);
    } catch (const TError &e) {
        // Any failure, whether of the shell, of a wrong sum or of opening the sink, ends the
        // program with exit code 1.
        std::fprintf(stderr, "bench_db_read: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
