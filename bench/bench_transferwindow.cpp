// Responsiveness of the export window during a long run, and the cost of
// running from the window instead of the command line:
//   1. An export of 100,000 small rows started from the window (offscreen),
//      with a 16 ms timer asking the window to repaint as a desktop would:
//      the gaps between two painted frames of the window. Goal: 99th
//      percentile under 100 ms.
//   2. The run's time from the window against the same task file run by the
//      tarnwick executable from the command line. Goal: within 1.1 times.
//
// bench_transferwindow [work folder] [rows]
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

using namespace tarnwick;

namespace {

const int Rounds = 3;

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
double RunFromWindow(const QString &out, std::vector<double> &gaps)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    TLobExportForm form;
    form.FillLists();
    form.edtSaveTo->SetText(out);
    form.rgSubFolder->SetItemIndex(1);
    form.speFileCount->setValue(1000);
    form.show();
    PaintClock clock(&form);
    form.installEventFilter(&clock);
    QTimer frames;
    QObject::connect(&frames, &QTimer::timeout, &form, [&form] { form.update(); });
    frames.start(16);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    clock.Recording = true;
    QElapsedTimer timer;
    timer.start();
    form.btnExport->click();
    const double ms = timer.nsecsElapsed() / 1e6;
    clock.Recording = false;
    gaps.insert(gaps.end(), clock.Gaps.begin(), clock.Gaps.end());
    form.CollectSettings();
    return ms;
}

double RunFromCommandLine(const QString &task, const QString &out, const QString &log)
{
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QFile::remove(log);
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("task=") + task, QStringLiteral("logfile=") + log});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "command-line run failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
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
    std::vector<double> gaps;
    std::vector<double> windowMs, cmdMs;
    for (int round = 0; round < Rounds; ++round) {
        windowMs.push_back(RunFromWindow(out, gaps));
        if (round == 0) {
            // The same settings as a task file that logs on by itself.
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
        const double cmd = RunFromCommandLine(task, out, log);
        if (cmd < 0)
            return 1;
        cmdMs.push_back(cmd);
    }
    const double window = *std::min_element(windowMs.begin(), windowMs.end());
    const double cmd = *std::min_element(cmdMs.begin(), cmdMs.end());
    const double p99 = Percentile(gaps, 0.99);
    const double worst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const double ratio = window / std::max(cmd, 0.001);
    const bool paintOk = !gaps.empty() && p99 < 100;
    const bool timeOk = ratio <= 1.1;
    std::printf("\nExport of %d rows (best of %d), sub-folders of 1000 files\n", rows, Rounds);
    std::printf("  %-40s %10.1f ms\n", "from the window", window);
    std::printf("  %-40s %10.1f ms  (process start included)\n", "from the command line", cmd);
    std::printf("  time ratio %.3f (goal <= 1.1): %s\n", ratio, timeOk ? "met" : "MISSED");
    std::printf("  painted frames during the runs: %zu; gap 99th percentile %.1f ms, largest %.1f ms\n",
                gaps.size(), p99, worst);
    std::printf("  paint gap goal (99th percentile < 100 ms): %s\n", paintOk ? "met" : "MISSED");
    connection->Close();
    return paintOk && timeOk ? 0 : 2;
}
