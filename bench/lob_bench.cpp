// Transfer engine benchmark: our exporter, importer and merger side by side
// with what a user would do instead (the sqlite3 shell, a python3 loop, cat),
// on generated data:
//   S: 20,000 BLOBs of 4 to 64 KiB (files in 20 sub-folders),
//   L: 40 BLOBs of 25 MiB,
// and the peak memory of single runs over 25 MiB and 100 MiB values.
//
// Usage: lob_bench [--quick] [work-folder]
//   --quick  a tenth of the data, for a trial run.
// The work folder (default: a new folder under $TMPDIR) needs about 8 GB.

#include "db/dbconnection.h"
#include "db/dbobjectfactory.h"
#include "lob/lobexporter.h"
#include "lob/lobimporter.h"
#include "lob/lobmerger.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so that each spawned program inherits this process's environment.
extern char **environ;

using namespace tarnwick;

namespace {

// Outcome of one spawned program, filled by Spawn. exitCode is -1 when the spawn itself fails or
// the child ends without a normal exit, such as by a signal.
struct TRun
{
    double seconds = 0;
    // ru_maxrss as reported by wait4, in KiB on Linux. For a child forked from this large process
    // it can carry this process's own peak, which is why ShellPeak measures through --measure.
    long maxRssKiB = 0;
    int exitCode = 0;
};

// Runs a program with stdin from a file (or /dev/null) and stdout to a file
// (or /dev/null); reports time and the child's peak memory.
TRun Spawn(const QStringList &argv, const QString &stdinFile = {}, const QString &stdoutFile = {})
{
    // The file actions run in the child before exec: fd 0 is opened read-only from the input name,
    // and fd 1 is created or truncated with mode 0644. An empty name becomes /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray in = QFile::encodeName(stdinFile.isEmpty() ? QStringLiteral("/dev/null") : stdinFile);
    const QByteArray out = QFile::encodeName(stdoutFile.isEmpty() ? QStringLiteral("/dev/null") : stdoutFile);
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // args owns the UTF-8 bytes, and cargs only points into them, so args must outlive the spawn.
    // The trailing nullptr ends the argv array.
    QList<QByteArray> args;
    for (const QString &a : argv)
        args << a.toUtf8();
    std::vector<char *> cargs;
    for (QByteArray &a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    TRun run;
    // posix_spawnp searches PATH for cargs[0]. On failure no time is measured and the run reports
    // exit code -1.
    if (posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ) != 0) {
        run.exitCode = -1;
        return run;
    }
    int status = 0;
    struct rusage usage {};
    // Blocks until this child exits and collects its resource usage. The elapsed time therefore
    // includes process start-up as well as the run.
    wait4(pid, &status, 0, &usage);
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.maxRssKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Writes the SQL to folder/script.sql, overwriting any earlier script, and feeds it as stdin to
// "sqlite3 -batch db". The shell's output is discarded, and the timing covers only the shell run.
TRun Shell(const QString &db, const QString &sql, const QString &folder)
{
    const QString script = folder + QStringLiteral("/script.sql");
    QFile f(script);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(sql.toUtf8());
    f.close();
    return Spawn({QStringLiteral("sqlite3"), QStringLiteral("-batch"), db}, script);
}

// Deterministic bytes for a given seed: a 32-bit state advanced per byte, with each byte taken
// from the state's top 8 bits. Equal size and seed give equal content on every run, and different
// seeds give different files.
QByteArray Pattern(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Aborts the whole benchmark through qFatal when the file cannot be opened or the write is short.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Registers the SQLite classes, then opens db through a new factory with the ForceCreateDatabase
// option, so a missing file is created. The connection is reached through the returned factory.
std::unique_ptr<TDBObjectFactory> OpenFactory(const QString &db)
{
    RegisterSqliteClasses();
    auto factory = std::make_unique<TDBObjectFactory>(QStringLiteral("SQLite"));
    TDBConnection *c = factory->GetConnection();
    c->Database = db;
    c->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    c->Open();
    return factory;
}

// Deletes any existing file first, so the table t starts empty. The factory, and with it the
// connection, ends at the close of this function.
void CreateTable(const QString &db)
{
    QFile::remove(db);
    auto f = OpenFactory(db);
    f->GetConnection()->ExecSql(QStringLiteral("create table t (id integer primary key, name text, data blob)"));
}

// Wall time plus the converted and error counts read from the tool's Status() after Execute.
struct TOurs
{
    double seconds = 0;
    int converted = 0;
    int errors = 0;
};

// Empties and recreates the output folder before exporting. NameType is 1 for serialNames (used by
// ChildMain) and 0 otherwise (used by main), with names from the name field and extension "bin".
// The timer covers only Execute.
TOurs Export(const QString &db, const QString &out, bool serialNames)
{
    auto factory = OpenFactory(db);
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    TLobExportSession s;
    s.Table = QStringLiteral("t");
    s.LobField = QStringLiteral("data");
    s.NameType = serialNames ? 1 : 0;
    s.NameField = QStringLiteral("name");
    s.ExtType = 1;
    s.Ext = QStringLiteral("bin");
    s.UnloadFolder = out;
    TLobExporter e(factory.get());
    e.ExportSession = &s;
    QElapsedTimer t;
    t.start();
    e.Execute();
    return {double(t.nsecsElapsed()) / 1e9, e.Status().ConvertedCount, e.Status().ErrorCount};
}

// Recreates db with an empty table, so repeated calls never add to old rows. IncludeSubFolder lets
// one call read all 20 sub-folders of S.
TOurs Import(const QString &db, const QString &folder, int commitCount)
{
    CreateTable(db);
    auto factory = OpenFactory(db);
    TLobImportSession s;
    s.Table = QStringLiteral("t");
    s.LobField = QStringLiteral("data");
    s.NameField = QStringLiteral("name");
    s.LoadFolder = folder;
    s.IncludeSubFolder = true;
    s.CommitCount = commitCount;
    TLobImporter i(factory.get());
    i.ImportSession = &s;
    QElapsedTimer t;
    t.start();
    i.Execute();
    return {double(t.nsecsElapsed()) / 1e9, i.Status().ConvertedCount, i.Status().ErrorCount};
}

// Writes the data field of every row of t into the single file out. Only Execute is timed.
TOurs Merge(const QString &db, const QString &out)
{
    auto factory = OpenFactory(db);
    TLobMerger m(factory.get());
    m.SetTable(QStringLiteral("t"));
    m.SetLobField(QStringLiteral("data"));
    m.SetOutputFile(out);
    QElapsedTimer t;
    t.start();
    m.Execute();
    return {double(t.nsecsElapsed()) / 1e9, m.Status().ConvertedCount, m.Status().ErrorCount};
}

// Peak resident size of this process image. (ru_maxrss would include the
// parent's peak: Linux carries it over fork and exec.)
long SelfPeakKiB()
{
    // Looks for a line such as "VmHWM:    12345 kB": mid(6) drops the label, and the first token
    // after trimming is the number in kB. Returns -1 when no such line exists.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Cleared by any missed goal in Line or in the peak-memory loop. It decides main's exit code.
bool AllOk = true;

// ratio = ours / theirs. With lowerIsBetter, the goal is the largest ratio allowed. For example,
// ours 5.0 s against theirs 4.0 s gives 1.25, which meets a goal of 1/0.8 = 1.25. A goal of 1e9 is
// missed only above a billion, so such lines merely report.
void Line(const char *what, double ours, double theirs, const char *theirName, double goal, bool lowerIsBetter = true)
{
    const double ratio = ours / theirs;
    const bool ok = lowerIsBetter ? ratio <= goal : ratio >= goal;
    AllOk = AllOk && ok;
    std::printf("%-34s ours %8.2f s   %-16s %8.2f s   ratio %5.2f   goal %s %.2f   %s\n", what, ours, theirName,
                theirs, ratio, lowerIsBetter ? "<=" : ">=", goal, ok ? "met" : "MISSED");
    std::fflush(stdout);
}

void Note(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// One operation in a child process of its own, so that its peak memory is
// its own: prints the peak resident size in KiB.
int ChildMain(const QStringList &args)
{
    // Export uses serial names, and import commits after every file. The output is "PEAK_KIB
    // CONVERTED ERRORS" on one line. The exit code is 1 if there were any errors and 2 for an
    // unknown operation.
    const QString op = args.value(0);
    TOurs r;
    if (op == QLatin1String("export"))
        r = Export(args.value(1), args.value(2), true);
    else if (op == QLatin1String("import"))
        r = Import(args.value(1), args.value(2), 1);
    else
        return 2;
    std::printf("%ld %d %d\n", SelfPeakKiB(), r.converted, r.errors);
    return r.errors == 0 ? 0 : 1;
}

// Runs this program again as "--child ARGS" with stdout in folder/child.out, then parses the three
// numbers. A failure is noted, but the first field is still returned; an empty output gives 0,
// which the peak check in main counts as missed.
long ChildPeak(const QString &self, const QStringList &args, const QString &folder)
{
    const QString out = folder + QStringLiteral("/child.out");
    const TRun run = Spawn(QStringList({self, QStringLiteral("--child")}) + args, {}, out);
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (run.exitCode != 0 || parts.size() != 3)
        Note(QStringLiteral("  child %1 failed (exit %2)").arg(args.join(QLatin1Char(' '))).arg(run.exitCode));
    return parts.value(0).toLong();
}

} // namespace

// "--measure STDIN PROGRAM ARGS...": runs the program from a fresh process
// image, so that its peak memory is its own, and prints that peak in KiB.
int MeasureMain(int argc, char **argv)
{
    // argv[2] is the stdin file and argv[3] onward is the program. Its stdout goes to /dev/null,
    // so this process's own line "PEAK_KIB EXIT" is the only output the caller reads.
    QStringList program;
    for (int i = 3; i < argc; ++i)
        program << QString::fromLocal8Bit(argv[i]);
    const TRun run = Spawn(program, QString::fromLocal8Bit(argv[2]));
    std::printf("%ld %d\n", run.maxRssKiB, run.exitCode);
    return run.exitCode;
}

// Peak memory of the sqlite3 shell running a script.
long ShellPeak(const QString &self, const QString &db, const QString &sql, const QString &folder)
{
    // The script becomes the shell's stdin inside the --measure process. Only the peak is
    // returned; the exit code on the second field is ignored.
    const QString script = folder + QStringLiteral("/peak.sql");
    WriteFile(script, sql.toUtf8());
    const QString out = folder + QStringLiteral("/peak.out");
    Spawn({self, QStringLiteral("--measure"), script, QStringLiteral("sqlite3"), QStringLiteral("-batch"), db}, {}, out);
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    return f.readAll().trimmed().split(' ').value(0).toLong();
}

int main(int argc, char **argv)
{
    // Handled before QCoreApplication exists, so the measuring process stays small. argc > 3
    // guarantees that argv[2] (STDIN) and argv[3] (PROGRAM) exist.
    if (argc > 3 && std::strcmp(argv[1], "--measure") == 0)
        return MeasureMain(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return ChildMain(args.mid(1));
    // Removing --quick wherever it appears leaves the work folder as the first remaining argument.
    const bool quick = args.removeAll(QStringLiteral("--quick")) > 0;
    std::unique_ptr<QTemporaryDir> tmp;
    QString work = args.value(0);
    // tmp owns the generated folder, and QTemporaryDir removes it when tmp is destroyed at the end
    // of main.
    if (work.isEmpty()) {
        tmp = std::make_unique<QTemporaryDir>();
        work = tmp->path();
    }
    QDir().mkpath(work);
    const QString self = app.applicationFilePath();
    const int sCount = quick ? 2000 : 20000;
    const int lCount = quick ? 4 : 40;

    // The per-record message servicing, measured alone.
    {
        QElapsedTimer t;
        t.start();
        // Calls with no pending events, giving a per-call cost. For example, 0.4 s for 200000
        // calls is 2 us each, or 0.04 s for 20000 rows.
        const int calls = 200000;
        for (int i = 0; i < calls; ++i)
            QCoreApplication::processEvents();
        Note(QStringLiteral("event servicing per record: %1 us (%2 s for S's %3 rows)")
                 .arg(double(t.nsecsElapsed()) / 1e3 / calls, 0, 'f', 2)
                 .arg(double(t.nsecsElapsed()) / 1e9 / calls * sCount, 0, 'f', 3)
                 .arg(sCount));
    }

    // S: files in a tree of 20 sub-folders.
    const QString sFiles = work + QStringLiteral("/S");
    QDir(sFiles).removeRecursively();
    qint64 sBytes = 0;
    for (int i = 0; i < sCount; ++i) {
        // i % 20 spreads the files over d00..d19. Only the first 20 values of i need mkpath, since
        // they already cover all 20 folders.
        const QString dir = sFiles + QStringLiteral("/d%1").arg(i % 20, 2, 10, QLatin1Char('0'));
        if (i < 20)
            QDir().mkpath(dir);
        // The unsigned product wraps mod 2^32, and the remainder lies in 0..61440. Sizes therefore
        // run from 4096 to 65536 bytes; i = 0 gives exactly 4096.
        const qsizetype size = 4096 + qsizetype((quint32(i) * 2654435761u) % (60 * 1024 + 1));
        sBytes += size;
        // Names f00000..f19999, each seeded with its own index.
        WriteFile(dir + QStringLiteral("/f%1.bin").arg(i, 5, 10, QLatin1Char('0')), Pattern(size, quint32(i)));
    }
    Note(QStringLiteral("S: %1 files, %2 MiB").arg(sCount).arg(sBytes / 1048576));

    const QString sDb = work + QStringLiteral("/s.db");
    // The mask test keeps regular files only, using the standard st_mode type bits. substr takes 6
    // characters starting 10 from the end, so ".../d00/f00000.bin" gives "f00000". The L files
    // ("l00000.bin") have the same length.
    const QString fsdirSql = QStringLiteral(
        "insert into t (name, data) select substr(name, length(name) - 9, 6), data from fsdir('%1') "
        "where (mode & 61440) = 32768;\n").arg(sFiles);

    // Import S.
    CreateTable(sDb);
    // The shell fills s.db, which later serves as the source for the S export and merge. Our
    // import goes into its own database file.
    const TRun shellFsdir = Shell(sDb, fsdirSql, work);
    const TOurs ours500 = Import(work + QStringLiteral("/s500.db"), sFiles, 500);
    // A goal of 1/0.8 allows our import to take up to 25% longer than the shell's fsdir insert.
    Line("import S, CommitCount=500", ours500.seconds, shellFsdir.seconds, "shell fsdir", 1 / 0.8);
    {
        // Every file is a commit that waits for the disk: one sub-folder
        // (a twentieth of S) shows the rate well enough.
        QString loop;
        // i steps by 20, so i % 20 is always 0 and only d00 is listed: sCount/20 statements, each
        // committed on its own.
        for (int i = 0; i < sCount; i += 20)
            loop += QStringLiteral("insert into t (name, data) values ('f%1', readfile('%2/d%3/f%1.bin'));\n")
                        .arg(i, 5, 10, QLatin1Char('0'))
                        .arg(sFiles)
                        .arg(i % 20, 2, 10, QLatin1Char('0'));
        const QString loopDb = work + QStringLiteral("/sloop.db");
        CreateTable(loopDb);
        const TRun shellLoop = Shell(loopDb, loop, work);
        // Imports the same d00 folder with a commit per file, matching the shell loop.
        const TOurs ours1 = Import(work + QStringLiteral("/s1.db"), sFiles + QStringLiteral("/d00"), 1);
        Line("import S/d00, each file on its own", ours1.seconds, shellLoop.seconds, "autocommit loop", 1.0);
        // The loop handled sCount/20 files, for example 1000 in a full run, so its rate divides by
        // that count rather than by sCount.
        Note(QStringLiteral("  files/s: ours %1, ours CommitCount=500 %2, fsdir %3, autocommit loop %4")
                 .arg(int(ours1.converted / ours1.seconds))
                 .arg(int(sCount / ours500.seconds))
                 .arg(int(sCount / shellFsdir.seconds))
                 .arg(int(sCount / 20 / shellLoop.seconds)));
        if (ours1.errors || ours500.errors)
            Note(QStringLiteral("  IMPORT ERRORS: %1 / %2").arg(ours1.errors).arg(ours500.errors));
        QFile::remove(loopDb);
        QFile::remove(work + QStringLiteral("/s1.db"));
        QFile::remove(work + QStringLiteral("/s500.db"));
    }

    // Export S.
    const QString sOut = work + QStringLiteral("/S-out");
    QDir(sOut).removeRecursively();
    QDir().mkpath(sOut);
    // Both exports write name.bin files into the same sOut folder. Ours runs second and overwrites
    // the shell's files.
    const TRun shellExport = Shell(sDb, QStringLiteral("select writefile('%1/' || name || '.bin', data) from t;\n").arg(sOut), work);
    const TOurs oursExport = Export(sDb, sOut, false);
    Line("export S", oursExport.seconds, shellExport.seconds, "shell writefile", 1.1);
    // Every row must be exported; a short count is reported even when there are no errors.
    if (oursExport.errors || oursExport.converted != sCount)
        Note(QStringLiteral("  EXPORT: %1 converted, %2 errors").arg(oursExport.converted).arg(oursExport.errors));

    // Merge S.
    const QString merged = work + QStringLiteral("/merged.bin");
    const QString pyScript = work + QStringLiteral("/merge.py");
    // Writes each non-NULL value followed by CR LF. Its output size is compared with ours below.
    WriteFile(pyScript, QStringLiteral("import sqlite3, sys\n"
                                       "con = sqlite3.connect(sys.argv[1])\n"
                                       "with open(sys.argv[2], 'wb') as f:\n"
                                       "    for (d,) in con.execute('select data from t'):\n"
                                       "        if d is not None:\n"
                                       "            f.write(d)\n"
                                       "            f.write(b'\\r\\n')\n").toUtf8());
    const TRun python = Spawn({QStringLiteral("python3"), pyScript, sDb, merged + QStringLiteral(".py")});
    // Concatenates the original files without separators, so its time only orients the reader
    // (goal 1e9).
    const TRun cat = Spawn({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                            QStringLiteral("find '%1' -type f -print0 | xargs -0 cat > '%2'").arg(sFiles, merged + QStringLiteral(".cat"))});
    const TOurs oursMerge = Merge(sDb, merged);
    Line("merge S", oursMerge.seconds, python.seconds, "python loop", 1.0);
    Line("merge S (for orientation)", oursMerge.seconds, cat.seconds, "cat", 1e9);
    {
        QFile a(merged), b(merged + QStringLiteral(".py"));
        a.open(QIODevice::ReadOnly);
        b.open(QIODevice::ReadOnly);
        if (a.size() != b.size())
            Note(QStringLiteral("  MERGE SIZE DIFFERS: ours %1, python %2").arg(a.size()).arg(b.size()));
    }
    QFile::remove(merged);
    QFile::remove(merged + QStringLiteral(".py"));
    QFile::remove(merged + QStringLiteral(".cat"));
    QDir(sOut).removeRecursively();
    QDir(sFiles).removeRecursively();

    // L: large values.
    const QString lFiles = work + QStringLiteral("/L");
    QDir(lFiles).removeRecursively();
    QDir().mkpath(lFiles);
    // 25 MiB per value, so lMiB is 1000 MiB in a full run (40 files) and 100 MiB with --quick.
    const qsizetype lSize = 25 * 1024 * 1024;
    for (int i = 0; i < lCount; ++i)
        WriteFile(lFiles + QStringLiteral("/l%1.bin").arg(i, 5, 10, QLatin1Char('0')), Pattern(lSize, quint32(i)));
    const double lMiB = double(lSize) * lCount / 1048576;
    const QString lDb = work + QStringLiteral("/l.db");
    CreateTable(lDb);
    // The copy matters because replace changes the string in place. Swapping the S path for the L
    // path reuses the same insert.
    const TRun shellLImport = Shell(lDb, QString(fsdirSql).replace(sFiles, lFiles), work);
    // Our import goes into a separate file that is deleted afterwards. lDb, filled by the shell,
    // is the source for both L exports.
    const TOurs oursLImport = Import(work + QStringLiteral("/l-ours.db"), lFiles, 1);
    Line("import L", oursLImport.seconds, shellLImport.seconds, "shell fsdir", 1e9);
    QFile::remove(work + QStringLiteral("/l-ours.db"));
    const QString lOut = work + QStringLiteral("/L-out");
    QDir(lOut).removeRecursively();
    QDir().mkpath(lOut);
    const TRun shellLExport = Shell(lDb, QStringLiteral("select writefile('%1/' || name || '.bin', data) from t;\n").arg(lOut), work);
    const TOurs oursLExport = Export(lDb, lOut, false);
    Line("export L", oursLExport.seconds, shellLExport.seconds, "shell writefile", 1.1);
    Note(QStringLiteral("  MB/s: export ours %1, shell %2; import ours %3, shell %4")
             .arg(int(lMiB / oursLExport.seconds))
             .arg(int(lMiB / shellLExport.seconds))
             .arg(int(lMiB / oursLImport.seconds))
             .arg(int(lMiB / shellLImport.seconds)));
    QDir(lOut).removeRecursively();

    // Peak memory of single runs: 25 MiB values (L) and one 100 MiB value.
    const QString one = work + QStringLiteral("/one");
    QDir(one).removeRecursively();
    QDir().mkpath(one);
    // The shell import below puts this single value into one.db. The export child and the shell
    // export then read it from there.
    WriteFile(one + QStringLiteral("/big.bin"), Pattern(100 * 1024 * 1024, 77));
    const QString oneDb = work + QStringLiteral("/one.db");
    CreateTable(oneDb);
    // The order matters: oneDb must hold the value before the export child and the shell export
    // run.
    const long shellPeakImport = ShellPeak(self, oneDb, QString(fsdirSql).replace(sFiles, one), work);
    const long peakImport100 = ChildPeak(self, {QStringLiteral("import"), work + QStringLiteral("/one-ours.db"), one}, work);
    const long peakExport100 = ChildPeak(self, {QStringLiteral("export"), oneDb, work + QStringLiteral("/one-out")}, work);
    const long shellPeakExport = ShellPeak(self, oneDb, QStringLiteral("select writefile('%1/x.bin', data) from t;\n").arg(one), work);
    const long peakImport25 = ChildPeak(self, {QStringLiteral("import"), work + QStringLiteral("/l-child.db"), lFiles}, work);
    const long peakExport25 = ChildPeak(self, {QStringLiteral("export"), lDb, work + QStringLiteral("/l-child-out")}, work);
    // Peaks are in KiB, so 64 * 1024 is 64 MiB. Requiring peak > 0 makes a failed child, which
    // reports 0 or -1, count as missed.
    const long limit = 64 * 1024;
    for (const auto &[what, peak] : {std::pair{"import 100 MiB value", peakImport100}, {"export 100 MiB value", peakExport100},
                                     {"import 25 MiB values", peakImport25}, {"export 25 MiB values", peakExport25}}) {
        const bool ok = peak > 0 && peak < limit;
        AllOk = AllOk && ok;
        std::printf("peak memory, %-22s ours %6ld MiB   goal < 64 MiB   %s\n", what, peak / 1024, ok ? "met" : "MISSED");
    }
    // Printed only for comparison; no goal applies.
    std::printf("peak memory of the shell: import 100 MiB %ld MiB, export 100 MiB %ld MiB\n",
                shellPeakImport / 1024, shellPeakExport / 1024);
    std::printf("%s\n", AllOk ? "all goals met" : "SOME GOALS MISSED");
    // Exits 1 if any goal was missed.
    return AllOk ? 0 : 1;
}
