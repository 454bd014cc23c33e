/*
 * Formats durations, estimates remaining time, picks refresh steps, and keeps the display state of
 * a progress monitor. A run sets a total and then reports counts through Progress, which refreshes
 * the bar, the percentage and the text only on multiples of Step. Done gives the final position.
 * Each change is announced through Changed, so a window binding can copy it.
 */
#include "lob/progressmonitor.h"

#include "lob/convertstatus.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

QString FormatElapsed(double ms)
{
    ms = std::max(0.0, ms);
    double hours = 0;
    // Whole hours and minutes are taken off before the seconds are rounded: 90,400 ms leaves 1
    // minute and 30,400 ms, shown as "00:01:30".
    if (ms >= 3600000) {
        hours = std::floor(ms / 3600000);
        ms -= hours * 3600000;
    }
    double minutes = 0;
    if (ms >= 60000) {
        minutes = std::floor(ms / 60000);
        ms -= minutes * 60000;
    }
    const qint64 seconds = std::llround(ms / 1000);
    // The %.2lld format pads to two digits but does not cut, so 100 hours show as "100:00:00".
    return QString::asprintf("%.2lld:%.2lld:%.2lld", qint64(hours), qint64(minutes), seconds);
}

double EstimateRemaining(double done, double total, double elapsedMs)
{
    if (done == 0 || total <= 0)
        return 0;
    // Scales the elapsed time by the inverse of the done fraction: 250 of 1,000 in 10,000 ms
    // projects 40,000 ms in all, so 30,000 remain.
    return elapsedMs / (done / total) - elapsedMs;
}

int ProgressStepFor(int total)
{
    if (total < 100)
        return 1;
    // Integer division rounds up here: 250 gives 3, and 10,000 gives 100.
    if (total <= 10000)
        return (total + 99) / 100;
    return 100;
}

TDisplayProgressMonitor::TDisplayProgressMonitor()
{
    UnitName = QStringLiteral("records");
}

void TDisplayProgressMonitor::SetTotal(int n)
{
    FIndeterminate = n == -1;
    FBarMaximum = FIndeterminate ? 0 : n;
    FTotal = n;
    Changed(TPart::Bar);
}

void TDisplayProgressMonitor::SetPosition(int n)
{
    // Keeps the bar one step ahead of an unknown total so it never shows full: a count of 40 gives
    // a maximum of 41.
    if (FIndeterminate)
        FBarMaximum = n + 1;
    FBarPosition = std::clamp(n, 0, std::max(0, FBarMaximum));
    Changed(TPart::Bar);
}

void TDisplayProgressMonitor::UpdatePercent(int n)
{
    // A zero or unknown total keeps the earlier percentage text. For 37 of 80, 46.25 rounds to "46
    // %".
    if (FTotal <= 0)
        return;
    FPercentText = QString::number(std::llround(double(n) * 100 / FTotal)) + QStringLiteral(" %");
    Changed(TPart::Percent);
}

void TDisplayProgressMonitor::Progress(int n)
{
    // Guards the modulo below against a Step of 0 that was stored directly rather than through
    // SetStep.
    if (Step == 0)
        SetStep(1);
    if (n % Step != 0)
        return;
    SetPosition(n);
    UpdatePercent(n);
    const double elapsed = GetTickMs() - StartTick;
    const QString unit = QLatin1Char(' ') + UnitName;
    if (FIndeterminate) {
        ShowProgressText(QString::number(n) + unit + QStringLiteral("    Elapsed: ") + FormatElapsed(elapsed));
        return;
    }
    const double remaining = EstimateRemaining(n, FTotal, elapsed);
    ShowProgressText(QString::number(n) + unit + QStringLiteral(" / ") + QString::number(FTotal) + unit
                     + QStringLiteral("    Elapsed: ") + FormatElapsed(elapsed)
                     + QStringLiteral("    Remaining: ") + FormatElapsed(remaining));
}

void TDisplayProgressMonitor::Done(int n)
{
    SetPosition(n);
    if (FIndeterminate) {
        // At the end an unknown total becomes the final count, so the bar shows full.
        FBarMaximum = n;
        Changed(TPart::Bar);
    }
    UpdatePercent(n);
}

void TDisplayProgressMonitor::Reset()
{
    // Only the visible parts are cleared; the total, Step and StartTick stay until the next start.
    FBarPosition = 0;
    Changed(TPart::Bar);
    FProgressText.clear();
    Changed(TPart::ProgressText);
    FPercentText.clear();
    Changed(TPart::Percent);
    FNotifyText.clear();
    Changed(TPart::Notify);
}

void TDisplayProgressMonitor::ShowMessage(const QString &text)
{
    FNotifyText = text;
    Changed(TPart::Notify);
}

void TDisplayProgressMonitor::ShowProgressText(const QString &text)
{
    FProgressText = text;
    Changed(TPart::ProgressText);
}

} // namespace tarnwick
