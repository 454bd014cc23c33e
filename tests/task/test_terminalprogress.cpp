/*
 * Tests the progress line shown while a task runs. One test drives TTerminalProgressMonitor into a
 * temporary file and splits the output at carriage returns to see which calls drew. The other
 * builds a small database and an export task with MakeTask, then runs the program on it twice:
 * once through a pipe and once under script(1) on a pseudo-terminal. This checks that the line
 * appears only on a terminal, that the export finishes, and that the log file gets no terminal
 * control codes.
 */
#include "app/rttiutil.h"
#include "lob/convertstatus.h"
#include "task/terminalprogress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace tarnwick;

namespace {

// Removes the display settings so the program runs with no window system.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(var));
    return env;
}

// A database of `rows` small blobs and an export task for it that logs on by itself.
QString MakeTask(const QTemporaryDir &dir, int rows)
{
    // The sqlite3 shell fills docs with ids 1 to rows, each holding 10 random bytes, using a
    // recursive count. Any failure returns an empty path, which the caller checks.
    const QString db = dir.filePath(QStringLiteral("t.db"));
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {db});
    shell.write(QStringLiteral("create table docs (id integer primary key, data blob);"
                               "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                               "insert into docs select i, randomblob(10) from n;")
                    .arg(rows)
                    .toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished() || shell.exitCode() != 0)
        return {};
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const QString task = dir.filePath(QStringLiteral("t.elt"));
    QFile f(task);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QStringLiteral("[Export]\nTable=docs\nLobField=data\nNameType=1\nExtType=1\nExt=bin\nUnloadFolder=%1\n"
                           "[SourceDB]\nDatabase=%2\n")
                .arg(dir.filePath(QStringLiteral("out")), db)
                .toUtf8());
    return task;
}

} // namespace

class TestTerminalProgress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lineRedrawnInPlaceAndEnded();
    void commandLineShowsLineOnlyOnTerminal();
};

void TestTerminalProgress::lineRedrawnInPlaceAndEnded()
{
    std::FILE *out = std::tmpfile();
    QVERIFY(out);
    {
        TTerminalProgressMonitor monitor(out);
        // Starting the clock now keeps Elapsed at 00:00:00 in the checked text.
        monitor.StartTick = GetTickMs();
        monitor.SetTotal(250);
        monitor.SetStep(3);
        // The first call always draws.
        monitor.Progress(0);
        monitor.Progress(3); // within RedrawMs of the first: not drawn
        monitor.Progress(4); // not a multiple of the step
        monitor.ClearLine();
        monitor.Progress(6); // drawn again after a cleared line
        monitor.Done(250);
        monitor.ClearLine(); // the finished line stays
    }
    std::rewind(out);
    QByteArray text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        text.append(buffer, qsizetype(n));
    std::fclose(out);
    // Each draw starts with a carriage return, so draws[0] is the empty text before the first one.
    const QList<QByteArray> draws = text.split('\r');
    QCOMPARE(draws.size(), 5); // first, clear, sixth, final
    // At 0 records, Remaining shows 00:00:00.
    QVERIFY2(draws[1].startsWith("0 %  0 records / 250 records    Elapsed: 00:00:00    Remaining: 00:00:00"), draws[1]);
    QCOMPARE(draws[2], QByteArray("\033[K"));
    // 6 of 250 is 2.4 %, shown as "2 %".
    QVERIFY2(draws[3].startsWith("2 %  6 records / 250 records"), draws[3]);
    // The final line has no Remaining part. It ends with erase-to-end and a newline, so later
    // output starts on a new line.
    QVERIFY2(draws[4].startsWith("100 %  250 records / 250 records    Elapsed: 00:00:00\033[K\n"), draws[4]);
    QVERIFY(draws[4].endsWith('\n'));
}

void TestTerminalProgress::commandLineShowsLineOnlyOnTerminal()
{
    // script(1) supplies the pseudo-terminal; without it the test is skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("script(1) is needed for a terminal");
    QTemporaryDir dir;
    const QString task = MakeTask(dir, 300);
    QVERIFY(!task.isEmpty());
    const QString log = dir.filePath(QStringLiteral("run.log"));
    const QStringList args = {QStringLiteral("task=") + task, QStringLiteral("logfile=") + log};

    // A pipe: nothing but errors would go there.
    QProcess piped;
    piped.setProcessEnvironment(NoDisplay());
    piped.start(QStringLiteral(TARNWICK_EXE), args);
    QVERIFY(piped.waitForFinished(30000));
    QCOMPARE(piped.exitCode(), 0);
    QCOMPARE(piped.readAllStandardError(), QByteArray());
    // The log may not exist at all; if it does, it must have no progress line.
    QVERIFY(!QFile(log).open(QIODevice::ReadOnly) || !QFile(log).readAll().contains('\r' + QByteArray("0 %")));

    // A terminal (script runs the command on a pseudo-terminal): one line,
    // redrawn in place, ending with the final count.
    QProcess term;
    term.setProcessEnvironment(NoDisplay());
    QString command = QStringLiteral("'%1' 'task=%2' 'logfile=%3'").arg(QStringLiteral(TARNWICK_EXE), task, log);
    // -q drops script's own banner, -f flushes output as it comes, -e returns the command's exit
    // code, and -c gives the command. The typescript goes to /dev/null, so the screen arrives only
    // on standard output.
    term.start(QStringLiteral("script"), {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")});
    QVERIFY(term.waitForFinished(30000));
    QCOMPARE(term.exitCode(), 0);
    const QByteArray screen = term.readAllStandardOutput();
    QVERIFY2(screen.contains("\r0 %  0 records / 300 records    Elapsed: 00:00:00    Remaining: "), screen);
    QVERIFY2(screen.contains("\r100 %  300 records / 300 records    Elapsed: "), screen);
    // One file for each of the 300 rows shows that the export ran to the end.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 300);
    QFile logFile(log);
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // The log gets no erase sequence, even when the progress line goes to a terminal.
    QVERIFY(!logFile.readAll().contains("\033[K"));
}

QTEST_GUILESS_MAIN(TestTerminalProgress)
#include "test_terminalprogress.moc"
