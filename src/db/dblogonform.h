#pragma once

#include "app/tobject.h"

#include <QString>
#include <QStringList>

namespace tarnwick {

class TDBConnection;
class TDBLogonOption;
class TSSHConnection;

enum TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

// How a status text of the dialog is coloured.
enum class TLogonStatusKind { Idle, Success, Failure };

// The logon dialog without its window: the generic connect algorithm and the
// steps a completed dialog fills in. The window library derives the real
// dialog (TSqliteLogonForm) from it and registers it for the role
// "LogonForm"; the core never constructs a widget.
class TDBLogonForm : public TComponent
{
public:
    using TComponent::TComponent;
    TARNWICK_CLASS(TDBLogonForm)

    // Stores the connection (not owned) and calls InitControls.
    void SetConnection(TDBConnection *connection);
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }
    // Not owned; set by TDBLogon right after creating the dialog.
    void SetLogonOption(TDBLogonOption *option) { FLogonOption = option; }
    [[nodiscard]] TDBLogonOption *LogonOption() const { return FLogonOption; }
    // Not owned; set by TDBLogon.
    void SetSSHConnection(TSSHConnection *connection) { FSSHConnection = connection; }
    [[nodiscard]] TSSHConnection *SSHConnection() const { return FSSHConnection; }
    // Stores the mode and shows its idle status; the window adjusts its
    // caption and buttons in ApplyFormUseMode.
    void SetFormUseMode(TFormUseMode mode);
    [[nodiscard]] TFormUseMode FormUseMode() const { return FFormUseMode; }

    // Shows the dialog modally and returns when it is closed.
    virtual void ShowModalDialog() = 0;

    // The connect button's click: validate, "Connecting ...", BeforeConnect,
    // save the controls into the option, apply it, Connect, remember the
    // logon in the registry, success status; in single-logon mode the dialog
    // then closes. A failure shows "Cannot Connect." and raises the error's
    // message followed by DescribeConnection(); nothing is stored then.
    void ConnectClick();

    // "Not Connected." / "" (configuration mode).
    [[nodiscard]] QString IdleStatusText() const;
    // "Connected." / "Successful!" (configuration mode).
    [[nodiscard]] QString SuccessStatusText() const;
    // The recent-databases list: fills `entries` with the stored logons and
    // returns the one to select (the last logon when listed, else the
    // first; "" when there is none).
    [[nodiscard]] QString RecentLogons(QStringList &entries) const;
    // Loads a stored logon into the option, then into the controls.
    void SelectLogon(const QString &entry);

    // "Source", "Dest" or "" for the registry's last-logon value.
    [[nodiscard]] QString LogonRole() const;

protected:
    virtual void InitControls() = 0;
    // Base: when the option asks for it, opens the tunnel to the
    // connection's port and points the connection at its local end; then
    // opens the connection.
    virtual void Connect();
    [[nodiscard]] virtual bool ValidateControls() = 0;
    virtual void BeforeConnect() {}
    [[nodiscard]] virtual QString DescribeConnection() const { return QString(); }
    virtual void LoadControls(TDBLogonOption *option) = 0;
    virtual void SaveControls(TDBLogonOption *option) = 0;

    // Window parts.
    virtual void ApplyFormUseMode(TFormUseMode) {}
    // Shows a status text at once (repainted before a connect starts).
    virtual void ShowStatus(const QString &text, TLogonStatusKind kind) = 0;
    // The busy cursor over the dialog while a connect runs.
    virtual void SetBusy(bool) {}
    virtual void CloseDialog() = 0;

private:
    TDBConnection *FConnection = nullptr;
    TDBLogonOption *FLogonOption = nullptr;
    TSSHConnection *FSSHConnection = nullptr;
    TFormUseMode FFormUseMode = fumSingleLogon;
};

} // namespace tarnwick
