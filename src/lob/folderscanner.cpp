/*
 * Walks a folder tree with POSIX directory calls and collects the files whose names match a mask.
 * Scan starts ScanFolder at the folder's encoded bytes. ScanFolder recurses and carries each path
 * both as raw bytes and as text, so RawFiles and Files grow in step. Results add up across scans
 * until Reset is called, and a folder that cannot be opened is recorded in Errors instead of
 * raising.
 */
#include "lob/folderscanner.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace tarnwick {

namespace {

struct DirCloser
{
    // Lets unique_ptr close the directory on every way out of ScanFolder.
    void operator()(DIR *dir) const { closedir(dir); }
};

QByteArray ExtensionOf(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // The extension runs from the last dot and includes it: "a.tar.gz" gives ".gz", and a name
    // with no dot gives an empty result.
    return dot < 0 ? QByteArray() : name.mid(dot);
}

} // namespace

void TFolderScanner::SetFolder(const QString &path)
{
    QString folder = path;
    // Trailing slashes are stripped down to one character, so "/" stays the root and "/data//"
    // becomes "/data/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    FFolder = folder;
}

void TFolderScanner::Reset()
{
    FFiles.clear();
    FRawFiles.clear();
    FErrors.clear();
}

QString TFolderScanner::MaskForExtension(const QString &ext)
{
    QString e = ext.trimmed();
    if (e.startsWith(QLatin1Char('*')))
        e.remove(0, 1);
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    // For example, " *.jpg " becomes "jpg" and then "*.jpg". ".*" loses its dot, leaving "*", so
    // it gives "*.*".
    return e.isEmpty() || e == QLatin1String("*") ? QStringLiteral("*.*") : QStringLiteral("*.") + e;
}

void TFolderScanner::Scan()
{
    ScanFolder(QFile::encodeName(FFolder), FFolder);
}

bool TFolderScanner::Matches(const QByteArray &fileName, const QString &mask)
{
    // The mask's extension is taken from its last dot: "*.jpg" gives ".jpg", and "*.*" gives ".*",
    // which accepts every file.
    const qsizetype dot = mask.lastIndexOf(QLatin1Char('.'));
    const QString maskExt = dot < 0 ? QString() : mask.mid(dot);
    if (maskExt == QLatin1String(".*"))
        return true;
    const QString tail = mask.startsWith(QLatin1Char('*')) ? mask.mid(1) : mask;
    if (!QString::fromUtf8(fileName).endsWith(tail, Qt::CaseInsensitive))
        return false;
    // For example, with the mask "*.jpg", "a.b.jpg" passes both tests because its text ends with
    // ".jpg" and its last extension is ".jpg".
    return ExtensionOf(fileName) == maskExt.toUtf8();
}

void TFolderScanner::ScanFolder(const QByteArray &rawFolder, const QString &folder)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(rawFolder.constData()));
    if (!dir) {
        // errno is read straight after opendir fails, before any other call can overwrite it.
        FErrors.append({folder, QString::fromLocal8Bit(strerror(errno))});
        return;
    }
    const int fd = dirfd(dir.get());
    QByteArrayList files;
    QByteArrayList folders;
    while (const dirent *entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            // Some file systems leave d_type unset. Because this stat does not follow links, a
            // link is still seen as a link, and an entry that cannot be checked is silently
            // dropped.
            if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : 0;
        }
        if (type == DT_LNK) // a link counts as a file only when it leads to one
            type = fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) ? DT_REG : 0;
        if (type == DT_REG)
            files << name;
        else if (type == DT_DIR)
            folders << name;
    }
    // The directory is closed before recursing, so open handles do not pile up with the depth of
    // the tree.
    dir.reset();
    std::sort(files.begin(), files.end());
    for (const QByteArray &name : std::as_const(files)) {
        if (!Matches(name, FMask))
            continue;
        FRawFiles << rawFolder + name;
        FFiles << folder + QString::fromUtf8(name);
    }
    if (!FIncludeSubFolders)
        return;
    std::sort(folders.begin(), folders.end());
    for (const QByteArray &name : std::as_const(folders))
        ScanFolder(rawFolder + name + '/', folder + QString::fromUtf8(name) + QLatin1Char('/'));
}

} // namespace tarnwick
