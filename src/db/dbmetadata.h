#pragma once

#include "db/dbconnection.h"

#include <QList>
#include <QMap>
#include <QString>

namespace tarnwick {

// One metadata row: field name to value text ("" for NULL or unknown).
using TMetaRow = QMap<QString, QString>;

// Metadata rows read from SQLite's catalogue (sqlite_master and the
// table_info, index_list and index_info pragmas). Names are bound, never
// pasted into SQL, so any table name works.
//
// Kinds and their fields:
// - "Tables": TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("TABLE" or
//   "VIEW"), by name. Restrictions TABLE_TYPE and TABLE_NAME filter.
// - "Columns": TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME,
//   COLUMN_POSITION, DATA_TYPE (the declared type name without its bracket
//   part, as declared), DATA_LENGTH, DATA_PRECISION, DATA_SCALE (numbers of
//   the bracket part: "(n)" gives length and precision n, "(p,s)" precision p
//   and scale s; "" when absent), NULLABLE ("0" for NOT NULL, else "1"),
//   DEFAULT_VALUE (the default's SQL text), in table order.
// - "Indexes": TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME, UNIQUE
//   ("True"/"False"), in index_list order.
// - "IndexColumns": TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_NAME,
//   COLUMN_NAME, COLUMN_POSITION (1 for the first), index by index, columns
//   in key order; expression parts have an empty COLUMN_NAME.
// Restrictions: TABLE_SCHEMA (empty: "main"), TABLE_NAME (required for the
// last three kinds; a table that does not exist yields no rows).
class TDBMetaData
{
public:
    // Raises TError for an unknown kind or a closed connection.
    [[nodiscard]] static QList<TMetaRow> GetMetaData(TDBConnection *connection, const QString &kind,
                                                     const QMap<QString, QString> &restrictions);

    // "VARCHAR(20)" -> name "VARCHAR", first number "20", second "".
    static void SplitDeclaredType(const QString &declared, QString &name, QString &first, QString &second);
};

} // namespace tarnwick
