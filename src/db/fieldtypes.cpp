/*
 * Maps SQLite column declarations and value storage classes onto TFieldType, and answers questions
 * about those types. FieldTypeFromDeclared tests the upper-cased declaration against substrings in
 * a fixed order, so an earlier rule hides every later one. FieldTypeFromStorage serves when no
 * declaration exists. The LOB and memo tests group the large-object types, and FieldTypeName turns
 * a type into text through a table ordered like the enum.
 */
#include "db/fieldtypes.h"

#include <sqlite3.h>

#include <array>
#include <initializer_list>

namespace tarnwick {

namespace {

// The comparison is case-sensitive, so callers pass an upper-cased text and upper-case words.
bool ContainsAny(const QString &upper, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (upper.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

TFieldType FieldTypeFromDeclared(const QString &declaredType, bool useUnicode)
{
    const QString t = declaredType.trimmed().toUpper();
    if (t.isEmpty())
        return ftUnknown;
    const TFieldType text = useUnicode ? ftWideString : ftString;
    // The order decides the result. "FLOATING POINT" contains "INT" in "POINT", which is tested
    // before "FLOA", so it becomes ftLargeint; "DATETIME" is caught before the DATE and TIME
    // rules.
    if (ContainsAny(t, {"BLOB", "IMAGE", "BYTEA"}))
        return ftBlob;
    if (t.contains(QLatin1String("GRAPHIC")))
        return ftGraphic;
    if (ContainsAny(t, {"CLOB", "TEXT", "MEMO", "JSON", "XML"}))
        return useUnicode ? ftWideMemo : ftMemo;
    if (t.contains(QLatin1String("VARBINARY")))
        return ftVarBytes;
    if (t.contains(QLatin1String("BINARY")))
        return ftBytes;
    if (ContainsAny(t, {"VARCHAR", "VARYING", "STRING"}))
        return text;
    // A plain CHAR maps to fixed-length text only without Unicode.
    if (t.contains(QLatin1String("CHAR")))
        return useUnicode ? ftWideString : ftFixedChar;
    if (t.contains(QLatin1String("BOOL")))
        return ftBoolean;
    if (ContainsAny(t, {"SMALLINT", "TINYINT"}))
        return ftSmallint;
    if (t.contains(QLatin1String("INT")))
        return ftLargeint;
    if (ContainsAny(t, {"REAL", "FLOA", "DOUB"}))
        return ftFloat;
    if (ContainsAny(t, {"MONEY", "CURRENCY"}))
        return ftCurrency;
    if (ContainsAny(t, {"DEC", "NUMERIC"}))
        return ftBCD;
    if (ContainsAny(t, {"DATETIME", "TIMESTAMP"}))
        return ftDateTime;
    if (t.contains(QLatin1String("DATE")))
        return ftDate;
    if (t.contains(QLatin1String("TIME")))
        return ftTime;
    // An unmatched declaration such as "UUID" falls back to the string type.
    return text;
}

TFieldType FieldTypeFromStorage(int storageClass, bool useUnicode)
{
    switch (storageClass) {
    case SQLITE_BLOB:
        return ftBlob;
    case SQLITE_TEXT:
        // A text value has no declared length, so it is treated as a memo.
        return useUnicode ? ftWideMemo : ftMemo;
    case SQLITE_INTEGER:
        return ftLargeint;
    case SQLITE_FLOAT:
        return ftFloat;
    // SQLITE_NULL and any other code give a plain string type.
    default:
        return useUnicode ? ftWideString : ftString;
    }
}

bool IsLobFieldType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic || IsMemoFieldType(type);
}

bool IsMemoFieldType(TFieldType type)
{
    return type == ftMemo || type == ftWideMemo || type == ftFmtMemo;
}

QString FieldTypeName(TFieldType type)
{
    // Indexed by enumerator value: the names must stay in enum order, 26 entries for ftUnknown
    // through ftWideMemo.
    static const std::array<const char *, ftWideMemo + 1> names = {
        "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
        "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
        "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftFixedChar",
        "ftWideString", "ftLargeint", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftWideMemo"};
    if (type < 0 || type > ftWideMemo)
        return QStringLiteral("ftUnknown");
    return QString::fromLatin1(names[size_t(type)]);
}

} // namespace tarnwick
