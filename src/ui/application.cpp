#include "ui/application.h"

#include "app/app.h"
#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "task/batchfilecreatedlg.h"
#include "task/sessionsavedlg.h"
#include "ui/errorreportbox.h"
#include "ui/icons.h"
#include "ui/mainform.h"
#include "ui/slotguard.h"
#include "ui/sqlitelogonform.h"

namespace tarnwick {

TTarnwickApplication::TTarnwickApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // No display name: the platform would append it to every window title.
    setApplicationName(QStringLiteral("Tarnwick"));
    setWindowIcon(TarnwickIcon(QStringLiteral("tarnwick")));
    // Ties the windows to the installed desktop entry (Wayland's app id).
    setDesktopFileName(QStringLiteral("tarnwick"));
}

bool TTarnwickApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportSlotException(e);
    }
    return false;
}

void InstallWindowMode()
{
    RegisterWindowClasses();
    InstallErrorReporting();
    static TWindowSessionUi sessionUi;
    TSessionManager::SetDefaultUi(&sessionUi);
    InstallBatchFileDialog();
    TTarnwick::SetWindowRunner([] {
        TMainForm form;
        form.show();
        QApplication::exec();
    });
}

} // namespace tarnwick
