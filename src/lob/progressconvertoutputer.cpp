/*
 * Feeds a conversion's start, progress and finish into a progress monitor, and copies every output
 * line into an optional memo before the inherited log-file entry. HandleStart arms the monitor
 * with the status total and HandleProgress passes the converted count. HandleFinish settles the
 * bar, then shows the summary and a notice.
 */
#include "lob/progressconvertoutputer.h"

#include "lob/convertstatus.h"

namespace tarnwick {

TProgressConvertOutputer::TProgressConvertOutputer(std::unique_ptr<TProgressMonitor> monitor)
    : FMonitor(monitor ? std::move(monitor) : std::make_unique<TDisplayProgressMonitor>())
{
}

TProgressConvertOutputer::~TProgressConvertOutputer() = default;

void TProgressConvertOutputer::Clear()
{
    if (FMemo)
        FMemo->Clear();
    FMonitor->Reset();
}

void TProgressConvertOutputer::Output(const QString &text)
{
    if (FMemo)
        FMemo->AddLine(text);
    TConvertOutputer::Output(text);
}

void TProgressConvertOutputer::HandleError()
{
    Output(Status()->LastError);
}

void StartProgressMonitor(TProgressMonitor &monitor, int total)
{
    monitor.StartTick = GetTickMs();
    monitor.SetTotal(total);
    // The step follows the total: 2,500 records give 25, so the display refreshes about a hundred
    // times.
    monitor.SetStep(ProgressStepFor(total));
    monitor.Progress(0);
}

void TProgressConvertOutputer::HandleStart()
{
    StartProgressMonitor(*FMonitor, Status()->TotalCount);
}

void TProgressConvertOutputer::HandleProgress()
{
    FMonitor->Progress(Status()->ConvertedCount);
}

void TProgressConvertOutputer::HandleFinish()
{
    const TConvertStatus &s = *Status();
    // Setting the total again before Done lets the final bar and percentage use the status's total
    // at the end of the run.
    FMonitor->SetTotal(s.TotalCount);
    FMonitor->Done(s.ConvertedCount);
    QString text = QString::number(s.ConvertedCount) + QStringLiteral(" records") + QStringLiteral(",    Elapsed: ")
        + FormatElapsed(s.GetElapsed()) + QStringLiteral(".    ");
    if (s.ErrorCount > 0)
        text += QString::number(s.ErrorCount) + QStringLiteral(" rows can not convert.");
    FMonitor->ShowProgressText(text);
    Output(text);
    // The notice joins a pointer to the log (only when an error text was recorded) with the stop
    // message; with neither, the monitor's notice is left as it was.
    QString notice = s.LastError.isEmpty() ? QString() : QStringLiteral("Error, please see log.    ");
    notice += s.Message;
    if (!notice.isEmpty())
        FMonitor->ShowMessage(notice);
}

} // namespace tarnwick
