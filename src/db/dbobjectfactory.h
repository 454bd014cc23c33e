#pragma once

#include "app/rttiutil.h"

#include <QString>
#include <memory>

namespace tarnwick {

class TDBConnection;
class TDBDictionary;
class TDBHelper;
class TDBLogon;
class TDBLogonForm;
class TDBLogonOption;
class TSqlExecutor;
class TTableCreator;

// The database access layer's provider of a database type.
class TUniProvider : public TComponent
{
public:
    using TComponent::TComponent;
    TARNWICK_CLASS(TUniProvider)
    [[nodiscard]] virtual QString GetProviderName() const = 0;
};

class TSQLiteUniProvider : public TUniProvider
{
public:
    using TUniProvider::TUniProvider;
    TARNWICK_CLASS(TSQLiteUniProvider)
    [[nodiscard]] QString GetProviderName() const override { return QStringLiteral("SQLite"); }
};

// Turns a database type name into objects. Owns the logon (with the one
// connection that everything of this factory shares), the dictionary and
// the SQL executor. Nothing is connected by construction.
class TDBObjectFactory : public TObject
{
public:
    // Raises when a class of the type is not registered ("Can not find
    // class type: ...") or has the wrong kind ("Cast Error: ...").
    explicit TDBObjectFactory(const QString &dbType);
    ~TDBObjectFactory() override;
    TARNWICK_CLASS(TDBObjectFactory)

    [[nodiscard]] virtual QString GetDBType() const { return FDBType; }
    [[nodiscard]] virtual TDBDictionary *GetDBDictionary() const { return FDBDictionary.get(); }
    [[nodiscard]] virtual TDBLogon *GetDBLogon() const { return FDBLogon.get(); }
    [[nodiscard]] virtual TSqlExecutor *GetSqlExecutor() const { return FSqlExecutor.get(); }
    [[nodiscard]] TDBConnection *GetConnection() const;

    // The factories of a move between two databases; this program sets both
    // to its single factory. Not owned.
    static inline TDBObjectFactory *SourceFactory = nullptr;
    static inline TDBObjectFactory *TargetFactory = nullptr;

    // "Postgres", "MsSql", "Mysql", "Sqlite" by substring of the lower-cased
    // text, tested in that order; otherwise the text unchanged.
    [[nodiscard]] static QString GetShortDBType(const QString &dbType);
    // "U" + short + role + "." + "T" + short + role.
    [[nodiscard]] static QString GetQualifiedClassName(const QString &dbType, const QString &role);
    // "SQL Server", "MySQL", "PostgreSQL", "SQLite" or the short name.
    [[nodiscard]] static QString GetProviderName(const QString &dbType);
    // "SQLiteUniProvider.TSQLiteUniProvider" and the like.
    [[nodiscard]] static QString GetProviderClassName(const QString &dbType);

    // A new closed connection, login prompt off, provider name set.
    [[nodiscard]] static std::unique_ptr<TDBConnection> CreateConnection(const QString &dbType);
    [[nodiscard]] static std::unique_ptr<TDBLogon> CreateDBLogon(const QString &dbType);
    // By the connection's provider name; given the connection.
    [[nodiscard]] static std::unique_ptr<TDBDictionary> CreateDBDictionary(TDBConnection *connection);
    // A TUniSqlExecutor bound to the connection.
    [[nodiscard]] static std::unique_ptr<TSqlExecutor> CreateSqlExecutor(TDBConnection *connection);
    [[nodiscard]] static std::unique_ptr<TDBHelper> CreateDBHelper(const QString &dbType);
    // The table creator of the type (role "TableCreator"), initialised.
    [[nodiscard]] static std::unique_ptr<TTableCreator> CreateTableCreator(const QString &dbType);
    // Created as a component without owner.
    [[nodiscard]] static std::unique_ptr<TDBLogonForm> CreateLogonForm(const QString &dbType);
    [[nodiscard]] static std::unique_ptr<TDBLogonOption> CreateDBLogonOption(const QString &dbType);
    [[nodiscard]] static std::unique_ptr<TUniProvider> CreateProvider(const QString &dbType);

    // The object registered for `role` of the type, checked to be a T
    // ("Cast Error: TObject to " + typeName + ...). For roles added by other
    // subsystems (the table creator).
    template <typename T>
    [[nodiscard]] static std::unique_ptr<T> CreateForRole(const QString &dbType, const QString &role,
                                                          const QString &typeName)
    {
        return TRttiUtil::Cast<T>(TRttiUtil::CreateObject(GetQualifiedClassName(dbType, role)),
                                  QStringLiteral("TObject"), typeName);
    }

private:
    QString FDBType;
    std::unique_ptr<TDBLogon> FDBLogon;
    std::unique_ptr<TDBDictionary> FDBDictionary;
    std::unique_ptr<TSqlExecutor> FSqlExecutor;
};

// Registers the SQLite classes of the core with the class registry: the
// provider, the logon option, the helper and the dictionary. The logon
// dialog is registered by the window library, the table creator with its
// own code. Called once at start, before anything else; repeat calls do
// nothing.
void RegisterSqliteClasses();

} // namespace tarnwick
