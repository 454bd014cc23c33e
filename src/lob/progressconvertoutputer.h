#pragma once

#include "lob/outputer.h"
#include "lob/progressmonitor.h"

#include <memory>

namespace tarnwick {

// The multi-line output control of a window, as the outputer needs it.
class TOutputMemo
{
public:
    virtual ~TOutputMemo() = default;
    virtual void Clear() = 0;
    virtual void AddLine(const QString &text) = 0;
};

// Arms a monitor for a run of `total` records (-1: unknown) starting now:
// its total, the refresh step of ProgressStepFor, and the display of 0.
void StartProgressMonitor(TProgressMonitor &monitor, int total);

// Drives a window's progress area through its monitor and adds output lines
// to the window's memo (and to LogFile when set).
class TProgressConvertOutputer : public TConvertOutputer
{
public:
    // Takes ownership of `monitor`; the window binding hands in its widget
    // monitor, without one a TDisplayProgressMonitor is used.
    explicit TProgressConvertOutputer(std::unique_ptr<TProgressMonitor> monitor = nullptr);
    ~TProgressConvertOutputer() override;
    TARNWICK_CLASS(TProgressConvertOutputer)

    [[nodiscard]] TProgressMonitor &Monitor() { return *FMonitor; }
    // Not owned; nullptr: no memo output.
    void SetMemo(TOutputMemo *memo) { FMemo = memo; }
    [[nodiscard]] TOutputMemo *Memo() const { return FMemo; }

    // Empties the memo and resets the monitor.
    void Clear() override;
    // Adds a memo line, then the log-file entry.
    void Output(const QString &text) override;

    void HandleError() override;
    void HandleMessage() override {}
    void HandleStart() override;
    void HandleProgress() override;
    // Final total and count, the summary "N records,    Elapsed: hh:mm:ss.    "
    // (+ "E rows can not convert."), and a notice when errors or a stop
    // message occurred.
    void HandleFinish() override;

private:
    std::unique_ptr<TProgressMonitor> FMonitor;
    TOutputMemo *FMemo = nullptr;
};

} // namespace tarnwick
