#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace tarnwick {

// Shows the collected debug log; what the user types is dropped on close.
class TLogViewerForm : public QDialog
{
    Q_OBJECT
public:
    explicit TLogViewerForm(QWidget *parent = nullptr);

    QPlainTextEdit *memLog;
};

} // namespace tarnwick
