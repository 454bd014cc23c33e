/*
 * Helper for LOB tests over an SQLite database. The constructor registers the SQLite classes,
 * points the factory's connection at Path() and opens it, forcing the file to be created. Insert
 * and Column then run statements through that same connection.
 */
#include "lobtestutil.h"

namespace tarnwick {

TLobTestDb::TLobTestDb()
{
    RegisterSqliteClasses();
    FFactory = std::make_unique<TDBObjectFactory>(QStringLiteral("SQLite"));
    TDBConnection *c = FFactory->GetConnection();
    c->Database = Path();
    c->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    c->Open();
}

// Values are bound by position to :p0, :p1 and so on, one per column.
void TLobTestDb::Insert(const QString &table, const QStringList &columns, const QVariantList &values)
{
    QStringList params;
    for (qsizetype i = 0; i < columns.size(); ++i)
        params << QStringLiteral(":p%1").arg(i);
    TDBQuery q(Connection());
    q.SetSQL(QStringLiteral("insert into ") + table + QStringLiteral(" (") + columns.join(QLatin1Char(','))
             + QStringLiteral(") values (") + params.join(QLatin1Char(',')) + QLatin1Char(')'));
    for (qsizetype i = 0; i < values.size(); ++i)
        q.SetParamValue(QStringLiteral("p%1").arg(i), values[i]);
    q.ExecSQL();
}

QVariantList TLobTestDb::Column(const QString &sql)
{
    QVariantList values;
    TDBQuery q(Connection());
    q.SetSQL(sql);
    // Collects the first field of every row, in the order the query returns them.
    for (q.Open(); !q.Eof(); q.Next())
        values << q.Field(0).Value;
    return values;
}

} // namespace tarnwick
