/*
 * Binds the XML editor to one data field and places it in the Xml view form. TDBXmlEdit subscribes
 * to the row and field signals of the link's current data set and, on each of them, reloads the
 * field's bytes into the editor's document. Each Changed signal from the editor saves the document
 * back through the link, and FWriting stops that write from reloading the document. TXmlDBViewForm
 * rebinds the control on every BindField and passes a null link when the value is held back as
 * large.
 */
#include "view/xmldbviewform.h"

#include "app/rttiutil.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "view/fielddatalink.h"
#include "view/xmlform.h"

#include <QLayout>

#include <QVBoxLayout>

namespace tarnwick {

// The editor is a child of owner and is added to owner's layout only when one already exists;
// TXmlDBViewForm creates its layout first and then moves the editor into a wrapper.
TDBXmlEdit::TDBXmlEdit(QWidget *owner) : QObject(owner), FLink(new TFieldDataLink(this)), FEditor(new TXmlForm(owner))
{
    if (owner->layout())
        owner->layout()->addWidget(FEditor);
    connect(FEditor, &TXmlForm::Changed, this, &TDBXmlEdit::Changed);
}

TDataSource *TDBXmlEdit::DataSource() const
{
    return FLink->DataSource();
}

void TDBXmlEdit::SetDataSource(TDataSource *source)
{
    FLink->SetDataSource(source);
    // Connect runs after the source change so that the subscriptions move to the new data set
    // before the reload.
    Connect();
    DataChanged();
}

QString TDBXmlEdit::DataField() const
{
    return FLink->FieldName();
}

void TDBXmlEdit::SetDataField(const QString &name)
{
    FLink->SetFieldName(name);
    DataChanged();
}

void TDBXmlEdit::SetReadOnly(bool readOnly)
{
    FLink->SetReadOnly(readOnly);
}

void TDBXmlEdit::Connect()
{
    TDataSet *dataSet = FLink->DataSet();
    if (FConnected == dataSet)
        return;
    // Only this object's connections to the old data set are dropped; the early return above keeps
    // an unchanged data set from being subscribed twice.
    if (FConnected)
        disconnect(FConnected, nullptr, this, nullptr);
    FConnected = dataSet;
    if (!dataSet)
        return;
    // The events after which the field may hold another value.
    const auto changed = [this] { DataChanged(); };
    connect(dataSet, &TDataSet::CurrentChanged, this, changed);
    connect(dataSet, &TDataSet::RowChanged, this, changed);
    connect(dataSet, &TDataSet::FieldChanged, this, changed);
    connect(dataSet, &TDataSet::DataReset, this, changed);
}

void TDBXmlEdit::DataChanged()
{
    // Changed sets this while it writes the document's own bytes into the field; reloading at that
    // point would replace the document that is being edited.
    if (FWriting)
        return;
    FLoaded = false;
    Load();
}

void TDBXmlEdit::Load()
{
    if (FLoaded || !FLink->HasField() || !FLink->IsBlobField())
        return;
    QByteArray bytes;
    try {
        // When the shared link names the same source and field, its bytes are used instead of a
        // second read through FLink.
        const bool same = FShared && FShared->DataSource() == FLink->DataSource()
            && FShared->FieldName() == FLink->FieldName();
        bytes = same ? FShared->Bytes() : FLink->Bytes();
    } catch (const TError &) {
        return; // ends the load silently, as any error but a parse error
    }
    if (bytes.isEmpty())
        return; // the previous document stays
    // A failed parse leaves the previous document in place and FLoaded false, so Changed will not
    // write it; the tree is rebuilt from that document and the source pane shows the parse error
    // in parentheses.
    if (FEditor->Document().Load(bytes)) {
        FLoaded = true;
        FEditor->Rebuild();
    } else {
        FEditor->Rebuild();
        FEditor->ShowSourceText(QStringLiteral("(") + FEditor->Document().ErrorText() + QLatin1Char(')'));
    }
}

void TDBXmlEdit::Changed()
{
    // The flag is cleared on both the normal and the exception path, so a failing write never
    // leaves reloading blocked.
    FWriting = true;
    try {
        if (FLoaded && FLink->CanModify() && FLink->Edit())
            FLink->SetBytes(FEditor->Document().Save());
    } catch (...) {
        FWriting = false;
        throw;
    }
    FWriting = false;
}

TXmlDBViewForm::TXmlDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    setObjectName(QStringLiteral("XmlDBViewForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    XmlEdit = new TDBXmlEdit(this);
    // Takes the bare editor out of the layout and adds in its place the widget that
    // WithLargeValueNote returns for it.
    layout->removeWidget(XmlEdit->Editor());
    layout->addWidget(WithLargeValueNote(XmlEdit->Editor()));
}

void TXmlDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    // A value held back is not loaded, also when the row changes underneath.
    if (HoldBackLargeValue(link))
        link = nullptr;
    // With no link, either none given or held back, the editor is read-only and bound to nothing,
    // so Load returns without reading.
    XmlEdit->SetReadOnly(!link || link->ReadOnly());
    XmlEdit->ShareRead(link);
    XmlEdit->SetDataSource(link ? link->DataSource() : nullptr);
    XmlEdit->SetDataField(link ? link->FieldName() : QString());
}

void TXmlDBViewForm::UnbindField()
{
    XmlEdit->ShareRead(nullptr);
    XmlEdit->SetDataSource(nullptr);
    XmlEdit->SetDataField(QString());
    TDBViewForm::UnbindField();
}

void TXmlDBViewForm::LoadValueFromPath(const QString &path)
{
    // After the base class has handled the path, rebinding reads the field's value into the
    // document again.
    TDBViewForm::LoadValueFromPath(path);
    if (FDataLink)
        BindField(FDataLink);
}

} // namespace tarnwick
