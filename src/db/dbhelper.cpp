#include "db/dbhelper.h"

#include "app/rttiutil.h"

namespace tarnwick {

QString TDBHelper::QuoteText(const QString &text) const
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString TDBHelper::LimitQuery(const QString &sql, int) const
{
    return sql;
}

QString TDBHelper::GetStringToDateFunction(const QString &) const
{
    throw TError(QStringLiteral("Class: ") + ClassName() + QStringLiteral(" Should implement GetStringToDateFunction"));
}

QString TSqliteDBHelper::QuoteName(const QString &name) const
{
    if (name.contains(QLatin1Char('[')))
        return name;
    // Brackets cannot escape "]": such a name is quoted the standard way so
    // that it cannot end the quote and change the statement.
    if (name.contains(QLatin1Char(']'))) {
        QString doubled = name;
        doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + doubled + QLatin1Char('"');
    }
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString TSqliteDBHelper::LimitQuery(const QString &sql, int rows) const
{
    return sql + QStringLiteral(" limit ") + QString::number(rows);
}

} // namespace tarnwick
