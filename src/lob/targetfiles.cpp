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

void TDatabaseFiles::CheckTarget(int dirFd, const QByteArray &name, const QString &shownPath, bool followLink) const
{
    const auto refuse = [&](const QString &database) {
        throw TError(QStringLiteral("The file \"") + shownPath + QStringLiteral("\" is the open database \"") + database
                     + QStringLiteral("\" or one of its journal files; it is not overwritten."));
    };
    struct stat st;
    if (!FEntries.isEmpty() && ::fstat(dirFd, &st) == 0) {
        const TFileId folder{st.st_dev, st.st_ino};
        for (const TEntry &entry : FEntries) {
            if (entry.Folder == folder && entry.Name == name)
                refuse(entry.Database);
        }
    }
    if (::fstatat(dirFd, name.constData(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
        const TFileId id{st.st_dev, st.st_ino};
        for (const auto &[file, database] : FFiles) {
            if (file == id)
                refuse(database);
        }
    }
}

void TDatabaseFiles::CheckPath(const QString &path) const
{
    QByteArray raw = QFile::encodeName(path);
    while (raw.size() > 1 && raw.endsWith('/'))
        raw.chop(1);
    const qsizetype slash = raw.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : raw.left(slash);
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

TTargetFolder::TTargetFolder(const QString &path, const TDatabaseFiles &databaseFiles)
    : FPath(path), FDatabaseFiles(databaseFiles)
{
}

TTargetFolder::~TTargetFolder()
{
    if (FSubFd >= 0)
        ::close(FSubFd);
    if (FRootFd >= 0)
        ::close(FRootFd);
}

int TTargetFolder::Folder(const QString &sub)
{
    if (FRootFd < 0) {
        // The target folder itself is the user's choice: a link to it is followed.
        FRootFd = ::open(QFile::encodeName(FPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FRootFd < 0)
            throw CannotCreate(FPath, SystemError());
    }
    if (sub.isEmpty())
        return FRootFd;
    if (FSubFd >= 0 && sub == FSub)
        return FSubFd;
    if (FSubFd >= 0)
        ::close(FSubFd);
    FSubFd = -1;
    const QByteArray name = QFile::encodeName(sub);
    const QString shown = FPath + QLatin1Char('/') + sub;
    // One level only; a failure to create it shows when it is opened.
    if (::mkdirat(FRootFd, name.constData(), 0777) != 0 && errno != EEXIST) {
        const int error = errno;
        throw CannotCreate(shown, SystemError(error));
    }
    const int fd = ::openat(FRootFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (::fstatat(FRootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            throw TError(QStringLiteral("The sub-folder \"") + shown
                         + QStringLiteral("\" is a symbolic link; links inside the target folder are not followed."));
        throw CannotCreate(shown, SystemError(error));
    }
    FSubFd = fd;
    FSub = sub;
    return fd;
}

std::unique_ptr<TTargetFolder::TFile> TTargetFolder::Create(const QString &sub, const QString &name)
{
    const int dirFd = Folder(sub);
    const QString folderPath = sub.isEmpty() ? FPath : FPath + QLatin1Char('/') + sub;
    const QString shown = folderPath + QLatin1Char('/') + name;
    const QByteArray rawName = QFile::encodeName(name);
    FDatabaseFiles.CheckTarget(dirFd, rawName, shown, false);
    struct stat st;
    bool replaces = false;
    if (::fstatat(dirFd, rawName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            throw TError(QStringLiteral("The file \"") + shown
                         + QStringLiteral("\" is a symbolic link; links inside the target folder are not followed or replaced."));
        if (S_ISDIR(st.st_mode))
            throw CannotCreate(shown, QStringLiteral("a folder of that name exists."));
        if (!S_ISREG(st.st_mode))
            throw CannotCreate(shown, QStringLiteral("it exists and is not a regular file (a FIFO, socket or device)."));
        replaces = true;
    } else if (errno != ENOENT) {
        throw CannotCreate(shown, SystemError());
    }
    std::unique_ptr<TFile> file(new TFile(dirFd, rawName, shown));
    // A replaced file keeps its permissions.
    if (replaces)
        ::fchmod(file->FFd, st.st_mode & 07777);
    return file;
}

TTargetFolder::TFile::TFile(int dirFd, QByteArray name, QString shownPath)
    : FDirFd(dirFd), FName(std::move(name)), FShownPath(std::move(shownPath))
{
    static std::atomic<quint64> counter{0};
    const QByteArray prefix = ".tarnwick-" + QByteArray::number(qint64(::getpid())) + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTempName = prefix + QByteArray::number(++counter) + ".part";
        FFd = ::openat(FDirFd, FTempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (FFd >= 0 || errno != EEXIST)
            break;
    }
    if (FFd < 0) {
        const int error = errno;
        // Said of the file asked for: the temporary name means nothing to the user.
        throw CannotCreate(FShownPath, SystemError(error));
    }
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

void TTargetFolder::TFile::Commit()
{
    // Some file systems report a failed write only at close.
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        Discard();
        throw TError(QStringLiteral("Can not write file \"") + FShownPath + QStringLiteral("\": ") + SystemError(error));
    }
    if (::renameat(FDirFd, FTempName.constData(), FDirFd, FName.constData()) != 0) {
        const int error = errno;
        Discard();
        throw CannotCreate(FShownPath, SystemError(error));
    }
    FTempName.clear();
}

} // namespace tarnwick
