/*
 * Builds a Find dialog or, when replace is true, a Find and Replace dialog. It does no searching
 * itself: each button emits FindRequested or ReplaceRequested with the typed text and the flags
 * from the check boxes, and the owner of the dialog runs the search. The replace edit and buttons
 * are created only in replace mode. Close hides the dialog rather than destroying it, so it can be
 * shown again with its settings.
 */
#include "view/textsearchdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

TTextSearchDialog::TTextSearchDialog(bool replace, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    edtFind = new QLineEdit;
    chkCase = new QCheckBox(QStringLiteral("Match &case"));
    chkWholeWord = new QCheckBox(QStringLiteral("Match &whole word only"));
    chkUp = new QCheckBox(QStringLiteral("Search &up"));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Fi&nd what:"), edtFind);
    if (replace) {
        // In find mode this edit and the replace buttons are never created; SetReplaceAllowed
        // tests the buttons for that case.
        edtReplace = new QLineEdit;
        form->addRow(QStringLiteral("Re&place with:"), edtReplace);
    }
    auto *buttons = new QDialogButtonBox;
    btnFindNext = buttons->addButton(QStringLiteral("&Find Next"), QDialogButtonBox::ActionRole);
    // Enter in the dialog presses Find Next.
    btnFindNext->setDefault(true);
    if (replace) {
        btnReplace = buttons->addButton(QStringLiteral("&Replace"), QDialogButtonBox::ActionRole);
        btnReplaceAll = buttons->addButton(QStringLiteral("Replace &All"), QDialogButtonBox::ActionRole);
    }
    buttons->addButton(QDialogButtonBox::Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(chkCase);
    layout->addWidget(chkWholeWord);
    layout->addWidget(chkUp);
    layout->addWidget(buttons);
    // Close or Escape only hides the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(btnFindNext, &QPushButton::clicked, this, [this] { Q_EMIT FindRequested(edtFind->text(), Flags()); });
    if (replace) {
        connect(btnReplace, &QPushButton::clicked, this,
                [this] { Q_EMIT ReplaceRequested(edtFind->text(), edtReplace->text(), Flags(), false); });
        connect(btnReplaceAll, &QPushButton::clicked, this,
                [this] { Q_EMIT ReplaceRequested(edtFind->text(), edtReplace->text(), Flags(), true); });
    }
}

void TTextSearchDialog::SetFindText(const QString &text)
{
    edtFind->setText(text);
    // The text is selected, so typing replaces it.
    edtFind->selectAll();
}

void TTextSearchDialog::SetReplaceAllowed(bool allowed)
{
    // In find mode there is nothing to enable or disable.
    if (btnReplace)
        btnReplace->setEnabled(allowed);
    if (btnReplaceAll)
        btnReplaceAll->setEnabled(allowed);
}

QTextDocument::FindFlags TTextSearchDialog::Flags() const
{
    QTextDocument::FindFlags flags;
    if (chkCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (chkWholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    // Searching up maps to FindBackward.
    if (chkUp->isChecked())
        flags |= QTextDocument::FindBackward;
    return flags;
}

} // namespace tarnwick
