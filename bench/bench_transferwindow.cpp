// Responsiveness of the export window during a long run, and the cost of
// running from the window instead of the command line:
//   1. An export of 100,000 small rows started from the window (offscreen),
//      with a 16 ms timer asking the window to repaint one pixel: the gaps
//      between two painted frames of the window. Goal: 99th
//      percentile under 100 ms.
//   2. The run's time from the window against the same task file run by the
//      tarnwick executable from the command line. Goal: the median of the
//      per-round ratios within 1.1.
// The window's time runs from the click on "Export" until the click returns
// (the window is open and logged on, as a user has it); the command line's
// from spawning the process until it has exited (start, logon, task file,
// run, exit). One warm-up pair, then paired rounds in rotating order; before
// every run the output folder is emptied and `sync` runs, both untimed, so
// that neither side pays for the other's file-system writeback.
//
// bench_transferwindow [work folder] [rows] [rounds]
// The database is made once by the sqlite3 shell and kept for later runs.

#include "app/debughelper.h"
#include "app/tarnwick.h"
#include "db/cipherconnection.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dblogonoption.h"
#include "db/dbobjectfactory.h"
#include "task/lobexportsession.h"
#include "ui/application.h"
#include "ui/lobexportform.h"
#include "ui/pathedit.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// CPU seconds (user and system) of this process or of its waited-for children.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ResetOutput(const QString &out)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ::sync();
}

// Both sides must leave the same output: one file per row.
bool CheckOutput(const QString &out, int rows, const char *side)
{
    int files = 0;
    for (QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    if (files == rows)
        return true;
    std::fprintf(stderr, "%s: %d files written, %d expected\n", side, files, rows);
    return false;
}

struct TRun {
    double Ms = 0;
    double CpuMs = 0;
};

bool MakeDatabase(const QString &db, int rows)
{
    if (QFileInfo::exists(db))
        return true;
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db});
    p.write(QStringLiteral("create table docs (id integer primary key, name text, data blob);"
                           "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                           "insert into docs select i, 'doc' || i, randomblob(200 + i % 300) from n;")
                .arg(rows)
                .toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        QFile::remove(db);
        return false;
    }
    return true;
}

// Paint events of the window itself, as the repaint timer asks for them.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget *window) : FWindow(window) { FTimer.start(); }
    std::vector<double> Gaps;
    bool Recording = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (Recording && watched == FWindow && event->type() == QEvent::Paint) {
            const double now = FTimer.nsecsElapsed() / 1e6;
            if (FLast >= 0)
                Gaps.push_back(now - FLast);
            FLast = now;
        }
        return false;
    }

private:
    QWidget *FWindow;
    QElapsedTimer FTimer;
    double FLast = -1;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// One export from the window; returns its time and adds the paint gaps.
TRun RunFromWindow(const QString &out, std::vector<double> &gaps)
{
    TLobExportForm form;
    form.FillLists();
    form.edtSaveTo->SetText(out);
    form.rgSubFolder->SetItemIndex(1);
    form.speFileCount->setValue(1000);
    form.show();
    PaintClock clock(&form);
    form.installEventFilter(&clock);
    QTimer frames;
    // A desktop repaints what changed (the progress area), not the whole
    // window every frame; the probe asks for one pixel, so its frames time
    // the window's event servicing without painting what no user gets.
    // BENCH_WHOLE_WINDOW=1 brings back the whole-window repaint, to compare.
    static const bool whole = qEnvironmentVariableIntValue("BENCH_WHOLE_WINDOW") == 1;
    QObject::connect(&frames, &QTimer::timeout, &form, [&form] {
        if (whole)
            form.update();
        else
            form.update(QRect(0, 0, 1, 1));
    });
    frames.start(16);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    ResetOutput(out);
    clock.Recording = true;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    form.btnExport->click();
    TRun run{timer.nsecsElapsed() / 1e6, (CpuSeconds(RUSAGE_SELF) - cpu) * 1000};
    clock.Recording = false;
    gaps.insert(gaps.end(), clock.Gaps.begin(), clock.Gaps.end());
    form.CollectSettings();
    return run;
}

TRun RunFromCommandLine(const QString &task, const QString &out, const QString &log)
{
    QFile::remove(log);
    ResetOutput(out);
    QProcess p;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("task=") + task, QStringLiteral("logfile=") + log});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "command-line run failed: %s\n", p.readAllStandardError().constData());
        return {-1, 0};
    }
    return {timer.nsecsElapsed() / 1e6, (CpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The same settings as the window's, as a task file that logs on by itself.
void WriteTask(const QString &task, const QString &out, TDBObjectFactory *factory, TDBConnection *connection)
{
    TLobExportForm form;
    form.FillLists();
    form.edtSaveTo->SetText(out);
    form.rgSubFolder->SetItemIndex(1);
    form.speFileCount->setValue(1000);
    form.CollectSettings();
    form.Session().SaveToFile(task);
    TDBLogonOption *option = factory->GetDBLogon()->GetLogonOption();
    option->LoadFromConnection(connection);
    option->SaveToIni(task, QStringLiteral("SourceDB"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TDebugHelper::Start();
    RegisterSqliteClasses();
    InstallCipherOpener();
    TTarnwickApplication app(argc, argv);
    InstallWindowMode();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QDir::temp().filePath(QStringLiteral("tarnwick-bench-transferwindow"));
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    QDir().mkpath(folder);
    const QString db = QDir(folder).filePath(QStringLiteral("rows%1.db").arg(rows));
    if (!MakeDatabase(db, rows))
        return 1;
    std::unique_ptr<TTarnwick> tarnwick(TSqliteTarnwick::Instance(QApplication::applicationFilePath(), {}));
    tarnwick->WindowMode = true;
    TDBObjectFactory *factory = tarnwick->DBObjectFactory.get();
    TDBConnection *connection = factory->GetConnection();
    connection->Database = db;
    connection->Open();

    const QString out = QDir(folder).filePath(QStringLiteral("out"));
    const QString task = QDir(folder).filePath(QStringLiteral("export.elt"));
    const QString log = QDir(folder).filePath(QStringLiteral("export.log"));
    WriteTask(task, out, factory, connection);
    std::vector<double> gaps, warmGaps;
    if (RunFromWindow(out, warmGaps).Ms < 0 || RunFromCommandLine(task, out, log).Ms < 0)
        return 1;
    std::vector<TRun> window, cmd;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const auto fromWindow = [&] { return RunFromWindow(out, gaps); };
        const auto fromCommandLine = [&] { return RunFromCommandLine(task, out, log); };
        TRun w, c;
        bool same = true;
        if (round % 2 == 0) {
            w = fromWindow();
            same = CheckOutput(out, rows, "window");
            c = fromCommandLine();
        } else {
            c = fromCommandLine();
            same = CheckOutput(out, rows, "command line");
            w = fromWindow();
        }
        if (c.Ms < 0 || !same || !CheckOutput(out, rows, round % 2 == 0 ? "command line" : "window"))
            return 1;
        window.push_back(w);
        cmd.push_back(c);
        ratios.push_back(w.Ms / std::max(c.Ms, 0.001));
        std::printf("  round %d: window %8.1f ms (cpu %8.1f), command line %8.1f ms (cpu %8.1f), ratio %.3f\n",
                    round + 1, w.Ms, w.CpuMs, c.Ms, c.CpuMs, ratios.back());
        std::fflush(stdout);
    }
    const auto median = [](const std::vector<TRun> &runs, double TRun::*field) {
        std::vector<double> v;
        for (const TRun &r : runs)
            v.push_back(r.*field);
        return Median(v);
    };
    const double ratio = Median(ratios);
    const double p99 = Percentile(gaps, 0.99);
    const double worst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const bool paintOk = !gaps.empty() && p99 < 100;
    const bool timeOk = ratio <= 1.1;
    std::printf("\nExport of %d rows (medians of %d paired rounds after a warm-up), sub-folders of 1000 files\n", rows,
                rounds);
    std::printf("  %-40s %10.1f ms  cpu %8.1f ms  (click to return)\n", "from the window", median(window, &TRun::Ms),
                median(window, &TRun::CpuMs));
    std::printf("  %-40s %10.1f ms  cpu %8.1f ms  (spawn to exit)\n", "from the command line", median(cmd, &TRun::Ms),
                median(cmd, &TRun::CpuMs));
    std::printf("  time ratio median %.3f, range %.3f-%.3f (goal <= 1.1): %s\n", ratio,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                timeOk ? "met" : "MISSED");
    std::printf("  painted frames during the runs: %zu; gap 99th percentile %.1f ms, largest %.1f ms\n",
                gaps.size(), p99, worst);
    std::printf("  paint gap goal (99th percentile < 100 ms): %s\n", paintOk ? "met" : "MISSED");
    connection->Close();
    return paintOk && timeOk ? 0 : 2;
}
