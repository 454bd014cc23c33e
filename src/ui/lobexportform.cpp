/*
 * Builds and drives the export window for large-object columns. The user picks a table with an
 * optional where clause, or writes a query, then chooses the lob field and how file names,
 * extensions and sub-folders are formed. Export validates the input, copies the controls into the
 * form's TLobExportSession and runs it through the session executor. Field lists come from the
 * table's field types, or from a query's result columns. The same session is loaded from and saved
 * to task files, and on close the user is asked whether to save it.
 */
#include "ui/lobexportform.h"

#include "app/appsettings.h"
#include "app/tarnwick.h"
#include "db/dbobjectfactory.h"
#include "lob/fieldtypesinfo.h"
#include "lob/lobexporter.h"
#include "lob/progressconvertoutputer.h"
#include "lob/lobsql.h"
#include "task/lobexportsession.h"
#include "task/lobsessionexecutor.h"
#include "ui/sqleditor.h"
#include "ui/sqlmessageform.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

QComboBox *ListBox(QWidget *parent)
{
    // Read-only lists kept at least 18 characters wide, so short contents do not narrow the grid
    // columns.
    auto *box = new QComboBox(parent);
    box->setEditable(false);
    box->setMinimumContentsLength(18);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// The query text as stored: trimmed, one final ";" removed.
QString WithoutSemicolon(QString text)
{
    text = text.trimmed();
    // For example, "  select * from t; " becomes "select * from t", and "a;;" loses only its last
    // semicolon, leaving "a;".
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

const QString WhereHint = QStringLiteral("For example: where rownum<=100, \nor: where filetype='pdf'");

} // namespace

TLobExportForm::TLobExportForm(QWidget *parent)
    : TLobTransferForm(QStringLiteral("Export Lob"), QStringLiteral("Log"), parent),
      FSession(std::make_unique<TLobExportSession>()), FExecutor(std::make_unique<TLobExportSessionExecutor>())
{
    // The executor keeps pointers to the session owned by this form and to the form's outputer.
    CreateControls();
    FExecutor->SetSession(FSession.get());
    FExecutor->SetOutputer(&Outputer());
}

TLobExportForm::~TLobExportForm() = default;

void TLobExportForm::CreateControls()
{
    auto *grid = new QGridLayout;
    int row = 0;
    // Item 0 is Table and item 1 is Query; FromQuery and the task file's FromType use these
    // indexes.
    rgFrom = new TRadioGroup(QStringLiteral("From"), {QStringLiteral("Table"), QStringLiteral("Query")}, 2, this);
    rgFrom->SetItemIndex(0);
    grid->addWidget(rgFrom, row++, 0, 1, 4);

    lblSchema = new QLabel(QStringLiteral("Schema"), this);
    cbbSchema = ListBox(this);
    lblTable = new QLabel(QStringLiteral("Table: "), this);
    cbbTable = ListBox(this);
    grid->addWidget(lblSchema, row, 0);
    grid->addWidget(cbbSchema, row, 1);
    grid->addWidget(lblTable, row, 2);
    grid->addWidget(cbbTable, row++, 3);

    lblQuery = new QLabel(QStringLiteral("Query"), this);
    memQuery = CreateSqlEditor(this);
    memQuery->setMinimumHeight(90);
    grid->addWidget(lblQuery, row, 0, Qt::AlignTop);
    grid->addWidget(memQuery, row++, 1, 1, 3);
    // The query editor starts hidden because Table is selected; rgFromClick swaps the two sets of
    // rows.
    lblQuery->hide();
    memQuery->hide();

    lblWhere = new QLabel(QStringLiteral("Where clause:"), this);
    memWhere = new QPlainTextEdit(this);
    memWhere->setToolTip(WhereHint);
    memWhere->setPlaceholderText(WhereHint);
    memWhere->setFixedHeight(memWhere->fontMetrics().lineSpacing() * 2 + 12);
    grid->addWidget(lblWhere, row, 0, Qt::AlignTop);
    grid->addWidget(memWhere, row++, 1, 1, 3);

    cbbLobField = ListBox(this);
    btnShowLobField = new QPushButton(QStringLiteral("Show Lob Field"), this);
    grid->addWidget(new QLabel(QStringLiteral("Lob Field: "), this), row, 0);
    grid->addWidget(cbbLobField, row, 1);
    grid->addWidget(btnShowLobField, row++, 2);

    rgFileName = new TRadioGroup(QStringLiteral("File Name:"), {QStringLiteral("By Field"), QStringLiteral("By Serial")}, 2, this);
    // By Serial is the default, so no name field is needed; ValidateInput asks for one only at
    // index 0.
    rgFileName->SetItemIndex(1);
    cbbNameField = ListBox(this);
    grid->addWidget(rgFileName, row, 0, 1, 2);
    grid->addWidget(cbbNameField, row, 2);
    grid->addWidget(new QLabel(QStringLiteral("1, 2, 3 ..."), this), row++, 3);

    rgFileExt = new TRadioGroup(QStringLiteral("File Extension:"), {QStringLiteral("By Field"), QStringLiteral("Custom")}, 2, this);
    rgFileExt->SetItemIndex(1);
    cbbExtField = ListBox(this);
    edtExt = new QLineEdit(QStringLiteral("dat"), this);
    grid->addWidget(rgFileExt, row, 0, 1, 2);
    grid->addWidget(cbbExtField, row, 2);
    grid->addWidget(edtExt, row++, 3);

    edtSaveTo = new TPathEdit(TPathEdit::TKind::Folder, this);
    // The placeholder text is treated by ValidateInput like an empty folder.
    edtSaveTo->SetText(QLatin1String(TTaskSession::FolderPlaceholder));
    grid->addWidget(new QLabel(QStringLiteral("Save To: "), this), row, 0);
    grid->addWidget(edtSaveTo, row++, 1, 1, 3);

    rgSubFolder = new TRadioGroup(QStringLiteral("Sub Folders:"),
                                  {QStringLiteral("Do Not Create"), QStringLiteral("Create Per"), QStringLiteral("Create By Field")},
                                  3, this);
    // Index 1 pairs with the file count and index 2 with cbbSubField, which ValidateInput requires
    // only at index 2.
    rgSubFolder->SetItemIndex(0);
    speFileCount = new QSpinBox(this);
    // A count loaded from a task file is clamped to this same 1 to 10000 range.
    speFileCount->setRange(1, 10000);
    speFileCount->setValue(100);
    cbbSubField = ListBox(this);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(speFileCount);
    countRow->addWidget(new QLabel(QStringLiteral("Files"), this));
    countRow->addWidget(cbbSubField, 1);
    grid->addWidget(rgSubFolder, row, 0, 1, 2);
    grid->addLayout(countRow, row++, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    btnExport = new QPushButton(QStringLiteral("Export"), this);
    btnSaveTask = new QPushButton(QStringLiteral("Save Task"), this);
    btnExport->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnExport);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnSaveTask);
    FRunButtons = {btnExport, btnSaveTask, btnShowLobField};

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(OutputArea(), 1);
    // SetFixedSize keeps the window at its layout's size, so hiding the table or query rows
    // resizes the window.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    pcOutput->setFixedHeight(150);
    setMinimumWidth(640);

    connect(btnExport, &QPushButton::clicked, this, &TLobExportForm::btnExportClick);
    connect(btnSaveTask, &QPushButton::clicked, this, [this] { Guarded([this] { btnSaveTaskClick(); }); });
    connect(btnShowLobField, &QPushButton::clicked, this, [this] { Guarded([this] { btnShowLobFieldClick(); }); });
    connect(rgFrom, &TRadioGroup::Changed, this, [this] { Guarded([this] { rgFromClick(); }); });
    // activated fires only on a user's choice, so LoadTask and Preselect call cbbSchemaChange and
    // cbbTableChange themselves after selecting in code.
    connect(cbbSchema, &QComboBox::activated, this, [this] { Guarded([this] { cbbSchemaChange(); }); });
    connect(cbbTable, &QComboBox::activated, this, [this] { Guarded([this] { cbbTableChange(); }); });
}

void TLobExportForm::FillLists()
{
    FillSchemaAndTables(cbbSchema, cbbTable);
    // Loads the field lists for whichever table is current once the lists are filled.
    cbbTableChange();
}

void TLobExportForm::Preselect(const QString &schema, const QString &table)
{
    PreselectSchemaAndTable(cbbSchema, cbbTable, schema, table);
    cbbTableChange();
}

bool TLobExportForm::FromQuery() const
{
    return rgFrom->ItemIndex() == 1;
}

QString TLobExportForm::QueryText() const
{
    return memQuery->text();
}

void TLobExportForm::FillFieldBoxes(const TFieldTypesInfo &info)
{
    // The lob list gets the lob-typed columns; the name, extension and sub-folder lists get either
    // all fields or only the other fields, depending on the UseLobValueAsName setting.
    LoadCombo(cbbLobField, info.LobFields, true);
    const QStringList names = TTarnwickSettings::UseLobValueAsName ? info.AllFields : info.OtherFields;
    for (QComboBox *box : {cbbNameField, cbbExtField, cbbSubField})
        LoadCombo(box, names, true);
}

void TLobExportForm::ReadFieldsFromSql(const QString &sql)
{
    TQueryFieldTypesInfo info;
    info.SetConnection(Factory()->GetConnection());
    info.LoadFromSql(sql);
    for (QComboBox *box : {cbbLobField, cbbNameField, cbbExtField})
        LoadCombo(box, {}, false);
    FillFieldBoxes(info);
}

void TLobExportForm::cbbTableChange()
{
    const QString table = cbbTable->currentText();
    if (table.trimmed().isEmpty())
        return;
    const QString schema = cbbSchema->currentText();
    TTableFieldTypesInfo info;
    info.SetFactory(Factory());
    info.LoadFromTable(schema, table);
    FillFieldBoxes(info);
    // When the table's field types give no name candidates, the columns are read again from a
    // select over the whole table, whose schema-qualified name is built by SafeQualifiedName.
    if (cbbNameField->count() == 0)
        ReadFieldsFromSql(QStringLiteral("select * from ") + SafeQualifiedName(*Dictionary(), schema, table));
}

void TLobExportForm::cbbSchemaChange()
{
    // Reloads the tables of the new schema (cbbLobField is also passed to LoadTablesOfSchema),
    // then the fields of the table now current.
    LoadTablesOfSchema(cbbSchema, cbbTable, cbbLobField);
    cbbTableChange();
}

void TLobExportForm::rgFromClick()
{
    const bool query = FromQuery();
    // The table, where-clause and query rows swap visibility, and the fixed-size layout makes the
    // window shrink or grow to fit.
    for (QWidget *w : std::initializer_list<QWidget *>{lblSchema, cbbSchema, lblTable, cbbTable, lblWhere, memWhere})
        w->setVisible(!query);
    lblQuery->setVisible(query);
    memQuery->setVisible(query);
    if (query) {
        // In query mode the field lists stay empty until Show Lob Field reads the query.
        for (QComboBox *box : {cbbLobField, cbbNameField, cbbExtField, cbbSubField})
            LoadCombo(box, {}, false);
    } else {
        cbbTableChange();
    }
}

void TLobExportForm::btnShowLobFieldClick()
{
    if (!FromQuery()) {
        cbbTableChange();
        return;
    }
    const QString sql = WithoutSemicolon(QueryText());
    // An empty query, or one that is only a semicolon such as ";", reads nothing.
    if (!sql.isEmpty())
        ReadFieldsFromSql(sql);
}

bool TLobExportForm::ValidateInput()
{
    // Rules are tried in order, and only the first failure is reported, through Fail with the
    // offending control.
    if (!FromQuery() && cbbTable->currentText().isEmpty())
        return Fail(QStringLiteral("select a table"), cbbTable);
    if (FromQuery() && QueryText().trimmed().isEmpty())
        return Fail(QStringLiteral("input a query"), memQuery);
    if (cbbLobField->currentText().isEmpty())
        return Fail(QStringLiteral("select a lob field"), cbbLobField);
    if (rgFileName->ItemIndex() == 0 && cbbNameField->currentText().isEmpty())
        return Fail(QStringLiteral("select a field as name"), cbbNameField);
    if (rgFileExt->ItemIndex() == 0 && cbbExtField->currentText().isEmpty())
        return Fail(QStringLiteral("select a field as file extension"), cbbExtField);
    const QString folder = edtSaveTo->Text();
    if (folder.isEmpty() || folder == QLatin1String(TTaskSession::FolderPlaceholder))
        return Fail(QStringLiteral("select a directory"), edtSaveTo);
    // The folder is checked trimmed, so leading or trailing spaces typed into the edit do not fail
    // the check.
    if (!QFileInfo(folder.trimmed()).isDir())
        return Fail(QStringLiteral("The \"Save To\" folder is not exists."), edtSaveTo);
    if (rgSubFolder->ItemIndex() == 2 && cbbSubField->currentText().isEmpty())
        return Fail(QStringLiteral("select a field as sub folder"), cbbSubField);
    return true;
}

void TLobExportForm::CollectSettings()
{
    TLobExportSession &s = *FSession;
    s.FromType = rgFrom->ItemIndex();
    s.Schema = cbbSchema->currentText();
    s.Table = cbbTable->currentText();
    // The where clause and the query are flattened by SqlOneLine before they go into the session.
    s.Where = SqlOneLine(memWhere->toPlainText());
    // A query left in the hidden editor must not replace the chosen table.
    s.Query = FromQuery() ? SqlOneLine(WithoutSemicolon(QueryText())) : QString();
    s.LobField = cbbLobField->currentText();
    s.NameType = rgFileName->ItemIndex();
    s.NameField = cbbNameField->currentText();
    s.ExtType = rgFileExt->ItemIndex();
    s.ExtField = cbbExtField->currentText();
    s.Ext = edtExt->text();
    // Checked trimmed, and read back trimmed from a task file: run with the same.
    s.UnloadFolder = edtSaveTo->Text().trimmed();
    s.SubFolderCreateType = rgSubFolder->ItemIndex();
    s.SubCount = speFileCount->value();
    s.SubField = cbbSubField->currentText();
}

void TLobExportForm::LoadTask(const QString &fileName)
{
    TLobExportSession &s = *FSession;
    s.LoadFromFile(fileName);
    {
        // Signals are blocked so that setting the index does not trigger rgFromClick through
        // Guarded; it is called once, directly, right after.
        const QSignalBlocker blocker(rgFrom);
        rgFrom->SetItemIndex(s.FromType);
    }
    rgFromClick();
    if (s.FromType == 1) {
        memQuery->setText(s.Query);
        if (!s.Query.trimmed().isEmpty())
            ReadFieldsFromSql(WithoutSemicolon(s.Query));
    } else {
        // The handlers are called by hand because setting a selection in code emits no activated
        // signal; each runs only when its box then shows a non-empty text.
        SelectIfPresent(cbbSchema, s.Schema);
        if (!cbbSchema->currentText().isEmpty())
            cbbSchemaChange();
        SelectIfPresent(cbbTable, s.Table);
        if (!cbbTable->currentText().isEmpty())
            cbbTableChange();
        memWhere->setPlainText(s.Where);
    }
    SelectIfPresent(cbbLobField, s.LobField);
    rgFileName->SetItemIndex(s.NameType);
    SelectIfPresent(cbbNameField, s.NameField);
    rgFileExt->SetItemIndex(s.ExtType);
    SelectIfPresent(cbbExtField, s.ExtField);
    edtExt->setEnabled(s.ExtType == 1);
    edtExt->setText(s.Ext);
    edtSaveTo->SetText(s.UnloadFolder);
    rgSubFolder->SetItemIndex(s.SubFolderCreateType);
    // A count outside 1 to 10000 in the file is clamped: 0 becomes 1, and 20000 becomes 10000.
    speFileCount->setValue(std::clamp(s.SubCount, 1, 10000));
    SelectIfPresent(cbbSubField, s.SubField);
}

void TLobExportForm::btnExportClick()
{
    // A click during a run does nothing, and neither does one with invalid input.
    if (Running() || !ValidateInput())
        return;
    // Settings are collected only after validation, so the session keeps its old values when a
    // check fails.
    CollectSettings();
    RunSession(*FExecutor);
}

void TLobExportForm::btnSaveTaskClick()
{
    // Save Task skips ValidateInput, so an incomplete setup can still be saved as a task.
    CollectSettings();
    SaveSession(*FSession);
}

void TLobExportForm::StopRun()
{
    FExecutor->Stop();
}

void TLobExportForm::BeforeClose()
{
    // The session is refreshed from the controls before the save prompt, so a saved task matches
    // what is on screen.
    CollectSettings();
    AskSaveSession(*FSession);
}

} // namespace tarnwick
