/*
 * Holds the SQLite logon settings (file path, password, Unicode flag) and moves them between the
 * registry, INI files, command-line parameters and a TDBConnection. Each registry and INI override
 * lets the TDBLogonOption base handle the shared fields first and then adds only the Database
 * entry. LoadFromParams and GetCmdLineParams mirror each other: the parameter string built by
 * GetCmdLineParams uses the sqlite_ names that LoadFromParams reads first. Validate checks the
 * file and sets ErrorMessage when it fails; PrepareConnection sets the fixed driver options.
 */
#include "db/sqlitedblogonoption.h"

#include "app/inifile.h"
#include "app/registry.h"
#include "db/dbconnection.h"

#include <QFileInfo>

namespace tarnwick {

bool TSqliteDBLogonOption::Validate()
{
    // An empty path is caught first, so the user sees the choose message rather than a not-exists
    // message naming nothing.
    if (Database.isEmpty()) {
        ErrorMessage = QStringLiteral("Please choose Sqlite file.");
        return false;
    }
    // isFile is false both for a missing path and for a directory, so either one gives the
    // not-exists text.
    if (!QFileInfo(Database).isFile()) {
        ErrorMessage = QStringLiteral("File ") + Database + QStringLiteral(" not exists.");
        return false;
    }
    return true;
}

void TSqliteDBLogonOption::LoadFromRegistry(const QString &logonKey)
{
    // The base runs first and reads the shared fields; Database is then read from the same logon
    // key.
    TDBLogonOption::LoadFromRegistry(logonKey);
    TRegistry reg;
    if (reg.OpenKey(LogonRegKey(logonKey), true))
        Database = reg.ReadString(QStringLiteral("Database"));
}

void TSqliteDBLogonOption::SaveToRegistry(const QString &logonKey)
{
    TDBLogonOption::SaveToRegistry(logonKey);
    TRegistry reg;
    if (reg.OpenKey(LogonRegKey(logonKey), true))
        reg.WriteString(QStringLiteral("Database"), Database);
}

void TSqliteDBLogonOption::LoadFromIni(const QString &fileName, const QString &section)
{
    TDBLogonOption::LoadFromIni(fileName, section);
    // A missing key reads as an empty string, which Validate later rejects.
    Database = TMyIniFile(QFileInfo(fileName).absoluteFilePath()).ReadString(section, QStringLiteral("Database"), QString());
}

void TSqliteDBLogonOption::SaveToIni(const QString &fileName, const QString &section)
{
    TDBLogonOption::SaveToIni(fileName, section);
    TMyIniFile(fileName).WriteString(section, QStringLiteral("Database"), Database);
}

void TSqliteDBLogonOption::LoadFromParams(const QStringList &parameters)
{
    // Prefixed names win over the generic ones: given both database=a.db and sqlite_database=b.db,
    // Database becomes b.db. The same rule applies to the password below.
    Database = ParamValue(parameters, QStringLiteral("sqlite_database"));
    if (Database.isEmpty())
        Database = ParamValue(parameters, QStringLiteral("database"));
    Password = ParamValue(parameters, QStringLiteral("sqlite_password"));
    if (Password.isEmpty())
        Password = ParamValue(parameters, QStringLiteral("password"));
    // Lower-cased, so TRUE arrives as true. An absent value becomes the capitalised False, the
    // only value here that is not lower-cased.
    UseUnicode = ParamValue(parameters, QStringLiteral("sqlite_unicode")).toLower();
    if (UseUnicode.isEmpty())
        UseUnicode = QStringLiteral("False");
}

QString TSqliteDBLogonOption::GetCmdLineParams() const
{
    const QChar q = QLatin1Char('"');
    // Each value sits in double quotes so that a path with spaces stays one parameter. The names
    // are the sqlite_ ones LoadFromParams reads first, so the output loads back into the same
    // fields.
    return QStringLiteral(" sqlite_database=") + q + Database + q + QStringLiteral(" sqlite_password=") + q + Password + q
        + QStringLiteral(" sqlite_unicode=") + q + UseUnicode + q;
}

void TSqliteDBLogonOption::LoadFromConnection(TDBConnection *connection)
{
    // Mirrors ApplyToConnection field for field, so applying the values and reading them back
    // returns the same three values.
    Database = connection->Database;
    Password = connection->Password;
    UseUnicode = connection->SpecificOption(QStringLiteral("UseUnicode"));
}

void TSqliteDBLogonOption::ApplyToConnection(TDBConnection *connection)
{
    connection->Database = Database;
    connection->Password = Password;
    connection->SetSpecificOption(QStringLiteral("UseUnicode"), UseUnicode);
}

void TSqliteDBLogonOption::PrepareConnection(TDBConnection *connection)
{
    // Only driver options are set here; the file, password and Unicode flag come from
    // ApplyToConnection.
    connection->SetSpecificOption(QStringLiteral("Direct"), QStringLiteral("True"));
    connection->SetSpecificOption(QStringLiteral("NativeDate"), QStringLiteral("False"));
}

} // namespace tarnwick
