/*
 * Stores a database logon's Unicode switch and SSH tunnel settings in the registry or an INI
 * section, on top of the fields TLogonOption stores, and copies the tunnel settings to and from
 * live connection objects. Each load and save first calls the base class for its own fields, then
 * opens the same logon key or section for the extra values. The SSH password is held plain in
 * SSHOption and encrypted only when written out; a load decrypts it when the stored flag says it
 * was encrypted. The list key derived from the database type name groups the stored logons and the
 * last logon used per role.
 */
#include "db/dblogonoption.h"

#include "app/inifile.h"
#include "app/registry.h"
#include "db/dbconnection.h"
#include "db/sshconnection.h"

#include <QFileInfo>

namespace tarnwick {

// SSHOption is created here and never reset in this file, so every method below dereferences it
// without a null check.
TDBLogonOption::TDBLogonOption() : SSHOption(std::make_unique<TSSHConnectionOption>()) {}

TDBLogonOption::~TDBLogonOption() = default;

// Used by both saves, so whichever text form UseUnicode holds after a load is written back as a
// boolean.
bool TDBLogonOption::UseUnicodeAsBool(const QString &text)
{
    return TextToBool(text);
}

// Only two type names are renamed, for example "SQL Server" becomes "SqlServer" and the key ends
// in "SqlServerList"; any other type name is used unchanged.
QString TDBLogonOption::GetListKey() const
{
    QString word = GetDBTypeName();
    if (word == QLatin1String("PostgreSQL"))
        word = QStringLiteral("Postgres");
    else if (word == QLatin1String("SQL Server"))
        word = QStringLiteral("SqlServer");
    return QStringLiteral("Software\\Corveth\\") + word + QStringLiteral("List");
}

void TDBLogonOption::LoadFromRegistry(const QString &logonKey)
{
    TLogonOption::LoadFromRegistry(logonKey);
    TRegistry reg;
    // When the logon key cannot be opened, UseUnicode, UseSSH and the tunnel fields keep whatever
    // values they already held.
    if (!reg.OpenKey(LogonRegKey(logonKey), true))
        return;
    // A key saved without UseUnicode loads as "0" rather than "False".
    if (reg.ValueExists(QStringLiteral("UseUnicode")))
        UseUnicode = reg.ReadBool(QStringLiteral("UseUnicode")) ? QStringLiteral("True") : QStringLiteral("False");
    else
        UseUnicode = QStringLiteral("0");
    // A missing UseSSH counts as off, and with SSH off the tunnel fields are not read, so
    // SSHOption keeps its earlier values.
    UseSSH = reg.ValueExists(QStringLiteral("UseSSH")) && reg.ReadBool(QStringLiteral("UseSSH"));
    if (!UseSSH)
        return;
    TSSHConnectionOption &ssh = *SSHOption;
    ssh.SSHHost = reg.ReadString(QStringLiteral("SSHHost"));
    ssh.SSHPort = reg.ReadInteger(QStringLiteral("SSHPort"));
    ssh.SSHUserName = reg.ReadString(QStringLiteral("SSHUserName"));
    ssh.SSHSavePassword = reg.ReadBool(QStringLiteral("SSHSavePassword"));
    // The flag is read only when it exists, so a key without it loads the password as plain text.
    ssh.SSHPasswordEncrypted = reg.ValueExists(QStringLiteral("SSHPasswordEncrypted"))
        && reg.ReadBool(QStringLiteral("SSHPasswordEncrypted"));
    ssh.SSHPassword = reg.ReadString(QStringLiteral("SSHPassword"));
    // An empty stored password is never passed to DecryptPassword.
    if (ssh.SSHPasswordEncrypted && !ssh.SSHPassword.isEmpty())
        ssh.SSHPassword = DecryptPassword(ssh.SSHPassword);
}

void TDBLogonOption::SaveToRegistry(const QString &logonKey)
{
    TLogonOption::SaveToRegistry(logonKey);
    TRegistry reg;
    if (!reg.OpenKey(LogonRegKey(logonKey), true))
        return;
    reg.WriteBool(QStringLiteral("UseUnicode"), UseUnicodeAsBool(UseUnicode));
    reg.WriteBool(QStringLiteral("UseSSH"), UseSSH);
    if (!UseSSH)
        return;
    const TSSHConnectionOption &ssh = *SSHOption;
    reg.WriteString(QStringLiteral("SSHHost"), ssh.SSHHost);
    reg.WriteInteger(QStringLiteral("SSHPort"), ssh.SSHPort);
    reg.WriteString(QStringLiteral("SSHUserName"), ssh.SSHUserName);
    reg.WriteBool(QStringLiteral("SSHSavePassword"), ssh.SSHSavePassword);
    // Always written as true because the password below is either encrypted or empty; with
    // SSHSavePassword off, an empty string replaces any password stored earlier.
    reg.WriteBool(QStringLiteral("SSHPasswordEncrypted"), true);
    reg.WriteString(QStringLiteral("SSHPassword"), ssh.SSHSavePassword && !ssh.SSHPassword.isEmpty()
                                                       ? EncryptPassword(ssh.SSHPassword) : QString());
}

void TDBLogonOption::LoadFromIni(const QString &fileName, const QString &section)
{
    // Resolved to an absolute path once, so the base load and the INI reader below read the same
    // file whatever the working directory is.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    TLogonOption::LoadFromIni(path, section);
    const TMyIniFile ini(path);
    // Unlike the registry load, a missing value gives "False"; the SSH fields are read even when
    // UseSSH is off, with port 22 as the default.
    UseUnicode = ini.ReadBool(section, QStringLiteral("UseUnicode"), false) ? QStringLiteral("True") : QStringLiteral("False");
    UseSSH = ini.ReadBool(section, QStringLiteral("UseSSH"), false);
    TSSHConnectionOption &ssh = *SSHOption;
    ssh.SSHHost = ini.ReadString(section, QStringLiteral("SSHHost"), QString());
    ssh.SSHPort = ini.ReadInteger(section, QStringLiteral("SSHPort"), 22);
    ssh.SSHUserName = ini.ReadString(section, QStringLiteral("SSHUserName"), QString());
    ssh.SSHSavePassword = ini.ReadBool(section, QStringLiteral("SSHSavePassword"), false);
    ssh.SSHPasswordEncrypted = ini.ReadBool(section, QStringLiteral("SSHPasswordEncrypted"), false);
    ssh.SSHPassword = ini.ReadString(section, QStringLiteral("SSHPassword"), QString());
    if (ssh.SSHPasswordEncrypted && !ssh.SSHPassword.isEmpty())
        ssh.SSHPassword = DecryptPassword(ssh.SSHPassword);
}

void TDBLogonOption::SaveToIni(const QString &fileName, const QString &section)
{
    TLogonOption::SaveToIni(fileName, section);
    TMyIniFile ini(fileName);
    ini.WriteBool(section, QStringLiteral("UseUnicode"), UseUnicodeAsBool(UseUnicode));
    ini.WriteBool(section, QStringLiteral("UseSSH"), UseSSH);
    // DBType records the database type name in the section beside the logon.
    ini.WriteString(section, QStringLiteral("DBType"), GetDBTypeName());
    if (!UseSSH)
        return;
    const TSSHConnectionOption &ssh = *SSHOption;
    ini.WriteString(section, QStringLiteral("SSHHost"), ssh.SSHHost);
    ini.WriteInteger(section, QStringLiteral("SSHPort"), ssh.SSHPort);
    ini.WriteString(section, QStringLiteral("SSHUserName"), ssh.SSHUserName);
    ini.WriteBool(section, QStringLiteral("SSHSavePassword"), ssh.SSHSavePassword);
    ini.WriteString(section, QStringLiteral("SSHPasswordEncrypted"), QStringLiteral("1"));
    ini.WriteString(section, QStringLiteral("SSHPassword"),
                    ssh.SSHPassword.isEmpty() ? QString() : EncryptPassword(ssh.SSHPassword));
}

void TDBLogonOption::LoadFromConnections(TDBConnection *connection, TSSHConnection *sshConnection)
{
    if (sshConnection) {
        // UseSSH reflects whether the tunnel is connected now; SSHSavePassword and
        // SSHPasswordEncrypted are left untouched.
        UseSSH = sshConnection->Connected();
        SSHOption->SSHHost = sshConnection->Host;
        SSHOption->SSHPort = sshConnection->Port;
        SSHOption->SSHUserName = sshConnection->UserName;
        SSHOption->SSHPassword = sshConnection->Password;
    }
    // The database connection is handed to the subclass even when no tunnel is given.
    LoadFromConnection(connection);
}

void TDBLogonOption::ApplyToConnections(TDBConnection *connection, TSSHConnection *sshConnection)
{
    if (sshConnection) {
        sshConnection->Host = SSHOption->SSHHost;
        sshConnection->Port = SSHOption->SSHPort;
        sshConnection->UserName = SSHOption->SSHUserName;
        sshConnection->Password = SSHOption->SSHPassword;
    }
    ApplyToConnection(connection);
}

QString TDBLogonOption::GetLogonKey(TDBConnection *connection) const
{
    // connection must not be null, because it is dereferenced before ConnectionLogonKey builds the
    // key.
    return ConnectionLogonKey(*connection);
}

void TDBLogonOption::GetRecentLogons(QStringList &list) const
{
    list.clear();
    TRegistry reg;
    // The list is cleared first, so a list key that cannot be opened yields an empty list.
    if (!reg.OpenKey(GetListKey(), false))
        return;
    for (const QString &name : reg.GetKeyNames()) {
        // Subkey names are stored encoded and are decoded here; the "LastTime" entry is not a
        // logon and is skipped.
        if (name != QLatin1String("LastTime"))
            list << DecodeLogonKey(name);
    }
}

QString TDBLogonOption::GetLastLogon(const QString &role) const
{
    // For example, role "Source" reads the value "LastSourceServer" under the list key, which is
    // the name SetLastLogon writes.
    return ReadRegString(GetListKey(), QStringLiteral("Last") + role + QStringLiteral("Server"));
}

void TDBLogonOption::SetLastLogon(const QString &logonKey, const QString &role) const
{
    WriteRegString(GetListKey(), QStringLiteral("Last") + role + QStringLiteral("Server"), logonKey);
}

} // namespace tarnwick
