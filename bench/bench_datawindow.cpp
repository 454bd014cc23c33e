// The data window over large BLOBs and over many rows, measured in child
// processes so that each figure has its own peak memory:
//   1. "View/Edit Data" on a table of 1,000 rows with 10 MiB BLOBs, beside
//      the same open of the table without its BLOB column: time to the first
//      painted screen and peak memory. Goals: at most 1.5 times the time, and
//      a peak that does not grow with the BLOBs (less than one BLOB more).
//   2. A window over 1,000,000 small rows: the rows counted while the event
//      loop runs (the longest pass of the loop, the total shown), then page
//      steps and far jumps of the scroll bar, each painted (goal: 99 in 100
//      steps under 16 ms) and the peak memory (goal < 100 MiB); beside the
//      sqlite3 shell reading the same rows.
//
//   3. The navigator's Last and one Ctrl+End over 1,000,000 rows (and over
//      10,000,000 rows with --huge): time to the last row and peak memory.
//
// bench_datawindow [--huge] [work folder] [rows] [MiB per BLOB]
// The databases are made once by the sqlite3 shell and kept for later runs.

#include "db/dbconnection.h"
#include "db/datasetmodel.h"
#include "db/dataset.h"
#include "ui/datagrid.h"
#include "ui/sqlform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tarnwick;

namespace {

const int Rounds = 3;

// Peak resident memory of this process in KiB.
long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

bool Shell(const QString &db, const QString &sql, double *ms = nullptr)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    if (ms)
        *ms = double(timer.nsecsElapsed()) / 1e6;
    return true;
}

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Child: opens the data window over `table` and paints its first screen.
int ChildOpen(const QString &db, const QString &table)
{
    TDBConnection connection;
    connection.Database = db;
    connection.Open();
    TSqlForm form(&connection);
    form.resize(1000, 700);
    form.show();
    Settle();
    QElapsedTimer timer;
    timer.start();
    form.SetSqlText(QStringLiteral("select * from [") + table + QStringLiteral("]"));
    form.actRun->trigger();
    form.grdData->viewport()->repaint();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!form.GridPaneVisible() || form.Model()->rowCount() == 0) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(form.memInfo->toPlainText()));
        return 1;
    }
    std::printf("%.3f %ld %d\n", ms, PeakKiB(), form.Model()->rowCount());
    return 0;
}

// Child: opens a window over `table`, lets it count the rows while the
// event loop runs (the longest pass of the loop is how long the window was
// unresponsive), then scrolls: 400 steps of a page down from the top, and
// 100 jumps of the scroll bar to far positions, each painted.
int ChildScroll(const QString &db, const QString &table)
{
    TDBConnection connection;
    connection.Database = db;
    connection.Open();
    TSqlForm form(&connection);
    form.resize(1000, 700);
    form.show();
    Settle();
    QElapsedTimer total;
    total.start();
    form.SetSqlText(QStringLiteral("select * from [") + table + QStringLiteral("]"));
    form.actRun->trigger();
    double longestPass = 0;
    while (form.Query()->CanFetchMore()) {
        QElapsedTimer pass;
        pass.start();
        QApplication::processEvents();
        longestPass = std::max(longestPass, double(pass.nsecsElapsed()) / 1e6);
    }
    const double counted = double(total.nsecsElapsed()) / 1e6;
    // Over more rows than the grid's window, its own bar spans them all.
    QScrollBar *bar = form.Model()->IsWindowed() ? form.grdData->RowScrollBar() : form.grdData->verticalScrollBar();
    QList<double> steps, cpuSteps;
    // The step's own processor time beside its wall time: on a shared
    // machine the difference is time the step waited for a processor.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto step = [&](int value) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuMs();
        bar->setValue(value);
        form.grdData->viewport()->repaint();
        steps << double(timer.nsecsElapsed()) / 1e6;
        cpuSteps << cpuMs() - cpu;
    };
    for (int i = 1; i <= 400; ++i)
        step(std::min(bar->maximum(), i * bar->pageStep()));
    for (int i = 1; i <= 100; ++i)
        step(int(qint64(bar->maximum()) * ((i * 37) % 100) / 100));
    std::sort(steps.begin(), steps.end());
    std::sort(cpuSteps.begin(), cpuSteps.end());
    const auto at = [&steps](double q) { return steps.isEmpty() ? 0.0 : steps[qMin(int(steps.size() * q), int(steps.size()) - 1)]; };
    std::printf("%.3f %ld %d %d %.3f %.3f %.3f %.3f %s %.3f\n", counted, PeakKiB(), form.Query()->RowCount(),
                int(steps.size()), at(0.5), at(0.99), steps.isEmpty() ? 0.0 : steps.constLast(), longestPass,
                qPrintable(form.lblRowTotal->text().remove(QRegularExpression(QStringLiteral("\\D")))),
                cpuSteps.isEmpty() ? 0.0 : cpuSteps[qMin(int(cpuSteps.size() * 0.99), int(cpuSteps.size()) - 1)]);
    return 0;
}

// Child: the navigator's Last (mode "last") or one Ctrl+End in the grid
// (mode "ctrlend") on a fresh window; prints the time until the last row is
// current and painted, the peak, the rows known and the current row.
int ChildLast(const QString &db, const QString &table, bool ctrlEnd)
{
    TDBConnection connection;
    connection.Database = db;
    connection.Open();
    TSqlForm form(&connection);
    form.resize(1000, 700);
    form.show();
    Settle();
    form.SetSqlText(QStringLiteral("select * from [") + table + QStringLiteral("]"));
    form.actRun->trigger();
    Settle();
    QElapsedTimer timer;
    timer.start();
    if (ctrlEnd) {
        form.grdData->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(form.grdData, &press);
    } else {
        form.navLast->trigger();
    }
    // Where the rows are counted in the background, the move follows later.
    while (timer.elapsed() < 600000 && (form.Query()->CanFetchMore() || form.Query()->RecNo() + 1 < form.Query()->RowCount()))
        QApplication::processEvents();
    Settle();
    form.grdData->viewport()->repaint();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const QModelIndex current = form.grdData->currentIndex();
    std::printf("%.3f %ld %d %d\n", ms, PeakKiB(), form.Query()->RowCount(),
                current.isValid() ? form.Model()->DataSetRow(current.row()) + 1 : 0);
    return 0;
}

// Child: the same fetches straight from a data set, without a view.
int ChildFetch(const QString &db, const QString &table)
{
    TDBConnection connection;
    connection.Database = db;
    connection.Open();
    TDataSet dataSet(&connection);
    QElapsedTimer total;
    total.start();
    dataSet.SetSQL(QStringLiteral("select * from [") + table + QStringLiteral("]"));
    dataSet.Open();
    QList<double> steps;
    while (dataSet.CanFetchMore()) {
        QElapsedTimer step;
        step.start();
        dataSet.FetchMore(256);
        steps << double(step.nsecsElapsed()) / 1e6;
    }
    std::sort(steps.begin(), steps.end());
    const auto at = [&steps](double q) { return steps.isEmpty() ? 0.0 : steps[qMin(int(steps.size() * q), int(steps.size()) - 1)]; };
    std::printf("%.3f %ld %d %d %.3f %.3f %.3f\n", double(total.nsecsElapsed()) / 1e6, PeakKiB(), dataSet.RowCount(),
                int(steps.size()), at(0.5), at(0.99), steps.isEmpty() ? 0.0 : steps.constLast());
    return 0;
}

struct Figures
{
    double Ms = 0;
    long PeakKiB = 0;
    QStringList Rest;
};

bool RunChild(const QString &mode, const QString &db, const QString &table, Figures *out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, db, table});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    const QStringList parts = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (parts.size() < 2)
        return false;
    out->Ms = parts[0].toDouble();
    out->PeakKiB = parts[1].toLong();
    out->Rest = parts.mid(2);
    return true;
}

// The best of a few runs (time) with its peak memory.
bool Best(const QString &mode, const QString &db, const QString &table, Figures *best)
{
    for (int i = 0; i < Rounds; ++i) {
        Figures f;
        if (!RunChild(mode, db, table, &f))
            return false;
        if (i == 0 || f.Ms < best->Ms)
            *best = f;
    }
    return true;
}

// A table "rows" of `count` small rows, made once by the shell.
bool MakeRowsDb(const QString &folder, int count, QString *rowsDb)
{
    *rowsDb = QDir(folder).filePath(QStringLiteral("rows-%1.db").arg(count));
    if (QFileInfo::exists(*rowsDb))
        return true;
    std::printf("making %s ...\n", qPrintable(*rowsDb));
    std::fflush(stdout);
    if (!Shell(*rowsDb + QStringLiteral(".part"),
               QStringLiteral("pragma journal_mode = off; pragma synchronous = off;"
                              "create table rows(id integer primary key, name varchar(40), amount real);"
                              "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "insert into rows select i, 'row ' || i, i * 0.25 from n;")
                   .arg(count)))
        return false;
    return QFile::rename(*rowsDb + QStringLiteral(".part"), *rowsDb);
}

// The navigator's Last and the grid's Ctrl+End over `count` rows, beside the
// shell reading them all. Goals: the last row within 1 s, peak < 100 MiB,
// Ctrl+End reaches the last row.
bool BenchLast(const QString &folder, int count)
{
    QString db;
    if (!MakeRowsDb(folder, count, &db))
        return false;
    double shellAll = 0;
    Shell(db, QStringLiteral("select * from rows;"), &shellAll);
    Figures last, end;
    if (!RunChild(QStringLiteral("last"), db, QStringLiteral("rows"), &last) || last.Rest.size() < 2
        || !RunChild(QStringLiteral("ctrlend"), db, QStringLiteral("rows"), &end) || end.Rest.size() < 2) {
        std::fprintf(stderr, "the Last run failed\n");
        return false;
    }
    const bool lastOk = last.Ms <= 1000 && last.PeakKiB < 100 * 1024 && last.Rest[1].toInt() == count;
    const bool endOk = end.Rest[1].toInt() == count;
    std::printf("\nLast record on %d rows (goal: the last row within 1 s, peak < 100 MiB)\n", count);
    std::printf("  %-34s %10.1f ms  peak %8ld KiB  current row %s of %d  %s\n", "navigator Last", last.Ms, last.PeakKiB,
                qPrintable(last.Rest[1]), count, lastOk ? "met" : "MISSED");
    std::printf("  %-34s %10.1f ms  peak %8ld KiB  current row %s of %d  %s\n", "Ctrl+End once in the grid", end.Ms,
                end.PeakKiB, qPrintable(end.Rest[1]), count, endOk ? "met" : "MISSED");
    std::printf("  %-34s %10.1f ms  (process start included)\n", "sqlite3 shell, all rows", shellAll);
    return lastOk && endOk;
}

bool MakeDatabases(const QString &folder, int rows, int mib, QString *blobDb, QString *rowsDb)
{
    QDir().mkpath(folder);
    *blobDb = QDir(folder).filePath(QStringLiteral("blobs-%1x%2MiB.db").arg(rows).arg(mib));
    if (!QFileInfo::exists(*blobDb)) {
        std::printf("making %s ...\n", qPrintable(*blobDb));
        std::fflush(stdout);
        const QString series = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) ").arg(rows);
        if (!Shell(*blobDb + QStringLiteral(".part"),
                   QStringLiteral("pragma journal_mode = off; pragma synchronous = off;"
                                  "create table documents(id integer primary key, name varchar(40), pages int, content blob);"
                                  "create table documents_noblob(id integer primary key, name varchar(40), pages int);")
                       + QStringLiteral("insert into documents ") + series
                       + QStringLiteral("select i, 'document ' || i, i % 97, zeroblob(%1) from n;").arg(qint64(mib) * 1024 * 1024)
                       + QStringLiteral("insert into documents_noblob select id, name, pages from documents;")))
            return false;
        QFile::rename(*blobDb + QStringLiteral(".part"), *blobDb);
    }
    return MakeRowsDb(folder, 1000000, rowsDb);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--child") {
        QApplication app(argc, argv);
        const QString mode = QString::fromLocal8Bit(argv[2]);
        const QString db = QString::fromLocal8Bit(argv[3]);
        const QString table = QString::fromLocal8Bit(argv[4]);
        if (mode == QLatin1String("fetch"))
            return ChildFetch(db, table);
        if (mode == QLatin1String("last") || mode == QLatin1String("ctrlend"))
            return ChildLast(db, table, mode == QLatin1String("ctrlend"));
        return mode == QLatin1String("open") ? ChildOpen(db, table) : ChildScroll(db, table);
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool huge = args.removeAll(QStringLiteral("--huge")) > 0;
    const QString folder = args.value(0, QDir::temp().filePath(QStringLiteral("tarnwick-bench-datawindow")));
    const int rows = args.value(1, QStringLiteral("1000")).toInt();
    const int mib = args.value(2, QStringLiteral("10")).toInt();
    QString blobDb, rowsDb;
    if (!MakeDatabases(folder, rows, mib, &blobDb, &rowsDb))
        return 1;
    // Warm the page cache for both tables so that neither pays the first read.
    Shell(blobDb, QStringLiteral("select count(*), sum(pages) from documents; select count(*) from documents_noblob;"));

    bool ok = true;
    Figures withBlob, withoutBlob;
    if (!Best(QStringLiteral("open"), blobDb, QStringLiteral("documents"), &withBlob)
        || !Best(QStringLiteral("open"), blobDb, QStringLiteral("documents_noblob"), &withoutBlob)) {
        std::fprintf(stderr, "the data window could not be opened\n");
        return 1;
    }
    double shellFirst = 0;
    Shell(blobDb, QStringLiteral("select id, name, pages, length(content) from documents limit 15;"), &shellFirst);
    const double ratio = withBlob.Ms / std::max(withoutBlob.Ms, 0.001);
    const long growth = withBlob.PeakKiB - withoutBlob.PeakKiB;
    const bool timeOk = ratio <= 1.5;
    const bool memoryOk = growth < mib * 1024;
    ok = ok && timeOk && memoryOk;
    std::printf("\nView/Edit Data, %d rows, %d MiB BLOBs (best of %d, first screen painted)\n", rows, mib, Rounds);
    std::printf("  %-34s %10.1f ms  peak %8ld KiB\n", "with the BLOB column", withBlob.Ms, withBlob.PeakKiB);
    std::printf("  %-34s %10.1f ms  peak %8ld KiB\n", "table without its BLOB column", withoutBlob.Ms, withoutBlob.PeakKiB);
    std::printf("  %-34s %10.1f ms  (process start included)\n", "sqlite3 shell, first 15 rows", shellFirst);
    std::printf("  time ratio %.2f (goal <= 1.5): %s\n", ratio, timeOk ? "met" : "MISSED");
    std::printf("  peak growth %ld KiB (goal < one BLOB, %d KiB): %s\n", growth, mib * 1024, memoryOk ? "met" : "MISSED");

    Figures scroll;
    if (!RunChild(QStringLiteral("scroll"), rowsDb, QStringLiteral("rows"), &scroll) || scroll.Rest.size() < 7) {
        std::fprintf(stderr, "the scroll run failed\n");
        return 1;
    }
    double shellAll = 0;
    Shell(rowsDb, QStringLiteral("select * from rows;"), &shellAll);
    const double median = scroll.Rest[2].toDouble();
    const double p99 = scroll.Rest[3].toDouble();
    const double longest = scroll.Rest[4].toDouble();
    const double longestPass = scroll.Rest[5].toDouble();
    const bool totalShown = scroll.Rest[6] == scroll.Rest[0];
    const bool smooth = p99 < 16 && longestPass < 100 && totalShown && scroll.PeakKiB < 100 * 1024;
    ok = ok && smooth;
    std::printf("\n1,000,000 rows: counted while the window runs, then 400 page steps and 100 far jumps, each painted\n");
    std::printf("  %-34s %10.1f ms  peak %8ld KiB  rows %s  total shown: %s\n", "counting in the background", scroll.Ms,
                scroll.PeakKiB, qPrintable(scroll.Rest[0]), totalShown ? "yes" : "NO");
    std::printf("  %-34s %10.1f ms\n", "longest event-loop pass meanwhile", longestPass);
    std::printf("  %-34s %10.1f ms\n", "sqlite3 shell, all rows", shellAll);
    std::printf("  step median %.1f ms, 99th percentile %.1f ms, longest %.1f ms over %s steps\n", median, p99, longest,
                qPrintable(scroll.Rest[1]));
    std::printf("  goals (step p99 < 16 ms, no pass over 100 ms, total shown, peak < 100 MiB): %s\n", smooth ? "met" : "MISSED");
    Figures fetch;
    if (RunChild(QStringLiteral("fetch"), rowsDb, QStringLiteral("rows"), &fetch) && fetch.Rest.size() >= 5)
        std::printf("  %-34s %10.1f ms  peak %8ld KiB  step median %s ms, 99th percentile %s ms, longest %s ms\n",
                    "the data set alone, same fetches", fetch.Ms, fetch.PeakKiB, qPrintable(fetch.Rest[2]),
                    qPrintable(fetch.Rest[3]), qPrintable(fetch.Rest[4]));
    ok = BenchLast(folder, 1000000) && ok;
    if (huge)
        ok = BenchLast(folder, 10000000) && ok;
    return ok ? 0 : 2;
}
