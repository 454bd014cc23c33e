/*
 * Tests the logon side of the database layer: how a database type maps to provider and class
 * names, what the factory builds, password encryption, storing logon options in the registry and
 * in ini task files, reading parameters, logging on, and the dialog's connect logic.
 * THeadlessLogonForm implements the dialog hooks with plain fields, so ConnectClick can run
 * without a window. Tests share one temporary folder, where Db creates each named database once.
 * cleanup removes any fake encrypted opener after every test, and tests that change static state
 * (pass phrase, source and target factories) set it back themselves.
 */
#include "app/appsettings.h"
#include "app/inifile.h"
#include "app/registry.h"
#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dblogon.h"
#include "db/dblogonform.h"
#include "db/dbobjectfactory.h"
#include "db/sqlexecutor.h"
#include "db/sqliteconnect.h"
#include "db/sqlitedblogonoption.h"
#include "dbtestutil.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// The dialog's non-visual part driven without a window: the fields stand in
// for the controls.
class THeadlessLogonForm : public TDBLogonForm
{
public:
    using TDBLogonForm::TDBLogonForm;
    // Tests write these directly before ConnectClick and read them back after LoadControls.
    QString FileName;
    QString PasswordText;
    bool SavePasswordBox = false;
    // Status and StatusKind hold the last ShowStatus call; Closed and Busy record CloseDialog and
    // SetBusy.
    QString Status;
    TLogonStatusKind StatusKind = TLogonStatusKind::Idle;
    bool Closed = false;
    bool Busy = false;

    void ShowModalDialog() override {}

protected:
    void InitControls() override {}
    // Only a file name is required. With an empty name ConnectClick makes no attempt, as
    // dialogConnectClick checks.
    bool ValidateControls() override { return !FileName.isEmpty(); }
    void BeforeConnect() override
    {
        // A file that does not exist yet is created before connecting; logon from parameters does
        // not do this, as the typo checks show.
        if (!QFile::exists(FileName))
            CreateSqliteDatabase(Connection(), FileName);
    }
    void Connect() override { SqliteConnect(Connection(), PasswordText); }
    QString DescribeConnection() const override { return SqliteDescribeConnection(FileName); }
    void LoadControls(TDBLogonOption *option) override
    {
        // The cast depends on the SQLite logon option, which is what the SQLite factory supplies.
        auto *o = static_cast<TSqliteDBLogonOption *>(option);
        FileName = o->Database;
        PasswordText = o->Password;
        SavePasswordBox = o->SavePassword;
    }
    void SaveControls(TDBLogonOption *option) override
    {
        auto *o = static_cast<TSqliteDBLogonOption *>(option);
        o->Database = FileName;
        o->Password = PasswordText;
        o->SavePassword = SavePasswordBox;
        // This form always stores UseUnicode as "True".
        o->UseUnicode = QStringLiteral("True");
    }
    void ShowStatus(const QString &text, TLogonStatusKind kind) override
    {
        Status = text;
        StatusKind = kind;
    }
    void SetBusy(bool busy) override { Busy = busy; }
    void CloseDialog() override { Closed = true; }
};

} // namespace

class TestLogon : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // The file is made only when missing, so a reused name keeps its first content. The default
    // script gives one table t with one row.
    QString Db(const QString &name, const QString &sql = QStringLiteral("create table t(a); insert into t values (1);"))
    {
        const QString path = FDir.filePath(name);
        if (!QFile::exists(path))
            Shell(path, sql);
        return path;
    }
    QString RegValue(const QString &key, const QString &name)
    {
        TRegistry reg;
        if (!reg.OpenKey(key, false) || !reg.ValueExists(name))
            return QStringLiteral("<none>");
        return reg.ReadString(name);
    }

private Q_SLOTS:
    void initTestCase() { RegisterSqliteClasses(); }
    // Runs after every test function, so a fake opener set in one test cannot reach the next.
    void cleanup() { TDBConnection::SetEncryptedOpener(nullptr); }

    void names_data();
    void names();
    void factoryServices();
    void factoryFailures();
    void passwordEncryption_data();
    void passwordEncryption();
    void passwordErrorsAndPassPhrase();
    void registryStore();
    void iniStore();
    void paramsAndValidate();
    void logonFromParamsAndIni();
    void encryptedConnectLoop();
    void dialogConnectClick();
    void applicationOwnsFactory();
};

// Matching ignores case. A type that contains both "mysql" and "sqlite" maps to MySQL.
void TestLogon::names_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("providerClass");
    QTest::newRow("SQLite") << "SQLite" << "Sqlite" << "SQLite" << "SQLiteUniProvider.TSQLiteUniProvider";
    QTest::newRow("sqlite") << "sqlite" << "Sqlite" << "SQLite" << "SQLiteUniProvider.TSQLiteUniProvider";
    QTest::newRow("PostgreSQL") << "PostgreSQL" << "Postgres" << "PostgreSQL" << "PostgreSQLUniProvider.TPostgreSQLUniProvider";
    QTest::newRow("SQL Server") << "Microsoft SQL Server" << "MsSql" << "SQL Server" << "SQLServerUniProvider.TSQLServerUniProvider";
    QTest::newRow("MySQL") << "MySQL" << "Mysql" << "MySQL" << "MySQLUniProvider.TMySQLUniProvider";
    QTest::newRow("mysql before sqlite") << "mysql-on-sqlite" << "Mysql" << "MySQL" << "MySQLUniProvider.TMySQLUniProvider";
    QTest::newRow("Oracle") << "Oracle" << "Oracle" << "Oracle" << "OracleUniProvider.TOracleUniProvider";
}

void TestLogon::names()
{
    QFETCH(QString, type);
    QFETCH(QString, shortName);
    QFETCH(QString, provider);
    QFETCH(QString, providerClass);
    QCOMPARE(TDBObjectFactory::GetShortDBType(type), shortName);
    QCOMPARE(TDBObjectFactory::GetProviderName(type), provider);
    QCOMPARE(TDBObjectFactory::GetProviderClassName(type), providerClass);
    // The qualified name is built from the short name, so for SQLite "DBDictionary" becomes
    // "USqliteDBDictionary.TSqliteDBDictionary".
    QCOMPARE(TDBObjectFactory::GetQualifiedClassName(type, QStringLiteral("DBDictionary")),
             QLatin1Char('U') + shortName + QStringLiteral("DBDictionary.T") + shortName + QStringLiteral("DBDictionary"));
}

void TestLogon::factoryServices()
{
    TDBObjectFactory factory(QStringLiteral("SQLite"));
    QCOMPARE(factory.GetDBType(), QStringLiteral("SQLite"));
    TDBConnection *connection = factory.GetConnection();
    QVERIFY(!connection->Connected());
    QCOMPARE(connection->ProviderName, QStringLiteral("SQLite"));
    // The connection starts with no login prompt, Direct "True" and NativeDate "False".
    QVERIFY(!connection->LoginPrompt);
    QCOMPARE(connection->SpecificOption(QStringLiteral("Direct")), QStringLiteral("True"));
    QCOMPARE(connection->SpecificOption(QStringLiteral("NativeDate")), QStringLiteral("False"));
    QCOMPARE(factory.GetDBDictionary()->ClassName(), QStringLiteral("TSqliteDBDictionary"));
    // The dictionary and the executor are both bound to the factory's single connection.
    QCOMPARE(factory.GetDBDictionary()->Connection(), connection);
    QCOMPARE(factory.GetDBDictionary()->DBHelper()->ClassName(), QStringLiteral("TSqliteDBHelper"));
    auto *executor = dynamic_cast<TUniSqlExecutor *>(factory.GetSqlExecutor());
    QVERIFY(executor);
    QCOMPARE(executor->Connection(), connection);
    QCOMPARE(factory.GetDBLogon()->Provider()->ClassName(), QStringLiteral("TSQLiteUniProvider"));
    QCOMPARE(factory.GetDBLogon()->GetLogonOption()->ClassName(), QStringLiteral("TSqliteDBLogonOption"));
    QVERIFY(!factory.GetDBLogon()->IsConnected());

    // The dialog is a widget of the window library: the core never makes
    // one unless it is shown, and without the window library it is missing.
    try {
        (void)factory.GetDBLogon()->GetLogonForm();
        QFAIL("a logon form was created by the core");
    } catch (const TError &e) {
        // This only holds while the name is unregistered; dialogConnectClick registers it later,
        // so this test relies on being declared, and therefore run, before that one.
        QCOMPARE(e.Message(), QStringLiteral("Can not find class type: USqliteLogonForm.TSqliteLogonForm"));
    }
}

void TestLogon::factoryFailures()
{
    // Oracle's provider class is never registered here, so construction itself throws.
    try {
        TDBObjectFactory factory(QStringLiteral("Oracle"));
        QFAIL("a factory for an unregistered type was made");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Can not find class type: OracleUniProvider.TOracleUniProvider"));
    }
    // The dictionary follows the connection's provider name.
    TRttiUtil::RegisterClass(QStringLiteral("UBogusDBDictionary.TBogusDBDictionary"), [] { return new TSqliteDBHelper(); });
    TDBConnection connection;
    connection.ProviderName = QStringLiteral("Bogus");
    try {
        (void)TDBObjectFactory::CreateDBDictionary(&connection);
        QFAIL("a helper passed as a dictionary");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Cast Error: TObject to TDBDictionary, Real type: TSqliteDBHelper"));
    }
}

void TestLogon::passwordEncryption_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("hex");
    // Only the first row has a fixed expected value; the others check length, case and the round
    // trip.
    QTest::newRow("known answer") << "secret" << "7d306075794f9d52";
    QTest::newRow("8 characters, one block") << "12345678" << "";
    QTest::newRow("9 characters, two blocks") << "123456789" << "";
    QTest::newRow("Latin-1 characters") << QStringLiteral("pässwörd ÿ") << "";
    QTest::newRow("blanks kept") << " a b " << "";
}

void TestLogon::passwordEncryption()
{
    QFETCH(QString, plain);
    QFETCH(QString, hex);
    const QString encrypted = EncryptPassword(plain);
    if (!hex.isEmpty())
        QCOMPARE(encrypted, hex);
    // Each block of up to 8 characters becomes 16 hex digits: "secret" (6 characters) gives 16
    // digits, and "123456789" (9) needs two blocks, so 32.
    QCOMPARE(encrypted.size(), ((plain.size() + 7) / 8) * 16);
    // Output is lower case, but decryption also accepts upper case.
    QCOMPARE(encrypted, encrypted.toLower());
    QCOMPARE(DecryptPassword(encrypted), plain);
    QCOMPARE(DecryptPassword(encrypted.toUpper()), plain);
    QCOMPARE(DecryptPassword(encrypted + QLatin1Char('a')), plain); // odd last digit ignored
}

void TestLogon::passwordErrorsAndPassPhrase()
{
    try {
        (void)EncryptPassword(QStringLiteral("abc") + QChar(0));
        QFAIL("trailing NUL accepted");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Error: the last char is NULL char."));
    }
    try {
        (void)DecryptPassword(QStringLiteral("7d5p5246j4362mr2"));
        QFAIL("non-hex accepted");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Error: not a Hex String"));
    }
    // 14 digits fall short of one 16-digit block, so nothing is decoded and the result is empty.
    QCOMPARE(DecryptPassword(QStringLiteral("7d0a6256e4548c")), QString()); // short block ignored

    // The key comes from the pass phrase setting.
    TSecuritySettings::PassPhrase = QStringLiteral("another phrase");
    const QString other = EncryptPassword(QStringLiteral("secret"));
    // The default phrase is put back before any check, so a failing QVERIFY cannot leave the
    // changed phrase in place for later tests.
    TSecuritySettings::PassPhrase = TSecuritySettings::DefaultPassPhrase;
    QVERIFY(other != QStringLiteral("7d306075794f9d52"));
    // Text encrypted under another phrase does not decrypt to the original under the default one.
    QVERIFY(DecryptPassword(other) != QStringLiteral("secret"));
}

void TestLogon::registryStore()
{
    TSqliteDBLogonOption option;
    // Options for each database type are kept under their own list key.
    QCOMPARE(option.GetListKey(), QStringLiteral("Software\\Corveth\\SqliteList"));
    const QString key = QStringLiteral("C:\\data\\x.db");
    option.Database = QStringLiteral("/data/x.db");
    option.Password = QStringLiteral("secret");
    option.SavePassword = false;
    option.UseUnicode = QStringLiteral("True");
    option.SaveToRegistry(key);
    const QString regKey = QStringLiteral("Software\\Corveth\\SqliteList\\C://data//x.db");
    QCOMPARE(RegValue(regKey, QStringLiteral("Password")), QString());
    TRegistry reg;
    QVERIFY(reg.OpenKey(regKey, false));
    QVERIFY(reg.ReadBool(QStringLiteral("PasswordEncrypted")));
    QVERIFY(!reg.ReadBool(QStringLiteral("Save Password")));
    QVERIFY(reg.ReadBool(QStringLiteral("UseUnicode")));
    // SSH values are written only while UseSSH is set.
    QVERIFY(!reg.ValueExists(QStringLiteral("SSHHost")));

    option.SavePassword = true;
    option.UseSSH = true;
    option.SSHOption->SSHHost = QStringLiteral("gate");
    option.SSHOption->SSHPort = 2222;
    option.SSHOption->SSHPassword = QStringLiteral("tunnel");
    option.SSHOption->SSHSavePassword = true;
    option.SaveToRegistry(key);
    // With SavePassword on, the stored password is the encrypted form, the same text as the
    // known-answer row. The SSH password is encrypted the same way.
    QCOMPARE(RegValue(regKey, QStringLiteral("Password")), QStringLiteral("7d306075794f9d52"));
    QCOMPARE(RegValue(regKey, QStringLiteral("SSHPassword")), EncryptPassword(QStringLiteral("tunnel")));

    TSqliteDBLogonOption loaded;
    // Loading decrypts both passwords and restores the flags and the SSH port.
    loaded.LoadFromRegistry(key);
    QCOMPARE(loaded.Database, QStringLiteral("/data/x.db"));
    QCOMPARE(loaded.Password, QStringLiteral("secret"));
    QVERIFY(loaded.SavePassword && loaded.PasswordEncrypted && loaded.UseSSH);
    QCOMPARE(loaded.UseUnicode, QStringLiteral("True"));
    QCOMPARE(loaded.SSHOption->SSHPort, 2222);
    QCOMPARE(loaded.SSHOption->SSHPassword, QStringLiteral("tunnel"));

    // A key never written: defaults, UseUnicode "0".
    TSqliteDBLogonOption fresh;
    // The recent list checked below includes this name, so loading a key that was never written
    // still leaves an entry under the list key.
    fresh.LoadFromRegistry(QStringLiteral("/nowhere.db"));
    QCOMPARE(fresh.UseUnicode, QStringLiteral("0"));
    QCOMPARE(fresh.Password, QString());
    QVERIFY(!fresh.SavePassword && !fresh.UseSSH);

    // The LastTime subkey sits under the list key but does not show up among recent logons.
    QVERIFY(reg.OpenKey(QStringLiteral("Software\\Corveth\\SqliteList\\LastTime"), true));
    // SetLastLogon writes LastServer under the list key, and GetLastLogon reads it back.
    option.SetLastLogon(key, QString());
    QCOMPARE(RegValue(QStringLiteral("Software\\Corveth\\SqliteList"), QStringLiteral("LastServer")), key);
    QCOMPARE(option.GetLastLogon(QString()), key);
    QStringList recent;
    option.GetRecentLogons(recent);
    // Recent logons come back with the original backslashes, although the subkey was stored with
    // "//".
    QCOMPARE(recent, (QStringList{key, QStringLiteral("/nowhere.db")}));
}

void TestLogon::iniStore()
{
    const QString ini = FDir.filePath(QStringLiteral("task.elt"));
    TSqliteDBLogonOption option;
    option.Database = QStringLiteral("/data/x.db");
    option.Password = QStringLiteral("secret");
    option.SavePassword = false; // the task file still carries it, encrypted
    // "yes?" is not read as true and is written as 0.
    option.UseUnicode = QStringLiteral("yes?");
    option.SaveToIni(ini, QStringLiteral("SourceDB"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The whole section is compared: DBType is the short name, and the password is written
    // encrypted even though SavePassword is 0.
    QCOMPARE(QString::fromUtf8(f.readAll()).trimmed(),
             QStringLiteral("[SourceDB]\nSavePassword=0\nPasswordEncrypted=1\nPassword=7d306075794f9d52\n"
                            "UseUnicode=0\nUseSSH=0\nDBType=Sqlite\nDatabase=/data/x.db"));

    // A relative name is taken against the current folder.
    const QString old = QDir::currentPath();
    // The current folder is changed only for the load and restored before any check, so a failure
    // cannot leave it changed.
    QDir::setCurrent(FDir.path());
    TSqliteDBLogonOption loaded;
    loaded.LoadFromIni(QStringLiteral("task.elt"), QStringLiteral("SourceDB"));
    QDir::setCurrent(old);
    QCOMPARE(loaded.Password, QStringLiteral("secret"));
    QCOMPARE(loaded.Database, QStringLiteral("/data/x.db"));
    // The stored 0 loads as "False". With no SSH saved, the port keeps its default of 22.
    QCOMPARE(loaded.UseUnicode, QStringLiteral("False"));
    QCOMPARE(loaded.SSHOption->SSHPort, 22);

    // Replacing the stored password with non-hex text makes the next load throw the decryption
    // error.
    TMyIniFile(ini).WriteString(QStringLiteral("SourceDB"), QStringLiteral("Password"), QStringLiteral("not hex"));
    try {
        loaded.LoadFromIni(ini, QStringLiteral("SourceDB"));
        QFAIL("a bad stored password loaded");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Error: not a Hex String"));
    }
}

void TestLogon::paramsAndValidate()
{
    TSqliteDBLogonOption option;
    // The unknown "task" parameter is ignored and values are trimmed. Only the first "=" splits a
    // parameter, so "pw=1" is kept whole. UseUnicode defaults to "False" when not given.
    option.LoadFromParams({QStringLiteral("task=x.elt"), QStringLiteral("database= /d/x.db "), QStringLiteral("password=pw=1")});
    QCOMPARE(option.Database, QStringLiteral("/d/x.db"));
    QCOMPARE(option.Password, QStringLiteral("pw=1"));
    QCOMPARE(option.UseUnicode, QStringLiteral("False"));
    // Parameter names are matched without regard to case. Given both, the prefixed sqlite_database
    // value is the one kept here, and "TRUE" is stored as "true".
    option.LoadFromParams({QStringLiteral("Sqlite_Database=/a.db"), QStringLiteral("database=/b.db"),
                           QStringLiteral("sqlite_unicode=TRUE")});
    QCOMPARE(option.Database, QStringLiteral("/a.db"));
    QCOMPARE(option.UseUnicode, QStringLiteral("true"));
    // Each value is written with its prefix and in quotes after a leading blank; the empty
    // password is still included.
    QCOMPARE(option.GetCmdLineParams(), QStringLiteral(" sqlite_database=\"/a.db\" sqlite_password=\"\" sqlite_unicode=\"true\""));

    option.Database.clear();
    // An empty name and a missing file each fail with their own ErrorMessage; an existing file
    // passes.
    QVERIFY(!option.Validate());
    QCOMPARE(option.ErrorMessage, QStringLiteral("Please choose Sqlite file."));
    option.Database = FDir.filePath(QStringLiteral("none.db"));
    QVERIFY(!option.Validate());
    QCOMPARE(option.ErrorMessage, QStringLiteral("File ") + option.Database + QStringLiteral(" not exists."));
    option.Database = Db(QStringLiteral("valid.db"));
    QVERIFY(option.Validate());

    TDBConnection connection;
    connection.Database = QStringLiteral("/x.db");
    // With no user, server or port the key is just the path; otherwise it is
    // user@server:port:path, for example "u@h:5:/x.db".
    QCOMPARE(option.GetLogonKey(&connection), QStringLiteral("/x.db"));
    connection.Username = QStringLiteral("u");
    connection.Server = QStringLiteral("h");
    connection.Port = 5;
    QCOMPARE(option.GetLogonKey(&connection), QStringLiteral("u@h:5:/x.db"));
}

void TestLogon::logonFromParamsAndIni()
{
    TDBObjectFactory factory(QStringLiteral("SQLite"));
    TDBLogon *logon = factory.GetDBLogon();
    const QString db = Db(QStringLiteral("params.db"));
    QVERIFY(logon->LogonFromParams({QStringLiteral("sqlite_database=") + db}));
    QVERIFY(logon->IsConnected());
    // Without a password the algorithm option stays "leDefault".
    QCOMPARE(factory.GetConnection()->SpecificOption(QStringLiteral("EncryptionAlgorithm")), QStringLiteral("leDefault"));
    // A blank password counts as none.
    QVERIFY(logon->LogonFromParams({QStringLiteral("sqlite_database=") + db, QStringLiteral("sqlite_password=   ")}));
    logon->Logoff();
    QVERIFY(!logon->IsConnected());

    const QString missing = FDir.filePath(QStringLiteral("typo.db"));
    try {
        // A missing file named through parameters is not created; the message names the route
        // ("cmd") and the reason.
        logon->LogonFromParams({QStringLiteral("database=") + missing});
        QFAIL("logged on to a missing file");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Can not via cmd login database ") + missing + QStringLiteral(". Database file ")
                                  + missing + QStringLiteral(" does not exist."));
    }
    QVERIFY(!QFile::exists(missing));

    const QString ini = FDir.filePath(QStringLiteral("logon.ilt"));
    TSqliteDBLogonOption option;
    option.Database = db;
    option.SaveToIni(ini, QStringLiteral("SourceDB"));
    // Options saved to an ini section can be logged on from directly.
    QVERIFY(logon->LogonFromIni(ini, QStringLiteral("SourceDB")));
    QVERIFY(logon->IsConnected());
    // A second logon to another file really switches.
    const QString other = Db(QStringLiteral("other.db"), QStringLiteral("create table other(x);"));
    QVERIFY(logon->LogonFromParams({QStringLiteral("database=") + other}));
    // The dictionary now sees only the second file's table.
    QCOMPARE(factory.GetDBDictionary()->GetTables(QString()), QStringList{QStringLiteral("other")});

    option.Database = missing;
    option.SaveToIni(ini, QStringLiteral("SourceDB"));
    try {
        // The ini route reports "via ini" and, on failure, leaves the logon disconnected, dropping
        // the earlier connection.
        logon->LogonFromIni(ini, QStringLiteral("SourceDB"));
        QFAIL("logged on to a missing file");
    } catch (const TError &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("Can not via ini login database ") + missing + QStringLiteral(". ")),
                 qPrintable(e.Message()));
    }
    QVERIFY(!logon->IsConnected());
}

void TestLogon::encryptedConnectLoop()
{
    TDBObjectFactory factory(QStringLiteral("SQLite"));
    TDBLogon *logon = factory.GetDBLogon();
    const QString db = Db(QStringLiteral("loop.db"));

    // Without the encryption layer every trial fails; the last one's
    // message is raised.
    try {
        logon->LogonFromParams({QStringLiteral("database=") + db, QStringLiteral("password=pw")});
        QFAIL("an encrypted logon succeeded without encryption");
    } catch (const TError &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("Can not via cmd login database ") + db + QStringLiteral(". ")),
                 qPrintable(e.Message()));
        // leRC4 appearing shows the loop ran all the way to that algorithm.
        QVERIFY2(e.Message().contains(QStringLiteral("leRC4")), qPrintable(e.Message()));
    }
    QVERIFY(!logon->IsConnected());

    // The trials follow the fixed order and stop at the first that opens.
    QStringList tried;
    // The fake opener records "algorithm:key" for each trial and opens the file only for leAES256;
    // every other algorithm fails as a wrong key would.
    TDBConnection::SetEncryptedOpener([&](const QString &path, int flags, const TDBConnection &c) {
        const QString algorithm = c.SpecificOption(QStringLiteral("EncryptionAlgorithm"));
        tried << algorithm + QLatin1Char(':') + c.SpecificOption(QStringLiteral("EncryptionKey"));
        if (algorithm != QLatin1String("leAES256"))
            throw TError(QStringLiteral("file is not a database"));
        sqlite3 *raw = nullptr;
        // The file is opened for real with the flags the connection asked for, so the logon ends
        // up on the actual database.
        if (sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, nullptr) != SQLITE_OK)
            throw TError(QStringLiteral("open failed"));
        return TSqliteHandle(raw);
    });
    QVERIFY(logon->LogonFromParams({QStringLiteral("database=") + db, QStringLiteral("password= pw ")})); // trimmed, as every parameter
    // Five trials use the same trimmed password and stop at leAES256. leRC4 was reached in the
    // first run but not here, so it comes later in the order.
    QCOMPARE(tried, (QStringList{QStringLiteral("leTripleDES:pw"), QStringLiteral("leBlowfish:pw"),
                                 QStringLiteral("leAES128:pw"), QStringLiteral("leAES192:pw"),
                                 QStringLiteral("leAES256:pw")}));
    // The connection keeps the algorithm that worked.
    QCOMPARE(factory.GetConnection()->SpecificOption(QStringLiteral("EncryptionAlgorithm")), QStringLiteral("leAES256"));

    // The same loop serves task files.
    tried.clear();
    const QString ini = FDir.filePath(QStringLiteral("enc.elt"));
    TSqliteDBLogonOption option;
    option.Database = db;
    option.Password = QStringLiteral("pw");
    option.SaveToIni(ini, QStringLiteral("SourceDB"));
    QVERIFY(logon->LogonFromIni(ini, QStringLiteral("SourceDB")));
    // The opener is still installed, so the ini route repeats the same five trials.
    QCOMPARE(tried.size(), 5);
}

void TestLogon::dialogConnectClick()
{
    TDBObjectFactory factory(QStringLiteral("SQLite"));
    // Both static factory pointers aim at this local factory during the test and are cleared at
    // its end, before the factory is destroyed.
    TDBObjectFactory::SourceFactory = TDBObjectFactory::TargetFactory = &factory;
    // With the headless form registered under the name the logon looks up, GetLogonForm can now
    // build one.
    TRttiUtil::RegisterComponent(QStringLiteral("USqliteLogonForm.TSqliteLogonForm"),
                                 [](TObject *owner) { return new THeadlessLogonForm(owner); });
    // The cast fits because the registered maker returns THeadlessLogonForm.
    auto *form = static_cast<THeadlessLogonForm *>(factory.GetDBLogon()->GetLogonForm());
    form->SetConnection(factory.GetConnection());
    form->SetFormUseMode(fumSingleLogon);
    QCOMPARE(form->Status, QStringLiteral("Not Connected."));

    // Nothing to connect to: no attempt.
    form->ConnectClick();
    QCOMPARE(form->Status, QStringLiteral("Not Connected."));

    // A wrong password: the last algorithm's error and the file, nothing stored.
    const QString db = Db(QStringLiteral("dialog.db"));
    form->FileName = db;
    form->PasswordText = QStringLiteral("pw");
    try {
        // ConnectClick passes the error on. The message carries the last algorithm's error,
        // followed by two blanks and the file.
        form->ConnectClick();
        QFAIL("connected without encryption");
    } catch (const TError &e) {
        QVERIFY2(e.Message().contains(QStringLiteral("leRC4")), qPrintable(e.Message()));
        QVERIFY(e.Message().endsWith(QStringLiteral("  Sqlite file: ") + db));
    }
    // After a failure the status kind is Failure, busy is cleared, the dialog stays open and the
    // file is not added to recent logons.
    QCOMPARE(form->Status, QStringLiteral("Cannot Connect."));
    QVERIFY(form->StatusKind == TLogonStatusKind::Failure);
    QVERIFY(!form->Busy);
    QVERIFY(!form->Closed);
    QStringList recent;
    factory.GetDBLogon()->GetLogonOption()->GetRecentLogons(recent);
    QVERIFY(!recent.contains(db));

    // A new file is created, connected and remembered; the dialog closes.
    const QString created = FDir.filePath(QStringLiteral("created.db"));
    form->FileName = created;
    form->PasswordText = QStringLiteral("  ");
    form->SavePasswordBox = true;
    // A blank password and a missing file: BeforeConnect creates the file, the connection opens,
    // the dialog closes, and the file is stored as a recent and last logon in the registry.
    form->ConnectClick();
    QVERIFY(factory.GetConnection()->Connected());
    QCOMPARE(form->Status, QStringLiteral("Connected."));
    QVERIFY(form->Closed);
    QVERIFY(QFile::exists(created));
    factory.GetDBLogon()->GetLogonOption()->GetRecentLogons(recent);
    QVERIFY(recent.contains(created));
    QCOMPARE(factory.GetDBLogon()->GetLogonOption()->GetLastLogon(QString()), created);
    QCOMPARE(RegValue(QStringLiteral("Software\\Corveth\\SqliteList\\") + created, QStringLiteral("Database")), created);

    // Creating the file did not switch creation on for later opens.
    factory.GetDBLogon()->Logoff();
    const QString typo = FDir.filePath(QStringLiteral("typo2.db"));
    // A missing file named through parameters still throws and is not created.
    QVERIFY_THROWS_EXCEPTION(TError, factory.GetDBLogon()->LogonFromParams({QStringLiteral("database=") + typo}));
    QVERIFY(!QFile::exists(typo));

    // The next showing selects the last logon.
    QStringList entries;
    // RecentLogons fills the list and returns the last logon, which SelectLogon loads back into
    // FileName.
    QCOMPARE(form->RecentLogons(entries), created);
    form->FileName.clear();
    form->SelectLogon(created);
    QCOMPARE(form->FileName, created);
    TDBObjectFactory::SourceFactory = TDBObjectFactory::TargetFactory = nullptr;
}

void TestLogon::applicationOwnsFactory()
{
    // Building the application object also builds its factory and sets it as SourceFactory.
    std::unique_ptr<TTarnwick> app(TSqliteTarnwick::Instance(QStringLiteral("/usr/bin/tarnwick"), {QStringLiteral("x=1")}));
    QVERIFY(app->DBObjectFactory);
    QCOMPARE(TDBObjectFactory::SourceFactory, app->DBObjectFactory.get());
    // The "DB Version" line is added only once connected, and then comes last, after a CRLF.
    QVERIFY(!app->GetSystemInfo().contains(QStringLiteral("DB Version")));
    QVERIFY(app->DBObjectFactory->GetDBLogon()->LogonFromParams({QStringLiteral("database=") + Db(QStringLiteral("app.db"))}));
    QVERIFY(app->GetSystemInfo().endsWith(QStringLiteral("\r\nDB Version: ") + TDBConnection::ServerVersion()));
}

QTEST_GUILESS_MAIN(TestLogon)
#include "tst_logon.moc"
