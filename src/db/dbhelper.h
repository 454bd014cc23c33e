#pragma once

#include "app/tobject.h"

#include <QString>

namespace tarnwick {

// The SQL pieces that differ between database types.
class TDBHelper : public TObject
{
public:
    TARNWICK_CLASS(TDBHelper)

    // Base: the name unchanged.
    [[nodiscard]] virtual QString QuoteName(const QString &name) const { return name; }
    // A text literal with every "'" doubled, in quotes.
    [[nodiscard]] virtual QString QuoteText(const QString &text) const;
    [[nodiscard]] virtual QString ParamMarker(const QString &name) const { return QLatin1Char(':') + name; }
    // The query limited to n rows; base: unchanged.
    [[nodiscard]] virtual QString LimitQuery(const QString &sql, int rows) const;
    [[nodiscard]] virtual QString BlobTypeName() const { return QStringLiteral("BLOB"); }
    [[nodiscard]] virtual QString ClobTypeName() const { return QStringLiteral("CLOB"); }
    // Raises "Class: " + class name + " Should implement GetStringToDateFunction".
    [[nodiscard]] virtual QString GetStringToDateFunction(const QString &text) const;
};

class TSqliteDBHelper : public TDBHelper
{
public:
    TARNWICK_CLASS(TSqliteDBHelper)

    // "[" + name + "]", or the name unchanged when it holds "[" (taken as
    // quoted already); a name holding only "]" is quoted with '"'.
    [[nodiscard]] QString QuoteName(const QString &name) const override;
    // sql + " limit " + n.
    [[nodiscard]] QString LimitQuery(const QString &sql, int rows) const override;
};

} // namespace tarnwick
