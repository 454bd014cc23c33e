/*
 * Shows and edits a rich-text value in a QTextEdit, reading and writing RTF through ReadRtf and
 * WriteRtf. FLoading marks loads done by the code itself, so textChanged during a load never
 * starts an edit. Edits reach the link only through ApplyPendingEdits.
 */
#include "view/richdbviewform.h"

#include "view/fielddatalink.h"
#include "view/rtfdocument.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace tarnwick {

TRichDBViewForm::TRichDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    DBRichEdit = new QTextEdit(this);
    DBRichEdit->setObjectName(QStringLiteral("DBRichEdit"));
    DBRichEdit->setAcceptRichText(true);
    DBRichEdit->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WithLargeValueNote(DBRichEdit));
    connect(DBRichEdit, &QTextEdit::textChanged, this, &TRichDBViewForm::Changed);
}

QString TRichDBViewForm::GetFileFilter() const
{
    return QStringLiteral("Rich text file (*.rtf)|*.rtf|Txet file (*.txt)|*.txt|All (*.*)|*.*");
}

void TRichDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    // A value that HoldBackLargeValue declines is not loaded; the editor stays empty and
    // read-only.
    FLoading = true;
    if (HoldBackLargeValue(link))
        DBRichEdit->clear();
    else if (link && link->HasField() && !link->IsNull())
        ReadRtf(link->Bytes(), DBRichEdit->document());
    else
        DBRichEdit->clear();
    // Cleared so that Changed and ApplyPendingEdits only react to the user's own edits.
    DBRichEdit->document()->setModified(false);
    FLoading = false;
    DBRichEdit->setReadOnly(!link || !link->CanModify() || HoldsBackValue());
}

void TRichDBViewForm::UnbindField()
{
    TDBViewForm::UnbindField();
    FDataLink = nullptr;
    FLoading = true;
    DBRichEdit->clear();
    DBRichEdit->document()->setModified(false);
    FLoading = false;
    DBRichEdit->setReadOnly(true);
}

void TRichDBViewForm::Changed()
{
    if (FLoading || !FDataLink || !DBRichEdit->document()->isModified())
        return;
    FDataLink->Edit();
}

void TRichDBViewForm::ApplyPendingEdits()
{
    // Writes only while the link is in edit mode. Clearing the modified flag afterwards means a
    // second call writes nothing.
    if (FDataLink && DBRichEdit->document()->isModified() && FDataLink->Editing()) {
        FDataLink->SetBytes(WriteRtf(DBRichEdit->document()));
        DBRichEdit->document()->setModified(false);
    }
}

} // namespace tarnwick
