// The tests of scheduled tasks work on the real crontab of the user running
// them. This guard saves that crontab first and puts it back when it goes
// out of scope, whatever happened meanwhile; a file lock keeps two test
// programs (or two builds' runs of one) from working on it at once.
#pragma once

#include "app/inifile.h"
#include "db/sqlitedblogonoption.h"
#include "task/batchoptions.h"
#include "task/cmdlinetestutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarnwick::test {

struct TCrontabResult
{
    int exitCode = -1;
    QByteArray out, err;
};

inline TCrontabResult RunCrontab(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral("crontab"), args);
    if (!p.waitForStarted(30000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// The crontab as `crontab -l` prints it; empty when there is none.
inline QByteArray CrontabText()
{
    return RunCrontab({QStringLiteral("-l")}).out;
}

// Installs `text` as the crontab the way another program would.
inline bool SetCrontab(const QByteArray &text)
{
    if (text.isEmpty())
        return RunCrontab({QStringLiteral("-r")}).exitCode >= 0;
    return RunCrontab({QStringLiteral("-")}, text).exitCode == 0;
}

class TCrontabGuard
{
public:
    TCrontabGuard()
    {
        FLock = ::open("/tmp/tarnwick-crontab-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FLock >= 0)
            ::flock(FLock, LOCK_EX);
        // A run killed before it could restore left its copy behind: that
        // copy, not what the run left in the crontab, is the user's.
        QFile backup(BackupPath());
        if (backup.open(QIODevice::ReadOnly)) {
            const QByteArray saved = backup.readAll();
            FHad = saved.startsWith("had\n");
            FSaved = saved.mid(4);
            Restore();
        } else {
            const TCrontabResult saved = RunCrontab({QStringLiteral("-l")});
            FHad = saved.exitCode == 0;
            FSaved = saved.out;
            if (backup.open(QIODevice::WriteOnly))
                backup.write((FHad ? "had\n" : "non\n") + FSaved);
        }
        // QTest ends a test that hangs with a fatal message and abort(),
        // which runs no destructor.
        Instance() = this;
        Previous() = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtFatalMsg && Instance())
                Instance()->Restore();
            if (Previous())
                Previous()(type, context, text);
        });
    }
    ~TCrontabGuard()
    {
        qInstallMessageHandler(Previous());
        Instance() = nullptr;
        Restore();
        QFile::remove(BackupPath());
        if (FLock >= 0)
            ::close(FLock);
    }
    TCrontabGuard(const TCrontabGuard &) = delete;
    TCrontabGuard &operator=(const TCrontabGuard &) = delete;

    // Puts the saved crontab back (or none, when there was none).
    void Restore()
    {
        if (FHad)
            RunCrontab({QStringLiteral("-")}, FSaved);
        else
            RunCrontab({QStringLiteral("-r")});
    }

private:
    static QString BackupPath() { return QStringLiteral("/tmp/tarnwick-crontab-tests.saved"); }
    static TCrontabGuard *&Instance()
    {
        static TCrontabGuard *instance = nullptr;
        return instance;
    }

    static QtMessageHandler &Previous()
    {
        static QtMessageHandler previous = nullptr;
        return previous;
    }

    int FLock = -1;
    bool FHad = false;
    QByteArray FSaved;
};

// A database with a table of LOBs, an export task of it that logs on from
// its own "SourceDB" section, and a batch script that runs the real
// executable on that task with `log` as its log file, all in `folder`.
struct TExportJob
{
    QString Db, Task, Out, Log, Script;
};

inline TExportJob MakeExportJob(const QString &folder, const QString &scriptName = QStringLiteral("job.sh"))
{
    TExportJob job;
    QDir().mkpath(folder);
    job.Db = folder + QStringLiteral("/docs.db");
    job.Task = folder + QStringLiteral("/job.elt");
    job.Out = folder + QStringLiteral("/out");
    job.Log = folder + QStringLiteral("/job.log");
    job.Script = folder + QLatin1Char('/') + scriptName;
    QDir().mkpath(job.Out);
    QFile::remove(job.Db);
    Exec(job.Db, QStringLiteral("create table docs (id integer primary key, title text, data blob);"
                                "insert into docs values (1, 'hello', x'68656c6c6f');"
                                "insert into docs values (2, 'world', x'776f726c64');"));
    TIniFile ini(job.Task);
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("Table"), QStringLiteral("docs"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("LobField"), QStringLiteral("data"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("NameType"), QStringLiteral("0"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("NameField"), QStringLiteral("title"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("ExtType"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("Ext"), QStringLiteral("bin"));
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("UnloadFolder"), job.Out);
    TSqliteDBLogonOption logon;
    logon.Database = job.Db;
    logon.SaveToIni(job.Task, QStringLiteral("SourceDB"));
    // The line the batch-file dialog writes, with the real executable.
    WriteBytes(job.Script, (QStringLiteral("#!/bin/sh\n") + ShellQuote(QStringLiteral(TARNWICK_EXE))
                            + QStringLiteral("  task=") + ShellQuote(job.Task) + QStringLiteral(" logfile=")
                            + ShellQuote(job.Log) + QLatin1Char('\n')).toUtf8());
    QFile::setPermissions(job.Script, QFile::permissions(job.Script) | QFileDevice::ExeOwner);
    return job;
}

} // namespace tarnwick::test
