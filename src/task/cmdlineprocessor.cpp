/*
 * Runs the command line. Process stores the parameters, attaches a file log and a standard-error
 * log to the "cmdline" logger, warns of unknown names, then calls the subclass's Run inside one
 * exception trap and turns the outcome into an exit status. The log-file failure flag is a single
 * static for the whole process, so a failure found by any writer counts for every processor.
 */
#include "task/cmdlineprocessor.h"

#include "app/app.h"
#include "app/rttiutil.h"

namespace tarnwick {

namespace {

bool &LogFileFailedFlag()
{
    static bool failed = false;
    return failed;
}

} // namespace

QString CmdLineParamValue(const QStringList &params, const QString &name)
{
    for (const QString &param : params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // The text before the first "=" must equal the name apart from case; "LogFile =x" does not
        // match "logfile".
        if (eq >= 0 && param.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return param.mid(eq + 1).trimmed();
    }
    return {};
}

void ReportLogFileFailure(const QString &message)
{
    // Only the first failure is printed; later ones just keep the flag set.
    if (!LogFileFailedFlag())
        WriteStdErr(message);
    LogFileFailedFlag() = true;
}

bool LogFileFailed()
{
    return LogFileFailedFlag();
}

void TCmdLineLogAppender::Append(const QString &text)
{
    // Catching here keeps a failing log file from ending the run, while the failure is still
    // reported and decides the exit status.
    try {
        TFileLogAppender::Append(text);
    } catch (const std::exception &e) {
        ReportLogFileFailure(ExceptionMessage(e));
    }
}

TCmdLineProcessor::TCmdLineProcessor() = default;

TCmdLineProcessor::~TCmdLineProcessor() = default;

bool TCmdLineProcessor::HasParam(const QString &name) const
{
    for (const QString &param : Params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq >= 0 && param.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TCmdLineProcessor::WarnUnknownParams()
{
    const QStringList known = KnownParamNames();
    const QString help = QStringLiteral(" (see 'tarnwick --help')");
    for (const QString &param : std::as_const(Params)) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // Names are compared in lower case, so KnownParamNames must return lower-case names.
        if (eq < 0)
            Logger->Warn(QStringLiteral("Parameter \"") + param + QStringLiteral("\" is not NAME=VALUE; ignored") + help);
        else if (!known.contains(param.left(eq).toLower()))
            Logger->Warn(QStringLiteral("Unknown parameter \"") + param.left(eq) + QStringLiteral("\"; ignored") + help);
    }
}

int TCmdLineProcessor::Process(const QStringList &arguments)
{
    // Empty arguments fail before any logger or appender is set up.
    if (arguments.isEmpty())
        return ExitFailed;
    Params = arguments;
    LogFileName = ParamValue(QStringLiteral("logfile"));
    FLogAppender = std::make_unique<TCmdLineLogAppender>();
    FLogAppender->FileName = LogFileName;
    // The file gets Info and above; the standard-error appender keeps its own Warn level.
    FLogAppender->Level = TLogLevel::Info;
    FStdErrAppender = std::make_unique<TStdErrLogAppender>();
    Logger = TLog::GetLogger(QStringLiteral("cmdline"));
    Logger->AddAppender(FLogAppender.get());
    Logger->AddAppender(FStdErrAppender.get());

    bool ok = false;
    try {
        WarnUnknownParams();
        ok = Run();
    } catch (const std::exception &e) {
        Logger->Error(ExceptionMessage(e));
        ok = false;
    }
    // A failed log outranks failed records: exit 1, not 2.
    if (!ok || LogFileFailed())
        return ExitFailed;
    return FRecordsFailed ? ExitRecordsFailed : ExitOk;
}

} // namespace tarnwick
