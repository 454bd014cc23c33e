#include "app/debughelper.h"
#include "app/tarnwick.h"
#include "db/cipherconnection.h"
#include "db/dbobjectfactory.h"
#include "ui/application.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace tarnwick;
    TDebugHelper::Start();
    RegisterSqliteClasses();
    InstallCipherOpener();

    // Any parameter selects command-line mode: no widget, no display.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        return RunProgram(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    }
    if (!HasDisplay()) {
        std::fputs("tarnwick: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "Run tasks without a window instead, for example:\n"
                   "  tarnwick task=/path/to/export.elt logfile=/path/to/run.log\n"
                   "See 'tarnwick --help' for all parameters.\n",
                   stderr);
        return 1;
    }
    TTarnwickApplication app(argc, argv);
    InstallWindowMode();
    return RunProgram(QCoreApplication::applicationFilePath(), {});
}
