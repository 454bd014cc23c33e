/*
 * Owns one link, one selector and one edit window per editor, and subclasses pick the selector and
 * window through CreateSelector and CreateEditForm. Each subclass constructor calls Initialize
 * itself, since virtual calls made from the base constructor would not reach the subclass
 * overrides. Initialize creates the link before the selector and the window, and gives the window
 * the link before the selector, because SetSelector creates the views. The property setters
 * forward to the link.
 */
#include "view/fieldeditor.h"

#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"

namespace tarnwick {

TFieldEditor::TFieldEditor(QObject *owner, QWidget *window) : QObject(owner), FWindow(window) {}

TFieldEditor::~TFieldEditor()
{
    // The window is a child of the data window for its placement, but
    // belongs to the editor; the views go with it before the link.
    delete FEditForm;
}

void TFieldEditor::Initialize()
{
    FDataLink = new TFieldDataLink(this);
    FSelector = CreateSelector();
    FSelector->setParent(this);
    // The selector is given the link before the window's SetSelector creates its views.
    FSelector->SetDataLink(FDataLink);
    FEditForm = CreateEditForm();
    FEditForm->SetDataLink(FDataLink);
    FEditForm->SetSelector(FSelector);
}

TFieldEditForm *TFieldEditor::EditForm() const
{
    return FEditForm;
}

QString TFieldEditor::DataField() const
{
    return FDataLink->FieldName();
}

void TFieldEditor::SetDataField(const QString &name)
{
    FDataLink->SetFieldName(name);
}

TDataSource *TFieldEditor::DataSource() const
{
    return FDataLink->DataSource();
}

void TFieldEditor::SetDataSource(TDataSource *source)
{
    FDataLink->SetDataSource(source);
}

bool TFieldEditor::ReadOnly() const
{
    return FDataLink->ReadOnly();
}

void TFieldEditor::SetReadOnly(bool readOnly)
{
    FDataLink->SetReadOnly(readOnly);
    // The link is passed again so the window re-enables or disables Load for the new flag.
    FEditForm->SetDataLink(FDataLink);
}

bool TFieldEditor::Execute()
{
    return FEditForm->Execute();
}

TMossbank::TMossbank(QObject *owner, QWidget *window) : TFieldEditor(owner, window)
{
    // Initialize runs here, in each subclass constructor, so that CreateSelector and
    // CreateEditForm dispatch to this class.
    Initialize();
}

TFieldEditForm *TMossbank::CreateEditForm()
{
    return new TCommonFieldEditForm(FWindow);
}

TDBViewFormSelector *TMossbank::CreateSelector()
{
    return new TBlobDBViewFormSelector;
}

TStringEditor::TStringEditor(QObject *owner, QWidget *window) : TFieldEditor(owner, window)
{
    Initialize();
}

TFieldEditForm *TStringEditor::CreateEditForm()
{
    return new TCommonFieldEditForm(FWindow);
}

TDBViewFormSelector *TStringEditor::CreateSelector()
{
    return new TStringDBViewFormSelector;
}

TBinaryEditor::TBinaryEditor(QObject *owner, QWidget *window) : TFieldEditor(owner, window)
{
    Initialize();
}

TFieldEditForm *TBinaryEditor::CreateEditForm()
{
    return new TCommonFieldEditForm(FWindow);
}

TDBViewFormSelector *TBinaryEditor::CreateSelector()
{
    return new TBinaryDBViewFormSelector;
}

} // namespace tarnwick
