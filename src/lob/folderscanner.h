#pragma once

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwick {

// Collects the files of a folder (optionally of its whole tree) whose
// extension matches a mask. File names on Linux are bytes: Files holds the
// paths as text (bytes that are not UTF-8 show as U+FFFD) and RawFiles the
// exact bytes to open them by.
//
// Order: the files of a folder (sorted by their bytes, for a result that
// does not depend on the file system) before the files of its sub-folders,
// depth first. Hidden files are included; entries that are neither regular
// files nor directories (sockets, pipes, devices) are skipped, and symbolic
// links to directories are not followed, so a tree with a link cycle ends.
class TFolderScanner
{
public:
    // The folder; a trailing "/" is added when missing.
    void SetFolder(const QString &path);
    // "*.*" (every file) or "*." + an extension.
    void SetMask(const QString &mask) { FMask = mask; }
    // The mask for an extension filter as people write it: "jpg", ".jpg" and
    // "*.jpg" all give "*.jpg"; an empty filter, "*" or "*.*" every file.
    [[nodiscard]] static QString MaskForExtension(const QString &ext);
    void SetIncludeSubFolders(bool include) { FIncludeSubFolders = include; }
    // Empties the list.
    void Reset();
    // Appends the matching files. A folder that does not exist or cannot be
    // read adds nothing and raises nothing; it is listed in Errors.
    void Scan();

    [[nodiscard]] const QString &Folder() const { return FFolder; }
    [[nodiscard]] const QString &Mask() const { return FMask; }
    [[nodiscard]] bool IncludeSubFolders() const { return FIncludeSubFolders; }
    [[nodiscard]] int FileCount() const { return int(FFiles.size()); }
    [[nodiscard]] const QStringList &Files() const { return FFiles; }
    [[nodiscard]] const QByteArrayList &RawFiles() const { return FRawFiles; }

    // A folder of the tree that could not be read, and why.
    struct TFolderError
    {
        QString Folder;
        QString Reason;
    };
    [[nodiscard]] const QList<TFolderError> &Errors() const { return FErrors; }

    // Whether a file name (bytes) matches a mask: every file for "*.*";
    // otherwise the name must end with the mask's text after "*" (without
    // regard to case) and its own extension, from the last ".", must equal
    // the mask's extension exactly.
    [[nodiscard]] static bool Matches(const QByteArray &fileName, const QString &mask);

private:
    void ScanFolder(const QByteArray &rawFolder, const QString &folder);

    QString FFolder;
    QString FMask = QStringLiteral("*.*");
    bool FIncludeSubFolders = false;
    QStringList FFiles;
    QByteArrayList FRawFiles;
    QList<TFolderError> FErrors;
};

} // namespace tarnwick
