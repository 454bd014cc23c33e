/*
 * Hands a URL to the desktop's handler and, when none takes it, shows an information box naming
 * the target so the user can open it another way.
 */
#include "ui/desktoputil.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace tarnwick {

bool OpenWithDesktop(QWidget *parent, const QUrl &url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    // A local file is shown as a plain path rather than as a file: address, which is easier to
    // paste elsewhere.
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tarnwick"),
                    QStringLiteral("No program is registered to open this. Open it yourself:\n") + target,
                    QMessageBox::Ok, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
    return false;
}

} // namespace tarnwick
