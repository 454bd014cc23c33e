/*
 * Finds where the program's own files are. The help folder is a build-tree "help" folder with
 * index.html beside the executable, or else the installed folder. The command path to start this
 * program again comes from ProgramPathFor. It resolves argv0 either as a path or by a search of
 * PATH. It keeps that file only when stat shows the same device and inode as the running
 * executable.
 */
#include "app/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace tarnwick {

namespace {

bool SameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // Matching device and inode lets a symbolic or hard link count as the same file; a stat that
    // fails counts as different.
    return stat(QFile::encodeName(a).constData(), &sa) == 0 && stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The first executable file named `name` in a PATH-style list, as the shell
// would run it; empty when there is none.
QString SearchPath(const QString &name, const QString &searchPath)
{
    for (const QString &entry : searchPath.split(QLatin1Char(':'))) {
        // An empty entry becomes ".", and relative entries resolve against the current folder
        // through absoluteFilePath.
        const QFileInfo info(QDir(entry.isEmpty() ? QStringLiteral(".") : entry), name);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

} // namespace

QString GetHelpFolder()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString buildTree = bin.filePath(QStringLiteral("help"));
    if (QFileInfo::exists(buildTree + QStringLiteral("/index.html")))
        return buildTree;
    return QDir::cleanPath(bin.filePath(QStringLiteral(TARNWICK_HELP_RELDIR)));
}

QString ProgramPathFor(const QString &argv0, const QString &searchPath, const QString &executable)
{
    if (argv0.isEmpty())
        return executable;
    // An argv0 containing "/" is taken as a path relative to the current folder, and links are not
    // resolved, so a link stays a link; only a bare name is searched.
    const QString command = argv0.contains(QLatin1Char('/')) ? QDir::cleanPath(QFileInfo(argv0).absoluteFilePath())
                                                             : SearchPath(argv0, searchPath);
    if (!command.isEmpty() && SameFile(command, executable))
        return command;
    return executable;
}

QString GetProgramCommandPath()
{
    const QStringList args = QCoreApplication::arguments();
    return ProgramPathFor(args.isEmpty() ? QString() : args.constFirst(), qEnvironmentVariable("PATH"),
                          QCoreApplication::applicationFilePath());
}

} // namespace tarnwick
