/*
 * Fills the column lists of a statement or of a table. TQueryFieldTypesInfo opens the statement
 * and sorts each result column into LobFields or OtherFields, while AllFields gets every name.
 * TTableFieldTypesInfo builds a statement for the table, reads it through a temporary query-based
 * reader, and copies that reader's lists.
 */
#include "lob/fieldtypesinfo.h"

#include "app/rttiutil.h"
#include "db/dbdictionary.h"
#include "lob/lobsql.h"
#include "db/dbobjectfactory.h"
#include "db/dbquery.h"

namespace tarnwick {

void TFieldTypesInfo::Clear()
{
    AllFields.clear();
    LobFields.clear();
    OtherFields.clear();
}

TQueryFieldTypesInfo::TQueryFieldTypesInfo()
    : FQuery(std::make_unique<TDBQuery>())
{
    // Only the column descriptions are wanted, never LOB contents.
    FQuery->SetDeferLobs(true);
}

TQueryFieldTypesInfo::~TQueryFieldTypesInfo() = default;

void TQueryFieldTypesInfo::SetConnection(TDBConnection *connection)
{
    FQuery->SetConnection(connection);
}

void TQueryFieldTypesInfo::LoadFromSql(const QString &sql)
{
    Clear();
    FQuery->SetSQL(sql);
    FQuery->Open();
    // Every name is added to AllFields and to exactly one of the other two lists, all in column
    // order.
    for (int i = 0; i < FQuery->FieldCount(); ++i) {
        const TDBField &field = FQuery->Field(i);
        AllFields << field.Name();
        (field.IsLob() ? LobFields : OtherFields) << field.Name();
    }
}

void TTableFieldTypesInfo::LoadFromTable(const QString &schema, const QString &table)
{
    Clear();
    // The check comes after Clear, so a missing factory raises and leaves all three lists empty.
    if (!FFactory)
        throw TError(QStringLiteral("No database object factory is set."));
    // The helper and its query are destroyed when this function returns, so the lists are copied
    // out below first.
    TQueryFieldTypesInfo helper;
    helper.SetConnection(FFactory->GetConnection());
    // "where 1=0" selects no rows, so only the column descriptions come back.
    helper.LoadFromSql(QStringLiteral("select * from ") + SafeQualifiedName(*FFactory->GetDBDictionary(), schema, table)
                       + QStringLiteral(" where 1=0"));
    AllFields = helper.AllFields;
    LobFields = helper.LobFields;
    OtherFields = helper.OtherFields;
}

} // namespace tarnwick
