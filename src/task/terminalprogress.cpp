#include "task/terminalprogress.h"

#include "lob/convertstatus.h"

#include <unistd.h>

namespace tarnwick {

bool TTerminalProgressMonitor::StdErrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void TTerminalProgressMonitor::Changed(TPart part)
{
    // A progress step sets the bar, the percentage and then the text: draw once, on the text.
    if (part == TPart::ProgressText && !FFinished)
        Draw(false);
}

void TTerminalProgressMonitor::Draw(bool force)
{
    const double now = GetTickMs();
    if (!force && now - FLastDraw < RedrawMs)
        return;
    FLastDraw = now;
    QString line = PercentText();
    if (!line.isEmpty())
        line += QStringLiteral("  ");
    line += ProgressText();
    // "\r" back to the line's start, "\033[K" clears what a longer line left.
    const QByteArray bytes = "\r" + line.toUtf8() + "\033[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FOut);
    std::fflush(FOut);
    FShown = true;
}

void TTerminalProgressMonitor::Done(int n)
{
    TDisplayProgressMonitor::Done(n);
    // The last count, whatever the step, and the line is left standing.
    const QString unit = QLatin1Char(' ') + UnitName;
    FFinished = true;
    ShowProgressText(QString::number(n) + unit + QStringLiteral(" / ") + QString::number(std::max(Total(), n)) + unit
                     + QStringLiteral("    Elapsed: ") + FormatElapsed(GetTickMs() - StartTick));
    Draw(true);
    std::fputc('\n', FOut);
    std::fflush(FOut);
    FShown = false;
}

void TTerminalProgressMonitor::ClearLine()
{
    if (!FShown)
        return;
    std::fputs("\r\033[K", FOut);
    std::fflush(FOut);
    FShown = false;
    FLastDraw = -1e9;
}

} // namespace tarnwick
