/*
 * Builds a small fixed-size dialog that shows a tab's current caption next to an edit for the new
 * one. SetCurrentName fills both before the dialog is shown. Result is set just before accept or
 * reject to record which button closed it, and NewName reads the edit afterwards.
 */
#include "ui/tabrenamedlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

TTabRenameDlg::TTabRenameDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rename Tab Name"));
    lblCurrentName = new QLabel(this);
    lblCurrentName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    edtNewName = new QLineEdit(this);
    edtNewName->setMinimumWidth(240);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Current Tab name: "), lblCurrentName);
    auto *newLabel = new QLabel(QStringLiteral("&New Tab name: "), this);
    // The buddy lets Alt+N, from the ampersand in the label, move focus to the edit.
    newLabel->setBuddy(edtNewName);
    form->addRow(newLabel, edtNewName);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Set before accept() so that code reacting to the dialog closing already sees the
        // outcome.
        Result = true;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        Result = false;
        reject();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The dialog keeps the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTabRenameDlg::SetCurrentName(const QString &caption)
{
    lblCurrentName->setText(caption);
    edtNewName->setText(caption);
    // The old caption starts selected, so typing replaces it as a whole.
    edtNewName->selectAll();
    edtNewName->setFocus();
}

QString TTabRenameDlg::NewName() const
{
    return edtNewName->text();
}

} // namespace tarnwick
