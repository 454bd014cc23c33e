/*
 * Declares the Import Lob dialog, which loads the files of a folder tree into a LOB column of a
 * table. The form owns one import session and one executor that is given that session. Session()
 * and Executor() return references to them and keep ownership with the form.
 */
#pragma once

#include "ui/lobtransferform.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tarnwick {

class TLobImportSession;
class TLobImportSessionExecutor;

// "Import Lob": the files of a folder tree into a LOB column. Edits an import
// task session and runs it through its executor.
class TLobImportForm : public TLobTransferForm
{
    Q_OBJECT
public:
    explicit TLobImportForm(QWidget *parent = nullptr);
    ~TLobImportForm() override;

    QComboBox *cbbSchema, *cbbTable, *cbbLobField;
    TPathEdit *edtLoadFrom;
    QCheckBox *chkRecursive;
    QComboBox *cbbNameField;
    QCheckBox *chkIncludeExt;
    QCheckBox *chkFolderField;
    QComboBox *cbbFolderField;
    TRadioGroup *rgImportType;
    TRadioGroup *rgFileExt;
    QLineEdit *edtExt;
    QSpinBox *speCommitCount;
    QPushButton *btnImport, *btnSaveTask;

    // Each of these leaves the field boxes loaded for the table it selects.
    void FillLists();
    void Preselect(const QString &schema, const QString &table);
    void LoadTask(const QString &fileName);

    [[nodiscard]] TLobImportSession &Session() { return *FSession; }
    [[nodiscard]] TLobImportSessionExecutor &Executor() { return *FExecutor; }

    // btnImportClick calls ValidateInput, then CollectSettings, before it runs.
    bool ValidateInput();
    void CollectSettings();

    void btnImportClick();
    void btnSaveTaskClick();
    void cbbSchemaChange();
    void cbbTableChange();

protected:
    void StopRun() override;
    void BeforeClose() override;

private:
    void CreateControls();

    // FSession is declared before FExecutor, so it is destroyed after the executor that points to
    // it.
    std::unique_ptr<TLobImportSession> FSession;
    std::unique_ptr<TLobImportSessionExecutor> FExecutor;
};

} // namespace tarnwick
