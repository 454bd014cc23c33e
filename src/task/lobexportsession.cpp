/*
 * Reads, writes, compares and checks the settings of a LOB export task, and turns the table
 * settings into the SELECT that the export runs. ReadIni fills the fields from the task file's
 * Export section, and IniValues writes them back in the same order. BuildQuery leaves Query
 * holding either the user's own statement or one built from Table, Where and the chosen columns.
 * CheckRunnable requires the keys that the chosen name, extension and sub-folder kinds need.
 */
#include "task/lobexportsession.h"

#include "app/inifile.h"
#include "app/rttiutil.h"
#include "db/dbdictionary.h"
#include "lob/lobsql.h"

namespace tarnwick {

QList<TTaskSession::TIniValue> TLobExportSession::IniValues() const
{
    return {
        {QStringLiteral("FromType"), QString::number(FromType)},
        {QStringLiteral("Schema"), OneLine(Schema)},
        {QStringLiteral("Table"), OneLine(Table)},
        {QStringLiteral("Where"), SqlOneLine(Where)},
        {QStringLiteral("Query"), SqlOneLine(Query)},
        {QStringLiteral("LobField"), OneLine(LobField)},
        {QStringLiteral("NameType"), QString::number(NameType)},
        {QStringLiteral("NameField"), OneLine(NameField)},
        {QStringLiteral("ExtType"), QString::number(ExtType)},
        {QStringLiteral("ExtField"), OneLine(ExtField)},
        {QStringLiteral("Ext"), OneLine(Ext)},
        {QStringLiteral("UnloadFolder"), OneLine(UnloadFolder)},
        {QStringLiteral("SubFolderCreateType"), QString::number(SubFolderCreateType)},
        {QStringLiteral("SubCount"), QString::number(SubCount)},
        {QStringLiteral("SubField"), OneLine(SubField)},
    };
}

void TLobExportSession::ReadIni(const TIniDocument &doc)
{
    const TTaskIniReader r(doc, Section());
    FromType = r.Integer(QStringLiteral("FromType"));
    Schema = r.String(QStringLiteral("Schema"));
    Table = r.String(QStringLiteral("Table"));
    Where = r.String(QStringLiteral("Where"));
    Query = r.String(QStringLiteral("Query"));
    LobField = r.String(QStringLiteral("LobField"));
    NameType = r.Integer(QStringLiteral("NameType"));
    NameField = r.String(QStringLiteral("NameField"));
    ExtType = r.Integer(QStringLiteral("ExtType"));
    ExtField = r.String(QStringLiteral("ExtField"));
    Ext = r.String(QStringLiteral("Ext"));
    UnloadFolder = r.String(QStringLiteral("UnloadFolder"));
    // A missing SubFolderCreateType reads as -1, which falls back to the old bool key:
    // CreateSubFolder true gives 1, false gives 0. Any value other than 1 or 2, for example 5,
    // becomes 0.
    const int type = r.Integer(QStringLiteral("SubFolderCreateType"), -1);
    if (type == -1) // older task files
        SubFolderCreateType = r.Bool(QStringLiteral("CreateSubFolder")) ? 1 : 0;
    else
        SubFolderCreateType = type == 1 || type == 2 ? type : 0;
    SubCount = r.Integer(QStringLiteral("SubCount"));
    SubField = r.String(QStringLiteral("SubField"));
}

namespace {

QString WithoutFinalSemicolon(const QString &sql)
{
    // Removes only a ";" that is the very last character; one followed by a space stays.
    return sql.endsWith(QLatin1Char(';')) ? sql.chopped(1) : sql;
}

} // namespace

QString TLobExportSession::BuildTableQuery(TDBDictionary &dictionary, const QString &extraColumn,
                                           const QString &lobExpression) const
{
    // Columns are added in a fixed order: LOB, name, extension, sub-folder, extra. For example,
    // LobField "data", NameType 0 with NameField "name", ExtType 1, no sub-folders and Where "id >
    // 5" give select data,name from the qualified table where id > 5, with names quoted by the
    // dictionary.
    QString stmt = QStringLiteral("select ")
        + (lobExpression.isEmpty() ? SafeQuoteName(dictionary, LobField) : lobExpression);
    if (NameType == 0)
        stmt += QLatin1Char(',') + SafeQuoteName(dictionary, NameField);
    if (ExtType == 0)
        stmt += QLatin1Char(',') + SafeQuoteName(dictionary, ExtField);
    if (SubFolderCreateType == 2)
        stmt += QLatin1Char(',') + SafeQuoteName(dictionary, SubField);
    if (!extraColumn.isEmpty())
        stmt += QLatin1Char(',') + extraColumn;
    stmt += QStringLiteral(" from ") + SafeQualifiedName(dictionary, Schema, Table);
    // The lower-cased copy only decides whether "where" is needed; the original Where text is
    // appended, so "LIMIT 10" is added as written.
    const QString w = Where.trimmed().toLower();
    if (!w.isEmpty()) {
        if (w.startsWith(QLatin1String("where")) || w.startsWith(QLatin1String("limit")))
            stmt += QLatin1Char(' ') + Where;
        else
            stmt += QStringLiteral(" where ") + Where;
    }
    return WithoutFinalSemicolon(stmt);
}

void TLobExportSession::BuildQuery(TDBDictionary &dictionary)
{
    // A user-written Query is kept as written, apart from its trailing semicolon.
    if (Query.trimmed().isEmpty())
        Query = BuildTableQuery(dictionary);
    Query = WithoutFinalSemicolon(Query);
}

bool TLobExportSession::SameAs(const TTaskSession &other) const
{
    // A session of another kind compares unequal. FileName is not compared, only the stored
    // settings.
    const auto *o = dynamic_cast<const TLobExportSession *>(&other);
    return o && FromType == o->FromType && Schema == o->Schema && Table == o->Table && Where == o->Where
        && Query == o->Query && LobField == o->LobField && NameType == o->NameType && NameField == o->NameField
        && ExtType == o->ExtType && ExtField == o->ExtField && Ext == o->Ext && UnloadFolder == o->UnloadFolder
        && SubFolderCreateType == o->SubFolderCreateType && SubCount == o->SubCount && SubField == o->SubField;
}

bool TLobExportSession::IsEmpty() const
{
    return FileName.isEmpty() && IsFolderUnset(UnloadFolder);
}

std::unique_ptr<TTaskSession> TLobExportSession::CreateNew() const
{
    return std::make_unique<TLobExportSession>();
}

QString TLobExportSession::GetDescription() const
{
    QString from;
    // A FromType other than 0 or 1 leaves the first part empty, so the text starts with CR LF.
    if (FromType == 0)
        from = QStringLiteral("From : ") + Table;
    else if (FromType == 1)
        from = QStringLiteral("From : ") + Query;
    return from + QStringLiteral("\r\nTo : ") + UnloadFolder;
}

void TLobExportSession::CheckRunnable() const
{
    // With a Query the table is not needed. The conditional checks below require the same columns
    // that BuildTableQuery selects for each kind.
    if (Query.trimmed().isEmpty())
        RequireKey(Table, QStringLiteral("Table"), QStringLiteral("the table to export from, or a Query"));
    RequireKey(LobField, QStringLiteral("LobField"), QStringLiteral("the column that holds the LOBs"));
    if (NameType == 0)
        RequireKey(NameField, QStringLiteral("NameField"), QStringLiteral("the column that names the files"));
    if (ExtType == 0)
        RequireKey(ExtField, QStringLiteral("ExtField"), QStringLiteral("the column that gives the extensions"));
    if (SubFolderCreateType == 2)
        RequireKey(SubField, QStringLiteral("SubField"), QStringLiteral("the column that names the sub-folders"));
    // Only per-count sub-folders need SubCount; for example, SubCount 0 with type 1 throws with
    // "is 0" in the message.
    if (SubFolderCreateType == 1 && SubCount < 1)
        throw TError(QStringLiteral("The task file's \"SubCount\" (rows per sub-folder) is ") + QString::number(SubCount)
                     + QStringLiteral("; it must be from 1 to 2147483647."));
}

} // namespace tarnwick
