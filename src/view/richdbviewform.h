#pragma once

#include "view/dbviewform.h"

class QTextEdit;

namespace tarnwick {

// Shows and edits the value as rich text; the field keeps RTF. The first
// change puts the row into edit state; ApplyPendingEdits writes the
// document back as RTF.
class TRichDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TRichDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Rich"); }
    [[nodiscard]] QString GetFileFilter() const override;
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;
    void ApplyPendingEdits() override;

    QTextEdit *DBRichEdit;

private:
    void Changed();
    bool FLoading = false;
};

} // namespace tarnwick
