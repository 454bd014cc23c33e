#include "ui/application.h"

#include "app/app.h"
#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "ui/mainform.h"
#include "ui/sqlitelogonform.h"

#include <QMessageBox>

namespace tarnwick {

TTarnwickApplication::TTarnwickApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tarnwick"));
    setApplicationDisplayName(QStringLiteral("Tarnwick"));
}

bool TTarnwickApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const TAbort &) {
    } catch (const std::exception &e) {
        try {
            TApp::Instance()->HandleException(ExceptionMessage(e));
        } catch (const std::exception &) {
            // No application object: nothing can report it.
        }
    }
    return false;
}

void InstallWindowMode()
{
    RegisterWindowClasses();
    TApp::SetMessageShower([](const QString &message, const QString &) {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tarnwick"), message);
    });
    TTarnwick::SetWindowRunner([] {
        TMainForm form;
        form.show();
        QApplication::exec();
    });
}

} // namespace tarnwick
