#pragma once

#include "task/tasksession.h"

namespace tarnwick {

class TDBDictionary;

// Settings of an export of LOB values to files; task file ".elt", section
// "Export". Keys are written in the order of the fields below.
class TLobExportSession : public TTaskSession
{
public:
    TARNWICK_CLASS(TLobExportSession)

    int FromType = 0;      // 0 table, 1 query (informative; Query decides)
    QString Schema;
    QString Table;
    QString Where;         // condition for the table's rows
    QString Query;         // complete SELECT; used instead of the table when set
    QString LobField;
    int NameType = 0;      // 0 name from NameField, other: serial number
    QString NameField;
    int ExtType = 0;       // 0 extension from ExtField, other: Ext
    QString ExtField;
    QString Ext;
    QString UnloadFolder;
    int SubFolderCreateType = 0; // 0 none, 1 per SubCount rows, 2 per SubField value
    int SubCount = 0;
    QString SubField;

    static constexpr const char *SectionName = "Export";
    static constexpr const char *RecentListKey = "Software\\Corveth\\Tarnwick\\ExportLobTasks";

    [[nodiscard]] QString Section() const override { return QLatin1String(SectionName); }
    [[nodiscard]] QString DefaultExt() const override { return QStringLiteral("elt"); }
    [[nodiscard]] QString FileFilter() const override { return QStringLiteral("Export Lob Task (*.elt)|*.elt"); }
    [[nodiscard]] QString RecentKey() const override { return QLatin1String(RecentListKey); }

    [[nodiscard]] bool SameAs(const TTaskSession &other) const override;
    // No file name and UnloadFolder empty or the placeholder.
    [[nodiscard]] bool IsEmpty() const override;
    [[nodiscard]] std::unique_ptr<TTaskSession> CreateNew() const override;
    // "From : " + Table (FromType 0) or Query (1) + CR LF + "To : " + UnloadFolder.
    [[nodiscard]] QString GetDescription() const override;
    void CheckRunnable() const override;

    // When Query is empty (or blank), builds the statement of the table settings
    // (names quoted by the dictionary) and stores it in Query; then removes
    // one trailing ";" from Query.
    void BuildQuery(TDBDictionary &dictionary);
    // The statement of the table settings: "select" LobField[, NameField]
    // [, ExtField][, SubField] and `extraColumn` (SQL text, when given)
    // "from" the table, then Where ("where" put in front unless it begins
    // with "where" or "limit"); without a trailing ";". A `lobExpression`
    // takes the place of the LOB column.
    [[nodiscard]] QString BuildTableQuery(TDBDictionary &dictionary, const QString &extraColumn = {},
                                          const QString &lobExpression = {}) const;

protected:
    [[nodiscard]] QList<TIniValue> IniValues() const override;
    void ReadIni(const TIniDocument &doc) override;
};

} // namespace tarnwick
