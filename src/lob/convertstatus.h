#pragma once

#include <QString>
#include <functional>

namespace tarnwick {

// Milliseconds of a monotonic clock, as a double. Only differences mean
// anything.
[[nodiscard]] double GetTickMs();

// Counters, times and texts of one conversion run, and the five events
// through which the run reports to whoever watches it. Owned by its converter.
class TConvertStatus
{
public:
    using Event = std::function<void(TConvertStatus &status)>;

    // Each is optional; an unset event is skipped.
    Event OnStart;
    Event OnFinish;
    Event OnError;
    Event OnMessage;
    Event OnProgress;

    int TotalCount = -1; // records expected; -1 unknown
    // Whether whoever watches the run shows TotalCount while it goes (a
    // progress bar). When not, a converter whose total costs a pass over the
    // data of its own leaves it unknown.
    bool TotalShown = true;
    int ConvertedCount = 0;
    int ErrorCount = 0;
    double StartTick = 0;
    double EndTick = 0;
    QString Message;   // reason for an early stop; set before OnMessage
    QString LastError; // context + CR LF + message; set before OnError

    // Resets counters and texts (not TotalCount), stamps StartTick, fires OnStart.
    void Start();
    // Stamps EndTick, fires OnFinish.
    void Finish();
    // Milliseconds from StartTick to now (not to EndTick).
    [[nodiscard]] double GetElapsed() const;

    void DoError() { Fire(OnError); }
    void DoMessage() { Fire(OnMessage); }
    void DoProgress() { Fire(OnProgress); }

    // Unbinds all five events; the total counts as shown again.
    void ClearEvents();

private:
    void Fire(const Event &event);
};

} // namespace tarnwick
