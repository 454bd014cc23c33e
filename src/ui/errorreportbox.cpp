/*
 * Builds the error-report box and installs it as the application's error display. Both the message
 * shower and the exception reporter end in ShowReport, which parents the box to the active modal
 * widget, or else to the active window. The exception reporter passes the logged text as details;
 * plain messages carry none. The box adds system information to the details and a Copy button.
 */
#include "ui/errorreportbox.h"

#include "app/app.h"
#include "app/debughelper.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>

namespace tarnwick {

namespace {

QString SystemInfo()
{
    // A failure while collecting system information only drops that part; the report is still
    // shown.
    try {
        return TApp::Instance()->GetSystemInfo();
    } catch (const std::exception &) {
        return QString();
    }
}

void ShowReport(const QString &message, const QString &details)
{
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    TErrorReportBox box(parent, message, details);
    box.exec();
}

} // namespace

TErrorReportBox::TErrorReportBox(QWidget *parent, const QString &message, const QString &details)
    : QMessageBox(QMessageBox::Critical, QStringLiteral("Tarnwick"), message, QMessageBox::Ok, parent)
{
    QString text = details.trimmed();
    const QString info = SystemInfo();
    if (!info.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + QString(info).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty())
        setDetailedText(text);
    btnCopy = addButton(QStringLiteral("Copy"), QMessageBox::ActionRole);
    btnCopy->setToolTip(QStringLiteral("Copy the message and the details to the clipboard"));
    // Every button of a message box closes it; Copy keeps it open.
    if (auto *buttons = findChild<QDialogButtonBox *>())
        disconnect(btnCopy, nullptr, buttons, nullptr);
    connect(btnCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(ReportText()); });
    setDefaultButton(QMessageBox::Ok);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QString TErrorReportBox::ReportText() const
{
    // With no details, only the message is copied.
    return detailedText().isEmpty() ? text() : text() + QStringLiteral("\n\n") + detailedText();
}

void InstallErrorReporting()
{
    TApp::SetMessageShower([](const QString &message, const QString &) { ShowReport(message, QString()); });
    TExceptionStat::SetReporter([](const QString &message, const QString &logged) { ShowReport(message, logged); });
}

} // namespace tarnwick
