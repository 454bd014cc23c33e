#include "ui/guiprogressmonitor.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>

namespace tarnwick {

namespace {

// Qt schedules a repaint itself when a text or the bar's drawn length
// changes; asking again for every step repainted unchanged controls.
void SetLabel(QLabel *label, const QString &text, bool hint)
{
    if (!label)
        return;
    label->setText(text);
    if (hint)
        label->setToolTip(text);
}

} // namespace

void TGUIProgressMonitor::Setup(QProgressBar *progressBar, QLabel *progressLabel, QLabel *notifyLabel,
                                QLabel *percentLabel)
{
    ProgressBar = progressBar;
    ProgressLabel = progressLabel;
    NotifyLabel = notifyLabel;
    PercentLabel = percentLabel;
    if (NotifyLabel) {
        QPalette palette = NotifyLabel->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        NotifyLabel->setPalette(palette);
    }
    if (ProgressBar)
        ProgressBar->setTextVisible(false); // the percentage has its own label
    Reset();
}

void TGUIProgressMonitor::Changed(TPart part)
{
    switch (part) {
    case TPart::Bar:
        if (ProgressBar) {
            // A maximum of 0 would make the bar busy-animated; an empty run shows an empty bar.
            ProgressBar->setMaximum(std::max(1, BarMaximum()));
            ProgressBar->setValue(BarPosition());
        }
        break;
    case TPart::Percent:
        SetLabel(PercentLabel, PercentText(), false);
        break;
    case TPart::ProgressText:
        SetLabel(ProgressLabel, ProgressText(), true);
        break;
    case TPart::Notify:
        SetLabel(NotifyLabel, NotifyText(), true);
        break;
    }
}

void TPlainTextMemo::Clear()
{
    FEdit->clear();
}

void TPlainTextMemo::AddLine(const QString &text)
{
    // A record error is a context line and the message, joined by CR LF.
    FEdit->appendPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

} // namespace tarnwick
