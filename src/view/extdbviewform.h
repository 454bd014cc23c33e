#pragma once

#include "view/dbviewform.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tarnwick {

// "Open With": writes the value to a private temporary file and opens it
// with the desktop's default application for its extension ("system") or
// with a program the user picked ("select", started without a shell, the
// file as its one argument). Changes made there are not read back.
class TExtDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TExtDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Open With"); }

    [[nodiscard]] const QString &TempFolder() const { return FTempFolder; }
    [[nodiscard]] const QString &LastTempFile() const { return FLastTempFile; }
    [[nodiscard]] const QString &LaunchMode() const { return FLaunchMode; }
    // What picking a folder or a program in their dialogs does.
    void SetTempFolder(const QString &folder);
    void SetProgram(const QString &program);

    // The handlers.
    void btnGetClick();
    void btnExeClick();
    void btnClearClick();
    void ListBox1DblClick();

    QLineEdit *edtExt;
    QLineEdit *deTempFolder;
    QPushButton *btnTempFolder;
    QLineEdit *feProgram;
    QPushButton *btnProgram;
    QPushButton *btnExe;
    QPushButton *btnClear;
    QPushButton *btnGet;
    QListWidget *ListBox1;

private:
    QString FTempFolder;
    QString FLastTempFile;
    QString FLaunchMode;
};

} // namespace tarnwick
