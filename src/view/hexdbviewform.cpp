/*
 * Hex views of a field value, built on one base form that lays out a hex editor and wires its
 * Find, Find Next and Replace actions to it. BindField runs the base binding, fills the editor
 * through the subclass's FillEditor, then decides whether the editor is read-only. Each subclass's
 * ApplyPendingEdits goes through CanApply, which needs the editor able to save and the link in
 * edit state before any field is written. The BLOB form pages the value through a source from the
 * link, the string form shows the text as UTF-8, and the bytes form goes through the stream
 * helpers.
 */
#include "view/hexdbviewform.h"

#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "db/bytesource.h"
#include "db/dataset.h"
#include "view/fielddatalink.h"
#include "view/hexeditaction.h"
#include "view/hexeditor.h"
#include "view/streamutil.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Edited values up to this size go to the field as bytes; larger ones, and
// every value read in pieces from its row, as a streamed value.
constexpr qint64 WholeLimit = 16 * 1024 * 1024;

// Names and labels an action and tags it with a "HexEdit" category property.
// WidgetWithChildrenShortcut makes the key work only while focus is inside the widget the action
// was added to, so two open views do not fight over Ctrl+F or F3.
THexEditAction *SetUp(THexEditAction *action, const char *name, const QString &text, const QString &hint,
                      const QKeySequence &shortcut)
{
    action->setObjectName(QLatin1String(name));
    action->setText(text);
    action->setToolTip(hint);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setProperty("category", QStringLiteral("HexEdit"));
    return action;
}

// Text as lines, each ended by CR LF; a final line break ends the last line
// rather than starting an empty one.
QString AsCrLfLines(const QString &text)
{
    // An empty value stays empty; it does not become a single CR LF.
    if (text.isEmpty())
        return text;
    // CR LF is tried before a lone CR, so "a\r\nb" gives two lines and not an empty one between
    // them. For "a\nb\n" the split gives "a", "b", "", the empty tail is dropped, and the result
    // is "a\r\nb\r\n".
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace

// The editor fills the form with no margins. Each action is added to the form so its shortcut
// fires while the editor has focus. SetControl ties each action to this editor and also enables
// it.
THexDBViewForm::THexDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    setObjectName(QStringLiteral("HexDBViewForm"));
    HexEditor = new THexEditor(this);
    HexEditor->setObjectName(QStringLiteral("HexEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HexEditor);

    actHexFind = new THexFindAction(this);
    actHexFindNext = new THexFindNextAction(this);
    actHexReplace = new THexReplaceAction(this);
    SetUp(actHexFind, "actHexFind", QStringLiteral(" Find"), QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F));
    SetUp(actHexFindNext, "actHexFindNext", QStringLiteral("Find Next"), QStringLiteral("Find Next"),
          QKeySequence(Qt::Key_F3));
    SetUp(actHexReplace, "actHexReplace", QStringLiteral("Replace"), QStringLiteral("Replace"), QKeySequence());
    // F3 repeats the last Find.
    actHexFindNext->FindSource = actHexFind;
    for (THexEditAction *action : {static_cast<THexEditAction *>(actHexFind), static_cast<THexEditAction *>(actHexFindNext),
                                   static_cast<THexEditAction *>(actHexReplace)}) {
        action->SetControl(HexEditor);
        addAction(action);
    }
    FFindAction = actHexFind;
    FFindNextAction = actHexFindNext;
    FReplaceAction = actHexReplace;
}

// The editor is filled from the newly bound field first. It is then read-only when there is no
// link, the link cannot modify, or the dataset sits on no record (RecNo below zero) while not
// editing.
void THexDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    FillEditor();
    // Without a row there is nothing to write typed bytes into.
    const bool noRow = link && !link->Editing() && link->DataSet() && link->DataSet()->RecNo() < 0;
    HexEditor->SetReadOnly(!link || !link->CanModify() || noRow);
}

void THexDBViewForm::UnbindField()
{
    // A value read in pieces holds a read transaction while its handle is open.
    HexEditor->Model()->ReleaseSource();
    TDBViewForm::UnbindField();
}

// Edit() is reached only after CanSave passes, so a failed check never changes the link's state.
bool THexDBViewForm::CanApply()
{
    return FDataLink && HexEditor->CanSave() && FDataLink->Edit();
}

bool THexDBViewForm::TakeEdits(QByteArray &bytes)
{
    if (!CanApply())
        return false;
    // The whole content, from offset 0 to DataSize, comes back as one array.
    bytes = HexEditor->Model()->Read(0, HexEditor->DataSize());
    return true;
}

void TBlobHexDBViewForm::FillEditor()
{
    TFieldDataLink *link = FDataLink;
    // A missing field or a NULL value leaves the editor with no source, so it shows nothing.
    if (!link || !link->HasField() || link->IsNull()) {
        HexEditor->SetSource(nullptr);
        return;
    }
    // Pages through the value where a handle reaches it, else shares what
    // another view of this row already read.
    HexEditor->SetSource(link->ValueSource());
}

void TBlobHexDBViewForm::LoadValueFromPath(const QString &path)
{
    TDBViewForm::LoadValueFromPath(path);
    FillEditor();
}

// A source that is not a TMemoryByteSource counts as paged. A paged value, or one larger than
// WholeLimit, goes to the field as a Snapshot streamed value; anything else goes as plain bytes.
// For example, 20 MiB held in memory is sent as a snapshot, while 1 KiB is sent through SetBytes.
void TBlobHexDBViewForm::ApplyPendingEdits()
{
    if (!CanApply())
        return;
    const TByteSource *source = HexEditor->Model()->Source().get();
    const bool paged = source && !dynamic_cast<const TMemoryByteSource *>(source);
    if (paged || HexEditor->DataSize() > WholeLimit)
        FDataLink->DataSet()->SetFieldValue(FDataLink->FieldIndex(), QVariant::fromValue(HexEditor->Model()->Snapshot()));
    else
        FDataLink->SetBytes(HexEditor->Model()->Read(0, HexEditor->DataSize()));
}

void TStringHexDBViewForm::FillEditor()
{
    // With no link or field, this is an empty memory source rather than no source, so the editor
    // shows zero bytes.
    const QByteArray bytes = FDataLink && FDataLink->HasField() ? FDataLink->Text().toUtf8() : QByteArray();
    HexEditor->SetSource(std::make_shared<TMemoryByteSource>(bytes));
}

void TStringHexDBViewForm::SaveValueToPath(const QString &path)
{
    if (!FDataLink)
        return;
    // The saved file is the text split into CR LF lines and encoded as UTF-8, whatever line breaks
    // the value holds.
    WriteBytesToFile(AsCrLfLines(FDataLink->Text()).toUtf8(), path);
    ShowSaved(path);
}

void TStringHexDBViewForm::LoadValueFromPath(const QString &path)
{
    if (!FDataLink)
        return;
    // Read as lines, each ended by CR LF.
    FDataLink->SetText(ReadTextFile(path));
    FillEditor();
}

void TStringHexDBViewForm::ApplyPendingEdits()
{
    QByteArray bytes;
    // The edited bytes are decoded as UTF-8. Qt turns invalid sequences into replacement
    // characters.
    if (TakeEdits(bytes))
        FDataLink->SetText(QString::fromUtf8(bytes));
}

void TBinaryHexDBViewForm::BindField(TFieldDataLink *link)
{
    THexDBViewForm::BindField(link);
    // A fixed-length bytes field is overwritten, never grown or shrunk.
    HexEditor->SetInsertMode(!link || link->FieldType() != ftBytes);
}

void TBinaryHexDBViewForm::FillEditor()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // Without a link the column is -1, so a null QVariant is streamed.
    const int column = FDataLink ? FDataLink->FieldIndex() : -1;
    ValueToStream(column < 0 ? QVariant() : FDataLink->DataSet()->FieldValue(column), &buffer);
    HexEditor->LoadFromStream(&buffer);
}

void TBinaryHexDBViewForm::SaveValueToPath(const QString &path)
{
    if (!FDataLink)
        return;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const int column = FDataLink->FieldIndex();
    ValueToStream(column < 0 ? QVariant() : FDataLink->DataSet()->FieldValue(column), &buffer);
    // buffer.data() takes everything written, whatever the buffer's position.
    WriteBytesToFile(buffer.data(), path);
    ShowSaved(path);
}

void TBinaryHexDBViewForm::LoadValueFromPath(const QString &path)
{
    if (!FDataLink)
        return;
    QBuffer buffer;
    buffer.setData(ReadBytesFromFile(path));
    buffer.open(QIODevice::ReadOnly);
    const QVariant value = StreamToValue(&buffer);
    // The file is turned into a value before edit state is asked for. A dataset that refuses edit
    // state raises an error and the field is left unchanged.
    if (!FDataLink->Edit())
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    FDataLink->DataSet()->SetFieldValue(FDataLink->FieldIndex(), value);
    FillEditor();
}

void TBinaryHexDBViewForm::ApplyPendingEdits()
{
    QByteArray bytes;
    if (!TakeEdits(bytes))
        return;
    // The buffer reads the edited array directly and turns it back into a field value.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    FDataLink->DataSet()->SetFieldValue(FDataLink->FieldIndex(), StreamToValue(&buffer));
}

} // namespace tarnwick
