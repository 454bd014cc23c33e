#pragma once

#include "app/tobject.h"

#include <QStringList>
#include <memory>

namespace tarnwick {

class TDBConnection;
class TDBObjectFactory;
class TDBQuery;

// The columns of a query or table, in column order, split into LOB columns
// (BLOB, memo and the like) and the others, for the transfer windows'
// column choices.
class TFieldTypesInfo : public TObject
{
public:
    TARNWICK_CLASS(TFieldTypesInfo)

    QStringList AllFields;
    QStringList LobFields;
    QStringList OtherFields;

    void Clear();
};

// Column lists of a statement's result.
class TQueryFieldTypesInfo : public TFieldTypesInfo
{
public:
    TQueryFieldTypesInfo();
    ~TQueryFieldTypesInfo() override;
    TARNWICK_CLASS(TQueryFieldTypesInfo)

    void SetConnection(TDBConnection *connection);
    // Clears the lists, opens `sql` and sorts its result columns into them.
    // The query stays open. Raises TError when the statement fails.
    void LoadFromSql(const QString &sql);

private:
    std::unique_ptr<TDBQuery> FQuery;
};

// Column lists of a table, read with "select * from <table> where 1=0".
class TTableFieldTypesInfo : public TFieldTypesInfo
{
public:
    TARNWICK_CLASS(TTableFieldTypesInfo)

    void SetFactory(TDBObjectFactory *factory) { FFactory = factory; }
    // Raises TError when the table cannot be read.
    virtual void LoadFromTable(const QString &schema, const QString &table);

private:
    TDBObjectFactory *FFactory = nullptr;
};

} // namespace tarnwick
