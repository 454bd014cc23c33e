#include "lob/targetfiles.h"

#include "app/rttiutil.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

QString SystemError(int error = errno)
{
    return QString::fromLocal8Bit(strerror(error));
}

TError CannotCreate(const QString &path, const QString &reason)
{
    return TError(QStringLiteral("Can not create file \"") + path + QStringLiteral("\": ") + reason);
}

TError RefusedTarget(const QString &path, const QString &database)
{
    return TError(QStringLiteral("The file \"") + path + QStringLiteral("\" is the open database \"") + database
                  + QStringLiteral("\" or one of its journal files; it is not overwritten."));
}

// Gives the unnamed file `fd` the name `name` in `dirFd`; fails with EEXIST
// when the name is taken. Naming the file by its descriptor needs a
// privilege; without it, its /proc entry names it.
int LinkUnnamed(int fd, int dirFd, const char *name)
{
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor) {
        if (::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        byDescriptor = false;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), dirFd, name, AT_SYMLINK_FOLLOW);
}

} // namespace

TDatabaseFiles::TDatabaseFiles(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT file FROM pragma_database_list WHERE file <> ''", -1, &stmt, nullptr) != SQLITE_OK)
        throw TError(QString::fromUtf8(sqlite3_errmsg(db)));
    QByteArrayList files;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        files << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    for (const QByteArray &file : std::as_const(files)) {
        const qsizetype slash = file.lastIndexOf('/');
        const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : file.left(slash);
        const QByteArray base = file.mid(slash + 1);
        struct stat st;
        const QString shown = QFile::decodeName(file);
        if (::stat(folder.constData(), &st) == 0) {
            for (const char *suffix : {"", "-wal", "-journal", "-shm"})
                FEntries << TEntry{{st.st_dev, st.st_ino}, base + suffix, shown};
        }
        for (const char *suffix : {"", "-wal", "-journal", "-shm"}) {
            if (::stat((file + suffix).constData(), &st) == 0)
                FFiles << qMakePair(TFileId{st.st_dev, st.st_ino}, shown);
        }
    }
}

void TDatabaseFiles::CheckName(const TFileId &folder, const QByteArray &name, const QString &shownPath) const
{
    for (const TEntry &entry : FEntries) {
        if (entry.Folder == folder && entry.Name == name)
            throw RefusedTarget(shownPath, entry.Database);
    }
}

void TDatabaseFiles::CheckFile(const struct stat &st, const QString &shownPath) const
{
    const TFileId id{st.st_dev, st.st_ino};
    for (const auto &[file, database] : FFiles) {
        if (file == id)
            throw RefusedTarget(shownPath, database);
    }
}

void TDatabaseFiles::CheckTarget(int dirFd, const QByteArray &name, const QString &shownPath, bool followLink) const
{
    struct stat st;
    if (!FEntries.isEmpty() && ::fstat(dirFd, &st) == 0)
        CheckName({st.st_dev, st.st_ino}, name, shownPath);
    if (::fstatat(dirFd, name.constData(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
        CheckFile(st, shownPath);
}

void TDatabaseFiles::CheckPath(const QString &path) const
{
    QByteArray raw = QFile::encodeName(path);
    while (raw.size() > 1 && raw.endsWith('/'))
        raw.chop(1);
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : raw.left(slash);
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return; // creating the file fails with the reason
    try {
        CheckTarget(dirFd, raw.mid(slash + 1), path, true);
    } catch (...) {
        ::close(dirFd);
        throw;
    }
    ::close(dirFd);
}

TTargetFolder::TTargetFolder(const QString &path, const TDatabaseFiles &databaseFiles, bool unnamedFiles)
    : FPath(path), FDatabaseFiles(databaseFiles),
      FTempPrefix(".tarnwick-" + QByteArray::number(qint64(::getpid())) + '-'),
      // An unnamed file gets its name through its /proc entry.
      FUnnamedFiles(unnamedFiles && ::access("/proc/self/fd", F_OK) == 0)
{
}

TTargetFolder::~TTargetFolder()
{
    if (FSubDir.Fd >= 0)
        ::close(FSubDir.Fd);
    if (FRoot.Fd >= 0)
        ::close(FRoot.Fd);
}

TTargetFolder::TDir TTargetFolder::OpenDir(int fd, const QString &shownPath)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw CannotCreate(shownPath, SystemError(error));
    }
    return {fd, {st.st_dev, st.st_ino}};
}

const TTargetFolder::TDir &TTargetFolder::Folder(const QString &sub)
{
    if (FRoot.Fd < 0) {
        // The target folder itself is the user's choice: a link to it is
        // followed. Folders are opened as paths only, so that one the user
        // may write to but not list (a drop box) serves as well.
        const int fd = ::open(QFile::encodeName(FPath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw CannotCreate(FPath, SystemError());
        FRoot = OpenDir(fd, FPath);
    }
    if (sub.isEmpty())
        return FRoot;
    if (FSubDir.Fd >= 0 && sub == FSub)
        return FSubDir;
    if (FSubDir.Fd >= 0)
        ::close(FSubDir.Fd);
    FSubDir = TDir();
    const QByteArray name = QFile::encodeName(sub);
    const QString shown = FPath + QLatin1Char('/') + sub;
    // One level only; a failure to create it shows when it is opened.
    if (::mkdirat(FRoot.Fd, name.constData(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        throw CannotCreate(shown, SystemError(error));
    }
    const int fd = ::openat(FRoot.Fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (::fstatat(FRoot.Fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            throw TError(QStringLiteral("The sub-folder \"") + shown
                         + QStringLiteral("\" is a symbolic link; links inside the target folder are not followed."));
        throw CannotCreate(shown, SystemError(error));
    }
    FSubDir = OpenDir(fd, shown);
    FSub = sub;
    return FSubDir;
}

bool TTargetFolder::CheckExisting(int dirFd, const QByteArray &name, const QString &shownPath, struct stat &st) const
{
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        throw CannotCreate(shownPath, SystemError());
    }
    if (S_ISLNK(st.st_mode))
        throw TError(QStringLiteral("The file \"") + shownPath
                     + QStringLiteral("\" is a symbolic link; links inside the target folder are not followed or replaced."));
    FDatabaseFiles.CheckFile(st, shownPath);
    if (S_ISDIR(st.st_mode))
        throw CannotCreate(shownPath, QStringLiteral("a folder of that name exists."));
    if (!S_ISREG(st.st_mode))
        throw CannotCreate(shownPath, QStringLiteral("it exists and is not a regular file (a FIFO, socket or device)."));
    // The folder would let a rename replace it, but a file the user may not
    // write (read-only, or someone else's) is not the user's to replace.
    if (::faccessat(dirFd, name.constData(), W_OK, AT_EACCESS) != 0)
        throw CannotCreate(shownPath, SystemError());
    return true;
}

QByteArray TTargetFolder::NewTempName() const
{
    static std::atomic<quint64> counter{0};
    return FTempPrefix + QByteArray::number(++counter) + ".part";
}

std::unique_ptr<TTargetFolder::TFile> TTargetFolder::Create(const QString &sub, const QString &name)
{
    const TDir &dir = Folder(sub);
    const QString folderPath = sub.isEmpty() ? FPath : FPath + QLatin1Char('/') + sub;
    const QString shown = folderPath + QLatin1Char('/') + name;
    const QByteArray rawName = QFile::encodeName(name);
    // A database's journal may not exist yet; its name is refused all the same.
    FDatabaseFiles.CheckName(dir.Id, rawName, shown);
    std::unique_ptr<TFile> file(new TFile(*this, dir.Fd, rawName, shown));
    if (FUnnamedFiles) {
        // What is already under the name is looked at only when naming the
        // file finds it taken: most exports write new names.
        file->FFd = ::openat(dir.Fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (file->FFd >= 0) {
            file->FUnnamed = true;
            return file;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw CannotCreate(shown, SystemError());
        // This file system has no unnamed files.
        FUnnamedFiles = false;
    }
    struct stat st;
    const bool replaces = CheckExisting(dir.Fd, rawName, shown, st);
    if (!file->OpenTemporary())
        throw CannotCreate(shown, SystemError()); // of the file asked for: the temporary name means nothing to the user
    // A replaced file keeps its permissions.
    if (replaces)
        ::fchmod(file->FFd, st.st_mode & 07777);
    return file;
}

TTargetFolder::TFile::TFile(const TTargetFolder &folder, int dirFd, QByteArray name, QString shownPath)
    : FFolder(folder), FDirFd(dirFd), FName(std::move(name)), FShownPath(std::move(shownPath))
{
}

bool TTargetFolder::TFile::OpenTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTempName = FFolder.NewTempName();
        FFd = ::openat(FDirFd, FTempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (FFd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    FTempName.clear();
    return false;
}

TTargetFolder::TFile::~TFile()
{
    Discard();
}

void TTargetFolder::TFile::Discard() noexcept
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTempName.isEmpty()) {
        ::unlinkat(FDirFd, FTempName.constData(), 0);
        FTempName.clear();
    }
}

void TTargetFolder::TFile::Close()
{
    // Some file systems report a failed write only at close.
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        Discard();
        throw TError(QStringLiteral("Can not write file \"") + FShownPath + QStringLiteral("\": ") + SystemError(error));
    }
}

void TTargetFolder::TFile::CloseAndRename()
{
    Close();
    if (::renameat(FDirFd, FTempName.constData(), FDirFd, FName.constData()) != 0) {
        const int error = errno;
        Discard();
        throw CannotCreate(FShownPath, SystemError(error));
    }
    FTempName.clear();
}

void TTargetFolder::TFile::LinkTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTempName = FFolder.NewTempName();
        if (LinkUnnamed(FFd, FDirFd, FTempName.constData()) == 0)
            return;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    FTempName.clear();
    Discard();
    throw CannotCreate(FShownPath, SystemError(error));
}

void TTargetFolder::TFile::Commit()
{
    if (!FUnnamed) {
        CloseAndRename();
        return;
    }
    // Linking never replaces: a new name is taken in one step.
    if (LinkUnnamed(FFd, FDirFd, FName.constData()) == 0) {
        try {
            Close();
        } catch (...) {
            ::unlinkat(FDirFd, FName.constData(), 0);
            throw;
        }
        return;
    }
    if (errno != EEXIST) {
        const int error = errno;
        Discard();
        throw CannotCreate(FShownPath, SystemError(error));
    }
    // The name is taken: replace what is there if it may be replaced,
    // through a temporary name, so that the name never goes missing.
    struct stat st;
    try {
        if (FFolder.CheckExisting(FDirFd, FName, FShownPath, st))
            ::fchmod(FFd, st.st_mode & 07777); // a replaced file keeps its permissions
    } catch (...) {
        Discard();
        throw;
    }
    LinkTemporary();
    CloseAndRename();
}

} // namespace tarnwick
