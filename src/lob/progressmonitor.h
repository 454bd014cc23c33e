#pragma once

#include "app/tobject.h"

#include <QString>

namespace tarnwick {

// "hh:mm:ss" (each at least two digits) of a duration in milliseconds;
// seconds are rounded. 3,725,400 gives "01:02:05". Negative durations show
// as zero.
[[nodiscard]] QString FormatElapsed(double ms);

// Milliseconds still needed when `done` of `total` took `elapsedMs`: 0 when
// done or total is 0 (or the total is unknown, below 0).
[[nodiscard]] double EstimateRemaining(double done, double total, double elapsedMs);

// Refresh step of a progress display for a run of `total` records: 1 below
// 100, ceil(total / 100) up to 10,000, 100 above, so a display is refreshed
// about a hundred times.
[[nodiscard]] int ProgressStepFor(int total);

// Shows a count against a total; knows nothing of conversions.
class TProgressMonitor : public TObject
{
public:
    TARNWICK_CLASS(TProgressMonitor)

    double StartTick = 0; // when the watched work began (GetTickMs)
    int Step = 1;         // the display is refreshed only for multiples of Step
    QString UnitName;     // word shown after the numbers

    // Stores n, or 1 for 0.
    void SetStep(int n) { Step = n == 0 ? 1 : n; }

    virtual void SetTotal(int n) = 0;
    virtual void Progress(int n) = 0;
    virtual void Done(int n) = 0;
    virtual void Reset() = 0;
    virtual void ShowMessage(const QString &text) = 0;
    virtual void ShowProgressText(const QString &text) = 0;
};

// The progress display's rules on plain state: a bar (maximum, position), a
// percentage text, a progress text and a notice. A window binding derives
// from it and copies the state into its controls in Changed(); without a
// binding the state can be read directly.
class TDisplayProgressMonitor : public TProgressMonitor
{
public:
    TDisplayProgressMonitor();
    TARNWICK_CLASS(TDisplayProgressMonitor)

    enum class TPart { Bar, Percent, ProgressText, Notify };

    // -1: unknown total; the bar then grows with the count and no
    // percentage is shown.
    void SetTotal(int n) override;
    // Ignored unless n is a multiple of Step; else moves the bar, shows
    // "n %" and "n records / total records    Elapsed: ...    Remaining: ...".
    void Progress(int n) override;
    // Final position and percentage; the progress text is left to the caller.
    void Done(int n) override;
    void Reset() override;
    void ShowMessage(const QString &text) override;
    void ShowProgressText(const QString &text) override;

    [[nodiscard]] int Total() const { return FTotal; }
    [[nodiscard]] bool Indeterminate() const { return FIndeterminate; }
    [[nodiscard]] int BarMaximum() const { return FBarMaximum; }
    [[nodiscard]] int BarPosition() const { return FBarPosition; }
    [[nodiscard]] const QString &PercentText() const { return FPercentText; }
    [[nodiscard]] const QString &ProgressText() const { return FProgressText; }
    [[nodiscard]] const QString &NotifyText() const { return FNotifyText; }

protected:
    // Called after every change of a part of the display.
    virtual void Changed(TPart part) { (void)part; }

private:
    void SetPosition(int n);
    void UpdatePercent(int n);

    int FTotal = 0;
    bool FIndeterminate = false;
    int FBarMaximum = 0;
    int FBarPosition = 0;
    QString FPercentText;
    QString FProgressText;
    QString FNotifyText;
};

} // namespace tarnwick
