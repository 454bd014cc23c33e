#include "db/dbmetadata.h"

#include "app/rttiutil.h"

#include <sqlite3.h>

namespace tarnwick {

namespace {

QString Text(sqlite3_stmt *stmt, int column)
{
    // sqlite3_column_bytes is called after the text pointer so the length counts the UTF-8 form; a
    // NULL column gives a null QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

// Runs `sql` with text parameters ?1, ?2... and hands each row to `row`.
template <typename F>
void ForEachRow(sqlite3 *db, const QString &sql, const QStringList &params, F row)
{
    TStmtHandle stmt = PrepareStatement(db, sql);
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params[i].toUtf8();
        // Parameters are numbered from 1 in list order, so params[0] fills ?1; SQLITE_TRANSIENT
        // makes SQLite copy value, which is destroyed at the end of each iteration.
        sqlite3_bind_text(stmt.get(), i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        row(stmt.get());
    // The step code that ended the loop goes to CheckSqlite, so an error can surface after some
    // rows have already been handed to row.
    CheckSqlite(db, rc);
}

TMetaRow BaseRow(const QString &catalog, const QString &schema, const QString &table)
{
    TMetaRow row;
    row.insert(QStringLiteral("TABLE_CATALOG"), catalog);
    row.insert(QStringLiteral("TABLE_SCHEMA"), schema);
    row.insert(QStringLiteral("TABLE_NAME"), table);
    return row;
}

// The schema table of `schema`, quoted for SQL.
QString SchemaTable(const QString &schema)
{
    // The temp schema's table is named sqlite_temp_master; any other schema name is quoted and
    // used as a prefix.
    return schema == QLatin1String("temp") ? QStringLiteral("sqlite_temp_master")
                                            : QuoteIdentifier(schema) + QStringLiteral(".sqlite_master");
}

} // namespace

void TDBMetaData::SplitDeclaredType(const QString &declared, QString &name, QString &first, QString &second)
{
    const QString text = declared.trimmed();
    const qsizetype open = text.indexOf(QLatin1Char('('));
    first.clear();
    second.clear();
    if (open < 0) {
        name = text;
        return;
    }
    // Example: "NUMERIC ( 10 , 2 )" gives name "NUMERIC", first "10" and second "2"; without a
    // closing bracket, the rest of the text is split.
    name = text.left(open).trimmed();
    const qsizetype close = text.indexOf(QLatin1Char(')'), open);
    const QStringList numbers = text.mid(open + 1, close < 0 ? -1 : close - open - 1).split(QLatin1Char(','));
    first = numbers.value(0).trimmed();
    // value() returns an empty string for a missing part, so "VARCHAR(20)" leaves second empty.
    second = numbers.value(1).trimmed();
}

QList<TMetaRow> TDBMetaData::GetMetaData(TDBConnection *connection, const QString &kind,
                                         const QMap<QString, QString> &restrictions)
{
    if (!connection)
        throw TError(QStringLiteral("Metadata has no connection."));
    sqlite3 *db = connection->CheckedHandle();
    // A blank or missing schema becomes "main"; catalog is the connection's Database and goes into
    // every row.
    const QString schema = restrictions.value(QStringLiteral("TABLE_SCHEMA")).trimmed().isEmpty()
        ? QStringLiteral("main")
        : restrictions.value(QStringLiteral("TABLE_SCHEMA")).trimmed();
    const QString table = restrictions.value(QStringLiteral("TABLE_NAME"));
    const QString catalog = connection->Database;
    QList<TMetaRow> rows;
    if (kind.compare(QLatin1String("Tables"), Qt::CaseInsensitive) == 0) {
        // Lower-cased to match sqlite_master's lower-case type values; the selected type is
        // upper-cased for TABLE_TYPE.
        const QString type = restrictions.value(QStringLiteral("TABLE_TYPE")).toLower();
        ForEachRow(db, QStringLiteral("SELECT name, upper(type) FROM ") + SchemaTable(schema)
                   + QStringLiteral(" WHERE type IN ('table', 'view') AND (?1 = '' OR type = ?1)"
                                    " AND (?2 = '' OR name = ?2) ORDER BY name"),
                   {type, table}, [&](sqlite3_stmt *stmt) {
            TMetaRow row = BaseRow(catalog, schema, Text(stmt, 0));
            row.insert(QStringLiteral("TABLE_TYPE"), Text(stmt, 1));
            rows << row;
        });
    } else if (kind.compare(QLatin1String("Columns"), Qt::CaseInsensitive) == 0) {
        ForEachRow(db, QStringLiteral("SELECT cid, name, type, \"notnull\", dflt_value FROM pragma_table_info(?1, ?2) ORDER BY cid"),
                   {table, schema}, [&](sqlite3_stmt *stmt) {
            TMetaRow row = BaseRow(catalog, schema, table);
            QString name, first, second;
            SplitDeclaredType(Text(stmt, 2), name, first, second);
            row.insert(QStringLiteral("COLUMN_NAME"), Text(stmt, 1));
            // cid counts from 0, so the first column gets position 1.
            row.insert(QStringLiteral("COLUMN_POSITION"), QString::number(sqlite3_column_int(stmt, 0) + 1));
            row.insert(QStringLiteral("DATA_TYPE"), name);
            // A length is set only when one number is given: "CHAR(10)" gives length 10 and
            // precision 10, while "DECIMAL(8,3)" gives an empty length, precision 8 and scale 3.
            row.insert(QStringLiteral("DATA_LENGTH"), second.isEmpty() ? first : QString());
            row.insert(QStringLiteral("DATA_PRECISION"), first);
            row.insert(QStringLiteral("DATA_SCALE"), second);
            // notnull is 1 for a NOT NULL column, so the flag is inverted.
            row.insert(QStringLiteral("NULLABLE"), sqlite3_column_int(stmt, 3) ? QStringLiteral("0") : QStringLiteral("1"));
            row.insert(QStringLiteral("DEFAULT_VALUE"), Text(stmt, 4));
            rows << row;
        });
    } else if (kind.compare(QLatin1String("Indexes"), Qt::CaseInsensitive) == 0) {
        // Sorted by seq descending, so indexes come from the highest seq number to the lowest.
        ForEachRow(db, QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?1, ?2) ORDER BY seq DESC"),
                   {table, schema}, [&](sqlite3_stmt *stmt) {
            TMetaRow row = BaseRow(catalog, schema, table);
            row.insert(QStringLiteral("INDEX_NAME"), Text(stmt, 0));
            row.insert(QStringLiteral("UNIQUE"), sqlite3_column_int(stmt, 1) ? QStringLiteral("True") : QStringLiteral("False"));
            rows << row;
        });
    } else if (kind.compare(QLatin1String("IndexColumns"), Qt::CaseInsensitive) == 0) {
        // The join runs index_info once for each index in the list; an expression part has a NULL
        // name, which Text turns into an empty string.
        ForEachRow(db, QStringLiteral("SELECT il.name, ii.seqno, ii.name FROM pragma_index_list(?1, ?2) il, "
                                      "pragma_index_info(il.name, ?2) ii ORDER BY il.seq DESC, ii.seqno"),
                   {table, schema}, [&](sqlite3_stmt *stmt) {
            TMetaRow row = BaseRow(catalog, schema, table);
            row.insert(QStringLiteral("INDEX_NAME"), Text(stmt, 0));
            row.insert(QStringLiteral("COLUMN_POSITION"), QString::number(sqlite3_column_int(stmt, 1) + 1));
            row.insert(QStringLiteral("COLUMN_NAME"), Text(stmt, 2));
            rows << row;
        });
    } else {
        throw TError(QStringLiteral("Unknown metadata kind: ") + kind);
    }
    return rows;
}

} // namespace tarnwick
