/*
 * Reads, writes, compares and checks the settings of a task that loads files from a folder into a
 * LOB column. ReadIni and IniValues map the same keys of the Import section in the same order.
 * CommitCount is written only when it differs from 1 and is read back as at least 1, so any value
 * from 1 upward survives a save and load unchanged.
 */
#include "task/lobimportsession.h"

#include "app/inifile.h"
#include "app/rttiutil.h"

namespace tarnwick {

QList<TTaskSession::TIniValue> TLobImportSession::IniValues() const
{
    return {
        {QStringLiteral("Schema"), OneLine(Schema)},
        {QStringLiteral("Table"), OneLine(Table)},
        {QStringLiteral("LobField"), OneLine(LobField)},
        {QStringLiteral("LoadFolder"), OneLine(LoadFolder)},
        {QStringLiteral("IncludeSubFolder"), BoolText(IncludeSubFolder)},
        {QStringLiteral("NameField"), OneLine(NameField)},
        {QStringLiteral("HasFolderField"), BoolText(HasFolderField)},
        {QStringLiteral("FolderField"), OneLine(FolderField)},
        {QStringLiteral("IncludeNameExt"), BoolText(IncludeNameExt)},
        {QStringLiteral("ImportType"), QString::number(ImportType)},
        {QStringLiteral("ExtType"), QString::number(ExtType)},
        {QStringLiteral("Ext"), OneLine(Ext)},
        // Absent means 1, so files of the ordinary kind look as they always did.
        {QStringLiteral("CommitCount"), QString::number(CommitCount), CommitCount != 1},
    };
}

void TLobImportSession::ReadIni(const TIniDocument &doc)
{
    const TTaskIniReader r(doc, Section());
    Schema = r.String(QStringLiteral("Schema"));
    Table = r.String(QStringLiteral("Table"));
    LobField = r.String(QStringLiteral("LobField"));
    LoadFolder = r.String(QStringLiteral("LoadFolder"));
    IncludeSubFolder = r.Bool(QStringLiteral("IncludeSubFolder"));
    NameField = r.String(QStringLiteral("NameField"));
    HasFolderField = r.Bool(QStringLiteral("HasFolderField"));
    FolderField = r.String(QStringLiteral("FolderField"));
    IncludeNameExt = r.Bool(QStringLiteral("IncludeNameExt"));
    ImportType = r.Integer(QStringLiteral("ImportType"));
    ExtType = r.Integer(QStringLiteral("ExtType"));
    Ext = r.String(QStringLiteral("Ext"));
    // A missing key gives 1, and 0 or -3 read as 1, so CommitCount is never below 1 after reading.
    CommitCount = std::max(1, r.Integer(QStringLiteral("CommitCount"), 1));
}

bool TLobImportSession::SameAs(const TTaskSession &other) const
{
    // A session of another kind compares unequal; FileName is not among the compared values.
    const auto *o = dynamic_cast<const TLobImportSession *>(&other);
    return o && Schema == o->Schema && Table == o->Table && LobField == o->LobField
        && LoadFolder == o->LoadFolder && IncludeSubFolder == o->IncludeSubFolder && NameField == o->NameField
        && HasFolderField == o->HasFolderField && FolderField == o->FolderField
        && IncludeNameExt == o->IncludeNameExt && ImportType == o->ImportType && ExtType == o->ExtType
        && Ext == o->Ext && CommitCount == o->CommitCount;
}

bool TLobImportSession::IsEmpty() const
{
    return FileName.isEmpty() && IsFolderUnset(LoadFolder);
}

std::unique_ptr<TTaskSession> TLobImportSession::CreateNew() const
{
    return std::make_unique<TLobImportSession>();
}

QString TLobImportSession::GetDescription() const
{
    return QStringLiteral("From : ") + LoadFolder + QStringLiteral("\r\nTo : ") + Table;
}

void TLobImportSession::CheckRunnable() const
{
    // Only these four keys are checked; FolderField, Ext and CommitCount are not required here.
    RequireKey(Table, QStringLiteral("Table"), QStringLiteral("the table to import into"));
    RequireKey(LobField, QStringLiteral("LobField"), QStringLiteral("the column that receives the files"));
    RequireKey(NameField, QStringLiteral("NameField"), QStringLiteral("the column that receives the file names"));
    RequireKey(LoadFolder, QStringLiteral("LoadFolder"), QStringLiteral("the folder to import from"));
}

} // namespace tarnwick
