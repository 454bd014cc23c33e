#pragma once

#include "db/dblogonform.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tarnwick {

// The SQLite logon dialog: a database file (created when missing), an
// optional password that selects the encryption by trial, the recent list.
class TSqliteLogonForm : public QDialog, public TDBLogonForm
{
    Q_OBJECT
public:
    explicit TSqliteLogonForm(TObject *owner = nullptr);
    ~TSqliteLogonForm() override;
    TARNWICK_CLASS(TSqliteLogonForm)

    void ShowModalDialog() override;

    QLabel *Label1;
    QComboBox *cbbRecentDatabases;
    QLabel *lblFile;
    QLineEdit *edtSqliteFile;
    QToolButton *btnBrowse;
    QPushButton *btnNew;
    QLabel *lbPassword;
    QLineEdit *edtPassword;
    QCheckBox *chkSavePassword;
    QCheckBox *chkUseUnicode;
    QPushButton *btnConnect;
    QPushButton *btnHelp;
    QLabel *lblConnect;

    // Whether the connection belongs to the factory that may create files.
    [[nodiscard]] bool IsTargetConnection() const;
    void btnNewClick();
    void btnHelpClick();
    void btnBrowseClick();

    // The help page of a provider: "sql server" is "mssql".
    [[nodiscard]] static QString HelpPageName(const QString &providerName);

protected:
    void InitControls() override;
    void Connect() override;
    [[nodiscard]] bool ValidateControls() override;
    void BeforeConnect() override;
    [[nodiscard]] QString DescribeConnection() const override;
    void LoadControls(TDBLogonOption *option) override;
    void SaveControls(TDBLogonOption *option) override;
    void ApplyFormUseMode(TFormUseMode mode) override;
    void ShowStatus(const QString &text, TLogonStatusKind kind) override;
    void SetBusy(bool busy) override;
    void CloseDialog() override;

private:
    void cbbRecentDatabasesChange(int index);
    [[nodiscard]] QString FileName() const;
    bool FBusy = false;
};

// Registers the window classes that the core creates by name.
void RegisterWindowClasses();

} // namespace tarnwick
