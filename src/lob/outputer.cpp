/*
 * Routes a conversion's events to text output. Init binds a status's five callbacks to the virtual
 * Handle* methods. The log variant turns an error, a stop message and the finish into lines for
 * Output, which writes them only when LogFile is set. Init reads ShowsTotal, so each subclass
 * decides whether its status counts a total.
 */
#include "lob/outputer.h"

#include "app/log.h"
#include "lob/convertstatus.h"
#include "lob/progressmonitor.h"

namespace tarnwick {

void TOutputer::Output(const QString &text)
{
    if (!LogFile.isEmpty())
        AppendLogLine(LogFile, text);
}

void TConvertOutputer::Init()
{
    // Without a status there is nothing to bind, so Init must run again after SetStatus.
    if (!FStatus)
        return;
    FStatus->OnError = [this](TConvertStatus &) { HandleError(); };
    FStatus->OnMessage = [this](TConvertStatus &) { HandleMessage(); };
    FStatus->OnStart = [this](TConvertStatus &) { HandleStart(); };
    FStatus->OnFinish = [this](TConvertStatus &) { HandleFinish(); };
    FStatus->OnProgress = [this](TConvertStatus &) { HandleProgress(); };
    FStatus->TotalShown = ShowsTotal();
}

void TLogConvertOutputer::HandleError()
{
    Output(Status()->LastError);
}

void TLogConvertOutputer::HandleMessage()
{
    Output(Status()->Message);
}

void TLogConvertOutputer::HandleFinish()
{
    Output(SummaryText(*Status()));
}

QString TLogConvertOutputer::SummaryText(const TConvertStatus &status)
{
    QString text = QString::number(status.ConvertedCount) + QStringLiteral(" records")
        + QStringLiteral("    Elapsed: ") + FormatElapsed(status.GetElapsed());
    // The error clause is added only for a positive count, so 3 errors end the summary with ".  3
    // rows can not convert.".
    if (status.ErrorCount > 0)
        text += QStringLiteral(".  ") + QString::number(status.ErrorCount) + QStringLiteral(" rows can not convert.");
    return text;
}

} // namespace tarnwick
