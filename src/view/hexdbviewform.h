#pragma once

#include "view/dbviewform.h"

namespace tarnwick {

class THexEditor;
class THexFindAction;
class THexFindNextAction;
class THexReplaceAction;

// The layout and search actions shared by the three hex views: the hex
// editor fills the view; " Find" (Ctrl+F), "Find Next" (F3, repeating the
// last Find) and "Replace" work on it. The views differ in how the value
// moves between the field and the editor (FillEditor, ApplyPendingEdits).
class THexDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit THexDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Hex"); }
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;

    THexEditor *HexEditor;
    THexFindAction *actHexFind;
    THexFindNextAction *actHexFindNext;
    THexReplaceAction *actHexReplace;

protected:
    // Shows the field's current value in the editor.
    virtual void FillEditor() = 0;
    // The editor's bytes, when it can save and the link enters edit state.
    [[nodiscard]] bool TakeEdits(QByteArray &bytes);
    [[nodiscard]] bool CanApply();
};

// BLOB fields. A binary LOB of a rowid table is read in pieces and its
// edits are handed to the field as a streamed value, so a value of any size
// is never held whole.
class TBlobHexDBViewForm : public THexDBViewForm
{
    Q_OBJECT
public:
    using THexDBViewForm::THexDBViewForm;
    void LoadValueFromPath(const QString &path) override;
    void ApplyPendingEdits() override;

protected:
    void FillEditor() override;
};

// String fields: the string as UTF-8 bytes; saved and loaded as text lines,
// each followed by CR LF.
class TStringHexDBViewForm : public THexDBViewForm
{
    Q_OBJECT
public:
    using THexDBViewForm::THexDBViewForm;
    void SaveValueToPath(const QString &path) override;
    void LoadValueFromPath(const QString &path) override;
    void ApplyPendingEdits() override;

protected:
    void FillEditor() override;
};

// Bytes fields: the value as a byte array through the stream helpers; a
// fixed-length field is edited in overwrite mode, so its length never changes.
class TBinaryHexDBViewForm : public THexDBViewForm
{
    Q_OBJECT
public:
    using THexDBViewForm::THexDBViewForm;
    void BindField(TFieldDataLink *link) override;
    void SaveValueToPath(const QString &path) override;
    void LoadValueFromPath(const QString &path) override;
    void ApplyPendingEdits() override;

protected:
    void FillEditor() override;
};

} // namespace tarnwick
