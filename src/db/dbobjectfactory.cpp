/*
 * Builds the objects for a database type from class names: a name is composed from the short type
 * and a role, created through the class registry and cast to the expected base type. A factory
 * instance holds one logon and, through it, one connection, to which its dictionary and SQL
 * executor are bound. The static helpers map a type name such as "SQLite" to its short form, its
 * provider name and its provider class name. RegisterSqliteClasses registers the SQLite classes
 * under exactly the names those helpers produce.
 */
#include "db/dbobjectfactory.h"

#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dbhelper.h"
#include "db/tablecreator.h"
#include "db/dblogon.h"
#include "db/dblogonform.h"
#include "db/sqlexecutor.h"
#include "db/sqlitedblogonoption.h"

namespace tarnwick {

TDBObjectFactory::TDBObjectFactory(const QString &dbType) : FDBType(dbType)
{
    // Order matters: the logon comes first because GetConnection reaches the connection through
    // it, and the dictionary and executor are then bound to that connection.
    FDBLogon = CreateDBLogon(FDBType);
    FDBDictionary = CreateDBDictionary(GetConnection());
    FSqlExecutor = CreateSqlExecutor(GetConnection());
}

TDBObjectFactory::~TDBObjectFactory()
{
    // Clears any shared static pointer that points at this factory, so neither keeps referring to
    // a destroyed object.
    if (SourceFactory == this)
        SourceFactory = nullptr;
    if (TargetFactory == this)
        TargetFactory = nullptr;
    // Reset in reverse order of creation: the executor and dictionary are bound to the connection
    // the logon holds, so the logon goes last.
    FSqlExecutor.reset();
    FDBDictionary.reset();
    FDBLogon.reset();
}

TDBConnection *TDBObjectFactory::GetConnection() const
{
    return FDBLogon->GetConnection();
}

QString TDBObjectFactory::GetShortDBType(const QString &dbType)
{
    const QString lower = dbType.toLower();
    // Tested in order, so a text containing both "mysql" and "sqlite" maps to "Mysql". Example:
    // "PostgreSQL" lower-cased contains "postgres" and gives "Postgres".
    if (lower.contains(QLatin1String("postgres")))
        return QStringLiteral("Postgres");
    if (lower.contains(QLatin1String("sql server")))
        return QStringLiteral("MsSql");
    if (lower.contains(QLatin1String("mysql")))
        return QStringLiteral("Mysql");
    if (lower.contains(QLatin1String("sqlite")))
        return QStringLiteral("Sqlite");
    return dbType;
}

QString TDBObjectFactory::GetQualifiedClassName(const QString &dbType, const QString &role)
{
    const QString shortName = GetShortDBType(dbType);
    // Example: type "SQLite" with role "DBHelper" gives "USqliteDBHelper.TSqliteDBHelper", the
    // name RegisterSqliteClasses uses.
    return QLatin1Char('U') + shortName + role + QLatin1Char('.') + QLatin1Char('T') + shortName + role;
}

QString TDBObjectFactory::GetProviderName(const QString &dbType)
{
    const QString shortName = GetShortDBType(dbType);
    if (shortName == QLatin1String("MsSql"))
        return QStringLiteral("SQL Server");
    if (shortName == QLatin1String("Mysql"))
        return QStringLiteral("MySQL");
    if (shortName == QLatin1String("Postgres"))
        return QStringLiteral("PostgreSQL");
    if (shortName == QLatin1String("Sqlite"))
        return QStringLiteral("SQLite");
    // An unknown type passes through both mappings unchanged.
    return shortName;
}

QString TDBObjectFactory::GetProviderClassName(const QString &dbType)
{
    QString word = GetShortDBType(dbType);
    if (word == QLatin1String("Postgres"))
        word = QStringLiteral("PostgreSQL");
    else if (word == QLatin1String("Mysql"))
        word = QStringLiteral("MySQL");
    else if (word == QLatin1String("MsSql"))
        word = QStringLiteral("SQLServer");
    else if (word == QLatin1String("Sqlite"))
        word = QStringLiteral("SQLite");
    // Example: "SQLite" gives short name "Sqlite", then the word "SQLite", so the result is
    // "SQLiteUniProvider.TSQLiteUniProvider".
    return word + QStringLiteral("UniProvider.T") + word + QStringLiteral("UniProvider");
}

std::unique_ptr<TDBConnection> TDBObjectFactory::CreateConnection(const QString &dbType)
{
    auto connection = std::make_unique<TDBConnection>();
    // LoginPrompt is switched off, and the connection is returned unopened.
    connection->LoginPrompt = false;
    connection->ProviderName = GetProviderName(dbType);
    return connection;
}

std::unique_ptr<TDBLogon> TDBObjectFactory::CreateDBLogon(const QString &dbType)
{
    return std::make_unique<TDBLogon>(dbType);
}

std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDBDictionary(TDBConnection *connection)
{
    // The connection's ProviderName, for example "SQLite", serves as the type text, so it goes
    // through GetShortDBType like any other type name.
    auto dictionary = CreateForRole<TDBDictionary>(connection->ProviderName, QStringLiteral("DBDictionary"),
                                                   QStringLiteral("TDBDictionary"));
    dictionary->SetConnection(connection);
    return dictionary;
}

std::unique_ptr<TSqlExecutor> TDBObjectFactory::CreateSqlExecutor(TDBConnection *connection)
{
    // Always this one executor class, whatever the database type.
    auto executor = std::make_unique<TUniSqlExecutor>();
    executor->SetConnection(connection);
    return executor;
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const QString &dbType)
{
    return CreateForRole<TDBHelper>(dbType, QStringLiteral("DBHelper"), QStringLiteral("TDBHelper"));
}

std::unique_ptr<TTableCreator> TDBObjectFactory::CreateTableCreator(const QString &dbType)
{
    return CreateForRole<TTableCreator>(dbType, QStringLiteral("TableCreator"), QStringLiteral("TTableCreator"));
}

std::unique_ptr<TDBLogonForm> TDBObjectFactory::CreateLogonForm(const QString &dbType)
{
    // Created as a component with no owner and cast from TComponent, so the returned pointer is
    // the only owner.
    return TRttiUtil::Cast<TDBLogonForm>(
        TRttiUtil::CreateComponent(GetQualifiedClassName(dbType, QStringLiteral("LogonForm")), nullptr),
        QStringLiteral("TComponent"), QStringLiteral("TDBLogonForm"));
}

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateDBLogonOption(const QString &dbType)
{
    return CreateForRole<TDBLogonOption>(dbType, QStringLiteral("DBLogonOption"), QStringLiteral("TDBLogonOption"));
}

std::unique_ptr<TUniProvider> TDBObjectFactory::CreateProvider(const QString &dbType)
{
    return TRttiUtil::Cast<TUniProvider>(TRttiUtil::CreateComponent(GetProviderClassName(dbType), nullptr),
                                         QStringLiteral("TComponent"), QStringLiteral("TUniProvider"));
}

void RegisterSqliteClasses()
{
    // A function-local flag makes every call after the first return at once.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Each registered factory creates a new object; the provider receives the owner it is passed.
    TRttiUtil::RegisterComponent(QStringLiteral("SQLiteUniProvider.TSQLiteUniProvider"),
                                 [](TObject *owner) { return new TSQLiteUniProvider(owner); });
    TRttiUtil::RegisterClass(QStringLiteral("USqliteDBLogonOption.TSqliteDBLogonOption"),
                             [] { return new TSqliteDBLogonOption(); });
    TRttiUtil::RegisterClass(QStringLiteral("USqliteTableCreator.TSqliteTableCreator"), [] {
        auto *creator = new TSqliteTableCreator();
        // The table creator is initialised inside its factory, so every object created under this
        // name is ready to use.
        creator->Init();
        return creator;
    });
    TRttiUtil::RegisterClass(QStringLiteral("USqliteDBHelper.TSqliteDBHelper"), [] { return new TSqliteDBHelper(); });
    TRttiUtil::RegisterClass(QStringLiteral("USqliteDBDictionary.TSqliteDBDictionary"),
                             [] { return new TSqliteDBDictionary(); });
}

} // namespace tarnwick
