#pragma once

#include <QMessageBox>

namespace tarnwick {

// The error-report window: the message, and under "Show Details..." what
// was logged and the system information, with a Copy button that puts all
// of it on the clipboard for a report (nothing is sent anywhere).
class TErrorReportBox : public QMessageBox
{
    Q_OBJECT
public:
    TErrorReportBox(QWidget *parent, const QString &message, const QString &details);

    QPushButton *btnCopy;
    // Message, details and system information as one text.
    [[nodiscard]] QString ReportText() const;
};

// Routes the application's error messages and the exception statistics'
// reports to the error-report window.
void InstallErrorReporting();

} // namespace tarnwick
