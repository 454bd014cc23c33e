/*
 * Builds the objects a logon needs from the database type and opens the connection by one of three
 * paths: the dialog, an INI section or command parameters. The INI and parameter paths load the
 * option, apply it to the connection and tunnel, then open through OpenConnection; every path ends
 * with the option's AfterLogon and returns whether the connection is open.
 */
#include "db/dblogon.h"

#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dblogonform.h"
#include "db/dblogonoption.h"
#include "db/dbobjectfactory.h"
#include "db/sqliteconnect.h"
#include "db/sshconnection.h"

namespace tarnwick {

TDBLogon::TDBLogon(const QString &dbType) : FDBType(dbType)
{
    FProvider = TDBObjectFactory::CreateProvider(dbType);
    FConnection = TDBObjectFactory::CreateConnection(dbType);
    FSSHConnection = std::make_unique<TSSHConnection>();
    FLogonOption = TDBObjectFactory::CreateDBLogonOption(dbType);
    // The option prepares the connection before any logon path applies values to it.
    FLogonOption->PrepareConnection(FConnection.get());
}

// The dialog goes first because it holds raw pointers to the option and the tunnel; the connection
// is released last.
TDBLogon::~TDBLogon()
{
    FLogonForm.reset();
    FLogonOption.reset();
    FSSHConnection.reset();
    FProvider.reset();
    FConnection.reset();
}

TDBLogonForm *TDBLogon::GetLogonForm()
{
    // Made once; the option and tunnel are wired here, the connection each time the dialog is
    // shown.
    if (!FLogonForm) {
        FLogonForm = TDBObjectFactory::CreateLogonForm(FDBType);
        FLogonForm->SetLogonOption(FLogonOption.get());
        FLogonForm->SetSSHConnection(FSSHConnection.get());
    }
    return FLogonForm.get();
}

bool TDBLogon::ShowLogonDialog()
{
    TDBLogonForm *form = GetLogonForm();
    form->SetConnection(FConnection.get());
    form->SetFormUseMode(fumSingleLogon);
    form->ShowModalDialog();
    // Read before AfterLogon, so the result reflects the dialog alone; AfterLogon runs even when
    // the logon failed.
    const bool result = FConnection->Connected();
    FLogonOption->AfterLogon(FConnection.get());
    return result;
}

void TDBLogon::OpenConnection()
{
    // A connection left open would ignore the newly applied database.
    FConnection->Close();
    // SQLite files open through SqliteConnect with the stored password; other types open directly.
    if (TDBObjectFactory::GetShortDBType(FConnection->ProviderName) == QLatin1String("Sqlite"))
        SqliteConnect(FConnection.get(), FConnection->Password);
    else
        FConnection->Open();
}

bool TDBLogon::LogonFromIni(const QString &fileName, const QString &section)
{
    FLogonOption->LoadFromIni(fileName, section);
    FLogonOption->ApplyToConnections(FConnection.get(), FSSHConnection.get());
    if (FLogonOption->UseSSH) {
        try {
            FSSHConnection->ConnectTunnelFor(FConnection.get());
        } catch (const std::exception &e) {
            throw TError(QStringLiteral("Can not via ini login database ") + FConnection->Database
                         + QStringLiteral(". At SSH connect: ") + ExceptionMessage(e));
        }
    }
    try {
        OpenConnection();
    } catch (const std::exception &e) {
        // Nothing else uses the tunnel.
        FSSHConnection->DisconnectTunnel();
        throw TError(QStringLiteral("Can not via ini login database ") + FConnection->Database + QStringLiteral(". ")
                     + ExceptionMessage(e));
    }
    const bool result = FConnection->Connected();
    FLogonOption->AfterLogon(FConnection.get());
    return result;
}

bool TDBLogon::LogonFromParams(const QStringList &parameters)
{
    FLogonOption->LoadFromParams(parameters);
    FLogonOption->ApplyToConnections(FConnection.get(), FSSHConnection.get());
    // No tunnel is connected on this path; the applied values go straight to OpenConnection.
    try {
        OpenConnection();
    } catch (const std::exception &e) {
        throw TError(QStringLiteral("Can not via cmd login database ") + FConnection->Database + QStringLiteral(". ")
                     + ExceptionMessage(e));
    }
    const bool result = FConnection->Connected();
    FLogonOption->AfterLogon(FConnection.get());
    return result;
}

void TDBLogon::Logoff()
{
    FConnection->Close();
    FSSHConnection->DisconnectTunnel();
}

bool TDBLogon::IsConnected() const
{
    return FConnection->Connected();
}

} // namespace tarnwick
