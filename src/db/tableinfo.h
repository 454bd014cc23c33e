#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// Lists of "name=value" entries, looked up by name without regard to case.
[[nodiscard]] QString ListValue(const QStringList &list, const QString &name);
// Replaces the entry of `name` or appends one.
void SetListValue(QStringList &list, const QString &name, const QString &value);
// A flag text read leniently: any non-zero number or "True" is true.
[[nodiscard]] bool FlagValue(const QString &text);
// "-1" or "0".
[[nodiscard]] QString FlagText(bool flag);

// The description of one table: of an existing table (filled by the
// dictionary) or of one to be created. Flags are "-1" / "0".
class TTableInfo
{
public:
    QString Schema;
    QString TableName;
    QStringList Columns;        // names in table order
    QStringList FieldTypes;     // column=type text
    QStringList NotNulls;       // column=flag
    QStringList PrimaryKeys;    // column=flag or key position
    QStringList AutoIncrements; // column=flag
    QStringList DefaultValues;  // column=default text
    QStringList IndexColumns;   // index=col1,col2
    QStringList IndexTypes;     // index="UNIQUE" or "NON_UNIQUE"
};

// One column of a table description.
class TFieldInfo
{
public:
    QString Name;
    QString FieldType;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    QString DefaultValue;

    // Loads column `name` of `info`.
    void LoadFrom(const TTableInfo &info, const QString &name);
};

} // namespace tarnwick
