#pragma once

#include "db/logonoption.h"

#include <memory>

namespace tarnwick {

class TDBConnection;
class TSSHConnection;

// The settings of an SSH tunnel in front of a database server.
class TSSHConnectionOption
{
public:
    QString SSHHost;
    int SSHPort = 22;
    QString SSHUserName;
    bool SSHSavePassword = false;
    QString SSHPassword; // plain
    bool SSHPasswordEncrypted = false;
};

// A database logon: adds the Unicode switch and the SSH tunnel settings.
class TDBLogonOption : public TLogonOption
{
public:
    TDBLogonOption();
    ~TDBLogonOption() override;
    TARNWICK_CLASS(TDBLogonOption)

    // "True"/"False" after a store load, the lower-cased parameter after
    // LoadFromParams, "0" after a registry load without the value.
    QString UseUnicode;
    bool UseSSH = false;
    std::unique_ptr<TSSHConnectionOption> SSHOption;

    [[nodiscard]] QString GetListKey() const override;
    void LoadFromRegistry(const QString &logonKey) override;
    void SaveToRegistry(const QString &logonKey) override;
    void LoadFromIni(const QString &fileName, const QString &section) override;
    void SaveToIni(const QString &fileName, const QString &section) override;
    [[nodiscard]] QString GetTypeName() const override { return GetDBTypeName(); }

    virtual void LoadFromConnection(TDBConnection *connection) = 0;
    virtual void ApplyToConnection(TDBConnection *connection) = 0;
    [[nodiscard]] virtual QString GetDBTypeName() const = 0;
    // UseSSH := whether the tunnel is open; host, port, user and password
    // from the tunnel; then LoadFromConnection. A null tunnel is skipped.
    virtual void LoadFromConnections(TDBConnection *connection, TSSHConnection *sshConnection);
    // Host, port, user and password into the tunnel; then ApplyToConnection.
    virtual void ApplyToConnections(TDBConnection *connection, TSSHConnection *sshConnection);
    // Sets the connection's fixed options; called once when the logon is made.
    virtual void PrepareConnection(TDBConnection *) {}
    // Called when a logon path returns (connected or not).
    virtual void AfterLogon(TDBConnection *) {}
    // user@ + server: + port: + database, one trailing ":" removed.
    [[nodiscard]] virtual QString GetLogonKey(TDBConnection *connection) const;

    // Names of the stored logons (decoded), without "LastTime", in store order.
    void GetRecentLogons(QStringList &list) const;
    // The value "Last" + role + "Server" of the list key.
    [[nodiscard]] QString GetLastLogon(const QString &role) const;
    void SetLastLogon(const QString &logonKey, const QString &role) const;

protected:
    // A text read as a boolean; anything else is false.
    [[nodiscard]] static bool UseUnicodeAsBool(const QString &text);
};

} // namespace tarnwick
