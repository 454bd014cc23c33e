#pragma once

#include <QDialog>

class QCheckBox;

namespace tarnwick {

// Edits the "use LOB values as names" setting; OK saves it to config.ini.
class TTarnwickOptionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TTarnwickOptionDlg(QWidget *parent = nullptr);

    QCheckBox *chkUseLobValueAsName;

private:
    void btnOKClick();
};

} // namespace tarnwick
