#include "db/dbdictionary.h"

#include "app/log.h"
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbmetadata.h"
#include "db/dbobjectfactory.h"
#include "db/dbquery.h"

#include <sqlite3.h>

namespace tarnwick {

namespace {

// Restrictions that narrow a metadata query to one table; callers pass names already run through
// NormalizeName.
QMap<QString, QString> TableRestrictions(const QString &schema, const QString &table)
{
    return {{QStringLiteral("TABLE_SCHEMA"), schema}, {QStringLiteral("TABLE_NAME"), table}};
}

// A type text and its bracket part, left out when the declaration had none
// (so "varchar" stays "varchar" instead of the invalid "varchar()").
QString WithArgs(const QString &type, const QString &args)
{
    return args.isEmpty() ? type : type + QLatin1Char('(') + args + QLatin1Char(')');
}

// The "precision,scale" part of a decimal type: precision "10" with scale "2" gives "10,2", a
// blank scale gives "10,0", and a blank precision gives "" so WithArgs leaves the bare type.
QString PrecisionScale(const TMetaRow &row)
{
    const QString precision = row.value(QStringLiteral("DATA_PRECISION"));
    if (precision.isEmpty())
        return QString();
    const QString scale = row.value(QStringLiteral("DATA_SCALE"));
    return precision + QLatin1Char(',') + (scale.isEmpty() ? QStringLiteral("0") : scale);
}

} // namespace

TDBDictionary::TDBDictionary() = default;

TDBDictionary::~TDBDictionary() = default;

void TDBDictionary::GetConstraints(const QString &, const QString &, TTableInfo &) {}

// The pointer is dereferenced at once, so it must not be null; each call replaces the helper with
// a new one for the current ProviderName.
void TDBDictionary::SetConnection(TDBConnection *connection)
{
    FConnection = connection;
    FDBHelper = TDBObjectFactory::CreateDBHelper(connection->ProviderName);
}

TDBConnection *TDBDictionary::CheckedConnection() const
{
    if (!FConnection)
        throw TError(QStringLiteral("The dictionary has no connection."));
    return FConnection;
}

QString TDBDictionary::GetProviderName() const
{
    return CheckedConnection()->ProviderName;
}

bool TDBDictionary::HasSchemas() const
{
    // Compared in lower case, so "SQLite" and "sqlite" both count as schema-less.
    const QString provider = GetProviderName().toLower();
    return provider != QLatin1String("access") && provider != QLatin1String("sqlite");
}

QString TDBDictionary::GetDatabaseName() const
{
    return CheckedConnection()->Database;
}

QString TDBDictionary::QuoteName(const QString &name) const
{
    // Without a helper for the provider the name passes unquoted.
    return FDBHelper ? FDBHelper->QuoteName(name) : name;
}

// The schema is tested trimmed but quoted as given, while the quoted table is trimmed; with a
// bracketing helper ("", "t") gives "[t]" and ("main", "t") gives "[main].[t]".
QString TDBDictionary::QualifiedName(const QString &schema, const QString &table) const
{
    const QString quotedTable = QuoteName(table).trimmed();
    if (schema.trimmed().isEmpty())
        return quotedTable;
    return QuoteName(schema) + QLatin1Char('.') + quotedTable;
}

QString TDBDictionary::GetSelectAllSql(const QString &schema, const QString &table) const
{
    return QStringLiteral("select * from ") + QualifiedName(schema, table);
}

// Example: "select * from [t]" becomes "select count(1) from (select * from [t]) a"; an empty
// result gives 0. Only TError is turned into 0; other exceptions pass through.
qint64 TDBDictionary::GetRecordCount(const QString &sql) const
{
    try {
        TDBQuery query(CheckedConnection());
        query.SetSQL(QStringLiteral("select count(1) from (") + sql + QStringLiteral(") a"));
        query.Open();
        return query.Eof() ? 0 : query.Field(0).AsInteger();
    } catch (const TError &) {
        return 0;
    }
}

// One "column=type" entry per metadata row in the order returned, such as "name=varchar(50)";
// decimal and numeric get precision and scale, the listed text types their length, other types the
// lowercased type alone.
QStringList TDBDictionary::GetDBFieldTypes(const QString &schema, const QString &table)
{
    TLog::Global()->Info(QStringLiteral("TDBDictionary.GetDBFieldTypes: ") + NormalizeName(schema) + QLatin1Char('.')
                         + NormalizeName(table));
    QStringList types;
    const auto rows = TDBMetaData::GetMetaData(CheckedConnection(), QStringLiteral("Columns"),
                                               TableRestrictions(NormalizeName(schema), NormalizeName(table)));
    static const QStringList withLength = {QStringLiteral("varchar"), QStringLiteral("nvarchar"), QStringLiteral("char"),
                                           QStringLiteral("nchar"), QStringLiteral("vargraphic"), QStringLiteral("varbinary")};
    for (const TMetaRow &row : rows) {
        const QString t = row.value(QStringLiteral("DATA_TYPE")).toLower();
        QString text = t;
        if (t == QLatin1String("decimal") || t == QLatin1String("numeric"))
            text = WithArgs(t, PrecisionScale(row));
        else if (withLength.contains(t))
            text = WithArgs(t, row.value(QStringLiteral("DATA_LENGTH")));
        types << row.value(QStringLiteral("COLUMN_NAME")) + QLatin1Char('=') + text;
    }
    return types;
}

std::unique_ptr<TTableInfo> TDBDictionary::GetTableInfo(const QString &schema, const QString &table)
{
    TLog::Global()->Info(QStringLiteral("TDBDictionary.GetTableInfo: ") + NormalizeName(schema) + QLatin1Char('.')
                         + NormalizeName(table));
    auto info = std::make_unique<TTableInfo>();
    // Schema and TableName keep the names as given, while the metadata queries use the normalised
    // ones.
    info->Schema = schema;
    info->TableName = table;
    const auto restrictions = TableRestrictions(NormalizeName(schema), NormalizeName(table));
    // Unlike GetDBFieldTypes this list holds varchar2 and nvarchar2 and leaves char and nchar to
    // their own branch, so only these types turn a length of -1 into MAX.
    static const QStringList withLength = {QStringLiteral("varchar"), QStringLiteral("nvarchar"), QStringLiteral("varchar2"),
                                           QStringLiteral("nvarchar2"), QStringLiteral("vargraphic"), QStringLiteral("varbinary")};
    for (const TMetaRow &row : TDBMetaData::GetMetaData(CheckedConnection(), QStringLiteral("Columns"), restrictions)) {
        const QString name = row.value(QStringLiteral("COLUMN_NAME"));
        const QString t = row.value(QStringLiteral("DATA_TYPE")).toLower();
        QString text = t;
        if (t == QLatin1String("decimal") || t == QLatin1String("numeric")) {
            text = WithArgs(t, PrecisionScale(row));
        } else if (withLength.contains(t)) {
            const QString length = row.value(QStringLiteral("DATA_LENGTH"));
            // A length of "-1" is written as MAX, e.g. "nvarchar(MAX)"; other lengths stay as
            // read.
            text = WithArgs(t, length == QLatin1String("-1") ? QStringLiteral("MAX") : length);
        } else if (t == QLatin1String("char") || t == QLatin1String("nchar")) {
            text = WithArgs(t, row.value(QStringLiteral("DATA_LENGTH")));
        }
        info->Columns << name;
        SetListValue(info->FieldTypes, name, text);
        // A column is marked not-null only when NULLABLE reads exactly "0".
        SetListValue(info->NotNulls, name, FlagText(row.value(QStringLiteral("NULLABLE")) == QLatin1String("0")));
        SetListValue(info->DefaultValues, name, row.value(QStringLiteral("DEFAULT_VALUE")));
    }
    // Each index name gets UNIQUE or NON_UNIQUE; the flag goes through TextToBool, so "1", "true",
    // "-1" or "yes" count as unique.
    for (const TMetaRow &row : TDBMetaData::GetMetaData(CheckedConnection(), QStringLiteral("Indexes"), restrictions)) {
        SetListValue(info->IndexTypes, row.value(QStringLiteral("INDEX_NAME")),
                     TextToBool(row.value(QStringLiteral("UNIQUE"))) ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE"));
    }
    // Columns of one index are joined by commas in row order: rows (ix, a) then (ix, b) give ix =
    // "a,b".
    for (const TMetaRow &row : TDBMetaData::GetMetaData(CheckedConnection(), QStringLiteral("IndexColumns"), restrictions)) {
        const QString index = row.value(QStringLiteral("INDEX_NAME"));
        const QString existing = ListValue(info->IndexColumns, index);
        const QString column = row.value(QStringLiteral("COLUMN_NAME"));
        SetListValue(info->IndexColumns, index, existing.isEmpty() ? column : existing + QLatin1Char(',') + column);
    }
    // Runs after columns and indexes are filled; the base version adds nothing, subclasses fill
    // PrimaryKeys and AutoIncrements.
    GetConstraints(schema, table, *info);
    return info;
}

QString TUniDBDictionary::GetConnectionDescription() const
{
    TDBConnection *connection = CheckedConnection();
    return ConnectionLogonKey(*connection);
}

// Tables of one type ("TABLE" or "VIEW"), restricted by the database name as catalog and by the
// given schema, in the metadata's row order.
QStringList TUniDBDictionary::GetTablesOfType(const QString &schema, const QString &type)
{
    QStringList names;
    const auto rows = TDBMetaData::GetMetaData(CheckedConnection(), QStringLiteral("Tables"),
                                               {{QStringLiteral("TABLE_CATALOG"), GetDatabaseName()},
                                                {QStringLiteral("TABLE_SCHEMA"), schema},
                                                {QStringLiteral("TABLE_TYPE"), type}});
    for (const TMetaRow &row : rows)
        names << row.value(QStringLiteral("TABLE_NAME"));
    return names;
}

QStringList TUniDBDictionary::GetTables(const QString &schema)
{
    return GetTablesOfType(schema, QStringLiteral("TABLE"));
}

QStringList TUniDBDictionary::GetViews(const QString &schema)
{
    return GetTablesOfType(schema, QStringLiteral("VIEW"));
}

QStringList TSqliteDBDictionary::GetTables(const QString &schema)
{
    QStringList tables = TUniDBDictionary::GetTables(schema);
    // sqlite_sequence is SQLite's internal table of AUTOINCREMENT counters; only that exact
    // spelling is removed.
    tables.removeAll(QStringLiteral("sqlite_sequence"));
    return tables;
}

void TSqliteDBDictionary::GetConstraints(const QString &schema, const QString &table, TTableInfo &info)
{
    TLog::Global()->Info(QStringLiteral("TSqliteDBDictionary.GetConstraints: ") + schema + QLatin1Char('.') + table);
    TDBConnection *connection = CheckedConnection();
    const QString dbSchema = schema.trimmed().isEmpty() ? QStringLiteral("main") : schema.trimmed();
    TDBQuery query(connection);
    query.SetSQL(QStringLiteral("select name, pk from pragma_table_info(:t, :s) order by cid"));
    query.SetParamText(QStringLiteral("t"), table);
    query.SetParamText(QStringLiteral("s"), dbSchema);
    QString lastKey;
    // pk is 0 for a column outside the primary key and its 1-based position in the key otherwise;
    // lastKey ends as the key column with the highest cid, not the highest pk position.
    for (query.Open(); !query.Eof(); query.Next()) {
        const QString pk = query.Field(1).AsString();
        if (pk != QLatin1String("0")) {
            SetListValue(info.PrimaryKeys, query.Field(0).AsString(), pk);
            lastKey = query.Field(0).AsString();
        }
    }
    // A table without a primary key gets no key or auto-increment entries.
    if (lastKey.isEmpty())
        return;
    // sqlite_sequence exists only once a table in that database uses AUTOINCREMENT, so this query
    // can fail; any TError here is only logged and the keys already found stay.
    try {
        TDBQuery sequence(connection);
        sequence.SetSQL(QStringLiteral("SELECT COUNT(1) c FROM ") + QuoteIdentifier(dbSchema)
                        + QStringLiteral(".sqlite_sequence WHERE name = :t"));
        sequence.SetParamText(QStringLiteral("t"), table);
        sequence.Open();
        // A row for the table in sqlite_sequence marks lastKey as auto-increment with "-1".
        if (sequence.FieldByName(QStringLiteral("c")).AsInteger() > 0)
            SetListValue(info.AutoIncrements, lastKey, QStringLiteral("-1"));
    } catch (const TError &e) {
        TLog::Global()->Info(QStringLiteral("TSqliteDBDictionary.GetConstraints: ") + e.Message());
    }
}

} // namespace tarnwick
