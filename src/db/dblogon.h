#pragma once

#include "app/tobject.h"

#include <QStringList>
#include <memory>

namespace tarnwick {

class TDBConnection;
class TDBLogonForm;
class TDBLogonOption;
class TSSHConnection;
class TUniProvider;

// Owns the connection of a factory and what opens it: the provider, the
// logon options, the SSH tunnel and (made on first use) the logon dialog. The
// connection is closed until one of the three logon paths opens it.
class TDBLogon : public TObject
{
public:
    // Creates the provider (by name), the connection and the logon option
    // (by name) and prepares the connection. Raises when a class is missing.
    explicit TDBLogon(const QString &dbType);
    ~TDBLogon() override;
    TARNWICK_CLASS(TDBLogon)

    [[nodiscard]] const QString &DBType() const { return FDBType; }
    [[nodiscard]] TDBConnection *GetConnection() const { return FConnection.get(); }
    [[nodiscard]] TDBLogonOption *GetLogonOption() const { return FLogonOption.get(); }
    [[nodiscard]] TUniProvider *Provider() const { return FProvider.get(); }
    [[nodiscard]] TSSHConnection *GetSSHConnection() const { return FSSHConnection.get(); }
    // The dialog, created by name on the first call (role "LogonForm").
    [[nodiscard]] TDBLogonForm *GetLogonForm();

    // The interactive logon; true when the connection is open afterwards.
    bool ShowLogonDialog();
    // Logon from an INI section, through the SSH tunnel when the section asks
    // for it; errors are raised as "Can not via ini login database " +
    // database + ". " + message (". At SSH connect: " for the tunnel's).
    bool LogonFromIni(const QString &fileName, const QString &section);
    // Logon from "name=value" parameters; errors are raised as "Can not via
    // cmd login database " + database + ". " + message.
    bool LogonFromParams(const QStringList &parameters);
    // Closes the connection, then the tunnel.
    void Logoff();
    [[nodiscard]] bool IsConnected() const;

private:
    // Opens the connection by the rules of its database type (for SQLite:
    // the encrypted connect loop when the password is not blank).
    void OpenConnection();

    QString FDBType;
    std::unique_ptr<TUniProvider> FProvider;
    std::unique_ptr<TDBConnection> FConnection;
    std::unique_ptr<TSSHConnection> FSSHConnection;
    std::unique_ptr<TDBLogonOption> FLogonOption;
    std::unique_ptr<TDBLogonForm> FLogonForm;
};

} // namespace tarnwick
