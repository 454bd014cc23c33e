#pragma once

#include "ui/lobtransferform.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace tarnwick {

class TLobMerger;

// "Merge LOBs to a file": the LOB values of a table's rows one after the
// other into one file. Drives a merger directly; there is no task.
class TLobMergeForm : public TLobTransferForm
{
    Q_OBJECT
public:
    explicit TLobMergeForm(QWidget *parent = nullptr);
    ~TLobMergeForm() override;

    QComboBox *cbbSchema, *cbbTable, *cbbLobField;
    QPlainTextEdit *memWhere;
    TPathEdit *edtSaveFile;
    QPushButton *btnSave;

    void FillLists();
    bool ValidateInput();

    void btnSaveClick();
    void cbbSchemaChange();
    void cbbTableChange();

protected:
    void StopRun() override;

private:
    void CreateControls();

    // Exists only while a merge runs.
    TLobMerger *FMerger = nullptr;
};

} // namespace tarnwick
