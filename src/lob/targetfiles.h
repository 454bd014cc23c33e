#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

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

    // Raises, naming `shownPath`, when the entry `name` of the folder `dirFd`
    // is (or would become) one of them. With `followLink` an existing link
    // is judged by the file it leads to.
    void CheckTarget(int dirFd, const QByteArray &name, const QString &shownPath, bool followLink) const;
    // The same for a path (its folder and a final link followed).
    void CheckPath(const QString &path) const;

private:
    struct TFileId
    {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const TFileId &o) const { return Device == o.Device && Inode == o.Inode; }
    };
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
// written file under a final name: each file is written under a temporary
// name in its folder and renamed into place once complete. An existing
// link, FIFO, folder or device of the file's name fails the file.
class TTargetFolder
{
public:
    TTargetFolder(const QString &path, const TDatabaseFiles &databaseFiles);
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
        // Closes the file and puts it in place under its name.
        void Commit();

    private:
        friend class TTargetFolder;
        TFile(int dirFd, QByteArray name, QString shownPath);
        void Discard() noexcept;

        int FDirFd;
        QByteArray FName;
        QByteArray FTempName;
        QString FShownPath;
        int FFd = -1;
    };

    // Starts the file `name` in the sub-folder `sub` ("" for the target
    // folder itself), creating the sub-folder when it is missing.
    [[nodiscard]] std::unique_ptr<TFile> Create(const QString &sub, const QString &name);

private:
    int Folder(const QString &sub);

    QString FPath;
    const TDatabaseFiles &FDatabaseFiles;
    int FRootFd = -1;
    QString FSub;
    int FSubFd = -1;
};

} // namespace tarnwick
