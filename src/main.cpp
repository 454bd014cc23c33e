#include "app/debughelper.h"
#include "app/tarnwick.h"
#include "db/cipherconnection.h"
#include "db/dbobjectfactory.h"

#include <QCoreApplication>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

// True when a window can be shown (an X11 or Wayland display, or a Qt
// platform chosen explicitly).
bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The window part is a module loaded only for window mode, so that command-line
// runs map no widget, X11 or GL library. It sits beside the executable in the
// build tree, or in the library folder of the install prefix.
int RunWindowPart(int argc, char **argv)
{
    char self[PATH_MAX];
    if (!realpath("/proc/self/exe", self)) {
        std::fputs("tarnwick: cannot find the executable's folder\n", stderr);
        return 1;
    }
    std::string folder(self);
    folder.erase(folder.rfind('/') + 1);
    std::string errors;
    for (const std::string &path : {folder + "tarnwick-window.so", folder + TARNWICK_WINDOW_RELDIR "/tarnwick-window.so"}) {
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            errors += std::string("  ") + dlerror() + "\n";
            continue;
        }
        using Entry = int (*)(int, char **);
        const auto entry = reinterpret_cast<Entry>(dlsym(module, "tarnwick_window_main"));
        if (!entry) {
            errors += "  " + path + ": no window entry\n";
            continue;
        }
        return entry(argc, argv);
    }
    std::fprintf(stderr, "tarnwick: the window part cannot be loaded:\n%s", errors.c_str());
    return 1;
}

} // namespace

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
    return RunWindowPart(argc, argv);
}
