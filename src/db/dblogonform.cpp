/*
 * Runs the generic part of the logon dialog: status texts by use mode, the recent-logon list, the
 * source/destination role and the connect sequence, calling the window's virtual steps for
 * controls, status and closing. SetLogonOption must be called before RecentLogons, SelectLogon or
 * ConnectClick, which use the option without a null check.
 */
#include "db/dblogonform.h"

#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dblogonoption.h"
#include "db/dbobjectfactory.h"
#include "db/sshconnection.h"

namespace tarnwick {

void TDBLogonForm::SetConnection(TDBConnection *connection)
{
    FConnection = connection;
    InitControls();
}

void TDBLogonForm::SetFormUseMode(TFormUseMode mode)
{
    FFormUseMode = mode;
    ApplyFormUseMode(mode);
    ShowStatus(IdleStatusText(), TLogonStatusKind::Idle);
}

QString TDBLogonForm::IdleStatusText() const
{
    return FFormUseMode == fumConfig ? QString() : QStringLiteral("Not Connected.");
}

QString TDBLogonForm::SuccessStatusText() const
{
    return FFormUseMode == fumConfig ? QStringLiteral("Successful!") : QStringLiteral("Connected.");
}

QString TDBLogonForm::LogonRole() const
{
    TDBObjectFactory *source = TDBObjectFactory::SourceFactory;
    TDBObjectFactory *target = TDBObjectFactory::TargetFactory;
    // The role is blank unless source and target factories both exist and differ; then a
    // connection other than the source's counts as "Dest".
    if (!source || !target || source == target)
        return QString();
    return FConnection == source->GetConnection() ? QStringLiteral("Source") : QStringLiteral("Dest");
}

QString TDBLogonForm::RecentLogons(QStringList &entries) const
{
    FLogonOption->GetRecentLogons(entries);
    if (entries.isEmpty())
        return QString();
    const QString last = FLogonOption->GetLastLogon(LogonRole());
    return entries.contains(last) ? last : entries.first();
}

void TDBLogonForm::SelectLogon(const QString &entry)
{
    FLogonOption->LoadFromRegistry(entry);
    LoadControls(FLogonOption);
}

void TDBLogonForm::Connect()
{
    if (FLogonOption->UseSSH && FSSHConnection)
        FSSHConnection->ConnectTunnelFor(FConnection);
    FConnection->Open();
}

void TDBLogonForm::ConnectClick()
{
    if (!ValidateControls())
        return;
    ShowStatus(QStringLiteral("Connecting ..."), TLogonStatusKind::Idle);
    SetBusy(true);
    // Clears the busy cursor on every exit, including a raised error.
    struct BusyGuard
    {
        TDBLogonForm *form;
        ~BusyGuard() { form->SetBusy(false); }
    } guard{this};
    // BeforeConnect runs outside the try, so its errors skip the "Cannot Connect." status.
    BeforeConnect();
    try {
        SaveControls(FLogonOption);
        FLogonOption->ApplyToConnections(FConnection, FSSHConnection);
        Connect();
        // The logon is stored under its key only when the connection really opened.
        if (FConnection->Connected()) {
            const QString key = FLogonOption->GetLogonKey(FConnection);
            FLogonOption->SaveToRegistry(key);
            FLogonOption->SetLastLogon(key, LogonRole());
        }
        ShowStatus(SuccessStatusText(), TLogonStatusKind::Success);
    } catch (const std::exception &e) {
        ShowStatus(QStringLiteral("Cannot Connect."), TLogonStatusKind::Failure);
        throw TError(ExceptionMessage(e) + DescribeConnection());
    }
    // Other modes keep the dialog open after a connect.
    if (FFormUseMode == fumSingleLogon && FConnection->Connected())
        CloseDialog();
}

} // namespace tarnwick
