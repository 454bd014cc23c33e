#pragma once

#include "task/tasksession.h"

namespace tarnwick {

// Settings of an import of files into a LOB column; task file ".ilt",
// section "Import". Keys are written in the order of the fields below.
class TLobImportSession : public TTaskSession
{
public:
    TARNWICK_CLASS(TLobImportSession)

    QString Schema;
    QString Table;
    QString LobField;
    QString LoadFolder;
    bool IncludeSubFolder = false;
    QString NameField;
    bool HasFolderField = false;
    QString FolderField;  // empty: no folder column
    bool IncludeNameExt = false;
    int ImportType = 0;   // 0 insert, other: update
    int ExtType = 0;      // 0 all files, 1 only Ext
    QString Ext;          // without the dot; empty: all files
    // Files per transaction; 1 (the default, not written to the file): each
    // file's statement on its own. Values below 1 read as 1.
    int CommitCount = 1;

    static constexpr const char *SectionName = "Import";
    static constexpr const char *RecentListKey = "Software\\Corveth\\Tarnwick\\ImportLobTasks";

    [[nodiscard]] QString Section() const override { return QLatin1String(SectionName); }
    [[nodiscard]] QString DefaultExt() const override { return QStringLiteral("ilt"); }
    [[nodiscard]] QString FileFilter() const override { return QStringLiteral("Import Lob Task (*.ilt)|*.ilt"); }
    [[nodiscard]] QString RecentKey() const override { return QLatin1String(RecentListKey); }

    [[nodiscard]] bool SameAs(const TTaskSession &other) const override;
    // No file name and LoadFolder empty or the placeholder.
    [[nodiscard]] bool IsEmpty() const override;
    [[nodiscard]] std::unique_ptr<TTaskSession> CreateNew() const override;
    // "From : " + LoadFolder + CR LF + "To : " + Table.
    [[nodiscard]] QString GetDescription() const override;
    void CheckRunnable() const override;

protected:
    [[nodiscard]] QList<TIniValue> IniValues() const override;
    void ReadIni(const TIniDocument &doc) override;
};

} // namespace tarnwick
