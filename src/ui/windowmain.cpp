#include "app/tarnwick.h"
#include "ui/application.h"

// The window part's entry, called by the `tarnwick` executable when it is
// started without parameters; the core it uses is the executable's own.
extern "C" __attribute__((visibility("default"))) int tarnwick_window_main(int argc, char **argv)
{
    using namespace tarnwick;
    TTarnwickApplication app(argc, argv);
    InstallWindowMode();
    return RunProgram(QCoreApplication::applicationFilePath(), {});
}
