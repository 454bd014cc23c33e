#pragma once

#include "lob/progressconvertoutputer.h"
#include "lob/progressmonitor.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace tarnwick {

// The progress area of a transfer window: a bar, a progress-text label, a
// blue notice label and a percentage label. The display rules are those of
// TDisplayProgressMonitor; this class only copies each changed part into its
// control, which schedules its own repaint when what it shows changed. The
// converter services the event loop every few milliseconds during a run,
// which paints the changes together: painting each control at once cost a
// third of a small-record run.
class TGUIProgressMonitor : public TDisplayProgressMonitor
{
public:
    TARNWICK_CLASS(TGUIProgressMonitor)

    // Stores the controls (not owned), makes the notice blue, lets both labels
    // show their full text as a hint, and resets the display.
    void Setup(QProgressBar *progressBar, QLabel *progressLabel, QLabel *notifyLabel, QLabel *percentLabel);

    QProgressBar *ProgressBar = nullptr;
    QLabel *ProgressLabel = nullptr;
    QLabel *NotifyLabel = nullptr;
    QLabel *PercentLabel = nullptr;

protected:
    void Changed(TPart part) override;
};

// A window's output memo as the progress outputer sees it.
class TPlainTextMemo : public TOutputMemo
{
public:
    explicit TPlainTextMemo(QPlainTextEdit *edit) : FEdit(edit) {}
    void Clear() override;
    void AddLine(const QString &text) override;

private:
    QPlainTextEdit *FEdit;
};

} // namespace tarnwick
