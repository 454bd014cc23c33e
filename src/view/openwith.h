#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace tarnwick {

// What the "Open With" view asks of the desktop: the registered file types
// with their default applications, a private temporary file for a value, and
// starting a program or the default application on it.

// One registered file type: its description, an extension of it (".pdf")
// and the command line of its default application.
struct TFileType
{
    QString Description;
    QString Extension;
    QString OpenCommand;
};

// Where the desktop's associations and application entries are looked up,
// in order of precedence (defaults: the XDG configuration and data folders).
struct TDesktopDirs
{
    QStringList ConfigDirs;       // folders holding mimeapps.list
    QStringList ApplicationDirs;  // folders holding .desktop files (and mimeapps.list)
    [[nodiscard]] static TDesktopDirs System();
};

// The file types of the system's MIME database (one entry per extension)
// whose default application has a description and a command line.
[[nodiscard]] QList<TFileType> ListFileTypes(const TDesktopDirs &dirs = TDesktopDirs::System());
// The file type of one extension (".pdf"); empty texts when none.
[[nodiscard]] TFileType FileTypeOf(const QString &extension, const TDesktopDirs &dirs = TDesktopDirs::System());
// "description (.ext)".
[[nodiscard]] QString FileTypeEntry(const TFileType &type);
// The extension of an entry: from its last "." to before its last character.
[[nodiscard]] QString ExtensionOfEntry(const QString &entry);

// The temporary folder of the view: the setting "tempfolder" under
// "Software\Corveth\mossbank", else the data folder "mossbank" (created);
// written back as the setting.
[[nodiscard]] QString ReadTempFolder();
void WriteTempFolder(const QString &folder);

// Writes a value to a new file in `folder` named "temp", a unique part and
// `extension` (".tmp" when empty), readable by the owner only (0600), by
// `write`. Returns the path. Raises TError when the file cannot be made or
// written; nothing is left behind then.
QString WriteTempFile(const QString &folder, const QString &extension, const std::function<void(QIODevice *)> &write);

// Opens a file with the desktop's default application for it.
bool OpenWithDefaultApplication(const QString &path);
// Starts `program` with `path` as its one argument, without a shell.
bool StartProgram(const QString &program, const QString &path);

} // namespace tarnwick
