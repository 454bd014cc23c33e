#pragma once

#include <QString>

struct sqlite3;

namespace tarnwick {

class TDBDictionary;

// Names of tables and columns come from task files and windows; these quote
// them so that no name can change what a statement does. The dictionary's
// quoting is used, except where it would leave a name as it stands (a name
// holding "["): such a name gets the standard double quotes.
[[nodiscard]] QString SafeQuoteName(const TDBDictionary &dictionary, const QString &name);
// The quoted table (trimmed); with a non-blank schema, schema.table.
[[nodiscard]] QString SafeQualifiedName(const TDBDictionary &dictionary, const QString &schema, const QString &table);

// What decides how the values of one column of a table may move without
// going through a statement's row.
struct TLobColumnInfo
{
    // The schema holding the table: the given one, or for a blank one the
    // schema that a statement naming the table unqualified reaches.
    QString Schema;
    // A rowid table (not a view, virtual or WITHOUT ROWID table) and a name
    // that reaches its rowid.
    bool RowidTable = false;
    QString RowIdName;
    // The column is a stored column of the table, not a generated one.
    bool PlainColumn = false;
    // Text is stored as UTF-8 (what the query path delivers).
    bool Utf8 = false;
    // Storing a value by writing into a zero-filled one is the same as
    // binding it: no trigger, CHECK constraint or generated column on the
    // table, and no index or foreign key that reads the column.
    bool InPlaceSafe = false;

    // Blob values can be read from their row by rowid; text too when Utf8.
    [[nodiscard]] bool CanStream() const { return RowidTable && PlainColumn && !RowIdName.isEmpty(); }
};
// The expression that selects the value of the quoted column `lob` with its
// row only where streaming it by rowid is not wanted: numbers, blobs up to
// `limit` bytes, and text that is not stored as UTF-8; NULL otherwise.
[[nodiscard]] QString DirectValueExpression(const QString &lob, qint64 limit, bool utf8);
// Raises TError when the catalogue cannot be read.
[[nodiscard]] TLobColumnInfo ReadLobColumnInfo(sqlite3 *db, const QString &schema, const QString &table,
                                               const QString &column);
// Whether the statement text holds the keyword CHECK outside quotes and comments.
[[nodiscard]] bool SqlHasCheckKeyword(const QString &sql);

} // namespace tarnwick
