/*
 * Passes a user action's error message to the application's exception handler, and shows a
 * critical message box instead when that call raises TError.
 */
#include "view/viewerror.h"

#include "app/app.h"
#include "app/rttiutil.h"

#include <QApplication>
#include <QMessageBox>

namespace tarnwick {

void ReportViewError(const QString &message)
{
    try {
        TApp::Instance()->HandleException(message);
    } catch (const TError &) {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tarnwick"), message);
    }
}

} // namespace tarnwick
