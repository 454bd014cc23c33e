/*
 * Drives the status record of one conversion run. Start and Finish stamp the times, and every
 * event goes through Fire, which skips handlers that are not set.
 */
#include "lob/convertstatus.h"

#include <chrono>

namespace tarnwick {

double GetTickMs()
{
    using namespace std::chrono;
    // steady_clock never moves backwards, so tick differences are never negative, but its epoch
    // has no fixed meaning.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void TConvertStatus::Start()
{
    ConvertedCount = 0;
    ErrorCount = 0;
    Message.clear();
    LastError.clear();
    StartTick = GetTickMs();
    Fire(OnStart);
}

void TConvertStatus::Finish()
{
    EndTick = GetTickMs();
    Fire(OnFinish);
}

double TConvertStatus::GetElapsed() const
{
    return GetTickMs() - StartTick;
}

void TConvertStatus::ClearEvents()
{
    OnStart = nullptr;
    OnFinish = nullptr;
    OnError = nullptr;
    OnMessage = nullptr;
    OnProgress = nullptr;
    TotalShown = true;
}

void TConvertStatus::Fire(const Event &event)
{
    if (event)
        event(*this);
}

} // namespace tarnwick
