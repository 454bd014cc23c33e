#include "lob/lobsql.h"

#include "db/dbconnection.h"
#include "db/dbdictionary.h"

namespace tarnwick {

QString SafeQuoteName(const TDBDictionary &dictionary, const QString &name)
{
    const QString quoted = dictionary.QuoteName(name);
    return quoted == name ? QuoteIdentifier(name) : quoted;
}

QString SafeQualifiedName(const TDBDictionary &dictionary, const QString &schema, const QString &table)
{
    const QString quotedTable = SafeQuoteName(dictionary, table).trimmed();
    if (schema.trimmed().isEmpty())
        return quotedTable;
    return SafeQuoteName(dictionary, schema) + QLatin1Char('.') + quotedTable;
}

} // namespace tarnwick
