#include "ui/slotguard.h"

#include "app/app.h"
#include "app/rttiutil.h"

#include <QApplication>
#include <QMessageBox>

namespace tarnwick {

void ReportSlotException(const std::exception &e) noexcept
{
    if (dynamic_cast<const TAbort *>(&e))
        return;
    try {
        TApp::Instance()->HandleException(ExceptionMessage(e));
        return;
    } catch (const std::exception &) {
        // No application object (a window used on its own).
    }
    try {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tarnwick"), ExceptionMessage(e));
    } catch (const std::exception &) {
        // Nothing is left that could report it.
    }
}

} // namespace tarnwick
