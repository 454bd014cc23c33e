/*
 * Builds the "Open With" file-type list from the desktop's own data. TAssociations reads the
 * .desktop entries and mimeapps.list files once and picks a default application for each MIME
 * type. Each extension in the system's MIME database is then paired with that application's Exec
 * line. The file also keeps the view's temporary folder in a setting, writes values to private
 * temporary files, and starts the default application or a chosen program on such a file.
 */
#include "view/openwith.h"

#include "app/registry.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>
#include <QUrl>
#include <map>

namespace tarnwick {

namespace {

const QString SettingsKey = QStringLiteral("Software\\Corveth\\mossbank");
const QString TempFolderValue = QStringLiteral("tempfolder");

struct TDesktopEntry
{
    QString Name;
    QString Exec;
    QStringList MimeTypes;
    bool Hidden = false;
};

// The keys of one group of a desktop-entry style file (no localised keys).
QHash<QString, QString> ReadGroup(const QString &path, const QString &group)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines outside the group, lines whose key before "=" is empty (such as "=x") and comments
        // are skipped; blank lines already fail the eq check.
        if (!inGroup || eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a key wins: for "Exec=a" followed by "Exec=b" the result holds "a".
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

QStringList SplitList(const QString &value)
{
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// DefaultFor returns pointers into FEntries, so they are valid only while this object lives.
class TAssociations
{
public:
    explicit TAssociations(const TDesktopDirs &dirs)
    {
        for (const QString &dir : dirs.ApplicationDirs) {
            QDir d(dir);
            for (const QString &name : d.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
                if (FEntries.count(name))
                    continue; // an earlier folder takes precedence
                const auto keys = ReadGroup(d.filePath(name), QStringLiteral("Desktop Entry"));
                TDesktopEntry e;
                e.Name = keys.value(QStringLiteral("Name"));
                e.Exec = keys.value(QStringLiteral("Exec"));
                e.MimeTypes = SplitList(keys.value(QStringLiteral("MimeType")));
                e.Hidden = keys.value(QStringLiteral("Hidden")) == QLatin1String("true")
                    || (keys.contains(QStringLiteral("Type")) && keys.value(QStringLiteral("Type")) != QLatin1String("Application"));
                FEntries.emplace(name, e);
            }
        }
        QStringList lists;
        // Config folders come before application folders and Merge appends, so the lists from
        // earlier files come first for each MIME type and win in DefaultFor.
        for (const QString &dir : dirs.ConfigDirs + dirs.ApplicationDirs)
            lists << QDir(dir).filePath(QStringLiteral("mimeapps.list"));
        for (const QString &list : lists) {
            Merge(FDefaults, ReadGroup(list, QStringLiteral("Default Applications")));
            Merge(FAdded, ReadGroup(list, QStringLiteral("Added Associations")));
        }
    }

    // The default application's entry for a MIME type, or null.
    [[nodiscard]] const TDesktopEntry *DefaultFor(const QString &mime) const
    {
        // Defaults are tried before added associations, each list in order. A named entry that is
        // missing, hidden or has no Exec is passed over, and the next name gets its turn.
        for (const auto *map : {&FDefaults, &FAdded}) {
            const auto found = map->find(mime);
            if (found == map->end())
                continue;
            for (const QString &name : found->second) {
                if (const TDesktopEntry *e = Valid(name))
                    return e;
            }
        }
        // With no usable association, the first visible entry listing the type is taken; FEntries
        // is ordered by file name, so "a.desktop" beats "b.desktop".
        for (const auto &[name, entry] : FEntries) {
            if (!entry.Hidden && !entry.Exec.isEmpty() && entry.MimeTypes.contains(mime))
                return &entry;
        }
        return nullptr;
    }

private:
    [[nodiscard]] const TDesktopEntry *Valid(const QString &name) const
    {
        const auto it = FEntries.find(name);
        return it == FEntries.end() || it->second.Hidden || it->second.Exec.isEmpty() ? nullptr : &it->second;
    }
    static void Merge(std::map<QString, QStringList> &into, const QHash<QString, QString> &group)
    {
        for (auto it = group.begin(); it != group.end(); ++it)
            into[it.key()] += SplitList(it.value());
    }

    std::map<QString, TDesktopEntry> FEntries;
    std::map<QString, QStringList> FDefaults;
    std::map<QString, QStringList> FAdded;
};

// The description is the MIME type's comment, not the application's name; with no default
// application both texts stay empty, which Usable rejects.
TFileType TypeOf(const QMimeType &mime, const QString &extension, const TAssociations &associations)
{
    TFileType type;
    type.Extension = extension;
    const TDesktopEntry *entry = associations.DefaultFor(mime.name());
    if (!entry)
        return type;
    type.Description = mime.comment();
    type.OpenCommand = entry->Exec;
    return type;
}

bool Usable(const TFileType &type)
{
    return !type.Description.trimmed().isEmpty() && !type.OpenCommand.trimmed().isEmpty();
}

} // namespace

TDesktopDirs TDesktopDirs::System()
{
    TDesktopDirs dirs;
    dirs.ConfigDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    dirs.ApplicationDirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    return dirs;
}

QList<TFileType> ListFileTypes(const TDesktopDirs &dirs)
{
    const TAssociations associations(dirs);
    // Keyed by extension, so each extension appears once and the result comes sorted, with ".doc"
    // before ".pdf".
    std::map<QString, TFileType> byExtension;
    const QList<QMimeType> all = QMimeDatabase().allMimeTypes();
    for (const QMimeType &mime : all) {
        for (const QString &suffix : mime.suffixes()) {
            const QString extension = QLatin1Char('.') + suffix;
            // An extension keeps the first MIME type that gives a usable type; a type without an
            // application does not block a later one with the same suffix.
            if (byExtension.count(extension))
                continue;
            const TFileType type = TypeOf(mime, extension, associations);
            if (Usable(type))
                byExtension.emplace(extension, type);
        }
    }
    QList<TFileType> types;
    for (const auto &[extension, type] : byExtension)
        types << type;
    return types;
}

TFileType FileTypeOf(const QString &extension, const TDesktopDirs &dirs)
{
    // The name "x" + ".pdf" is matched by extension only, so no file is read. An unknown extension
    // gives the default type and returns empty texts with the extension kept.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + extension, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault())
        return {QString(), extension, QString()};
    return TypeOf(mime, extension, TAssociations(dirs));
}

QString FileTypeEntry(const TFileType &type)
{
    return type.Description + QStringLiteral(" (") + type.Extension + QLatin1Char(')');
}

QString ExtensionOfEntry(const QString &entry)
{
    const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || entry.isEmpty())
        return QString();
    // Takes from the last dot up to, but not including, the closing parenthesis: in "PDF document
    // (.pdf)" the dot is at 14 of 19 characters, so mid(14, 4) gives ".pdf".
    return entry.mid(dot, entry.size() - 1 - dot);
}

QString ReadTempFolder()
{
    // A stored folder is used as it is; only the data-folder fallback loses a trailing slash.
    QString folder = ReadRegString(SettingsKey, TempFolderValue);
    if (folder.isEmpty()) {
        folder = GetAppDataFolder(QStringLiteral("mossbank"));
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
    }
    // mkdir makes only the last level and fails quietly when the folder exists; the path is
    // returned either way.
    QDir().mkdir(folder);
    return folder;
}

void WriteTempFolder(const QString &folder)
{
    if (!folder.isEmpty())
        WriteRegString(SettingsKey, TempFolderValue, folder);
}

QString WriteTempFile(const QString &folder, const QString &extension, const std::function<void(QIODevice *)> &write)
{
    // Only the extension's characters that are safe in a name are kept.
    QString suffix = extension.isEmpty() ? QStringLiteral(".tmp") : extension;
    // A "/" would place the file in another folder, so ".a/b" becomes ".a_b".
    suffix.replace(QLatin1Char('/'), QLatin1Char('_'));
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("tempXXXXXX") + suffix));
    // While auto-removal is on, a throwing write or a failed flush lets the destructor delete the
    // file. It is turned off only after success, so from then on the caller owns the file.
    file.setAutoRemove(true);
    if (!file.open())
        throw TError(QStringLiteral("Cannot create a temporary file in ") + folder + QStringLiteral(": ") + file.errorString());
    write(&file);
    if (!file.flush())
        throw TError(QStringLiteral("Cannot write ") + file.fileName() + QStringLiteral(": ") + file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.setAutoRemove(false);
    return QFileInfo(file.fileName()).absoluteFilePath();
}

bool OpenWithDefaultApplication(const QString &path)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    // Platforms without desktop services (offscreen, some minimal window
    // managers) still have the desktop's opener.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

bool StartProgram(const QString &program, const QString &path)
{
    return QProcess::startDetached(program, {path});
}

} // namespace tarnwick
