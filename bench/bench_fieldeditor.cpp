// The field edit window on large BLOBs, each case in a child process of its
// own (so that each has its own peak memory): open the editor on the row as
// the data window does, and time it to the first painted window on the tab
// that content detection picks (hex for the lines of text, image for the
// BMP); for the text case, then switch to the "Text" tab and time it until
// the value is read and painted, for the picture until it is decoded and
// painted, each with the longest single pass of the event loop meanwhile
// (how long the window went without painting). Beside it the sqlite3 shell
// reads the value whole.
// Goals: the painted hex tab for the largest value within 2x that for 1 KiB;
// peak memory below twice the value size where the view holds the value
// whole (text, image).
//
// bench_fieldeditor [work folder] [sizes in bytes...]

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbconnection.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/imagedbviewform.h"
#include "view/memodbviewform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

using namespace tarnwick;

namespace {

constexpr qint64 Chunk = 1 << 20;

long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// Lines of printable text: no picture, RTF or PDF signature, so the window
// opens on "Hex", and the "Text" tab has lines to lay out.
void FillLines(qint64 offset, char *data, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        const qint64 at = offset + i;
        data[i] = at % 80 == 79 ? '\n' : char('a' + (quint64(at) * 2654435761u >> 13) % 26);
    }
}

// A 24-bit BMP of about `size` bytes: a square of gradient pixels.
QByteArray BmpHeader(qint64 size, int &width, int &height)
{
    width = qMax(1, int(std::sqrt(double(size) / 3)) & ~3);
    height = width;
    const quint32 pixels = quint32(width) * quint32(height) * 3;
    QByteArray h(54, '\0');
    auto put32 = [&h](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = char(v >> (8 * i));
    };
    h[0] = 'B';
    h[1] = 'M';
    put32(2, 54 + pixels);
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    h[26] = 1;
    h[28] = 24;
    put32(34, pixels);
    return h;
}

// A document of about `size` bytes for the views that hold the value whole:
// a head, a unit repeated and a tail.
struct TDocument
{
    QByteArray Head, Unit, Tail;
    qint64 Units = 0;
    [[nodiscard]] qint64 Size() const { return Head.size() + Units * Unit.size() + Tail.size(); }
    [[nodiscard]] char At(qint64 p) const
    {
        if (p < Head.size())
            return Head[p];
        p -= Head.size();
        return p < Units * Unit.size() ? Unit[p % Unit.size()] : Tail[p - Units * Unit.size()];
    }
};

// The tab each document kind is shown on.
QString DocumentTab(const QString &kind)
{
    return kind == QLatin1String("pdf") ? QStringLiteral("PDF") : kind == QLatin1String("html") ? QStringLiteral("Html")
         : kind == QLatin1String("rtf") ? QStringLiteral("Rich") : QStringLiteral("Xml");
}

TDocument MakeDocument(const QString &kind, qint64 size)
{
    TDocument d;
    if (kind == QLatin1String("html")) {
        d = {"<html><body>\n", "<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit.</p>\n", "</body></html>\n"};
    } else if (kind == QLatin1String("rtf")) {
        d = {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n", "Lorem ipsum dolor sit amet, {\\b consectetur} elit.\\par\n", "}\n"};
    } else if (kind == QLatin1String("xml")) {
        d = {"<?xml version=\"1.0\"?>\n<root>\n", "  <item id=\"7\">Lorem ipsum dolor sit amet</item>\n", "</root>\n"};
    } else {
        // A one-page PDF with a large stream beside it (an attachment, say).
        d.Unit = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\n";
        d.Units = qMax<qint64>(1, size / d.Unit.size());
        d.Head = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                 "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n4 0 obj<</Length "
            + QByteArray::number(d.Units * d.Unit.size()) + ">>stream\n";
        QByteArray tail = "\nendstream\nendobj\n";
        const qint64 xref = d.Head.size() + d.Units * d.Unit.size() + tail.size();
        tail += "xref\n0 5\n0000000000 65535 f \n";
        for (const char *obj : {"1 0 obj", "2 0 obj", "3 0 obj", "4 0 obj"})
            tail += QByteArray::number(d.Head.indexOf(obj)).rightJustified(10, '0') + " 00000 n \n";
        d.Tail = tail + "trailer<</Size 5/Root 1 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return d;
    }
    d.Units = qMax<qint64>(1, (size - d.Head.size() - d.Tail.size()) / d.Unit.size());
    return d;
}

// Writes the value with incremental BLOB I/O so that making it holds one chunk.
qint64 MakeDatabase(const QString &path, const QString &kind, qint64 size)
{
    QFile::remove(path);
    int width = 0, height = 0;
    const bool document = kind != QLatin1String("image") && kind != QLatin1String("text");
    const TDocument doc = document ? MakeDocument(kind, size) : TDocument();
    const QByteArray header = kind == QLatin1String("image") ? BmpHeader(size, width, height) : QByteArray();
    const qint64 total = document ? doc.Size() : header.isEmpty() ? size : header.size() + qint64(width) * height * 3;
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "create table t(id integer primary key, data blob); begin;", nullptr, nullptr, nullptr);
    const QByteArray insert = "insert into t values(1, zeroblob(" + QByteArray::number(total) + "))";
    sqlite3_exec(db, insert.constData(), nullptr, nullptr, nullptr);
    sqlite3_blob *blob = nullptr;
    sqlite3_blob_open(db, "main", "t", "data", 1, 1, &blob);
    QByteArray buffer(Chunk, Qt::Uninitialized);
    for (qint64 at = 0; at < total; at += Chunk) {
        const qint64 n = qMin(Chunk, total - at);
        if (document) {
            for (qint64 i = 0; i < n; ++i)
                buffer[i] = doc.At(at + i);
        } else if (header.isEmpty()) {
            FillLines(at, buffer.data(), n);
        } else {
            for (qint64 i = 0; i < n; ++i)
                buffer[i] = at + i < header.size() ? header[at + i] : char((at + i) / 4097);
        }
        sqlite3_blob_write(blob, buffer.constData(), int(n), int(at));
    }
    sqlite3_blob_close(blob);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return total;
}

// One case, in this process: prints "firstTab openMs textMs peakKiB longestPassMs".
int Child(const QString &path, const QString &kind)
{
    QElapsedTimer timer;
    timer.start();
    TDBConnection connection;
    connection.Database = path;
    connection.Open();
    TDataSet dataSet(&connection);
    dataSet.SetSQL(QStringLiteral("select * from t"));
    dataSet.Open();
    TDataSource source;
    source.SetDataSet(&dataSet);
    TMossbank editor;
    editor.SetDataSource(&source);
    editor.SetDataField(QStringLiteral("data"));
    QString firstTab;
    double open = -1, text = -1, longestPass = -1;
    QTimer::singleShot(0, [&] {
        TFieldEditForm *form = editor.EditForm();
        form->repaint();
        open = double(timer.nsecsElapsed()) / 1e6;
        firstTab = form->pgcData->tabText(form->pgcData->currentIndex());
        // The longest pass includes the tab switch that starts the load.
        const auto untilLoaded = [&](const std::function<bool()> &loading, double firstPass) {
            QElapsedTimer pass;
            longestPass = firstPass;
            while (loading()) {
                pass.start();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                longestPass = qMax(longestPass, double(pass.nsecsElapsed()) / 1e6);
            }
            form->repaint();
            text = double(timer.nsecsElapsed()) / 1e6;
        };
        if (kind == QLatin1String("text")) {
            timer.restart();
            form->pgcData->setCurrentIndex(0);
            form->repaint();
            auto *memo = qobject_cast<TMemoDBViewForm *>(form->Selector()->ActiveView());
            untilLoaded([memo] { return memo && memo->Loading(); }, double(timer.nsecsElapsed()) / 1e6);
        } else if (kind != QLatin1String("image")) {
            // These views read and lay out the value while their tab binds.
            timer.restart();
            for (int i = 0; i < form->pgcData->count(); ++i) {
                if (form->pgcData->tabText(i) == DocumentTab(kind))
                    form->pgcData->setCurrentIndex(i);
            }
            form->repaint();
            untilLoaded([] { return false; }, double(timer.nsecsElapsed()) / 1e6);
        } else if (auto *image = qobject_cast<TImageDBViewForm *>(form->Selector()->ActiveView())) {
            // Counted from the start: the picture is part of opening.
            untilLoaded([image] { return image->Decoding(); }, 0);
            if (image->Picture().isNull())
                std::fprintf(stderr, "no picture: %s\n", qPrintable(image->PictureError()));
        }
        form->reject();
    });
    if (!editor.Execute())
        return 2;
    std::printf("%s %.1f %.1f %ld %.1f\n", qPrintable(firstTab), open, text, PeakKiB(), longestPass);
    return 0;
}

bool Run(const QStringList &args, QByteArray &output)
{
    QProcess p;
    p.start(args.first(), args.mid(1));
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s", p.readAllStandardError().constData());
        return false;
    }
    output = p.readAllStandardOutput();
    return true;
}

// The sqlite3 shell reading the value whole: its wall time in ms and its own
// peak memory in KiB (from wait4).
bool RunShell(const QString &db, double &ms, long &peakKiB)
{
    const QByteArray sql = "select length(data), hex(substr(data, -8)) from t;\n";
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
        return Child(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + QStringLiteral("/tarnwick-editorbench");
    QList<qint64> sizes;
    for (int i = 2; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {1024, qint64(20) << 20, qint64(200) << 20};
    QDir().mkpath(folder);
    std::printf("%-6s %10s %-6s %12s %12s %12s %10s %8s %9s | %13s %10s\n", "case", "bytes", "tab", "painted ms",
                "loaded ms", "longest pass", "peak MiB", "x value", "over base", "shell read ms", "shell MiB");
    double hexSmall = -1, hexLarge = -1;
    bool memoryOk = true, aboveBaseOk = true;
    // The first size's peak is the window's own memory: what lies above it
    // is what the value costs.
    double basePeakMiB = -1;
    // BENCH_EDITOR_KINDS adds the views that hold a document whole:
    // e.g. "text,image,pdf,html,rtf,xml".
    const QStringList kinds = qEnvironmentVariableIsEmpty("BENCH_EDITOR_KINDS")
        ? QStringList{QStringLiteral("text"), QStringLiteral("image")}
        : qEnvironmentVariable("BENCH_EDITOR_KINDS").split(QLatin1Char(','));
    for (const QString &kind : kinds) {
        for (const qint64 size : sizes) {
            const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.db").arg(kind).arg(size));
            const qint64 total = MakeDatabase(path, kind, size);
            QByteArray out;
            if (!Run({QCoreApplication::applicationFilePath(), QStringLiteral("--child"), path, kind}, out)) {
                std::printf("%-6s %10lld failed\n", qPrintable(kind), total);
                return 1;
            }
            const QList<QByteArray> f = out.trimmed().split(' ');
            const double open = f.value(1).toDouble(), text = f.value(2).toDouble(), pass = f.value(4).toDouble();
            const double peakMiB = f.value(3).toDouble() / 1024;
            const double ratio = peakMiB * 1048576.0 / double(total);
            if (size == sizes.first())
                basePeakMiB = peakMiB;
            const double aboveBase = (peakMiB - basePeakMiB) * 1048576.0 / double(total);
            double shellMs = 0;
            long shellPeak = 0;
            RunShell(path, shellMs, shellPeak);
            std::printf("%-6s %10lld %-6s %12.1f %12s %12s %10.1f %8.2f %9.2f | %13.1f %10.1f\n", qPrintable(kind),
                        total, f.value(0).constData(), open,
                        text >= 0 ? qPrintable(QString::number(text, 'f', 1)) : "-",
                        pass >= 0 ? qPrintable(QString::number(pass, 'f', 1)) : "-", peakMiB, ratio, aboveBase,
                        shellMs, shellPeak / 1024.0);
            if (kind == QLatin1String("text")) {
                if (size == sizes.first())
                    hexSmall = open;
                hexLarge = open;
            }
            if (total >= (qint64(20) << 20) && (kind == QLatin1String("text") || kind == QLatin1String("image"))) {
                memoryOk = memoryOk && ratio < 2;
                aboveBaseOk = aboveBaseOk && aboveBase < 2;
            }
            QFile::remove(path);
        }
    }
    std::printf("painted hex tab, largest / smallest: %.2f (goal <= 2); peak below 2x the value for text and image "
                "(20 MiB and up): %s; above the first size's peak: %s\n",
                hexSmall > 0 ? hexLarge / hexSmall : 0.0, memoryOk ? "yes" : "NO", aboveBaseOk ? "yes" : "NO");
    return 0;
}
