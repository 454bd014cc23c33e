/*
 * Builds the Find and Replace dialogs that fill a TFindRec or TReplaceRec. Execute copies the
 * record into the controls, runs the dialog modally, and writes the controls back into the record
 * only when it is accepted. Each "is text" box has three states: partially checked means
 * undecided, and Store settles it from the text through LooksLikeHex. The Find, Replace and
 * Replace All buttons stay disabled while the search field is empty. Replace All sets a dialog
 * flag before accepting, and Store copies that flag into the record.
 */
#include "view/hexfinddlg.h"

#include "view/hexsearch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// A new box starts partially checked, which DecideIsText reads as "judge by the text itself".
QCheckBox *TriStateBox(const QString &caption, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    return box;
}

// Only a non-empty text settles the box, so a record with an empty FindText leaves the box in
// whatever state it already has (undecided in a new dialog), even if IsText is true.
void SetDecided(QCheckBox *box, const QString &text, bool isText)
{
    if (!text.isEmpty())
        box->setCheckState(isText ? Qt::Checked : Qt::Unchecked);
}

// Removes the title bar's context help button and fixes the dialog at its layout's size, so it
// cannot be resized; the dialog must already have its layout when this is called.
void FixSize(QDialog *dialog)
{
    dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace

// An undecided box makes the text count as hex only when LooksLikeHex accepts it, e.g. "0A 1b" is
// hex and "hello" is text; a checked or unchecked box decides on its own, whatever the text.
bool DecideIsText(const QCheckBox *box, const QString &text)
{
    if (box->checkState() == Qt::PartiallyChecked)
        return !LooksLikeHex(text);
    return box->checkState() == Qt::Checked;
}

TdlgFind::TdlgFind(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("dlgFind"));
    setWindowTitle(QStringLiteral("Find"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter text or hex data to search for:"), this));
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setMinimumWidth(320);
    layout->addWidget(edFind);
    cbText = TriStateBox(QStringLiteral("Find text"), this);
    cbText->setObjectName(QStringLiteral("cbText"));
    cbNoCase = new QCheckBox(QStringLiteral("Ignore case"), this);
    cbNoCase->setObjectName(QStringLiteral("cbNoCase"));
    layout->addWidget(cbText);
    layout->addWidget(cbNoCase);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnFind = new QPushButton(QStringLiteral("Find"), this);
    btnFind->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnFind);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    FixSize(this);
    connect(btnFind, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Load's setText fires this only when the text changes, so the start state below covers a
    // record whose search text is empty.
    connect(edFind, &QLineEdit::textChanged, this, [this] { btnFind->setEnabled(!edFind->text().isEmpty()); });
    btnFind->setEnabled(false);
}

void TdlgFind::Load(const TFindRec &rec)
{
    edFind->setText(rec.FindText);
    SetDecided(cbText, rec.FindText, rec.IsText);
    cbNoCase->setChecked(rec.IgnoreCase);
}

// SearchData gets the field's text as typed, and IsText is decided from the box together with that
// text.
void TdlgFind::Store(TFindRec &rec) const
{
    rec.FindText = edFind->text();
    rec.IsText = DecideIsText(cbText, rec.FindText);
    rec.SearchData = rec.FindText;
    rec.IgnoreCase = cbNoCase->isChecked();
}

bool TdlgFind::Execute(TFindRec &rec)
{
    Load(rec);
    if (exec() != QDialog::Accepted)
        return false;
    Store(rec);
    return true;
}

TdlgReplace::TdlgReplace(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("dlgReplace"));
    setWindowTitle(QStringLiteral("Replace"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter text or hex data to search for:"), this));
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setMinimumWidth(320);
    layout->addWidget(edFind);
    cbFindText = TriStateBox(QStringLiteral("Find text"), this);
    cbFindText->setObjectName(QStringLiteral("cbFindText"));
    cbNoCase = new QCheckBox(QStringLiteral("Ignore case"), this);
    cbNoCase->setObjectName(QStringLiteral("cbNoCase"));
    layout->addWidget(cbFindText);
    layout->addWidget(cbNoCase);
    layout->addWidget(new QLabel(QStringLiteral("Enter replacement text or hex data:"), this));
    edReplace = new QLineEdit(this);
    edReplace->setObjectName(QStringLiteral("edReplace"));
    layout->addWidget(edReplace);
    cbReplaceText = TriStateBox(QStringLiteral("Is text"), this);
    cbReplaceText->setObjectName(QStringLiteral("cbReplaceText"));
    layout->addWidget(cbReplaceText);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnReplace = new QPushButton(QStringLiteral("&Replace"), this);
    btnReplace->setDefault(true);
    btnReplaceAll = new QPushButton(QStringLiteral("Replace &All"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnReplace);
    buttons->addWidget(btnReplaceAll);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    FixSize(this);
    connect(btnReplace, &QPushButton::clicked, this, &QDialog::accept);
    // Replace All sets the flag before accept, so Store puts ReplaceAll = true into the record;
    // plain Replace leaves the flag as it is, which is false unless Replace All was clicked
    // earlier on this dialog.
    connect(btnReplaceAll, &QPushButton::clicked, this, [this] {
        FReplaceAll = true;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both fields call UpdateButtons, but only the search text decides; an empty replacement text
    // leaves the buttons enabled.
    connect(edFind, &QLineEdit::textChanged, this, &TdlgReplace::UpdateButtons);
    connect(edReplace, &QLineEdit::textChanged, this, &TdlgReplace::UpdateButtons);
    // Runs once at construction, so the buttons start disabled while both fields are still empty.
    UpdateButtons();
}

void TdlgReplace::UpdateButtons()
{
    const bool enabled = !edFind->text().isEmpty();
    btnReplace->setEnabled(enabled);
    btnReplaceAll->setEnabled(enabled);
}

void TdlgReplace::Load(const TReplaceRec &rec)
{
    edFind->setText(rec.FindText);
    edReplace->setText(rec.ReplaceText);
    SetDecided(cbFindText, rec.FindText, rec.FindIsText);
    SetDecided(cbReplaceText, rec.ReplaceText, rec.ReplaceIsText);
    cbNoCase->setChecked(rec.IgnoreCase);
}

void TdlgReplace::Store(TReplaceRec &rec) const
{
    rec.FindText = edFind->text();
    rec.ReplaceText = edReplace->text();
    // The search and replacement texts are decided apart, each from its own box, so one can be
    // text while the other is hex.
    rec.FindIsText = DecideIsText(cbFindText, rec.FindText);
    rec.ReplaceIsText = DecideIsText(cbReplaceText, rec.ReplaceText);
    rec.FindData = rec.FindText;
    rec.ReplaceData = rec.ReplaceText;
    rec.IgnoreCase = cbNoCase->isChecked();
    rec.ReplaceAll = FReplaceAll;
}

bool TdlgReplace::Execute(TReplaceRec &rec)
{
    Load(rec);
    if (exec() != QDialog::Accepted)
        return false;
    Store(rec);
    return true;
}

} // namespace tarnwick
