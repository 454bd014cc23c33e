#pragma once

#include <QString>

namespace tarnwick {

// Field types of result columns. SQLite has only declared type names; the data
// layer maps them onto these (FieldTypeFromDeclared).
enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftWideMemo,
};

// The field type of a column by its declared type (case ignored), first
// matching rule wins. `useUnicode` is the connection's "UseUnicode" option.
// An empty declared type yields ftUnknown: use FieldTypeFromStorage then.
[[nodiscard]] TFieldType FieldTypeFromDeclared(const QString &declaredType, bool useUnicode);

// The field type of an expression column from the storage class of a value
// (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL).
[[nodiscard]] TFieldType FieldTypeFromStorage(int storageClass, bool useUnicode);

// True for the large-object types: ftBlob, ftGraphic, ftMemo, ftWideMemo, ftFmtMemo.
[[nodiscard]] bool IsLobFieldType(TFieldType type);
// True for the LOB types that hold text (ftMemo, ftWideMemo, ftFmtMemo).
[[nodiscard]] bool IsMemoFieldType(TFieldType type);

// The enumerator's name, "ftBlob" for ftBlob.
[[nodiscard]] QString FieldTypeName(TFieldType type);

} // namespace tarnwick
