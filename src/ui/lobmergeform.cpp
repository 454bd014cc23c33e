/*
 * Builds the Merge LOBs dialog, which writes the LOB values of a table's chosen rows into a single
 * file. Unlike the import form it keeps no session. btnSaveClick builds a TLobMerger on its own
 * stack from the controls, points the shared outputer at the merger's status and runs it through
 * RunGuarded. FMerger points at that local merger only for the length of the run, which lets the
 * Stop button and a close request reach it.
 */
#include "ui/lobmergeform.h"

#include "lob/fieldtypesinfo.h"
#include "lob/lobmerger.h"
#include "lob/progressconvertoutputer.h"
#include "ui/guiprogressmonitor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

TLobMergeForm::TLobMergeForm(QWidget *parent)
    : TLobTransferForm(QStringLiteral("Merge LOBs to a file"), QStringLiteral("Output"), parent)
{
    CreateControls();
}

TLobMergeForm::~TLobMergeForm() = default;

void TLobMergeForm::CreateControls()
{
    auto *grid = new QGridLayout;
    cbbSchema = new QComboBox(this);
    cbbTable = new QComboBox(this);
    cbbLobField = new QComboBox(this);
    // The table and LOB field boxes are editable so a name can be typed. NoInsert keeps typed text
    // out of the item list.
    for (QComboBox *box : {cbbTable, cbbLobField}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    memWhere = new QPlainTextEdit(this);
    const QString hint = QStringLiteral("For example: where rownum<=100, \nor: where filetype='pdf'");
    memWhere->setToolTip(hint);
    memWhere->setPlaceholderText(hint);
    // The box is sized to show two lines of the hint.
    memWhere->setFixedHeight(memWhere->fontMetrics().lineSpacing() * 2 + 12);
    edtSaveFile = new TPathEdit(TPathEdit::TKind::SaveFile, this);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Schema"), this), row, 0);
    grid->addWidget(cbbSchema, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Table: "), this), row, 0);
    grid->addWidget(cbbTable, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Lob Field: "), this), row, 0);
    grid->addWidget(cbbLobField, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Where clause:"), this), row, 0, Qt::AlignTop);
    grid->addWidget(memWhere, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Save to file: "), this), row, 0);
    grid->addWidget(edtSaveFile, row++, 1);
    grid->setColumnStretch(1, 1);

    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnStop);
    FRunButtons = {btnSave};

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(OutputArea(), 1);
    // Unlike the import form, this dialog is resizable, and the output area takes any extra
    // height.
    setSizeGripEnabled(true);
    resize(560, 420);

    connect(btnSave, &QPushButton::clicked, this, &TLobMergeForm::btnSaveClick);
    connect(cbbSchema, &QComboBox::activated, this, [this] { Guarded([this] { cbbSchemaChange(); }); });
    // Typed text counts as a change too, letter by letter.
    connect(cbbTable, &QComboBox::currentTextChanged, this, [this] { Guarded([this] { cbbTableChange(); }); });
}

void TLobMergeForm::FillLists()
{
    FillSchemaAndTables(cbbSchema, cbbTable);
    cbbTableChange();
}

void TLobMergeForm::cbbTableChange()
{
    const QString table = cbbTable->currentText();
    // With an editable box, the text is empty once it has been erased, and the fields are left as
    // they are.
    if (table.isEmpty())
        return;
    TTableFieldTypesInfo info;
    info.SetFactory(Factory());
    // A half-typed name fails here; its field box stays empty meanwhile.
    LoadCombo(cbbLobField, {}, false);
    info.LoadFromTable(cbbSchema->currentText(), table);
    LoadCombo(cbbLobField, info.LobFields, true);
}

void TLobMergeForm::cbbSchemaChange()
{
    // LoadTablesOfSchema clears the typed LOB field text. If the new schema has no tables, the
    // editable table box keeps the typed name.
    LoadTablesOfSchema(cbbSchema, cbbTable, cbbLobField);
    cbbTableChange();
}

bool TLobMergeForm::ValidateInput()
{
    if (cbbTable->currentText().isEmpty())
        return Fail(QStringLiteral("select a table"), cbbTable);
    if (cbbLobField->currentText().isEmpty())
        return Fail(QStringLiteral("select a lob field"), cbbLobField);
    // Only emptiness is checked here.
    if (edtSaveFile->Text().isEmpty())
        return Fail(QStringLiteral("select a file"), edtSaveFile);
    return true;
}

void TLobMergeForm::btnSaveClick()
{
    if (Running() || !ValidateInput())
        return;
    // The merger lives on this stack frame for the whole run, because RunGuarded returns only
    // after the run has ended.
    TLobMerger merger;
    merger.SetSchema(cbbSchema->currentText());
    merger.SetTable(cbbTable->currentText());
    // The where text is passed exactly as typed; the hint's examples include the leading where.
    merger.SetWhere(memWhere->toPlainText());
    merger.SetLobField(cbbLobField->currentText());
    merger.SetOutputFile(edtSaveFile->Text());
    // The last run's notice must not stand over this one.
    Monitor().Reset();
    // The outputer reports the merger's status during the run. It is detached afterwards so it
    // keeps no pointer to the merger once that goes out of scope.
    Outputer().SetStatus(&merger.Status());
    Outputer().Init();
    // This lets StopRun reach the merger. It is cleared right after the run, before the merger is
    // destroyed.
    FMerger = &merger;
    RunGuarded([this, &merger] {
        merger.Execute();
        // A merge that throws never reaches this line, because RunGuarded reports the exception.
        // This call therefore only tells a stopped run from a finished one.
        ShowRunOutcome(true, merger.Stopped(), {});
    });
    FMerger = nullptr;
    Outputer().SetStatus(nullptr);
}

void TLobMergeForm::StopRun()
{
    // FMerger is null outside a run, so a stop request then does nothing.
    if (FMerger)
        FMerger->Stop();
}

} // namespace tarnwick
