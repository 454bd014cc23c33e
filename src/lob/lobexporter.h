#pragma once

#include "lob/lobconverter.h"

namespace tarnwick {

class TBlobReader;
class TDatabaseFiles;
class TLobExportSession;
class TTargetFolder;

// Writes the LOB value of every row of a table or query to a file of its
// own, named, extended and placed by the export session's rules. One record
// is one row; a row that fails is counted and reported, the run goes on.
//
// Names, extensions and sub-folder names taken from data are single path
// components: a value holding "/" or NUL, or equal to "." or "..", fails its
// row, and links inside UnloadFolder are never followed, so nothing is ever
// written outside it; nor is the open database or one of its journals ever
// a target. Each file is written under a temporary name and renamed into
// place when complete, so a failed or interrupted row leaves the earlier
// file of its name as it was. Values of plain columns of rowid tables stream
// from the database to their files.
class TLobExporter : public TLobConverter
{
public:
    explicit TLobExporter(TDBObjectFactory *factory = nullptr);
    ~TLobExporter() override;
    TARNWICK_CLASS(TLobExporter)

    // The session of the next runs (not owned); set before Execute.
    TLobExportSession *ExportSession = nullptr;

    // Result columns bound for the run; -1 when not used.
    [[nodiscard]] int LobColumn() const { return FLobColumn; }
    [[nodiscard]] int NameColumn() const { return FNameColumn; }
    [[nodiscard]] int ExtColumn() const { return FExtColumn; }
    [[nodiscard]] int SubFolderColumn() const { return FSubFolderColumn; }

    // The name rules: vertical tabs, carriage returns and "\" removed, "?"
    // becomes "_".
    [[nodiscard]] static QString CleanName(const QString &name);
    // The extension rules: one leading "." and every "\" removed, "/" becomes ".".
    [[nodiscard]] static QString CleanExtension(const QString &ext);
    // Sub-folder of a 1-based serial for groups of `count` rows: "1-100",
    // "101-200", ... Raises TError when count is below 1.
    [[nodiscard]] static QString GroupFolder(int serial, int count);
    // Raises TError naming the value when it is not a single path component.
    static void CheckComponent(const QString &value, const QString &what);
    // Raises TError when `folder` is missing or is not a folder.
    static void CheckTargetFolder(const QString &folder);

    // Blobs of table rows up to this size are written in one piece; larger
    // ones and text stream from their row in chunks.
    static constexpr qint64 DirectWriteLimit = qint64(1) << 20;

protected:
    void DoBeforeConvert() override;
    void DoAfterConvert() override;
    [[nodiscard]] bool HasNext() override;
    void Next() override;
    void ConvertOneRecord() override;
    void CountTotal() override;

private:
    void ExportRow();
    // Writes the current row's LOB to a new or replaced file.
    void WriteLob(const QString &sub, const QString &name);
    [[nodiscard]] QString FieldText(int index);
    // Raises TError when `text`, read from `column` of the current row, lost
    // bytes that are not UTF-8.
    void CheckUtf8(const QString &text, int column, const QString &what);
    void BindColumns(int lobColumn, bool checkLob = true);

    QString FFolder; // UnloadFolder without a trailing "/"
    int FLobColumn = -1;
    int FNameColumn = -1;
    int FExtColumn = -1;
    int FSubFolderColumn = -1;
    int FRowIdColumn = -1; // table rows: the rowid and the LOB's type
    int FTypeColumn = -1;
    std::unique_ptr<TBlobReader> FReader;
    std::unique_ptr<TDatabaseFiles> FDatabaseFiles;
    std::unique_ptr<TTargetFolder> FTarget;
};

} // namespace tarnwick
