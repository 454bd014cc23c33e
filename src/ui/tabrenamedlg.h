#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tarnwick {

// Asks for a new caption of a tab; Result tells whether "OK" closed it.
class TTabRenameDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TTabRenameDlg(QWidget *parent = nullptr);

    // Shows `caption` as the current name and as the editable text.
    void SetCurrentName(const QString &caption);
    [[nodiscard]] QString NewName() const;

    bool Result = false;
    QLabel *lblCurrentName;
    QLineEdit *edtNewName;
};

} // namespace tarnwick
