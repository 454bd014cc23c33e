#pragma once

#include "app/log.h"
#include "app/sysutil.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tarnwick {

class TSessionObjectFactory;

// Looks a parameter up in a list of "name=value" entries: the name is the
// text before the first "=", matched without regard to case and not trimmed;
// the value is the rest, trimmed. The first occurrence wins; entries without
// "=" match nothing. Empty when absent.
QString CmdLineParamValue(const QStringList &params, const QString &name);

// A log file that cannot be written is reported once per run on standard
// error, by whichever writer finds it first, and makes the run's exit status 1.
void ReportLogFileFailure(const QString &message);
[[nodiscard]] bool LogFileFailed();

// Warnings and errors of the command-line log, also on standard error.
class TStdErrLogAppender : public TLogAppender
{
public:
    TStdErrLogAppender() { Level = TLogLevel::Warn; }
    void Append(const QString &text) override { WriteStdErr(text); }
};

// The command-line log file. A log that cannot be written must not stop the
// run.
class TCmdLineLogAppender : public TFileLogAppender
{
public:
    void Append(const QString &text) override;
};

// The generic command-line run: parameter list, log file on the "cmdline"
// logger, and the error trap around Run.
class TCmdLineProcessor
{
public:
    TCmdLineProcessor();
    virtual ~TCmdLineProcessor();
    TCmdLineProcessor(const TCmdLineProcessor &) = delete;
    TCmdLineProcessor &operator=(const TCmdLineProcessor &) = delete;

    QStringList Params;
    QString LogFileName;
    TSessionObjectFactory *SessionObjectFactory = nullptr; // not owned
    TLogger *Logger = nullptr;

    // The whole run over `arguments`; returns the exit status (0 done, 1 the
    // run could not be done or its log could not be written, 2 some records
    // failed).
    int Process(const QStringList &arguments);

    [[nodiscard]] QString ParamValue(const QString &name) const { return CmdLineParamValue(Params, name); }
    // Whether some entry has this name (its value may be empty).
    [[nodiscard]] bool HasParam(const QString &name) const;

protected:
    // The run itself; returns false when it could not be done.
    virtual bool Run() { return false; }
    // Parameter names the run reads, in lower case.
    [[nodiscard]] virtual QStringList KnownParamNames() const { return {QStringLiteral("logfile")}; }
    // Set by Run when records failed although the run went through.
    bool FRecordsFailed = false;

private:
    // Names what the run will ignore: a typing error must not pass unseen.
    void WarnUnknownParams();

    std::unique_ptr<TCmdLineLogAppender> FLogAppender;
    std::unique_ptr<TStdErrLogAppender> FStdErrAppender;
};

} // namespace tarnwick
