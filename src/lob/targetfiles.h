#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

struct sqlite3;

namespace tarnwick {

// The files of the databases open on a connection (the main one and the
// attached ones), each with its -wal, -journal and -shm companions, known
// by folder and name and by identity (device and inode), so that no output
// file ever replaces one of them.
class TDatabaseFiles
{
public:
    TDatabaseFiles() = default;
    explicit TDatabaseFiles(sqlite3 *db);

    // A file or folder by identity.
    struct TFileId
    {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const TFileId &o) const { return Device == o.Device && Inode == o.Inode; }
    };

    // Raises, naming `shownPath`, when the entry `name` of the folder `dirFd`
    // is (or would become) one of them. With `followLink` an existing link
    // is judged by the file it leads to.
    void CheckTarget(int dirFd, const QByteArray &name, const QString &shownPath, bool followLink) const;
    // The same for a path (its folder and a final link followed).
    void CheckPath(const QString &path) const;
    // The two halves of CheckTarget: the entry `name` of the folder known as
    // `folder` by its name alone (whether it exists or not), and an existing
    // file by its identity.
    void CheckName(const TFileId &folder, const QByteArray &name, const QString &shownPath) const;
    void CheckFile(const struct stat &st, const QString &shownPath) const;

private:
    struct TEntry
    {
        TFileId Folder;
        QByteArray Name;
        QString Database;
    };
    QList<TEntry> FEntries;
    QList<QPair<TFileId, QString>> FFiles;
};

// Writes files into a target folder and one level of sub-folders without
// following a symbolic link inside it, and without ever leaving a partly
// written file under a final name: each file is written unnamed (or, where
// the file system cannot, under a temporary name) in its folder and given
// its name once complete; an existing file of that name is replaced in one
// step. An existing link, FIFO, folder or device of the file's name fails
// the file, and so does a name of the open database or its journals, and a
// file the user may not write.
class TTargetFolder
{
public:
    // With `unnamedFiles` false, files are always written under temporary
    // names (as on file systems without unnamed files).
    TTargetFolder(const QString &path, const TDatabaseFiles &databaseFiles, bool unnamedFiles = true);
    ~TTargetFolder();
    TTargetFolder(const TTargetFolder &) = delete;
    TTargetFolder &operator=(const TTargetFolder &) = delete;

    // One file being written; removed unless committed.
    class TFile
    {
    public:
        ~TFile();
        TFile(const TFile &) = delete;
        TFile &operator=(const TFile &) = delete;
        [[nodiscard]] int Fd() const { return FFd; }
        [[nodiscard]] const QString &Path() const { return FShownPath; }
        // Closes the file and puts it in place under its name. Raises (and
        // leaves the earlier file of the name as it was) when the name is
        // taken by something that must not be replaced.
        void Commit();

    private:
        friend class TTargetFolder;
        TFile(const TTargetFolder &folder, int dirFd, QByteArray name, QString shownPath);
        // Opens a file under a new temporary name; false when it cannot be
        // opened (errno tells why).
        bool OpenTemporary();
        // Gives the unnamed file a new temporary name.
        void LinkTemporary();
        // Closes, then renames the temporary name over the file's name.
        void CloseAndRename();
        void Close();
        void Discard() noexcept;

        const TTargetFolder &FFolder;
        int FDirFd;
        QByteArray FName;
        QByteArray FTempName;
        QString FShownPath;
        int FFd = -1;
        bool FUnnamed = false;
    };

    // Starts the file `name` in the sub-folder `sub` ("" for the target
    // folder itself), creating the sub-folder when it is missing.
    [[nodiscard]] std::unique_ptr<TFile> Create(const QString &sub, const QString &name);

private:
    struct TDir
    {
        int Fd = -1;
        TDatabaseFiles::TFileId Id;
    };
    const TDir &Folder(const QString &sub);
    static TDir OpenDir(int fd, const QString &shownPath);
    // Checks the existing entry `name` of `dirFd` (none: false); raises when
    // it must not be replaced (not a regular file, a database file, or a file
    // the user may not write); `st` gets its status.
    bool CheckExisting(int dirFd, const QByteArray &name, const QString &shownPath, struct stat &st) const;
    [[nodiscard]] QByteArray NewTempName() const;

    QString FPath;
    const TDatabaseFiles &FDatabaseFiles;
    TDir FRoot;
    QString FSub;
    TDir FSubDir;
    QByteArray FTempPrefix;
    bool FUnnamedFiles;
};

} // namespace tarnwick
