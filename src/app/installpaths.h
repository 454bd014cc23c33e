#pragma once

#include <QString>

namespace tarnwick {

// Where the program's own files are, both in the build tree and installed.

// The folder of the HTML help pages: "help" beside the executable in the build
// tree, else the installed documentation folder (<prefix>/share/doc/tarnwick/html,
// found relative to the executable so that any prefix works). When neither
// exists, the installed one, so that a message can name where it was looked for.
[[nodiscard]] QString GetHelpFolder();

// The path that starts this program again from a script or cron: the command
// this process was started by when that names this very executable (so an
// installed copy run as "tarnwick" gives /usr/bin/tarnwick, and a link that a
// user installed stays a link rather than the versioned folder it points to),
// otherwise the executable's own path.
[[nodiscard]] QString GetProgramCommandPath();

// The rule of GetProgramCommandPath for given facts: argv0 as the process got
// it, the PATH it was searched in, and the running executable's path. A bare
// name is looked up in searchPath as the shell does (first match; an empty
// entry is the current folder); the result is that file, made absolute, only
// when it is the same file as executable.
[[nodiscard]] QString ProgramPathFor(const QString &argv0, const QString &searchPath, const QString &executable);

} // namespace tarnwick
