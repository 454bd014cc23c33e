/*
 * Keeps two in-memory appenders on the Global log. One is at debug level, created on first use and
 * kept for the process. The other is at error level; TExceptionStat creates it on Start and drops
 * it on Stop. ReportIfAny hands the collected error text to a reporter callback held in a
 * function-local static, then clears it.
 */
#include "app/debughelper.h"

#include "app/log.h"

#include <memory>

namespace tarnwick {

namespace {

TMemoryLogAppender *DebugLog()
{
    // Built once by static initialization; Start only forces it, so that capture begins then.
    static std::unique_ptr<TMemoryLogAppender> log = [] {
        auto appender = std::make_unique<TMemoryLogAppender>();
        appender->Level = TLogLevel::Debug;
        appender->Capacity = TDebugHelper::Capacity;
        TLog::Global()->AddAppender(appender.get());
        return appender;
    }();
    return log.get();
}

std::unique_ptr<TMemoryLogAppender> &StatLog()
{
    static std::unique_ptr<TMemoryLogAppender> log;
    return log;
}

TExceptionStat::Reporter &StatReporter()
{
    static TExceptionStat::Reporter reporter;
    return reporter;
}

} // namespace

void TDebugHelper::Start()
{
    DebugLog();
}

QString TDebugHelper::GetLog()
{
    return DebugLog()->GetText();
}

void TDebugHelper::ClearLog()
{
    DebugLog()->Clear();
}

void TExceptionStat::Start()
{
    // A second Start keeps the existing appender and the lines it already holds.
    if (StatLog())
        return;
    StatLog() = std::make_unique<TMemoryLogAppender>();
    StatLog()->Level = TLogLevel::Error;
    StatLog()->Capacity = Capacity;
    TLog::Global()->AddAppender(StatLog().get());
}

void TExceptionStat::Stop()
{
    StatLog().reset();
}

bool TExceptionStat::HasException()
{
    return StatLog() && !StatLog()->Lines.isEmpty();
}

void TExceptionStat::Clear()
{
    if (StatLog())
        StatLog()->Clear();
}

QString TExceptionStat::GetText()
{
    return StatLog() ? StatLog()->GetText() : QString();
}

void TExceptionStat::ReportIfAny(const QString &message)
{
    if (!HasException())
        return;
    // With no reporter set, the errors are still cleared by the next line and so are never shown
    // later.
    if (StatReporter())
        StatReporter()(message, GetText());
    Clear();
}

void TExceptionStat::SetReporter(Reporter reporter)
{
    StatReporter() = std::move(reporter);
}

} // namespace tarnwick
