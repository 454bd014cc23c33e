// Side-by-side benchmark of what a user runs: the shipped `tarnwick`
// executable from spawn to exit against the sqlite3 and sqlcipher shells, a
// python3 loop, and the floors (cp -r, cat, cat plus one fsync, and a C program
// that exports with the same crash-safe writes as ours),
// on the same data. Every comparison runs one warm-up round and then paired
// rounds in rotating order; before each run the outputs are reset and `sync`
// runs, both untimed. The table gives, per comparison, the median of the
// per-round ratios with its range; a goal is judged on the median. The start
// comparison has a floor of its own: a program that only builds a
// QCoreApplication with QtCore and libsqlite3 linked.
// Data: S, many files of 4 to 64 KiB in 20 sub-folders; L, a few large files;
// E, 100 small files imported one transaction each.
//
// Usage: tarnwick_bench [options] [work folder]
//   --quick             a tenth of the files, for a trial run
//   --rounds N          measured rounds (default 5, at least 5 for a verdict)
//   --small-files N     files of 4 to 64 KiB in the S set (default 20000)
//   --large-files N     files in the L set (default 40)
//   --large-mib N       size of each L file (default 25)
//   --cipher-mb N       size of the encrypted database (default 100)
//   --only a,b,...      run only these comparisons (start, export, import,
//                       merge, read, cipher, kinds, window)
//   --window-rows N     rows of the large data-window table (default 10000000)
//   --kinds-mib N       size of the one value of the kinds comparison (default 100)
//   --tarnwick PATH     the executable to measure (default: the build's)
// The work folder (default: $TMPDIR/tarnwick-bench) keeps the generated data
// between runs; it needs about twice the S and L sets in free space.

#include "app/rttiutil.h"
#include "db/cipherconnection.h"
#include "db/cipherkey.h"
#include "db/dbconnection.h"
#include "db/dbobjectfactory.h"
#include "db/dbquery.h"
#include "db/sqliteconnect.h"
#include "lob/lobmerger.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// ---------------------------------------------------------------- options

struct TOptions
{
    QString Work;
    // Build-time default for the measured executable; --tarnwick replaces it, and with no value
    // after the option it becomes an empty path.
    QString Tarnwick = QStringLiteral(TARNWICK_EXE);
    // The launcher that Measure spawns. Its arguments are, in order: the report path, the stdin
    // file, the stdout file, then the measured program's own argv.
    QString RunOne = QStringLiteral(RUNONE_EXE);
    QString ExportFloor = QStringLiteral(EXPORTFLOOR_EXE);
    QString StartFloor = QStringLiteral(STARTFLOOR_EXE);
    QString DataWindow = QStringLiteral(DATAWINDOW_EXE);
    // main clamps this to at least 1000. Only the last two data-window comparisons use it; the
    // first three always use one million rows.
    int WindowRows = 10000000;
    // Path of this benchmark binary. The merge, read and cipher comparisons re-run it with --child
    // so that their work happens in a process of its own.
    QString Self;
    // main keeps this at 1 or more, so every ratio list holds at least one element. PrintTable
    // gives no verdict below 5.
    int Rounds = 5;
    int SmallFiles = 20000;
    int LargeFiles = 40;
    int LargeMiB = 25;
    int CipherMB = 100;
    int KindsMiB = 100;
    // Empty means every comparison runs. Otherwise it holds the comma-separated names from --only,
    // matched exactly.
    QStringList Only;
};

// Filled once by main before any comparison runs; every helper reads it from then on.
TOptions Opt;

// With no --only every name is wanted. With "--only export,merge", Wanted("read") is false and
// Wanted("merge") is true.
bool Wanted(const char *name)
{
    return Opt.Only.isEmpty() || Opt.Only.contains(QLatin1String(name));
}

// ---------------------------------------------------------------- runs

struct TMeasure
{
    double Seconds = 0;
    long PeakKiB = 0;
    // Stays -1 when the launcher leaves no report or an unparsable one, so Run and Compare count
    // such a run as failed.
    int Exit = -1;
};

// One program as the benchmark runs it: its command line, the files for its
// standard input and output, and how its output is put back before a run.
struct TCommand
{
    // Input and output default to /dev/null. An empty Reset means nothing is put back before a
    // run.
    TCommand(QString label, QStringList argv, QString in = QStringLiteral("/dev/null"),
             QString out = QStringLiteral("/dev/null"), std::function<void()> reset = {})
        : Label(std::move(label)), Argv(std::move(argv)), Stdin(std::move(in)), Stdout(std::move(out)), Reset(std::move(reset))
    {
    }
    QString Label;
    QStringList Argv;
    QString Stdin;
    QString Stdout;
    std::function<void()> Reset;
};

// Spawns the launcher and takes the figures only from the report it writes. The args list owns the
// QByteArrays, and argv points into their buffers, so args must outlive the execv call.
TMeasure Measure(const TCommand &c)
{
    const QString report = Opt.Work + QStringLiteral("/runone.report");
    // Deleting the old report first means a launcher that writes none leaves Exit at -1, instead
    // of reusing an earlier run's figures.
    QFile::remove(report);
    QList<QByteArray> args{Opt.RunOne.toLocal8Bit(), report.toLocal8Bit(), c.Stdin.toLocal8Bit(), c.Stdout.toLocal8Bit()};
    for (const QString &a : c.Argv)
        args << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    TMeasure m;
    // The launcher is spawned (and timed) by itself: its own fork and exec of
    // the measured program are the only start costs inside the figure.
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // If execv fails, the child leaves at once with 127 and skips the parent's exit handlers;
        // no report exists, so Exit stays -1.
        _exit(127);
    }
    int status = 0;
    // The wait status is not read. The exit code comes from the report, which holds the measured
    // program's exit rather than the launcher's.
    waitpid(pid, &status, 0);
    QFile f(report);
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
        // The report must hold exactly three space-separated fields: seconds, peak KiB, exit. Any
        // other count leaves the default figures, including Exit -1.
        if (parts.size() == 3) {
            m.Seconds = parts[0].toDouble();
            m.PeakKiB = parts[1].toLong();
            m.Exit = parts[2].toInt();
        }
    }
    return m;
}

// Reset and sync run before Measure, outside the timed launcher, so each run starts from the same
// outputs and earlier dirty pages are not written back inside its figure.
TMeasure Run(const TCommand &c)
{
    if (c.Reset)
        c.Reset();
    ::sync();
    const TMeasure m = Measure(c);
    // A non-zero exit, including -1 for a missing report, is printed here and also turns into a
    // note in Compare.
    if (m.Exit != 0)
        std::fprintf(stderr, "  %s exited with %d: %s\n", qPrintable(c.Label), m.Exit, qPrintable(c.Argv.join(QLatin1Char(' '))));
    return m;
}

// ---------------------------------------------------------------- table

struct TPeer
{
    TCommand Command;
    double Goal = 0;       // ratio ours / peer at most this; 0: no goal
    bool Floor = false;    // a lower bound of the work, for orientation
    double MemoryGoal = 0; // peak ours / peer at most this; 0: no goal
};

// One printed line per peer of a comparison. Compare fills it; CompareStart, CompareKinds and
// CompareDataWindow change or build some rows themselves.
struct TRow
{
    QString Comparison;
    QString Peer;
    double Ours = 0, Theirs = 0;      // median seconds
    // Ratio is the median of the per-round ratios ours / theirs, not the ratio of the two medians.
    // Low and High are the smallest and largest of those per-round ratios.
    double Ratio = 0, Low = 0, High = 0;
    long OursPeak = 0, TheirPeak = 0; // largest over the rounds, KiB
    double Goal = 0;
    bool Floor = false;
    double MemoryGoal = 0;
    int Met = -1; // an absolute goal's verdict (in Extra): 1 met, 0 missed
    // Printed on a line of its own under the row, indented past the comparison column.
    QString Extra;
};

// Rows follow the order of the Compare calls. Some callers edit the last rows right after Compare
// returns, so a row's position matters.
QList<TRow> Rows;
// Any note makes PrintTable's overall verdict false, even when every ratio goal is met.
QStringList Notes;

// Takes a copy, so sorting leaves the caller's list as it was. {3,1,2} gives 2, {4,1,3,2} gives
// (2+3)/2 = 2.5, and an empty list gives 0.
double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Warm-up, then Opt.Rounds rounds; round r starts with command r mod n so
// that each one runs first, in the middle and last as often as the others.
void Compare(const QString &name, const TCommand &ours, const QList<TPeer> &peers, const QString &extra = {})
{
    // Index 0 is always our command and peer p sits at index p+1; the measures, ratiosOf and peak
    // lookups below depend on this layout.
    QList<TCommand> all{ours};
    for (const TPeer &p : peers)
        all << p.Command;
    const qsizetype n = all.size();
    std::fprintf(stderr, "%s: warm-up", qPrintable(name));
    // The warm-up round runs every command once and discards its figures; only its resets and its
    // failures on stderr show.
    for (const TCommand &c : all)
        Run(c);
    QList<QList<TMeasure>> measures(n);
    for (int round = 0; round < Opt.Rounds; ++round) {
        std::fprintf(stderr, ", round %d", round + 1);
        for (qsizetype k = 0; k < n; ++k) {
            // With three commands, round 0 runs 0,1,2, round 1 runs 1,2,0 and round 2 runs 2,0,1.
            // Each command's list still gets one entry per round, so measures[i][round] lines up
            // across commands.
            const qsizetype i = (round + k) % n;
            measures[i] << Run(all[i]);
        }
    }
    std::fprintf(stderr, "\n");
    const auto seconds = [&](qsizetype i) {
        QList<double> s;
        for (const TMeasure &m : measures[i])
            s << m.Seconds;
        return s;
    };
    const auto peak = [&](qsizetype i) {
        long p = 0;
        for (const TMeasure &m : measures[i])
            p = std::max(p, m.PeakKiB);
        return p;
    };
    // Per-round ratios of command a's time to command b's.
    const auto ratiosOf = [&](qsizetype a, qsizetype b) {
        QList<double> ratios;
        for (int round = 0; round < Opt.Rounds; ++round)
            ratios << measures[a][round].Seconds / std::max(measures[b][round].Seconds, 1e-9);
        return ratios;
    };
    for (qsizetype p = 0; p < peers.size(); ++p) {
        const QList<double> ratios = ratiosOf(0, p + 1);
        TRow row;
        // Only the first peer's row carries the comparison name and the extra text, so a
        // comparison's rows read as one group in the table.
        row.Comparison = p == 0 ? name : QString();
        row.Peer = peers[p].Command.Label;
        row.Ours = Median(seconds(0));
        row.Theirs = Median(seconds(p + 1));
        row.Ratio = Median(ratios);
        row.Low = *std::min_element(ratios.begin(), ratios.end());
        row.High = *std::max_element(ratios.begin(), ratios.end());
        row.OursPeak = peak(0);
        row.TheirPeak = peak(p + 1);
        row.Goal = peers[p].Goal;
        row.Floor = peers[p].Floor;
        row.MemoryGoal = peers[p].MemoryGoal;
        row.Extra = p == 0 ? extra : QString();
        // A floor is also set against the first peer, the goal's yardstick:
        // how close to the goal any program of its kind can come.
        if (peers[p].Floor && p > 0) {
            const QList<double> floorRatios = ratiosOf(p + 1, 1);
            row.Extra = QStringLiteral("the floor itself against %1: %2 (%3 - %4)")
                            .arg(peers[0].Command.Label)
                            .arg(Median(floorRatios), 0, 'f', 2)
                            .arg(*std::min_element(floorRatios.begin(), floorRatios.end()), 0, 'f', 2)
                            .arg(*std::max_element(floorRatios.begin(), floorRatios.end()), 0, 'f', 2);
        }
        Rows << row;
    }
    // At most one note per command, even if it failed in several rounds; the break stops at its
    // first failed round.
    for (qsizetype i = 0; i < n; ++i) {
        for (const TMeasure &m : measures[i]) {
            if (m.Exit != 0) {
                Notes << QStringLiteral("%1: %2 failed in a round (exit %3)").arg(name, all[i].Label).arg(m.Exit);
                break;
            }
        }
    }
}

// Prints every row, then the notes, and returns whether every goal held. A trial with fewer than 5
// rounds always returns true.
bool PrintTable()
{
    // Starting from the notes means a failed run or a CompareStart or CompareKinds memory miss
    // alone makes the run fail.
    bool allMet = Notes.isEmpty();
    std::printf("\n%-24s %-28s %9s %9s %7s %15s %-8s %9s %9s %s\n", "comparison", "against", "ours s", "their s", "ratio",
                "range", "goal", "ours MiB", "their MiB", "verdict");
    for (const TRow &r : Rows) {
        QString goal = QStringLiteral("-");
        QString verdict = r.Floor ? QStringLiteral("floor") : QString();
        if (r.Goal > 0) {
            // The goal is judged on the median ratio only. A median of 0.80 against a goal of 0.85
            // is met, even if the range goes up to 0.95.
            const bool met = r.Ratio <= r.Goal;
            allMet = allMet && met;
            goal = QStringLiteral("<= %1").arg(r.Goal, 0, 'f', 2);
            verdict = met ? QStringLiteral("met") : QStringLiteral("MISSED");
        }
        if (r.MemoryGoal > 0) {
            // Compares the largest peaks over all rounds. With a factor of 0.5 and a peer peak of
            // 200 MiB, ours may reach at most 100 MiB.
            const bool met = r.OursPeak <= r.TheirPeak * r.MemoryGoal;
            allMet = allMet && met;
            // The memory verdict is appended after any time verdict, separated by a comma only
            // when a time verdict is already there.
            verdict += QStringLiteral("%1memory %2 (<= %3x)")
                           .arg(verdict.isEmpty() ? QString() : QStringLiteral(", "), met ? QStringLiteral("met") : QStringLiteral("MISSED"))
                           .arg(r.MemoryGoal);
        }
        // An absolute verdict, set only by CompareDataWindow, replaces both the goal column and
        // the whole verdict text, including any memory part.
        if (r.Met >= 0) {
            allMet = allMet && r.Met == 1;
            goal = QStringLiteral("absolute");
            verdict = r.Met ? QStringLiteral("met") : QStringLiteral("MISSED");
        }
        std::printf("%-24s %-28s %9.3f %9.3f %7.2f %6.2f - %6.2f %-8s %9.1f %9.1f %s\n", qPrintable(r.Comparison),
                    qPrintable(r.Peer), r.Ours, r.Theirs, r.Ratio, r.Low, r.High, qPrintable(goal), r.OursPeak / 1024.0,
                    r.TheirPeak / 1024.0, qPrintable(verdict));
        if (!r.Extra.isEmpty())
            std::printf("%-24s   %s\n", "", qPrintable(r.Extra));
    }
    for (const QString &note : Notes)
        std::printf("note: %s\n", qPrintable(note));
    // The table and notes are still printed, but with fewer than 5 rounds the overall verdict is
    // skipped and the program exits 0.
    if (Opt.Rounds < 5) {
        std::printf("fewer than 5 rounds: a trial, no verdict\n");
        return true;
    }
    std::printf("%s\n", allMet ? "all goals met" : "SOME GOALS MISSED");
    return allMet;
}

// ---------------------------------------------------------------- data

QByteArray Pattern(qsizetype size, quint32 seed)
{
    // Gives the same bytes for the same size and seed on every run, so kept file sets and their
    // stamps stay valid. x steps by multiply and add, wrapping modulo 2^32, and each byte is its
    // top eight bits.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed open or a short write ends the whole benchmark; no comparison runs on partial data.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString Path(const QString &name)
{
    return Opt.Work + QLatin1Char('/') + name;
}

void Recreate(const QString &folder)
{
    // Deletes the folder with everything in it and creates it again empty; a folder that did not
    // exist is simply created.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

void RemoveDb(const QString &db)
{
    // The database goes together with its rollback journal and its WAL and shared-memory files, so
    // a new file at that path cannot pick up an old journal.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(db + QLatin1String(suffix));
}

// Runs the sqlite3 shell untimed, for setting up data.
void Shell(const QString &db, const QString &sql)
{
    // The setup script always goes to the same setup.sql and is overwritten by each call. It is
    // fed as stdin to the shell with no reset or sync, and a failure is fatal.
    const QString script = Path(QStringLiteral("setup.sql"));
    WriteFile(script, sql.toUtf8());
    if (Measure({QStringLiteral("setup"), {QStringLiteral("sqlite3"), QStringLiteral("-batch"), db}, script}).Exit != 0)
        qFatal("sqlite3 failed on %s", qPrintable(db));
}

// The schema shared by the S, L and E databases, the empty import target and the kinds database's
// t table.
const char *const TableSql = "create table t (id integer primary key, name text, data blob);\n";

// A file set is made once and kept while its parameters stay the same.
bool Fresh(const QString &folder, const QString &stamp)
{
    // The stamp lives next to the folder, as in work/S.stamp holding "20000". A missing file or
    // different content means the set is rebuilt.
    QFile f(folder + QStringLiteral(".stamp"));
    return f.open(QIODevice::ReadOnly) && f.readAll() == stamp.toUtf8();
}

void Stamp(const QString &folder, const QString &stamp)
{
    WriteFile(folder + QStringLiteral(".stamp"), stamp.toUtf8());
}

// S: many small files in 20 sub-folders; L: a few large ones.
void MakeFileSets()
{
    const QString s = Path(QStringLiteral("S"));
    const QString sStamp = QString::number(Opt.SmallFiles);
    if (!Fresh(s, sStamp)) {
        std::fprintf(stderr, "making %d small files ...\n", Opt.SmallFiles);
        Recreate(s);
        for (int i = 0; i < Opt.SmallFiles; ++i) {
            // File i goes into sub-folder d(i mod 20), so d00 to d19. The mkpath call only on the
            // first 20 iterations creates each sub-folder once; main keeps SmallFiles at 20 or
            // more.
            const QString dir = s + QStringLiteral("/d%1").arg(i % 20, 2, 10, QLatin1Char('0'));
            if (i < 20)
                QDir().mkpath(dir);
            // The modulus keeps the added part between 0 and 61440, so sizes run from 4096 to
            // 65536 bytes. File 0, for example, is exactly 4096 bytes.
            const qsizetype size = 4096 + qsizetype((quint32(i) * 2654435761u) % (60 * 1024 + 1));
            // Names are six-digit, zero-padded, such as f000123.bin; FsdirSql's fixed-offset
            // substring depends on this length.
            WriteFile(dir + QStringLiteral("/f%1.bin").arg(i, 6, 10, QLatin1Char('0')), Pattern(size, quint32(i)));
        }
        Stamp(s, sStamp);
    }
    // E: 100 small files, each imported in a transaction of its own.
    const QString e = Path(QStringLiteral("E"));
    // E has a fixed stamp "100" because its count and sizes never depend on an option.
    if (!Fresh(e, QStringLiteral("100"))) {
        Recreate(e);
        for (int i = 0; i < 100; ++i)
            WriteFile(e + QStringLiteral("/e%1.bin").arg(i, 6, 10, QLatin1Char('0')), Pattern(4096 + i * 600, quint32(i)));
        Stamp(e, QStringLiteral("100"));
    }
    const QString l = Path(QStringLiteral("L"));
    // A stamp such as "40x25", so changing either the file count or the size rebuilds the set.
    const QString lStamp = QStringLiteral("%1x%2").arg(Opt.LargeFiles).arg(Opt.LargeMiB);
    if (!Fresh(l, lStamp)) {
        std::fprintf(stderr, "making %d files of %d MiB ...\n", Opt.LargeFiles, Opt.LargeMiB);
        Recreate(l);
        for (int i = 0; i < Opt.LargeFiles; ++i)
            WriteFile(l + QStringLiteral("/l%1.bin").arg(i, 6, 10, QLatin1Char('0')), Pattern(qsizetype(Opt.LargeMiB) << 20, quint32(i)));
        Stamp(l, lStamp);
    }
}

// substr keeps 7 characters starting 10 from the end. For ".../d03/f000123.bin" that is "f000123",
// which relies on the one-letter, six-digit names above.
QString FsdirSql(const QString &folder)
{
    // The name column gets the file name without ".bin", as our import does.
    return QStringLiteral("insert into t (name, data) select substr(name, length(name) - 10, 7), data from fsdir('%1') "
                          "where (mode & 61440) = 32768;\n")
        .arg(folder);
}

// A database of the set, made by the shell once per file set and kept for
// the export, merge and read runs.
QString MakeDb(const QString &set)
{
    // The database's stamp copies its file set's stamp, so rebuilding S with another count also
    // rebuilds S.db on its next use.
    const QString db = Path(set + QStringLiteral(".db"));
    QFile stamp(Path(set + QStringLiteral(".stamp")));
    // The open result is unchecked; a missing set stamp reads as empty, which still differs from
    // any stamp written for a real set.
    stamp.open(QIODevice::ReadOnly);
    const QString setStamp = QString::fromUtf8(stamp.readAll());
    if (!QFileInfo::exists(db) || !Fresh(db, setStamp)) {
        RemoveDb(db);
        Shell(db, QLatin1String(TableSql) + FsdirSql(Path(set)));
        Stamp(db, setStamp);
    }
    return db;
}

QString Tarnwick()
{
    return Opt.Tarnwick;
}

// Writes the SQL into the work folder and returns its path, which the shell commands take as
// standard input.
QString SqliteScript(const QString &name, const QString &sql)
{
    const QString path = Path(name);
    WriteFile(path, sql.toUtf8());
    return path;
}

// The shell reads its statements from the script on stdin in batch mode, and its output is
// discarded.
TCommand ShellCommand(const QString &label, const QString &db, const QString &script, const std::function<void()> &reset = {})
{
    return {label, {QStringLiteral("sqlite3"), QStringLiteral("-batch"), db}, script, QStringLiteral("/dev/null"), reset};
}

// The whole line runs through /bin/sh -c, so the paths in it must be quoted with Quoted.
TCommand ShCommand(const QString &label, const QString &line, const std::function<void()> &reset = {})
{
    return {label, {QStringLiteral("/bin/sh"), QStringLiteral("-c"), line}, QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), reset};
}

QString Quoted(const QString &path)
{
    // Wraps the path in single quotes and turns each embedded quote into '\''; a'b becomes
    // 'a'\''b'.
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// ---------------------------------------------------------------- comparisons

void CompareStart()
{
    // Time goal 2.0 against the sqlite3 shell's version print, plus the bare QtCore program as a
    // floor, which Compare also sets against the shell.
    Compare(QStringLiteral("start (--version)"),
            {QStringLiteral("tarnwick --version"), {Tarnwick(), QStringLiteral("--version")}},
            {{{QStringLiteral("sqlite3 -version"), {QStringLiteral("sqlite3"), QStringLiteral("-version")}}, 2.0},
             {{QStringLiteral("bare QtCore program (floor)"), {Opt.StartFloor}}, 0, true}});
    // Compare appended two rows, and the second from last is the sqlite3 row; its OursPeak is the
    // largest tarnwick --version peak over the rounds.
    TRow &row = Rows[Rows.size() - 2];
    // The peak is in KiB, so the limit of 12 MiB is 12 * 1024 = 12288 KiB.
    const bool met = row.OursPeak < 12 * 1024;
    row.Extra = QStringLiteral("peak of tarnwick --version %1 KiB, goal < 12 MiB: %2")
                    .arg(row.OursPeak)
                    .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED"));
    // This goal leaves Met unset, so the table's verdict column does not show it; the note is what
    // makes the overall verdict fail.
    if (!met)
        Notes << QStringLiteral("start: the peak memory goal is missed");
}

void CompareExport(const QString &set, double shellGoal, double cpGoal)
{
    const QString db = MakeDb(set);
    const QString ours = Path(set + QStringLiteral("-ours"));
    const QString shell = Path(set + QStringLiteral("-shell"));
    const QString cp = Path(set + QStringLiteral("-cp"));
    const QString floor = Path(set + QStringLiteral("-floor"));
    TLobExportSession s;
    s.Table = QStringLiteral("t");
    s.LobField = QStringLiteral("data");
    s.NameType = 0;
    s.NameField = QStringLiteral("name");
    s.ExtType = 1;
    s.Ext = QStringLiteral("bin");
    // These session fields go into the task file below, which tarnwick reads through its task=
    // argument.
    s.UnloadFolder = ours;
    const QString task = Path(set + QStringLiteral("-export.elt"));
    // The task file is deleted first, so it is written from scratch by WriteIni.
    QFile::remove(task);
    s.WriteIni(task);
    // The shell writes each row's data to <shell folder>/<name>.bin, the same layout of file names
    // as ours.
    const QString script = SqliteScript(set + QStringLiteral("-export.sql"),
                                        QStringLiteral("select writefile('%1/' || name || '.bin', data) from t;\n").arg(shell));
    Compare(QStringLiteral("export %1").arg(set),
            {QStringLiteral("tarnwick task="), {Tarnwick(), QStringLiteral("task=") + task, QStringLiteral("database=") + db},
             QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), [ours] { Recreate(ours); }},
            {{ShellCommand(QStringLiteral("sqlite3 writefile"), db, script, [shell] { Recreate(shell); }), shellGoal},
             {ShCommand(QStringLiteral("cp -r (floor)"), QStringLiteral("cp -r %1 %2").arg(Quoted(Path(set)), Quoted(cp)),
                        [cp] { QDir(cp).removeRecursively(); }),
              cpGoal, cpGoal == 0},
             {{QStringLiteral("C, same safe writes"), {Opt.ExportFloor, db, floor}, QStringLiteral("/dev/null"),
               QStringLiteral("/dev/null"), [floor] { Recreate(floor); }},
              0, true}});
    // Only the set's database is kept between runs; every output folder is deleted after the
    // comparison.
    QDir(ours).removeRecursively();
    QDir(floor).removeRecursively();
    QDir(shell).removeRecursively();
    QDir(cp).removeRecursively();
}

void CompareImport(const QString &set, int commitCount, double shellGoal, double memoryGoal)
{
    const QString empty = Path(QStringLiteral("empty.db"));
    // The empty database is made once per work folder; every import target starts as a copy of it.
    if (!QFileInfo::exists(empty))
        Shell(empty, QLatin1String(TableSql));
    // Builds a reset that deletes the target and its side files and copies the empty database over
    // it, so each run imports into the same empty table.
    const auto fromEmpty = [empty](const QString &db) {
        return [empty, db] {
            RemoveDb(db);
            QFile::copy(empty, db);
        };
    };
    const QString ours = Path(set + QStringLiteral("-import-ours.db"));
    const QString shell = Path(set + QStringLiteral("-import-shell.db"));
    const QString floor = Path(set + QStringLiteral("-import.cat"));
    TLobImportSession s;
    s.Table = QStringLiteral("t");
    s.LobField = QStringLiteral("data");
    s.NameField = QStringLiteral("name");
    s.LoadFolder = Path(set);
    s.IncludeSubFolder = true;
    s.CommitCount = commitCount;
    const QString task = Path(set + QStringLiteral("-import.ilt"));
    QFile::remove(task);
    s.WriteIni(task);
    const QString script = SqliteScript(set + QStringLiteral("-import.sql"), FsdirSql(Path(set)));
    // The label reads, for example, "import S, commit 500", or "commit each" when commitCount is
    // 1.
    Compare(QStringLiteral("import %1, commit %2").arg(set, commitCount == 1 ? QStringLiteral("each") : QString::number(commitCount)),
            {QStringLiteral("tarnwick task="), {Tarnwick(), QStringLiteral("task=") + task, QStringLiteral("database=") + ours},
             QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), fromEmpty(ours)},
            {{ShellCommand(QStringLiteral("sqlite3 fsdir"), shell, script, fromEmpty(shell)), shellGoal, false, memoryGoal},
             {ShCommand(QStringLiteral("cat + fsync (floor)"),
                        QStringLiteral("find %1 -type f -print0 | sort -z | xargs -0 cat > %2 && sync %2").arg(Quoted(Path(set)), Quoted(floor)),
                        [floor] { QFile::remove(floor); }),
              0, true}});
    RemoveDb(ours);
    RemoveDb(shell);
    QFile::remove(floor);
}

// Each file its own transaction, as a user's loop over the shell would do.
void CompareImportEach()
{
    const QString folder = Path(QStringLiteral("E"));
    QString loop;
    // Files are taken in name order, so the shell inserts them in the same order on each run.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names)
        loop += QStringLiteral("insert into t (name, data) values ('%1', readfile('%2/%3'));\n").arg(QFileInfo(name).completeBaseName(), folder, name);
    const QString empty = Path(QStringLiteral("empty.db"));
    const auto fromEmpty = [empty](const QString &db) {
        return [empty, db] {
            RemoveDb(db);
            QFile::copy(empty, db);
        };
    };
    const QString ours = Path(QStringLiteral("each-ours.db"));
    const QString shell = Path(QStringLiteral("each-shell.db"));
    TLobImportSession s;
    s.Table = QStringLiteral("t");
    s.LobField = QStringLiteral("data");
    s.NameField = QStringLiteral("name");
    s.LoadFolder = folder;
    const QString task = Path(QStringLiteral("each-import.ilt"));
    QFile::remove(task);
    s.WriteIni(task);
    // A single peer with goal 1.0; the extra text records how many files the loop inserted.
    Compare(QStringLiteral("import E, commit each"),
            {QStringLiteral("tarnwick task="), {Tarnwick(), QStringLiteral("task=") + task, QStringLiteral("database=") + ours},
             QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), fromEmpty(ours)},
            {{ShellCommand(QStringLiteral("sqlite3 autocommit loop"), shell, SqliteScript(QStringLiteral("each.sql"), loop), fromEmpty(shell)), 1.0}},
            QStringLiteral("%1 files").arg(names.size()));
    RemoveDb(ours);
    RemoveDb(shell);
}

void CompareMerge()
{
    const QString db = MakeDb(QStringLiteral("S"));
    const QString ours = Path(QStringLiteral("merge-ours.bin"));
    const QString python = Path(QStringLiteral("merge-python.bin"));
    const QString cat = Path(QStringLiteral("merge-cat.bin"));
    const QString py = Path(QStringLiteral("merge.py"));
    // The script writes every non-null value followed by CR LF to the output file, in the order
    // the select returns them.
    WriteFile(py, "import sqlite3, sys\n"
                  "con = sqlite3.connect(sys.argv[1])\n"
                  "with open(sys.argv[2], 'wb') as f:\n"
                  "    for (d,) in con.execute('select data from t'):\n"
                  "        if d is not None:\n"
                  "            f.write(d)\n"
                  "            f.write(b'\\r\\n')\n");
    // Merging has no task file, so the merger runs in a process of its own.
    Compare(QStringLiteral("merge S"),
            {QStringLiteral("merger process"), {Opt.Self, QStringLiteral("--child"), QStringLiteral("merge"), db, ours},
             QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), [ours] { QFile::remove(ours); }},
            {{{QStringLiteral("python3 loop"), {QStringLiteral("python3"), py, db, python}, QStringLiteral("/dev/null"),
               QStringLiteral("/dev/null"), [python] { QFile::remove(python); }},
              1.0},
             {ShCommand(QStringLiteral("cat (floor)"),
                        QStringLiteral("find %1 -type f -print0 | sort -z | xargs -0 cat > %2").arg(Quoted(Path(QStringLiteral("S"))), Quoted(cat)),
                        [cat] { QFile::remove(cat); }),
              0, true}});
    // Compares only the sizes left by the last run, not the contents; a difference becomes a note
    // and fails the overall verdict.
    if (QFileInfo(ours).size() != QFileInfo(python).size())
        Notes << QStringLiteral("merge S: ours %1 bytes, python %2").arg(QFileInfo(ours).size()).arg(QFileInfo(python).size());
    QFile::remove(ours);
    QFile::remove(python);
    QFile::remove(cat);
}

// Both sides read every byte of every value and hand it to /dev/null (the
// shell's list mode would print a BLOB only up to its first NUL byte).
void CompareRead()
{
    const QString db = MakeDb(QStringLiteral("S"));
    const QString script = SqliteScript(QStringLiteral("read.sql"), QStringLiteral("select writefile('/dev/null', data) from t;\n"));
    // The child opens the database with LOBs deferred and streams every value to /dev/null; the
    // shell is judged at 1.1.
    Compare(QStringLiteral("read S values"),
            {QStringLiteral("data layer process"), {Opt.Self, QStringLiteral("--child"), QStringLiteral("read"), db}},
            {{ShellCommand(QStringLiteral("sqlite3 writefile"), db, script), 1.1}});
}

// A table "rows" of `count` small rows, made once by the shell (the same
// table as bench_datawindow's).
QString RowsDb(int count)
{
    const QString db = Path(QStringLiteral("rows-%1.db").arg(count));
    // The database is kept once made, whatever its contents, because it has no stamp.
    if (QFileInfo::exists(db))
        return db;
    std::fprintf(stderr, "making %s ...\n", qPrintable(db));
    const QString part = db + QStringLiteral(".part");
    RemoveDb(part);
    // Built under a .part name with journaling and sync off; the rename below exposes it only when
    // the shell has finished. For count 3 the rows are (1,'row 1',0.25) to (3,'row 3',0.75).
    Shell(part, QStringLiteral("pragma journal_mode = off; pragma synchronous = off;"
                               "create table rows(id integer primary key, name varchar(40), amount real);"
                               "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                               "insert into rows select i, 'row ' || i, i * 0.25 from n;")
                    .arg(count));
    QFile::rename(part, db);
    return db;
}

// The data window (bench_datawindow's child, offscreen) over `count` rows
// beside the shell reading every row, both from spawn to exit in paired
// rotating rounds. `mode` is what the child does: "last" (the navigator's
// Last), "ctrlend" (Ctrl+End in the grid) or "scroll" (count, then 500
// painted scroll steps). The child's own figure of the action inside the
// window is judged against an absolute goal, given in Extra.
void CompareDataWindow(int count, const QString &mode)
{
    const QString db = RowsDb(count);
    const QString out = Path(QStringLiteral("datawindow.out"));
    // Only our command has a real output file: after each round the child's standard output is
    // read back from it.
    const TCommand ours{QStringLiteral("window ") + mode, {Opt.DataWindow, QStringLiteral("--child"), mode, db, QStringLiteral("rows")},
                        QStringLiteral("/dev/null"), out};
    const TCommand shell = ShellCommand(QStringLiteral("sqlite3 all rows"), db, SqliteScript(QStringLiteral("allrows.sql"), QStringLiteral("select * from rows;\n")));
    const QString name = QStringLiteral("window %1, %2 rows").arg(mode).arg(count);
    std::fprintf(stderr, "%s: warm-up", qPrintable(name));
    // This comparison runs its own warm-up and rounds instead of calling Compare, because it also
    // reads the child's output after each round.
    Run(ours);
    Run(shell);
    QList<double> oursSeconds, shellSeconds, ratios, inside, cpu;
    long oursPeak = 0, shellPeak = 0;
    bool allRows = true;
    for (int round = 0; round < Opt.Rounds; ++round) {
        std::fprintf(stderr, ", round %d", round + 1);
        TMeasure o, s;
        // With only two commands, the order simply alternates: even rounds run ours first, odd
        // rounds run the shell first.
        if (round % 2 == 0) {
            o = Run(ours);
            s = Run(shell);
        } else {
            s = Run(shell);
            o = Run(ours);
        }
        QFile f(out);
        // A missing output file gives an empty field list, which fails the size check below.
        const QStringList parts = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed().split(QLatin1Char(' ')) : QStringList();
        // On a failed round the comparison notes it and returns with no row at all; earlier
        // rounds' figures are dropped.
        if (o.Exit != 0 || parts.size() < 4) {
            Notes << QStringLiteral("%1: the window run failed (exit %2)").arg(name).arg(o.Exit);
            return;
        }
        oursSeconds << o.Seconds;
        shellSeconds << s.Seconds;
        ratios << o.Seconds / std::max(s.Seconds, 1e-9);
        oursPeak = std::max(oursPeak, o.PeakKiB);
        shellPeak = std::max(shellPeak, s.PeakKiB);
        // last/ctrlend: ms peak rows current; scroll: counted peak rows steps median p99 longest pass total
        if (mode == QLatin1String("scroll")) {
            // QStringList::value gives an empty string for a missing field, which reads as 0.
            inside << parts.value(5).toDouble();
            cpu << parts.value(9).toDouble();
            // The check needs field 8 equal to field 2, and field 2 equal to count; any failing
            // round makes allRows false for good.
            allRows = allRows && parts.value(8) == parts.value(2) && parts.value(2).toInt() == count;
        } else {
            // Field 0 is the figure judged against the goal; fields 2 and 3 must both equal count.
            inside << parts[0].toDouble();
            allRows = allRows && parts[3].toInt() == count && parts[2].toInt() == count;
        }
    }
    std::fprintf(stderr, "\n");
    TRow row;
    row.Comparison = name;
    row.Peer = shell.Label;
    row.Ours = Median(oursSeconds);
    row.Theirs = Median(shellSeconds);
    row.Ratio = Median(ratios);
    row.Low = *std::min_element(ratios.begin(), ratios.end());
    row.High = *std::max_element(ratios.begin(), ratios.end());
    row.OursPeak = oursPeak;
    row.TheirPeak = shellPeak;
    // The absolute goal uses the median over rounds of each round's own figure; low and high give
    // its range.
    const double median = Median(inside);
    const double low = *std::min_element(inside.begin(), inside.end());
    const double high = *std::max_element(inside.begin(), inside.end());
    // Peaks are in KiB, so this limit is 100 MiB; it uses the largest peak over all rounds.
    const bool memoryOk = oursPeak < 100 * 1024;
    if (mode == QLatin1String("scroll")) {
        // Scroll passes when its median is under 16 ms, memory is under the limit and every round
        // reported all rows.
        row.Met = median < 16 && memoryOk && allRows;
        row.Extra = QStringLiteral("scroll step p99 %1 ms (rounds %2 - %3), goal < 16 ms; peak < 100 MiB; total shown: %4; "
                                   "the steps' own processor time p99 %5 ms")
                        .arg(median, 0, 'f', 1).arg(low, 0, 'f', 1).arg(high, 0, 'f', 1).arg(allRows ? QStringLiteral("yes") : QStringLiteral("NO"))
                        .arg(Median(cpu), 0, 'f', 1);
    } else {
        // The other modes pass when their median is under 1000 ms, with the same memory and row
        // checks.
        row.Met = median < 1000 && memoryOk && allRows;
        row.Extra = QStringLiteral("last row shown %1 ms after the action (rounds %2 - %3), goal < 1000 ms; peak < 100 MiB; "
                                   "the last row became current: %4")
                        .arg(median, 0, 'f', 1).arg(low, 0, 'f', 1).arg(high, 0, 'f', 1).arg(allRows ? QStringLiteral("yes") : QStringLiteral("NO"));
    }
    // The row has no ratio goal; its verdict comes only from Met.
    Rows << row;
}

QString CipherScript(const QString &cipher)
{
    return QStringLiteral("PRAGMA key = 'bench password';\nPRAGMA cipher = '%1';\n").arg(cipher);
}

void CompareCipher()
{
    // bf, cast5 and rc4 need OpenSSL's legacy provider in the shell.
    const QString conf = Path(QStringLiteral("openssl-legacy.cnf"));
    // The config file turns on OpenSSL's default and legacy providers.
    WriteFile(conf, "openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
                    "[provider_sect]\ndefault = default_sect\nlegacy = legacy_sect\n"
                    "[default_sect]\nactivate = 1\n[legacy_sect]\nactivate = 1\n");
    // Setting OPENSSL_CONF in this process means every child spawned from here on inherits it,
    // including later comparisons.
    qputenv("OPENSSL_CONF", conf.toLocal8Bit());
    for (const char *cipher : {"aes-256-cbc", "des-ede3-cbc"}) {
        // Named per cipher and size, for example cipher-aes-256-cbc-100mb.db, so a change of
        // --cipher-mb makes a new file.
        const QString db = Path(QStringLiteral("cipher-%1-%2mb.db").arg(QLatin1String(cipher)).arg(Opt.CipherMB));
        if (!QFileInfo::exists(db)) {
            std::fprintf(stderr, "making %s ...\n", qPrintable(db));
            const QString make = SqliteScript(QStringLiteral("cipher-make.sql"),
                                              CipherScript(QLatin1String(cipher))
                                                  + QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);\n"
                                                                   "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1)\n"
                                                                   "  INSERT INTO t SELECT i, 'file-' || i || '.bin', randomblob(32768) FROM c;\n")
                                                        .arg(Opt.CipherMB * 1024 / 32));
            if (Measure({QStringLiteral("make"), {QStringLiteral("sqlcipher"), QStringLiteral("-batch"), db + QStringLiteral(".part")}, make}).Exit != 0)
                qFatal("sqlcipher failed");
            // Like RowsDb, the database gets its final name only once sqlcipher has succeeded, so
            // the existence check never sees a partial file.
            QFile::rename(db + QStringLiteral(".part"), db);
        }
        // The shell derives its key in every run; our process does too, and
        // it clears the derived-key cache before its read besides.
        const QString script = SqliteScript(QStringLiteral("cipher-read.sql"),
                                            CipherScript(QLatin1String(cipher)) + QStringLiteral("SELECT * FROM t;\n"));
        // The child connects with the same password and reads every column of every row; the
        // sqlcipher shell is judged at 1.3.
        Compare(QStringLiteral("cipher read %1").arg(QLatin1String(cipher)),
                {QStringLiteral("data layer process"), {Opt.Self, QStringLiteral("--child"), QStringLiteral("cipher"), db}},
                {{{QStringLiteral("sqlcipher shell"), {QStringLiteral("sqlcipher"), QStringLiteral("-batch"), db}, script}, 1.3}});
    }
}

// One large value exported from and imported into every kind of source and
// target: peak memory at most the shell's for the same work, and under
// 64 MiB where the value streams (a plain column of a rowid table).
void CompareKinds()
{
    const QString folder = Path(QStringLiteral("K"));
    const QString stamp = QString::number(Opt.KindsMiB);
    if (!Fresh(folder, stamp)) {
        Recreate(folder);
        // A single file, big0000.bin, with a fixed seed; its name fits FsdirSql's fixed-offset
        // substring.
        WriteFile(folder + QStringLiteral("/big0000.bin"), Pattern(qsizetype(Opt.KindsMiB) << 20, 77));
        Stamp(folder, stamp);
    }
    const QString db = Path(QStringLiteral("kinds.db"));
    if (!QFileInfo::exists(db) || !Fresh(db, stamp)) {
        RemoveDb(db);
        // Besides the rowid table t, the database gets a WITHOUT ROWID copy w and a view v over t,
        // all holding the one value.
        Shell(db, QLatin1String(TableSql) + FsdirSql(folder)
                      + QStringLiteral("create table w (name text primary key, data blob) without rowid;\n"
                                       "insert into w select name, data from t;\n"
                                       "create view v as select name, data from t;\n"));
        Stamp(db, stamp);
    }
    // Acts on the row Compare has just appended; each kinds comparison has exactly one peer, so
    // this is its only row.
    const auto streamGoal = [](const QString &what) {
        const TRow &row = Rows.last();
        // The limit is 64 * 1024 KiB; the printed MiB figure uses integer division, so it rounds
        // down.
        const bool met = row.OursPeak < 64 * 1024;
        Rows.last().Extra = QStringLiteral("the value streams: peak %1 MiB, goal < 64 MiB: %2")
                                .arg(row.OursPeak / 1024)
                                .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED"));
        if (!met)
            Notes << what + QStringLiteral(": the streaming memory goal is missed");
    };
    struct TSource
    {
        const char *What;
        const char *Table;
        const char *Query;
        const char *ShellFrom;
        bool Streams;
    };
    const QString ours = Path(QStringLiteral("kinds-ours"));
    const QString shell = Path(QStringLiteral("kinds-shell"));
    // Four sources, of which only the rowid table is held to the streaming limit. The query source
    // has an empty table name, and FromType becomes 1 because its query is set.
    for (const TSource &k : {TSource{"rowid table", "t", "", "t", true}, TSource{"WITHOUT ROWID", "w", "", "w", false},
                             TSource{"view", "v", "", "v", false},
                             TSource{"query", "", "select name, data from t where name <> ''", "t where name <> ''", false}}) {
        TLobExportSession s;
        s.Table = QLatin1String(k.Table);
        s.Query = QLatin1String(k.Query);
        s.FromType = s.Query.isEmpty() ? 0 : 1;
        s.LobField = QStringLiteral("data");
        s.NameType = 1;
        s.ExtType = 1;
        s.Ext = QStringLiteral("bin");
        s.UnloadFolder = ours;
        const QString task = Path(QStringLiteral("kinds-export.elt"));
        QFile::remove(task);
        s.WriteIni(task);
        const QString what = QStringLiteral("export %1 MiB, %2").arg(Opt.KindsMiB).arg(QLatin1String(k.What));
        Compare(what,
                {QStringLiteral("tarnwick task="), {Tarnwick(), QStringLiteral("task=") + task, QStringLiteral("database=") + db},
                 QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), [ours] { Recreate(ours); }},
                {{ShellCommand(QStringLiteral("sqlite3 writefile"), db,
                               SqliteScript(QStringLiteral("kinds-export.sql"),
                                            QStringLiteral("select writefile('%1/1.bin', data) from %2;\n").arg(shell, QLatin1String(k.ShellFrom))),
                               [shell] { Recreate(shell); }),
                  0, false, 1.0}});
        if (k.Streams)
            streamGoal(what);
    }
    QDir(ours).removeRecursively();
    QDir(shell).removeRecursively();

    struct TTarget
    {
        const char *What;
        const char *Sql;
        bool Streams;
    };
    // Three targets, each with its own schema; only the plain rowid table is held to the streaming
    // limit. The trigger one writes a log row with the value's length on each insert.
    for (const TTarget &k :
         {TTarget{"rowid table", "create table t (id integer primary key, name text, data blob);\n", true},
          TTarget{"WITHOUT ROWID", "create table t (name text primary key, data blob) without rowid;\n", false},
          TTarget{"table with trigger", "create table t (id integer primary key, name text, data blob);\n"
                                        "create table log (n integer);\n"
                                        "create trigger t_log after insert on t begin insert into log values (length(new.data)); end;\n",
                  false}}) {
        const QString empty = Path(QStringLiteral("kinds-empty.db"));
        // The empty template is rebuilt for each target, since the three schemas differ.
        RemoveDb(empty);
        Shell(empty, QLatin1String(k.Sql));
        const auto fromEmpty = [empty](const QString &target) {
            return [empty, target] {
                RemoveDb(target);
                QFile::copy(empty, target);
            };
        };
        const QString oursDb = Path(QStringLiteral("kinds-import-ours.db"));
        const QString shellDb = Path(QStringLiteral("kinds-import-shell.db"));
        TLobImportSession s;
        s.Table = QStringLiteral("t");
        s.LobField = QStringLiteral("data");
        s.NameField = QStringLiteral("name");
        s.LoadFolder = folder;
        const QString task = Path(QStringLiteral("kinds-import.ilt"));
        QFile::remove(task);
        s.WriteIni(task);
        const QString what = QStringLiteral("import %1 MiB, %2").arg(Opt.KindsMiB).arg(QLatin1String(k.What));
        Compare(what,
                {QStringLiteral("tarnwick task="), {Tarnwick(), QStringLiteral("task=") + task, QStringLiteral("database=") + oursDb},
                 QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), fromEmpty(oursDb)},
                {{ShellCommand(QStringLiteral("sqlite3 fsdir"), shellDb, SqliteScript(QStringLiteral("kinds-import.sql"), FsdirSql(folder)),
                               fromEmpty(shellDb)),
                  0, false, 1.0}});
        if (k.Streams)
            streamGoal(what);
        RemoveDb(oursDb);
        RemoveDb(shellDb);
        RemoveDb(empty);
    }
}

// ---------------------------------------------------------------- children

// Work done in a process of its own for the comparisons that have no task
// file: prints the in-process milliseconds.
int ChildMain(const QStringList &args)
{
    // Arguments are the operation, the database and, for merge, the output file. The timer starts
    // before any connection is opened, so opening counts in the printed milliseconds.
    const QString op = args.value(0);
    QElapsedTimer timer;
    timer.start();
    try {
        if (op == QLatin1String("merge")) {
            // Merge goes through the object factory; its line reports milliseconds and the
            // converted count, and the exit code is 1 if the merger counted any error.
            RegisterSqliteClasses();
            TDBObjectFactory factory(QStringLiteral("SQLite"));
            factory.GetConnection()->Database = args.value(1);
            factory.GetConnection()->Open();
            TLobMerger merger(&factory);
            merger.SetTable(QStringLiteral("t"));
            merger.SetLobField(QStringLiteral("data"));
            merger.SetOutputFile(args.value(2));
            merger.Execute();
            std::printf("%.3f %d\n", double(timer.nsecsElapsed()) / 1e6, merger.Status().ConvertedCount);
            return merger.Status().ErrorCount == 0 ? 0 : 1;
        }
        TDBConnection connection;
        connection.Database = args.value(1);
        // For cipher, the key cache is cleared before connecting, so every run derives its key
        // inside its own time, as the shell does.
        if (op == QLatin1String("cipher")) {
            InstallCipherOpener();
            ClearCipherKeyCache();
            SqliteConnect(&connection, QStringLiteral("bench password"));
        } else {
            connection.Open();
        }
        TDBQuery query(&connection);
        // Deferred LOBs let each field be streamed to the sink, rather than read whole into the
        // row.
        query.SetDeferLobs(true);
        QFile sink(QStringLiteral("/dev/null"));
        if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        // Cipher reads every column, matching the shell's select *; read takes only the data
        // column.
        query.SetSQL(op == QLatin1String("cipher") ? QStringLiteral("select * from t") : QStringLiteral("select data from t"));
        qint64 bytes = 0;
        for (query.Open(); !query.Eof(); query.Next()) {
            for (int i = 0; i < query.FieldCount(); ++i)
                bytes += query.SaveLobToStream(i, &sink);
        }
        if (!sink.flush())
            return 1;
        std::printf("%.3f %lld\n", double(timer.nsecsElapsed()) / 1e6, bytes);
    } catch (const TError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The arguments without the program name; options are taken from the front of this list.
    QStringList args = app.arguments().mid(1);
    // --child must come first and skips option parsing and the environment changes below.
    if (args.value(0) == QLatin1String("--child"))
        return ChildMain(args.mid(1));
    Opt.Self = QCoreApplication::applicationFilePath();
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString o = args.takeFirst();
        // A missing value reads as 0, which each option's lower bound then raises: "--rounds 0"
        // gives 1 round, "--small-files 5" gives 20 files.
        const auto number = [&args] { return args.isEmpty() ? 0 : args.takeFirst().toInt(); };
        if (o == QLatin1String("--quick")) {
            // --quick changes only the small, large and cipher sizes; rounds, the size of each
            // large file, the kinds size and window rows keep their values.
            Opt.SmallFiles = 2000;
            Opt.LargeFiles = 4;
            Opt.CipherMB = 10;
        } else if (o == QLatin1String("--rounds")) {
            Opt.Rounds = std::max(1, number());
        } else if (o == QLatin1String("--small-files")) {
            Opt.SmallFiles = std::max(20, number());
        } else if (o == QLatin1String("--large-files")) {
            Opt.LargeFiles = std::max(1, number());
        } else if (o == QLatin1String("--large-mib")) {
            Opt.LargeMiB = std::max(1, number());
        } else if (o == QLatin1String("--cipher-mb")) {
            Opt.CipherMB = std::max(1, number());
        } else if (o == QLatin1String("--kinds-mib")) {
            Opt.KindsMiB = std::max(1, number());
        } else if (o == QLatin1String("--only")) {
            // --only with no value gives an empty list, which runs every comparison.
            Opt.Only = args.isEmpty() ? QStringList() : args.takeFirst().split(QLatin1Char(','));
        } else if (o == QLatin1String("--window-rows")) {
            Opt.WindowRows = std::max(1000, number());
        } else if (o == QLatin1String("--tarnwick")) {
            Opt.Tarnwick = args.isEmpty() ? QString() : args.takeFirst();
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(o));
            return 2;
        }
    }
    // The first argument after the options, if any, is the work folder; otherwise a folder in the
    // temp directory is used. The path is made absolute.
    Opt.Work = QDir(args.value(0, QDir::temp().filePath(QStringLiteral("tarnwick-bench")))).absolutePath();
    QDir().mkpath(Opt.Work);
    // Our runs and the shells' get the same empty home: no user settings,
    // no ~/.sqliterc.
    const QString home = Path(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", home.toLocal8Bit());
    // The display variables are unset too, so no child can reach a real display.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
        qunsetenv(name);

    // The header gives the load average as the first 14 characters of /proc/loadavg, or nothing
    // where that file cannot be read.
    std::printf("tarnwick_bench: %s, %d rounds after a warm-up; S %d files of 4-64 KiB, L %d x %d MiB; load average at start %s\n",
                qPrintable(Opt.Tarnwick), Opt.Rounds, Opt.SmallFiles, Opt.LargeFiles, Opt.LargeMiB,
                [] {
                    QFile f(QStringLiteral("/proc/loadavg"));
                    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().left(14) : QByteArray();
                }().constData());
    // Flushing before any child runs keeps the header first when standard output goes to a file.
    std::fflush(stdout);
    // The file sets are needed only for these four; the other comparisons make their own data.
    if (Wanted("export") || Wanted("import") || Wanted("merge") || Wanted("read"))
        MakeFileSets();
    if (Wanted("start"))
        CompareStart();
    if (Wanted("export")) {
        CompareExport(QStringLiteral("S"), 0.85, 1.15);
        CompareExport(QStringLiteral("L"), 1.0, 0);
    }
    if (Wanted("import")) {
        // S imports with a commit every 500 files, judged at 1.25 against the shell; L commits
        // after each file, judged at 1.0 and at half the shell's peak memory.
        CompareImport(QStringLiteral("S"), 500, 1.25, 0);
        CompareImport(QStringLiteral("L"), 1, 1.0, 0.5);
        CompareImportEach();
    }
    if (Wanted("merge"))
        CompareMerge();
    if (Wanted("read"))
        CompareRead();
    if (Wanted("cipher"))
        CompareCipher();
    if (Wanted("kinds"))
        CompareKinds();
    if (Wanted("window")) {
        // The window runs offscreen, without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        CompareDataWindow(1000000, QStringLiteral("scroll"));
        CompareDataWindow(1000000, QStringLiteral("last"));
        CompareDataWindow(1000000, QStringLiteral("ctrlend"));
        // The last two runs use the --window-rows table, by default ten million rows, built on
        // first use.
        CompareDataWindow(Opt.WindowRows, QStringLiteral("last"));
        CompareDataWindow(Opt.WindowRows, QStringLiteral("ctrlend"));
    }
    std::printf("load average at the end %s\n", [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().left(14) : QByteArray();
    }().constData());
    // The exit status is 0 when every goal holds or the run is a trial, and 1 otherwise.
    return PrintTable() ? 0 : 1;
}
