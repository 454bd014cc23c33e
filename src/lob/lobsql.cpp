/*
 * Quotes names and builds SQL fragments for the LOB converters. Reads SQLite's catalogue to decide
 * whether a column's values may move by rowid outside a statement's row. ReadLobColumnInfo
 * resolves the schema, then checks for a rowid table, the encoding and a stored column. It then
 * searches triggers, CHECK text, foreign keys and indexes for anything that makes an in-place
 * write differ from binding. Every catalogue query goes through ForEachRow, which binds text
 * parameters and passes a failing step to CheckSqlite.
 */
#include "lob/lobsql.h"

#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dbquery.h"

#include <sqlite3.h>

namespace tarnwick {

QString SafeQuoteName(const TDBDictionary &dictionary, const QString &name)
{
    const QString quoted = dictionary.QuoteName(name);
    // If the dictionary returns the name unchanged, QuoteIdentifier is used instead, so a name is
    // never put into SQL bare.
    return quoted == name ? QuoteIdentifier(name) : quoted;
}

QString SafeQualifiedName(const TDBDictionary &dictionary, const QString &schema, const QString &table)
{
    const QString quotedTable = SafeQuoteName(dictionary, table).trimmed();
    // A blank schema leaves the table unqualified, so SQLite resolves it by its own search order.
    if (schema.trimmed().isEmpty())
        return quotedTable;
    return SafeQuoteName(dictionary, schema) + QLatin1Char('.') + quotedTable;
}

QString DirectValueExpression(const QString &lob, qint64 limit, bool utf8)
{
    // Example with lob "data", limit 1048576 and utf8 true: case when typeof("data") in
    // ('integer','real') or (typeof("data")='blob' and length("data") <= 1048576) then "data" end.
    // With no else branch, UTF-8 text of any size yields NULL.
    return QStringLiteral("case when typeof(") + lob + QStringLiteral(") in ('integer','real'")
        + (utf8 ? QString() : QStringLiteral(",'text'")) + QStringLiteral(") or (typeof(") + lob
        + QStringLiteral(")='blob' and length(") + lob + QStringLiteral(") <= ") + QString::number(limit)
        + QStringLiteral(") then ") + lob + QStringLiteral(" end");
}

namespace {

// Runs a catalogue query with text parameters and calls `row` per row.
template <typename F>
void ForEachRow(sqlite3 *db, const QString &sql, const QStringList &params, F row)
{
    TStmtHandle stmt = PrepareStatement(db, sql);
    // SQLITE_STATIC makes SQLite use these buffers without copying. They stay valid because texts
    // lives until every step is done.
    QList<QByteArray> texts;
    for (const QString &p : params)
        texts << p.toUtf8();
    for (int i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(stmt.get(), i + 1, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (!row(stmt.get()))
            break;
    }
    // A callback that returns false leaves rc at SQLITE_ROW and skips the check. Any other code,
    // SQLITE_DONE included, goes to CheckSqlite.
    if (rc != SQLITE_ROW)
        CheckSqlite(db, rc);
}

QString Text(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    // A NULL column yields a null QString.
    return text ? QString::fromUtf8(text) : QString();
}

// The schema that an unqualified table name reaches: temp first, then main,
// then the attached ones in their order.
QString ResolveSchema(sqlite3 *db, const QString &table)
{
    QStringList schemas;
    ForEachRow(db, QStringLiteral("SELECT l.schema FROM pragma_table_list(?1) l JOIN pragma_database_list d "
                                  "ON d.name = l.schema ORDER BY CASE d.seq WHEN 1 THEN -1 ELSE d.seq END"),
               {table}, [&](sqlite3_stmt *s) {
                   schemas << Text(s, 0);
                   return false;
               });
    return schemas.value(0, QStringLiteral("main"));
}

} // namespace

bool SqlHasCheckKeyword(const QString &sql)
{
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        // Quoted spans are skipped. ', " and ` end at their own character, with a doubled one as
        // an escape; [ ends at ] with no escape. An unterminated quote runs j to n, and i = n + 1
        // ends the scan.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            // An unclosed block comment runs to the end of the text.
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            qsizetype j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')))
                ++j;
            // Whole words only: "checked" and "check_x" are one token each and do not match, while
            // "CHECK(" does.
            if (QStringView(sql).mid(i, j - i).compare(QLatin1String("check"), Qt::CaseInsensitive) == 0)
                return true;
            i = j;
        } else {
            ++i;
        }
    }
    return false;
}

TLobColumnInfo ReadLobColumnInfo(sqlite3 *db, const QString &schema, const QString &table, const QString &column)
{
    TLobColumnInfo info;
    info.Schema = schema.trimmed().isEmpty() ? ResolveSchema(db, table.trimmed()) : schema.trimmed();
    const TTableKeyInfo key = ReadTableKeyInfo(db, info.Schema, table.trimmed());
    // A missing table, a view or a WITHOUT ROWID table leaves RowidTable false.
    info.RowidTable = key.Exists && !key.WithoutRowid;
    info.RowIdName = key.RowIdName;
    ForEachRow(db, QStringLiteral("PRAGMA encoding"), {}, [&](sqlite3_stmt *s) {
        info.Utf8 = Text(s, 0).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
        return false;
    });
    // A table that is not a rowid table returns with PlainColumn and InPlaceSafe false, so
    // CanStream is false.
    if (!info.RowidTable)
        return info;
    const QStringList tableInSchema = {table.trimmed(), info.Schema};
    bool generated = false;
    ForEachRow(db, QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?1, ?2)"), tableInSchema,
               [&](sqlite3_stmt *s) {
                   const int hidden = sqlite3_column_int(s, 1);
                   // Hidden values 2 and 3 mark generated columns. The callback returns true to
                   // read every column, because a generated column anywhere on the table blocks
                   // in-place writes.
                   generated = generated || hidden == 2 || hidden == 3;
                   if (hidden == 0 && Text(s, 0).compare(column, Qt::CaseInsensitive) == 0)
                       info.PlainColumn = true;
                   return true;
               });
    // A generated column stops here with InPlaceSafe false, though CanStream can still be true.
    if (!info.PlainColumn || generated)
        return info;

    // Triggers of the table, also temporary ones, which may watch a table of any schema.
    bool safe = true;
    // Triggers match only by tbl_name. A temp trigger on a same-named table of another schema
    // therefore also counts.
    const QString triggers = QStringLiteral(
        "SELECT 1 FROM %1.sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE "
        "UNION ALL SELECT 1 FROM temp.sqlite_schema WHERE type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE");
    ForEachRow(db, triggers.arg(QuoteIdentifier(info.Schema)), {table.trimmed()}, [&](sqlite3_stmt *) {
        safe = false;
        return false;
    });
    ForEachRow(db, QStringLiteral("SELECT sql FROM %1.sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE")
                       .arg(QuoteIdentifier(info.Schema)),
               {table.trimmed()}, [&](sqlite3_stmt *s) {
                   // Any CHECK keyword in the CREATE TABLE text counts, whichever column it names.
                   safe = safe && !SqlHasCheckKeyword(Text(s, 0));
                   return false;
               });
    ForEachRow(db, QStringLiteral("SELECT \"from\" FROM pragma_foreign_key_list(?1, ?2)"), tableInSchema,
               [&](sqlite3_stmt *s) {
                   // A foreign key whose child column is this column makes it unsafe. Returning
                   // safe stops at the first hit.
                   safe = safe && Text(s, 0).compare(column, Qt::CaseInsensitive) != 0;
                   return safe;
               });
    // Partial indexes, indexes on expressions and indexes holding the column.
    ForEachRow(db, QStringLiteral("SELECT l.partial, x.cid, x.name FROM pragma_index_list(?1, ?2) l, "
                                  "pragma_index_xinfo(l.name, ?2) x"),
               tableInSchema, [&](sqlite3_stmt *s) {
                   // The row is unsafe for a partial index (partial 1), an expression key (cid -2)
                   // or a key on the column. The rowid entry of index_xinfo has a NULL name and
                   // never matches.
                   safe = safe && sqlite3_column_int(s, 0) == 0 && sqlite3_column_int(s, 1) != -2
                       && Text(s, 2).compare(column, Qt::CaseInsensitive) != 0;
                   return safe;
               });
    // This is true only when no trigger, CHECK, foreign key or index check cleared it.
    info.InPlaceSafe = safe;
    return info;
}

} // namespace tarnwick
