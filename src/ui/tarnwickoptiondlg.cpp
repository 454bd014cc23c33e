/*
 * Shows one checkbox for the UseLobValueAsName setting, seeded from TTarnwickSettings when the
 * dialog is built. OK runs btnOKClick through Guarded, which stores the new value, saves the
 * settings and then closes the dialog. Cancel only rejects and leaves the stored value untouched.
 */
#include "ui/tarnwickoptiondlg.h"

#include "app/appsettings.h"
#include "ui/slotguard.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

TTarnwickOptionDlg::TTarnwickOptionDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Options"));
    auto *frame = new QGroupBox(this);
    chkUseLobValueAsName =
        new QCheckBox(QStringLiteral("Use LOB Value As Name (For Exported File Name, Ext, SubFolder, etc.)  "), frame);
    // Read once at construction; a change to the setting while the dialog is open does not show
    // here.
    chkUseLobValueAsName->setChecked(TTarnwickSettings::UseLobValueAsName);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(chkUseLobValueAsName);
    frameLayout->addStretch();

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, Guarded([this] { btnOKClick(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addWidget(buttons);
    // The width follows the layout's hint; the height is fixed at 190 pixels.
    resize(sizeHint().width(), 190);
}

void TTarnwickOptionDlg::btnOKClick()
{
    // The file is written even when nothing changed, so OK always leaves a
    // config.ini behind. A failure leaves the dialog open for another try.
    const bool previous = TTarnwickSettings::UseLobValueAsName;
    TTarnwickSettings::UseLobValueAsName = chkUseLobValueAsName->isChecked();
    try {
        TTarnwickSettings::Save();
    } catch (...) {
        // Restores the in-memory value so that it matches what was last stored, then passes the
        // error on to Guarded; accept() is skipped.
        TTarnwickSettings::UseLobValueAsName = previous;
        throw;
    }
    accept();
}

} // namespace tarnwick
