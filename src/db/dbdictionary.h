#pragma once

#include "app/tobject.h"
#include "db/dbhelper.h"
#include "db/tableinfo.h"

#include <QStringList>
#include <memory>

namespace tarnwick {

class TDBConnection;

// Answers the questions about the database's structure and builds the small
// SQL pieces that depend on the database type. Lists and table descriptions
// it returns belong to the caller. Metadata and query errors are raised
// unchanged, except where a function says otherwise.
class TDBDictionary : public TObject
{
public:
    TDBDictionary();
    ~TDBDictionary() override;
    TARNWICK_CLASS(TDBDictionary)

    // Written by the object tree, read by the create-table dialog.
    QString CurrentSchema;
    QString CurrentTable;

    // Fills PrimaryKeys and AutoIncrements; base: nothing.
    virtual void GetConstraints(const QString &schema, const QString &table, TTableInfo &info);
    [[nodiscard]] virtual QString NormalizeName(const QString &name) const { return name; }
    [[nodiscard]] virtual QString GetConnectionDescription() const = 0;
    [[nodiscard]] virtual QStringList GetSchemas() = 0;
    [[nodiscard]] virtual QString GetDefaultSchema() = 0;
    [[nodiscard]] virtual QStringList GetTables(const QString &schema) = 0;
    [[nodiscard]] virtual QStringList GetViews(const QString &schema) = 0;
    // column=type entries.
    [[nodiscard]] virtual QStringList GetDBFieldTypes(const QString &schema, const QString &table);
    [[nodiscard]] virtual std::unique_ptr<TTableInfo> GetTableInfo(const QString &schema, const QString &table);

    // Stores the connection (not owned) and creates the helper for its provider.
    void SetConnection(TDBConnection *connection);
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }
    [[nodiscard]] TDBHelper *DBHelper() const { return FDBHelper.get(); }
    [[nodiscard]] QString GetProviderName() const;
    // False for "access" and "sqlite" providers.
    [[nodiscard]] bool HasSchemas() const;
    [[nodiscard]] QString GetDatabaseName() const;
    [[nodiscard]] QString QuoteName(const QString &name) const;
    // The quoted table, trimmed; with a non-blank schema: schema.table quoted.
    [[nodiscard]] QString QualifiedName(const QString &schema, const QString &table) const;
    [[nodiscard]] QString GetSelectAllSql(const QString &schema, const QString &table) const;
    // Rows of a query, counted with "select count(1) from (sql) a"; 0 on any error.
    [[nodiscard]] qint64 GetRecordCount(const QString &sql) const;

protected:
    [[nodiscard]] TDBConnection *CheckedConnection() const;

private:
    TDBConnection *FConnection = nullptr;
    std::unique_ptr<TDBHelper> FDBHelper;
};

// The dictionary over the metadata of the database access layer.
class TUniDBDictionary : public TDBDictionary
{
public:
    TARNWICK_CLASS(TUniDBDictionary)
    // The logon key of the connection (for SQLite the file path).
    [[nodiscard]] QString GetConnectionDescription() const override;
    [[nodiscard]] QStringList GetTables(const QString &schema) override;
    [[nodiscard]] QStringList GetViews(const QString &schema) override;

protected:
    [[nodiscard]] QStringList GetTablesOfType(const QString &schema, const QString &type);
};

class TSqliteDBDictionary : public TUniDBDictionary
{
public:
    TARNWICK_CLASS(TSqliteDBDictionary)
    // Key columns from the table information (pk position) and, for a
    // table with rows in sqlite_sequence, the last key column as
    // auto-increment. Names are bound, so any table name works.
    void GetConstraints(const QString &schema, const QString &table, TTableInfo &info) override;
    [[nodiscard]] QStringList GetSchemas() override { return {}; }
    [[nodiscard]] QString GetDefaultSchema() override { return QString(); }
    // Without "sqlite_sequence".
    [[nodiscard]] QStringList GetTables(const QString &schema) override;
};

} // namespace tarnwick
