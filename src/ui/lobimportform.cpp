/*
 * Builds the Import Lob dialog and moves its settings between the controls and an import session
 * that the executor runs. The constructor creates the controls, then gives the executor the
 * session and the base form's outputer, so a run reports into the form's Progress and Log pages.
 * Choosing a schema reloads its tables, and choosing a table reloads the three field boxes through
 * cbbTableChange. LoadTask follows the same order (schema, then table, then fields), so each saved
 * name is looked up in a list already filled for it. Import validates, copies the controls into
 * the session with CollectSettings and runs; Save Task and closing the dialog also collect first,
 * so what is saved matches the screen.
 */
#include "ui/lobimportform.h"

#include "app/tarnwick.h"
#include "lob/fieldtypesinfo.h"
#include "lob/lobimporter.h"
#include "lob/progressconvertoutputer.h"
#include "task/lobimportsession.h"
#include "task/lobsessionexecutor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

TLobImportForm::TLobImportForm(QWidget *parent)
    : TLobTransferForm(QStringLiteral("Import Lob"), QStringLiteral("Log"), parent),
      FSession(std::make_unique<TLobImportSession>()), FExecutor(std::make_unique<TLobImportSessionExecutor>())
{
    CreateControls();
    // The executor is handed a raw pointer to the session. Both are owned by this form.
    FExecutor->SetSession(FSession.get());
    FExecutor->SetOutputer(&Outputer());
}

TLobImportForm::~TLobImportForm() = default;

void TLobImportForm::CreateControls()
{
    // Every list box reserves room for at least 18 characters whatever its items. Refilling a box
    // on a table change therefore does not resize this dialog, whose size is fixed to its layout
    // below.
    auto listBox = [this] {
        auto *box = new QComboBox(this);
        box->setMinimumContentsLength(18);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        return box;
    };
    auto *grid = new QGridLayout;
    // The row++ on the last widget of a line moves the next group of controls to a new grid row.
    int row = 0;
    cbbSchema = listBox();
    cbbTable = listBox();
    grid->addWidget(new QLabel(QStringLiteral("Schema"), this), row, 0);
    grid->addWidget(cbbSchema, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Table: "), this), row, 2);
    grid->addWidget(cbbTable, row++, 3);

    cbbLobField = listBox();
    grid->addWidget(new QLabel(QStringLiteral("Lob Field: "), this), row, 0);
    grid->addWidget(cbbLobField, row++, 1);

    edtLoadFrom = new TPathEdit(TPathEdit::TKind::Folder, this);
    // An untouched path box still holds the placeholder, and ValidateInput rejects it the same way
    // as an empty path.
    edtLoadFrom->SetText(QLatin1String(TTaskSession::FolderPlaceholder));
    chkRecursive = new QCheckBox(QStringLiteral("Recursive Folders"), this);
    grid->addWidget(new QLabel(QStringLiteral("Load From: "), this), row, 0);
    grid->addWidget(edtLoadFrom, row, 1, 1, 2);
    grid->addWidget(chkRecursive, row++, 3);

    cbbNameField = listBox();
    chkIncludeExt = new QCheckBox(QStringLiteral("Include File Extension"), this);
    grid->addWidget(new QLabel(QStringLiteral("Filename Field:"), this), row, 0);
    grid->addWidget(cbbNameField, row, 1);
    grid->addWidget(chkIncludeExt, row++, 2, 1, 2);

    chkFolderField = new QCheckBox(QStringLiteral("Folder Field: "), this);
    cbbFolderField = listBox();
    // The box stays disabled until chkFolderField is checked. The toggled connection below keeps
    // the two in step, and LoadTask sets both itself.
    cbbFolderField->setEnabled(false);
    const QString folderHint = QStringLiteral("Enable it will save the folder location to a field");
    chkFolderField->setToolTip(folderHint);
    cbbFolderField->setToolTip(folderHint);
    grid->addWidget(chkFolderField, row, 0);
    grid->addWidget(cbbFolderField, row++, 1);

    // Index 0 is Insert and 1 is Update; the index itself is what CollectSettings stores in
    // ImportType.
    rgImportType = new TRadioGroup(QStringLiteral("Import Type"), {QStringLiteral("Insert"), QStringLiteral("Update")}, 2, this);
    rgImportType->SetItemIndex(0);
    // Only index 1 (Custom) enables edtExt and makes ValidateInput require an extension.
    rgFileExt = new TRadioGroup(QStringLiteral("File Extension:"), {QStringLiteral("All"), QStringLiteral("Custom")}, 2, this);
    rgFileExt->SetItemIndex(0);
    edtExt = new QLineEdit(QStringLiteral("dat"), this);
    edtExt->setEnabled(false);
    grid->addWidget(rgImportType, row, 0, 1, 2);
    grid->addWidget(rgFileExt, row, 2);
    grid->addWidget(edtExt, row++, 3, Qt::AlignBottom);

    speCommitCount = new QSpinBox(this);
    // The lower bound of 1 matches LoadTask, which raises a loaded count below 1 to 1.
    speCommitCount->setRange(1, 1000000);
    speCommitCount->setValue(1);
    speCommitCount->setToolTip(QStringLiteral("Files written in one transaction; 1 commits each file on its own"));
    auto *commitRow = new QHBoxLayout;
    commitRow->addWidget(new QLabel(QStringLiteral("Commit every"), this));
    commitRow->addWidget(speCommitCount);
    commitRow->addWidget(new QLabel(QStringLiteral("files"), this));
    commitRow->addStretch();
    grid->addLayout(commitRow, row++, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    btnImport = new QPushButton(QStringLiteral("Import"), this);
    btnSaveTask = new QPushButton(QStringLiteral("Save Task"), this);
    btnImport->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnImport);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnSaveTask);
    // RunGuarded disables only these buttons while a run is in progress; the base form's btnStop
    // is enabled instead.
    FRunButtons = {btnImport, btnSaveTask};

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // OutputArea is the base form's Progress/Log tab widget. With the dialog's size fixed to its
    // layout, the tab widget's height is pinned at 150 just below.
    layout->addWidget(OutputArea(), 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    pcOutput->setFixedHeight(150);
    setMinimumWidth(640);

    // btnImportClick is connected without Guarded because its run goes through RunSession, whose
    // RunGuarded catches exceptions itself. The other handlers are wrapped in Guarded.
    connect(btnImport, &QPushButton::clicked, this, &TLobImportForm::btnImportClick);
    connect(btnSaveTask, &QPushButton::clicked, this, [this] { Guarded([this] { btnSaveTaskClick(); }); });
    // activated fires only when the user picks an item, so filling these boxes from code never
    // triggers the handlers.
    connect(cbbSchema, &QComboBox::activated, this, [this] { Guarded([this] { cbbSchemaChange(); }); });
    connect(cbbTable, &QComboBox::activated, this, [this] { Guarded([this] { cbbTableChange(); }); });
    connect(chkFolderField, &QCheckBox::toggled, cbbFolderField, &QWidget::setEnabled);
    connect(rgFileExt, &TRadioGroup::Changed, this, [this](int index) { edtExt->setEnabled(index == 1); });
}

void TLobImportForm::FillLists()
{
    // FillSchemaAndTables fills the lists with signals blocked, so the field boxes have to be
    // loaded explicitly here.
    FillSchemaAndTables(cbbSchema, cbbTable);
    cbbTableChange();
}

void TLobImportForm::Preselect(const QString &schema, const QString &table)
{
    PreselectSchemaAndTable(cbbSchema, cbbTable, schema, table);
    cbbTableChange();
}

void TLobImportForm::cbbTableChange()
{
    const QString table = cbbTable->currentText();
    // A blank name such as "  " leaves the field boxes as they were.
    if (table.trimmed().isEmpty())
        return;
    // The table's fields come back split into LOB fields and other fields. The name box and the
    // folder box both offer the other fields.
    TTableFieldTypesInfo info;
    info.SetFactory(Factory());
    info.LoadFromTable(cbbSchema->currentText(), table);
    LoadCombo(cbbLobField, info.LobFields, true);
    LoadCombo(cbbNameField, info.OtherFields, true);
    // The folder field is optional, so its box starts with nothing selected; the LOB and name
    // boxes select their first item.
    LoadCombo(cbbFolderField, info.OtherFields, false);
}

void TLobImportForm::cbbSchemaChange()
{
    // This clears the LOB field box and reloads the tables, keeping the current table if the new
    // schema has it. It then reloads the fields for whichever table ends up selected.
    LoadTablesOfSchema(cbbSchema, cbbTable, cbbLobField);
    cbbTableChange();
}

bool TLobImportForm::ValidateInput()
{
    // Each failed check shows its message, focuses the offending control and returns false, so
    // only the first problem is reported.
    if (cbbTable->currentText().isEmpty())
        return Fail(QStringLiteral("select a table"), cbbTable);
    if (cbbLobField->currentText().isEmpty())
        return Fail(QStringLiteral("select a lob field"), cbbLobField);
    if (cbbNameField->currentText().isEmpty())
        return Fail(QStringLiteral("select a field as name"), cbbNameField);
    // A folder field is required only while its check box is on.
    if (chkFolderField->isChecked() && cbbFolderField->currentText().isEmpty())
        return Fail(QStringLiteral("select a folder field "), cbbFolderField);
    if (rgFileExt->ItemIndex() == 1 && edtExt->text().isEmpty())
        return Fail(QStringLiteral("input file extension"), edtExt);
    const QString folder = edtLoadFrom->Text();
    if (folder.isEmpty() || folder == QLatin1String(TTaskSession::FolderPlaceholder))
        return Fail(QStringLiteral("select a directory"), edtLoadFrom);
    return true;
}

void TLobImportForm::CollectSettings()
{
    // Every session field set here is overwritten, so this must run before each run or save for
    // the session to match the screen.
    TLobImportSession &s = *FSession;
    s.Schema = cbbSchema->currentText();
    s.Table = cbbTable->currentText();
    s.LobField = cbbLobField->currentText();
    s.NameField = cbbNameField->currentText();
    // Read back trimmed from a task file: run with the same.
    s.LoadFolder = edtLoadFrom->Text().trimmed();
    s.IncludeSubFolder = chkRecursive->isChecked();
    s.IncludeNameExt = chkIncludeExt->isChecked();
    s.HasFolderField = chkFolderField->isChecked();
    // When the folder field is unchecked, an empty name is stored, whatever the box shows.
    s.FolderField = s.HasFolderField ? cbbFolderField->currentText() : QString();
    // ItemIndex is -1 when no button is checked.
    s.ImportType = rgImportType->ItemIndex();
    s.ExtType = rgFileExt->ItemIndex();
    // The All choice (index 0) stores an empty extension and drops whatever text is left in
    // edtExt.
    s.Ext = s.ExtType == 0 ? QString() : edtExt->text();
    s.CommitCount = speCommitCount->value();
}

void TLobImportForm::LoadTask(const QString &fileName)
{
    TLobImportSession &s = *FSession;
    // LoadFromFile replaces the session's settings first; the controls are then set from the
    // session.
    s.LoadFromFile(fileName);
    // The order is schema, then table, then fields, because SelectIfPresent can only pick a name
    // already in the list. A saved name that is not found leaves the box's current item, so the
    // session and the screen can differ until CollectSettings runs again.
    SelectIfPresent(cbbSchema, s.Schema);
    if (!cbbSchema->currentText().isEmpty())
        cbbSchemaChange();
    SelectIfPresent(cbbTable, s.Table);
    if (!cbbTable->currentText().isEmpty())
        cbbTableChange();
    SelectIfPresent(cbbLobField, s.LobField);
    SelectIfPresent(cbbNameField, s.NameField);
    SelectIfPresent(cbbFolderField, s.FolderField);
    edtLoadFrom->SetText(s.LoadFolder);
    // Changed is emitted only when the checked button actually changes. When the loaded index is
    // already checked or has no button, edtExt would keep its old state, so it is set directly
    // here.
    rgFileExt->SetItemIndex(s.ExtType);
    edtExt->setEnabled(s.ExtType == 1);
    edtExt->setText(s.Ext);
    rgImportType->SetItemIndex(s.ImportType);
    chkRecursive->setChecked(s.IncludeSubFolder);
    chkIncludeExt->setChecked(s.IncludeNameExt);
    // As with edtExt, toggled fires only on a change, so the folder box's enabled state is set
    // directly.
    chkFolderField->setChecked(s.HasFolderField);
    cbbFolderField->setEnabled(s.HasFolderField);
    // A loaded count of 0 or less becomes 1, the spin box's minimum.
    speCommitCount->setValue(std::max(1, s.CommitCount));
}

void TLobImportForm::btnImportClick()
{
    // A click while a run is in progress is ignored here, before any control is read into the
    // session.
    if (Running() || !ValidateInput())
        return;
    CollectSettings();
    RunSession(*FExecutor);
}

void TLobImportForm::btnSaveTaskClick()
{
    // This saves what the screen shows without calling ValidateInput first.
    CollectSettings();
    SaveSession(*FSession);
}

void TLobImportForm::StopRun()
{
    // The Stop button and done() call this only while a run is in progress. It asks the executor
    // to stop, and the run then returns through RunSession.
    FExecutor->Stop();
}

void TLobImportForm::BeforeClose()
{
    // The base form's done() reaches this only when no run is in progress. Collecting first means
    // the save question concerns the current settings.
    CollectSettings();
    AskSaveSession(*FSession);
}

} // namespace tarnwick
