#pragma once

#include <QApplication>

namespace tarnwick {

// The window-mode Qt application: exceptions that escape an event handler go
// to the application object's exception hook instead of ending the program.
class TTarnwickApplication : public QApplication
{
    Q_OBJECT
public:
    TTarnwickApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Binds the window layer to the core: the message box of the exception hook
// and the window session run by the application object.
void InstallWindowMode();

} // namespace tarnwick
