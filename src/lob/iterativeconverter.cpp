#include "lob/iterativeconverter.h"

#include "app/log.h"
#include "app/rttiutil.h"

#include <QCoreApplication>

namespace tarnwick {

TIterativeConverter::TIterativeConverter()
    : FStatus(std::make_unique<TConvertStatus>())
{
}

TIterativeConverter::~TIterativeConverter()
{
    Stop();
}

bool TIterativeConverter::Execute()
{
    try {
        DoBeforeConvert();
        DoStart();
        while (HasNext() && !ShouldStop()) {
            ConvertOneRecord();
            DoAfterConvertOneRecord();
            Next();
        }
        DoFinish();
    } catch (...) {
        // The original failure is what the caller must see; a clean-up
        // failure on top of it is only logged.
        try {
            DoAfterConvert();
        } catch (const std::exception &e) {
            TLog::Global()->Error(ExceptionMessage(e));
        }
        throw;
    }
    DoAfterConvert();
    return true;
}

void TIterativeConverter::DoStart()
{
    FStopped = false;
    FLoggedErrorCount = 0;
    FLastEvents = -EventIntervalMs;
    CountTotal();
    FStatus->Start();
}

void TIterativeConverter::DoFinish()
{
    TConvertStatus &s = *FStatus;
    if (!FStopped && s.TotalCount != s.ConvertedCount && s.ErrorCount == 0)
        s.TotalCount = s.ConvertedCount;
    s.Finish();
}

bool TIterativeConverter::ShouldStop()
{
    TConvertStatus &s = *FStatus;
    if (FStopped)
        return true;
    if (MaxErrorCount > 0 && s.ErrorCount > MaxErrorCount) {
        s.Message = QStringLiteral("Maxinum error count (") + QString::number(MaxErrorCount)
            + QStringLiteral(") exceeded. ");
        s.DoMessage();
        return true;
    }
    // Never convert more records than were counted at the start.
    return s.TotalCount != -1 && GetRecNo() > s.TotalCount;
}

void TIterativeConverter::DoAfterConvertOneRecord()
{
    TConvertStatus &s = *FStatus;
    s.ConvertedCount = std::max(0, GetRecNo() - s.ErrorCount);
    s.DoProgress();
    // Where a window's Stop click and its repaint are handled during a run.
    // Servicing costs a few microseconds even when nothing is pending, which
    // shows on runs of many small records; every EventInterval is as
    // responsive to a person and costs nothing.
    const double now = GetTickMs();
    if (now - FLastEvents >= EventIntervalMs) {
        QCoreApplication::processEvents();
        FLastEvents = GetTickMs();
    }
}

void TIterativeConverter::RecordError(const QString &context, const TError &error)
{
    FStatus->LastError = context + QStringLiteral("\r\n") + error.Message();
    FStatus->DoError();
    LogError(error);
}

void TIterativeConverter::LogError(const TError &error)
{
    if (FLoggedErrorCount < MaxLoggedErrors) {
        TLog::Global()->Error(error.Message());
        ++FLoggedErrorCount;
    }
}

} // namespace tarnwick
