#pragma once

#include "ui/lobtransferform.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QsciScintilla;

namespace tarnwick {

class TFieldTypesInfo;
class TLobExportSession;
class TLobExportSessionExecutor;

// "Export Lob": the LOB values of a table or query to files, one file per
// row. Edits an export task session and runs it through its executor.
class TLobExportForm : public TLobTransferForm
{
    Q_OBJECT
public:
    explicit TLobExportForm(QWidget *parent = nullptr);
    ~TLobExportForm() override;

    TRadioGroup *rgFrom;
    QLabel *lblSchema, *lblTable, *lblWhere, *lblQuery;
    QComboBox *cbbSchema, *cbbTable;
    QsciScintilla *memQuery;
    QPlainTextEdit *memWhere;
    QComboBox *cbbLobField;
    QPushButton *btnShowLobField;
    TRadioGroup *rgFileName;
    QComboBox *cbbNameField;
    TRadioGroup *rgFileExt;
    QComboBox *cbbExtField;
    QLineEdit *edtExt;
    TPathEdit *edtSaveTo;
    TRadioGroup *rgSubFolder;
    QSpinBox *speFileCount;
    QComboBox *cbbSubField;
    QPushButton *btnExport, *btnSaveTask;

    // Schemas and tables of the database; the first table's fields.
    void FillLists();
    // Selects the schema and table when they are listed, then lists the fields.
    void Preselect(const QString &schema, const QString &table);
    // Loads a task file into the session and the controls.
    void LoadTask(const QString &fileName);

    [[nodiscard]] TLobExportSession &Session() { return *FSession; }
    [[nodiscard]] TLobExportSessionExecutor &Executor() { return *FExecutor; }

    // The checks before a run, in order; false after the first failure's message.
    bool ValidateInput();
    void CollectSettings();

    void btnExportClick();
    void btnSaveTaskClick();
    void btnShowLobFieldClick();
    void rgFromClick();
    void cbbSchemaChange();
    void cbbTableChange();

protected:
    void StopRun() override;
    void BeforeClose() override;

private:
    void CreateControls();
    void FillFieldBoxes(const TFieldTypesInfo &info);
    void ReadFieldsFromSql(const QString &sql);
    [[nodiscard]] bool FromQuery() const;
    [[nodiscard]] QString QueryText() const;

    std::unique_ptr<TLobExportSession> FSession;
    std::unique_ptr<TLobExportSessionExecutor> FExecutor;
};

} // namespace tarnwick
