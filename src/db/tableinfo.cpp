/*
 * Reads and writes the "name=value" lists of a table description, and loads one column's settings
 * from them. FindEntry is the lookup shared by ListValue and SetListValue. FlagValue and FlagText
 * read and write flag texts, and TFieldInfo::LoadFrom uses them to fill one column from every
 * list.
 */
#include "db/tableinfo.h"

namespace tarnwick {

namespace {

// Gives the index of the first entry whose text before its first "=" equals `name`, ignoring case,
// or -1 if there is none. An entry with no "=" never matches. For example, "Id=INTEGER" is found
// by "ID".
qsizetype FindEntry(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &entry = list[i];
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(entry).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString ListValue(const QStringList &list, const QString &name)
{
    const qsizetype i = FindEntry(list, name);
    // The value is everything after the first "=", so "Note=a=b" gives "a=b". A missing name gives
    // an empty string, the same as an empty value.
    return i < 0 ? QString() : list[i].mid(list[i].indexOf(QLatin1Char('=')) + 1);
}

void SetListValue(QStringList &list, const QString &name, const QString &value)
{
    const qsizetype i = FindEntry(list, name);
    // A replaced entry keeps its place in the list, but its name takes the spelling of `name`.
    if (i < 0)
        list << name + QLatin1Char('=') + value;
    else
        list[i] = name + QLatin1Char('=') + value;
}

bool FlagValue(const QString &text)
{
    bool ok = false;
    // For example, " -1 " reads true, "0" reads false, and "yes" is not a number and not "True",
    // so it reads false.
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (ok)
        return n != 0;
    return text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QString FlagText(bool flag)
{
    return flag ? QStringLiteral("-1") : QStringLiteral("0");
}

void TFieldInfo::LoadFrom(const TTableInfo &info, const QString &name)
{
    Name = name;
    FieldType = ListValue(info.FieldTypes, name);
    // A column that has no entry in a list reads as false for that flag.
    NotNull = FlagValue(ListValue(info.NotNulls, name));
    PrimaryKey = FlagValue(ListValue(info.PrimaryKeys, name));
    AutoIncrement = FlagValue(ListValue(info.AutoIncrements, name));
    DefaultValue = ListValue(info.DefaultValues, name);
}

} // namespace tarnwick
