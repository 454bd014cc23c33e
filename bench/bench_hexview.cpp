// The hex view on large BLOBs, each size measured in a child process of its
// own (so that each has its own peak memory): open the field edit window on
// the row, which shows the value on its "Hex" tab, and paint it; scroll to
// the end, find a pattern placed at the end, overwrite one byte, close with
// "Save Changes?" Yes; then check that the stored value is the expected
// one, byte for byte. Beside it the sqlite3 shell finds the same pattern
// (instr) and reads the last bytes, holding the value whole.
// Goals: opening the largest value within 2x of opening 1 KiB; peak memory
// under 64 MiB for any size; find at 300 MB/s or more (wall time, and the
// find's own CPU time, which a busy machine does not stretch); the posted
// value identical. The largest value is 999,999,000 bytes, about the most a
// stock SQLite stores in a row (a 1 GiB value is refused with "string or
// blob too big"). Every figure is the median of three runs.
//
// bench_hexview [work folder] [sizes in bytes...]
// The largest database is removed after the run.

#include "db/bytesource.h"
#include "db/dataset.h"
#include "db/dbconnection.h"
#include "db/datasource.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/hexdbviewform.h"
#include "view/hexeditaction.h"
#include "view/hexeditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

using namespace tarnwick;

namespace {

const QByteArray Mark = "<<TARNWICK-END>>";
// About the largest value stock SQLite stores: a row's record may not pass
// SQLITE_MAX_LENGTH (1,000,000,000 bytes), so a 1 GiB value cannot exist.
constexpr qint64 LargestValue = 999999000;
// Each size is measured this often; the table gives the medians.
constexpr int Rounds = 3;
constexpr qint64 Chunk = 1 << 20;

// The value's bytes: cheap, varied, never forming the mark.
void Fill(qint64 offset, char *data, qint64 count, qint64 size)
{
    for (qint64 i = 0; i < count; ++i) {
        const quint64 x = quint64(offset + i) * 2654435761u;
        data[i] = char((x >> 13) & 0x7F);
    }
    // The mark takes the last bytes.
    for (qint64 i = 0; i < count; ++i) {
        const qint64 at = offset + i - (size - Mark.size());
        if (at >= 0)
            data[i] = Mark[at];
    }
}

long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// False (with SQLite's message on standard error) when the value cannot be
// made: SQLite's length limit is 1,000,000,000 bytes unless built otherwise.
bool MakeDatabase(const QString &path, qint64 size)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "create table t(id integer primary key, name text, data blob);"
                     "begin; insert into t values(1, 'big', zeroblob(0));", nullptr, nullptr, nullptr);
    const QString update = QStringLiteral("update t set data = zeroblob(%1) where id = 1").arg(size);
    if (sqlite3_exec(db, update.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%lld bytes: %s\n", size, sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    sqlite3_blob *blob = nullptr;
    sqlite3_blob_open(db, "main", "t", "data", 1, 1, &blob);
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += Chunk) {
        const qint64 n = qMin(Chunk, size - at);
        Fill(at, buffer.data(), n, size);
        sqlite3_blob_write(blob, buffer.constData(), int(n), int(at));
    }
    sqlite3_blob_close(blob);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Ms(QElapsedTimer &timer)
{
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

// One size, in this process: prints "open scroll find edit post peak ok".
// The field edit window opens over the row as the data window opens it; the
// value's content puts it on its "Hex" tab.
int Child(const QString &path, qint64 size)
{
    TDBConnection connection;
    connection.Database = path;
    connection.Open();
    QElapsedTimer timer;
    timer.start();
    TDataSet dataSet(&connection);
    dataSet.SetSQL(QStringLiteral("select * from t"));
    dataSet.Open();
    dataSet.First();
    TDataSource source(&dataSet);
    TMossbank fieldEditor;
    fieldEditor.SetDataSource(&source);
    fieldEditor.SetDataField(QStringLiteral("data"));
    int result = 0;
    double open = 0, scroll = 0, find = 0, findCpu = 0, edit = 0, post = 0;
    // A value that is not there would end in a "No match found." box.
    if (dataSet.ValueSize(0, dataSet.FieldIndex(QStringLiteral("data"))) != size)
        return 5;
    QTimer::singleShot(0, [&] {
        TFieldEditForm *form = fieldEditor.EditForm();
        auto *view = qobject_cast<TBlobHexDBViewForm *>(form->Selector()->ActiveView());
        if (!view) {
            result = 2;
            form->reject();
            return;
        }
        THexEditor &editor = *view->HexEditor;
        editor.viewport()->repaint();
        open = Ms(timer);

        editor.SetSelStart(size - 1);
        editor.viewport()->repaint();
        scroll = Ms(timer);

        editor.SetSelStart(0);
        TFindRec rec;
        rec.FindText = rec.SearchData = QString::fromLatin1(Mark);
        rec.IsText = true;
        timer.restart();
        const double cpuBefore = ThreadCpuMs();
        const qint64 found = THexFindNextAction::FindNext(&editor, rec);
        find = Ms(timer);
        findCpu = ThreadCpuMs() - cpuBefore;
        if (found != size - Mark.size()) {
            result = 3;
            form->reject();
            return;
        }

        editor.SetInsertMode(false);
        editor.SetSelStart(size / 2);
        for (const char key : {'4', '2'}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QLatin1Char(key)));
            QApplication::sendEvent(&editor, &press);
        }
        editor.viewport()->repaint();
        edit = Ms(timer);

        // Closing: the view hands its edit over, "Save Changes?" is answered
        // Yes and the row is posted.
        QTimer yes;
        QObject::connect(&yes, &QTimer::timeout, [&yes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                yes.stop();
                box->button(QMessageBox::Yes)->click();
            }
        });
        yes.start(1);
        form->reject();
        post = Ms(timer);
        if (dataSet.State() != TDataSetState::dsBrowse)
            result = 4;
    });
    fieldEditor.Execute();
    if (result != 0)
        return result;
    const long peak = PeakKiB();

    // The stored value, against the expected bytes.
    sqlite3_blob *blob = nullptr;
    bool same = sqlite3_blob_open(connection.Handle(), "main", "t", "data", 1, 0, &blob) == SQLITE_OK
        && sqlite3_blob_bytes(blob) == size;
    QByteArray stored(qMin(Chunk, size), Qt::Uninitialized), expected(qMin(Chunk, size), Qt::Uninitialized);
    for (qint64 at = 0; same && at < size; at += Chunk) {
        const qint64 n = qMin(Chunk, size - at);
        sqlite3_blob_read(blob, stored.data(), int(n), int(at));
        Fill(at, expected.data(), n, size);
        if (size / 2 >= at && size / 2 < at + n)
            expected[size / 2 - at] = '\x42';
        same = memcmp(stored.constData(), expected.constData(), size_t(n)) == 0;
    }
    sqlite3_blob_close(blob);
    std::printf("%.1f %.1f %.1f %.1f %.1f %ld %d %.1f\n", open, scroll, find, edit, post, peak, same ? 1 : 0, findCpu);
    return 0;
}

// Runs a program; its wall time in ms and its output.
bool Run(const QStringList &args, double &ms, QByteArray &output)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    ms = double(timer.nsecsElapsed()) / 1e6;
    output = p.readAllStandardOutput();
    return true;
}

// Runs the sqlite3 shell on `sql`; its wall time in ms and its own peak
// memory in KiB (from wait4).
bool RunShell(const QString &db, const QByteArray &sql, double &ms, long &peakKiB)
{
    QFile script(db + QStringLiteral(".sql"));
    if (!script.open(QIODevice::WriteOnly) || script.write(sql) != sql.size())
        return false;
    script.close();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray scriptPath = script.fileName().toLocal8Bit(), dbPath = db.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 0, scriptPath.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>("sqlite3"), const_cast<char *>(dbPath.constData()), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ms = double(timer.nsecsElapsed()) / 1e6;
    peakKiB = usage.ru_maxrss;
    script.remove();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return Child(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toLongLong());
    }
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/tarnwick-hexbench");
    QList<qint64> sizes;
    for (int i = 2; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {1024, qint64(100) << 20, LargestValue};
    QDir().mkpath(folder);
    std::printf("%-10s %9s %9s %9s %9s %9s %9s %9s %9s %5s | %13s %13s\n", "size", "open ms", "scroll ms", "find ms",
                "find MB/s", "cpu MB/s", "edit ms", "post ms", "peak MiB", "same", "shell find ms", "shell MiB");
    double openSmall = -1, openLarge = -1;
    bool allSame = true, memoryOk = true, findOk = true;
    for (const qint64 size : sizes) {
        const QString path = QDir(folder).filePath(QStringLiteral("hex-%1.db").arg(size));
        QFile::remove(path);
        if (!MakeDatabase(path, size)) {
            std::printf("%-10lld cannot be stored\n", size);
            return 1;
        }
        QList<QList<double>> rounds;
        bool same = true;
        for (int round = 0; round < Rounds; ++round) {
            QByteArray out;
            double ms = 0;
            if (!Run({QCoreApplication::applicationFilePath(), QStringLiteral("--child"), path, QString::number(size)}, ms,
                     out)) {
                std::printf("%-10lld failed\n", size);
                return 1;
            }
            QList<double> fields;
            for (const QByteArray &field : out.trimmed().split(' '))
                fields << field.toDouble();
            same = same && fields.value(6) == 1;
            rounds << fields;
        }
        QList<QByteArray> f;
        for (int i = 0; i < rounds.first().size(); ++i) {
            QList<double> values;
            for (const QList<double> &r : rounds)
                values << r.value(i);
            std::sort(values.begin(), values.end());
            f << QByteArray::number(values[values.size() / 2], 'f', 1);
        }
        const double open = f.value(0).toDouble(), find = f.value(2).toDouble();
        // Memory: the largest of the rounds.
        long peak = 0;
        for (const QList<double> &r : rounds)
            peak = std::max(peak, long(r.value(5)));
        // The shell: find the mark and show the last bytes (the value whole).
        double shellMs = 0;
        long shellPeak = 0;
        RunShell(path, "select instr(data, cast('" + Mark + "' as blob)), hex(substr(data, -8)) from t;", shellMs,
                 shellPeak);
        const double mbps = find > 0 ? double(size) / 1e6 / (find / 1000.0) : 0;
        const double findCpu = f.value(7).toDouble();
        const double cpuMbps = findCpu > 0 ? double(size) / 1e6 / (findCpu / 1000.0) : 0;
        std::printf("%-10lld %9.1f %9.1f %9.1f %9.0f %9.0f %9.1f %9.1f %9.1f %5s | %13.1f %13.1f\n", size, open,
                    f.value(1).toDouble(), find, mbps, cpuMbps, f.value(3).toDouble(), f.value(4).toDouble(), peak / 1024.0,
                    same ? "yes" : "NO", shellMs, shellPeak / 1024.0);
        if (size == sizes.first())
            openSmall = open;
        openLarge = open;
        allSame = allSame && same;
        memoryOk = memoryOk && peak < 64 * 1024;
        if (size >= (qint64(100) << 20))
            findOk = findOk && mbps >= 300;
        if (size >= LargestValue)
            QFile::remove(path); // the largest case is made anew on every run
    }
    std::printf("open largest / smallest: %.2f (goal <= 2); peak under 64 MiB: %s; find >= 300 MB/s: %s; "
                "posted values identical: %s\n",
                openSmall > 0 ? openLarge / openSmall : 0.0, memoryOk ? "yes" : "NO", findOk ? "yes" : "NO",
                allSame ? "yes" : "NO");
    return 0;
}
