#include "task/cmdlineprocessor.h"

#include "app/app.h"
#include "app/rttiutil.h"

#include <cstdio>

namespace tarnwick {

QString CmdLineParamValue(const QStringList &params, const QString &name)
{
    for (const QString &param : params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq >= 0 && param.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return param.mid(eq + 1).trimmed();
    }
    return {};
}

void WriteStdErr(const QString &text)
{
    const QByteArray line = (QStringLiteral("tarnwick: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void TCmdLineLogAppender::Append(const QString &text)
{
    try {
        TFileLogAppender::Append(text);
    } catch (const std::exception &e) {
        if (!FFailed)
            WriteStdErr(ExceptionMessage(e));
        FFailed = true;
    }
}

TCmdLineProcessor::TCmdLineProcessor() = default;

TCmdLineProcessor::~TCmdLineProcessor() = default;

int TCmdLineProcessor::Process(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return ExitFailed;
    Params = arguments;
    LogFileName = ParamValue(QStringLiteral("logfile"));
    FLogAppender = std::make_unique<TCmdLineLogAppender>();
    FLogAppender->FileName = LogFileName;
    FLogAppender->Level = TLogLevel::Info;
    FStdErrAppender = std::make_unique<TStdErrLogAppender>();
    Logger = TLog::GetLogger(QStringLiteral("cmdline"));
    Logger->AddAppender(FLogAppender.get());
    Logger->AddAppender(FStdErrAppender.get());

    bool ok = false;
    try {
        ok = Run();
    } catch (const std::exception &e) {
        Logger->Error(ExceptionMessage(e));
        ok = false;
    }
    if (!ok || FLogAppender->Failed())
        return ExitFailed;
    return FRecordsFailed ? ExitRecordsFailed : ExitOk;
}

} // namespace tarnwick
