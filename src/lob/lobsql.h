#pragma once

#include <QString>

namespace tarnwick {

class TDBDictionary;

// Names of tables and columns come from task files and windows; these quote
// them so that no name can change what a statement does. The dictionary's
// quoting is used, except where it would leave a name as it stands (a name
// holding "["): such a name gets the standard double quotes.
[[nodiscard]] QString SafeQuoteName(const TDBDictionary &dictionary, const QString &name);
// The quoted table (trimmed); with a non-blank schema, schema.table.
[[nodiscard]] QString SafeQualifiedName(const TDBDictionary &dictionary, const QString &schema, const QString &table);

} // namespace tarnwick
