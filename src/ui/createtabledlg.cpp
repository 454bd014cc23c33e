/*
 * Builds and runs a Create Table dialog: a columns grid and an indexes grid on tabs, and a
 * read-only SQL pane that takes their place when the view button switches. A table creator, set by
 * SetCreator, supplies the type list, which columns show, name checks, name normalization and the
 * statements. Rows come from SetProposedColumns or LoadTableInfo, or from the insert buttons. On
 * OK, unfinished cell edits are committed, the input is validated, and the grids are turned into a
 * table description. That description is lent to the creator for one Execute, and the result is
 * shown in the message form. Call SetCreator before the name and row setters, and SetViewOnly
 * before loading rows, because both are read when rows and names are filled.
 */
#include "ui/createtabledlg.h"

#include "db/dbdictionary.h"
#include "db/tablecreator.h"
#include "db/tableinfo.h"
#include "ui/icons.h"
#include "ui/slotguard.h"
#include "ui/sqleditor.h"
#include "ui/sqlmessageform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// The only two index types; GridToTableInfo stores any other cell text, even empty, as NonUnique.
const QString Unique = QStringLiteral("UNIQUE");
const QString NonUnique = QStringLiteral("NON_UNIQUE");

// A drop-down list cell: editable (any type name may be typed) or a fixed
// choice.
class TListDelegate : public QStyledItemDelegate
{
public:
    // Keeps the pointer, not a copy, so the list must outlive the delegate. createEditor reads it
    // on every edit, so a list replaced later by SetCreator is seen by the next edit.
    TListDelegate(const QStringList *items, bool editable, QObject *parent)
        : QStyledItemDelegate(parent), FItems(items), FEditable(editable)
    {
    }

    // A new combo box for each edit, filled from the list as it is at that moment.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        box->setEditable(FEditable);
        box->addItems(*FItems);
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        if (FEditable) {
            box->setCurrentText(text);
            // Typing into the cell replaces the type rather than adding to it.
            box->lineEdit()->selectAll();
        } else {
            // In a fixed list, text that is not an item gives findText -1, which leaves the box
            // with no current item.
            box->setCurrentIndex(box->findText(text));
        }
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // currentText holds typed text as well, so an editable cell keeps a type name that is not
        // in the list.
        model->setData(index, static_cast<QComboBox *>(editor)->currentText(), Qt::EditRole);
    }

private:
    const QStringList *FItems;
    bool FEditable;
};

// A function-local static, so the address handed to the index delegate stays valid for the whole
// run.
const QStringList &IndexTypes()
{
    static const QStringList types = {Unique, NonUnique};
    return types;
}

// The value of a default that SQLite keeps as a string literal ('O''Brien'),
// so that it reads as typed; any other expression stays as it is.
QString DefaultAsTyped(const QString &sql)
{
    // Worked cases: 'O''Brien' gives inner O''Brien; the doubled quote is skipped once, so the
    // result is O'Brien. '' gives an empty value. 'a'b' has a lone quote inside and is returned
    // unchanged.
    if (sql.size() < 2 || !sql.startsWith(QLatin1Char('\'')) || !sql.endsWith(QLatin1Char('\'')))
        return sql;
    const QString inner = sql.mid(1, sql.size() - 2);
    QString value;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\'')) {
            // A quote must be followed by a second one; a lone quote means the text is not one
            // literal.
            if (i + 1 >= inner.size() || inner[i + 1] != QLatin1Char('\''))
                return sql; // not one literal
            ++i;
        }
        value += inner[i];
    }
    return value;
}

// Gives the creator a description for one build and takes it back, so the
// creator never keeps a pointer to a freed one.
class DescriptionLend
{
public:
    // Binds the description for the lifetime of this object. The destructor also runs when Execute
    // or Build throws, so the creator is detached before the unique_ptr that owns the description,
    // declared earlier, frees it.
    DescriptionLend(TTableCreator *creator, TTableInfo *info) : FCreator(creator) { creator->SetTableInfo(info); }
    ~DescriptionLend() { FCreator->SetTableInfo(nullptr); }
    DescriptionLend(const DescriptionLend &) = delete;
    DescriptionLend &operator=(const DescriptionLend &) = delete;

private:
    TTableCreator *FCreator;
};

// Concatenated, not formatted: a name may hold "%1".
QString Duplicate(const QString &what, const QString &name, int earlier, const QString &row)
{
    // Example: ("Duplicate column name", "id", 1, "3") gives: Duplicate column name "id" at row 1
    // and row 3.
    return what + QStringLiteral(" \"") + name + QStringLiteral("\" at row ") + QString::number(earlier)
        + QStringLiteral(" and row ") + row;
}

// Created without a parent; the page layout it is added to gives it one.
QToolButton *GridButton(const QIcon &icon, const QString &hint)
{
    auto *button = new QToolButton;
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

// The designed widths, widened where this font needs more for the caption.
void SetColumnWidths(QTableWidget *grid, std::initializer_list<int> widths)
{
    // Widths are applied in column order and need a header item for each one, so the header labels
    // must be set first.
    int column = 0;
    for (int width : widths) {
        const QString caption = grid->horizontalHeaderItem(column)->text();
        // Example: a caption 80 pixels wide needs 96 with the padding, which beats a designed 60,
        // so the column gets 96.
        grid->setColumnWidth(column, std::max(width, grid->horizontalHeader()->fontMetrics().horizontalAdvance(caption) + 16));
        ++column;
    }
}

} // namespace

TCreateTableDlg::TCreateTableDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Create Table"));
    lblSchema = new QLabel(QStringLiteral("Schema"));
    cbbSchema = new QComboBox;
    auto *lblTableName = new QLabel(QStringLiteral("Table Name"));
    edtTableName = new QLineEdit;
    lblTableName->setBuddy(edtTableName);
    lblSchema->setBuddy(cbbSchema);

    // Column order is the col* enum; the header labels and widths below follow it.
    grdColumns = new QTableWidget(0, colCount);
    grdColumns->setHorizontalHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Data Type"), QStringLiteral("Default "),
                                           QStringLiteral("Not Null"), QStringLiteral("Primary Key"),
                                           QStringLiteral("Auto Increament")});
    SetColumnWidths(grdColumns, {120, 120, 100, 60, 64, 88});
    // FTypes stays empty until SetCreator, but the delegate reads it through the pointer, so it
    // sees the loaded list.
    grdColumns->setItemDelegateForColumn(colType, new TListDelegate(&FTypes, true, grdColumns));
    // Default and auto-increment stay hidden until the creator says it supports them.
    grdColumns->setColumnHidden(colDefault, true);
    grdColumns->setColumnHidden(colAutoIncrement, true);
    grdIndexes = new QTableWidget(0, idxCount);
    grdIndexes->setHorizontalHeaderLabels({QStringLiteral("Index Name"), QStringLiteral("Columns"), QStringLiteral("Index Type")});
    SetColumnWidths(grdIndexes, {143, 170, 120});
    grdIndexes->setItemDelegateForColumn(idxType, new TListDelegate(&IndexTypes(), false, grdIndexes));
    for (QTableWidget *grid : {grdColumns, grdIndexes}) {
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        // Row height follows the font, with 8 pixels of room for the combo box and check box
        // editors.
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
        // Any click or keystroke opens the editor, so a cell can be typed into without a double
        // click.
        grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    }
    // Only user edits reach ColumnChanged, because AddColumnRow blocks the grid's signals while it
    // fills a row.
    connect(grdColumns, &QTableWidget::cellChanged, this, &TCreateTableDlg::ColumnChanged);

    pcDesign = new QTabWidget;
    // CreateGridPage sets the insert and delete button members through its reference parameters,
    // so it must run before the connects below use them.
    pcDesign->addTab(CreateGridPage(grdColumns, btnInsertColumn, btnDeleteColumn), QStringLiteral("Columns"));
    pcDesign->addTab(CreateGridPage(grdIndexes, btnInsertIndex, btnDeleteIndex), QStringLiteral("Indexes"));
    connect(btnInsertColumn, &QToolButton::clicked, this, Guarded([this] { btnInsertColumnClick(); }));
    connect(btnDeleteColumn, &QToolButton::clicked, this, Guarded([this] { btnDeleteColumnClick(); }));
    connect(btnInsertIndex, &QToolButton::clicked, this, Guarded([this] { btnInsertIndexClick(); }));
    connect(btnDeleteIndex, &QToolButton::clicked, this, Guarded([this] { btnDeleteIndexClick(); }));

    pnlDesign = new QWidget;
    auto *names = new QHBoxLayout;
    names->addWidget(lblSchema);
    names->addWidget(cbbSchema, 1);
    names->addWidget(lblTableName);
    names->addWidget(edtTableName, 2);
    auto *design = new QVBoxLayout(pnlDesign);
    design->setContentsMargins(0, 0, 0, 0);
    design->addLayout(names);
    design->addWidget(pcDesign, 1);

    pnlSql = new QWidget;
    // Read-only: the SQL pane only shows the statements the creator built from the grids.
    memSql = CreateSqlEditor(pnlSql);
    memSql->setReadOnly(true);
    auto *sql = new QVBoxLayout(pnlSql);
    sql->setContentsMargins(0, 0, 0, 0);
    sql->addWidget(memSql);

    // Two panes in one place, one shown at a time.
    auto *panes = new QVBoxLayout;
    panes->addWidget(pnlDesign);
    panes->addWidget(pnlSql);

    btnView = new QToolButton;
    btnView->setText(QStringLiteral("View Form"));
    btnView->setPopupMode(QToolButton::MenuButtonPopup);
    btnView->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *viewMenu = new QMenu(btnView);
    mniViewSql = viewMenu->addAction(QStringLiteral("View SQL"));
    mniViewForm = viewMenu->addAction(QStringLiteral("View Form"));
    btnView->setMenu(viewMenu);
    connect(mniViewSql, &QAction::triggered, this, Guarded([this] { mniViewSqlClick(); }));
    connect(mniViewForm, &QAction::triggered, this, Guarded([this] { mniViewFormClick(); }));
    // The button's own part switches to the pane it does not name.
    connect(btnView, &QToolButton::clicked, this, Guarded([this] {
        // isVisibleTo checks the pane against this dialog, so it answers correctly even before the
        // dialog itself is shown.
        if (pnlSql->isVisibleTo(this))
            mniViewFormClick();
        else
            mniViewSqlClick();
    }));
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    connect(btnOK, &QPushButton::clicked, this, Guarded([this] { btnOKClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, Guarded([this] { btnCancelClick(); }));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnView);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addLayout(buttons);
    // The schema controls stay hidden until SetSchemas finds schemas, and the design pane is the
    // one shown first.
    lblSchema->hide();
    cbbSchema->hide();
    pnlSql->hide();
    // Parented to the dialog, so Qt deletes it with the dialog.
    MessageForm = new TSqlMessageForm(this);
    resize(644, 388);
}

TCreateTableDlg::~TCreateTableDlg() = default;

// Builds one tab page: the grid stretched, with its two buttons stacked on the right. The buttons
// are returned to the caller's members through the reference parameters.
QWidget *TCreateTableDlg::CreateGridPage(QTableWidget *grid, QToolButton *&insert, QToolButton *&remove)
{
    insert = GridButton(TarnwickIcon(QStringLiteral("insertrow")), QStringLiteral("Insert Column"));
    remove = GridButton(QApplication::style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Delete Column"));
    auto *page = new QWidget;
    auto *side = new QVBoxLayout;
    side->addWidget(insert);
    side->addWidget(remove);
    side->addStretch(1);
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(grid, 1);
    layout->addLayout(side);
    return page;
}

// Also hides the insert and delete buttons and locks the names. Rows added after this call get
// check cells without the checkable flag, because AddColumnRow reads FViewOnly.
void TCreateTableDlg::SetViewOnly()
{
    FViewOnly = true;
    for (QToolButton *button : {btnInsertColumn, btnDeleteColumn, btnInsertIndex, btnDeleteIndex})
        button->hide();
    for (QTableWidget *grid : {grdColumns, grdIndexes})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    edtTableName->setReadOnly(true);
    cbbSchema->setEnabled(false);
}

// Also sizes the dialog so that every visible column fits without scrolling.
void TCreateTableDlg::SetCreator(TTableCreator *creator)
{
    FCreator = creator;
    if (!creator)
        return;
    // Replaces the list the type delegate points at.
    FTypes = creator->Types();
    grdColumns->setColumnHidden(colAutoIncrement, !creator->SupportsAutoIncrement());
    grdColumns->setColumnHidden(colDefault, !creator->SupportsDefault());
    // Every column in view without scrolling, where this font is wider than
    // the designed one.
    int columns = grdColumns->verticalHeader()->sizeHint().width() + 2 * grdColumns->frameWidth();
    // Example: a 20-pixel header plus 2 × 1 frame, plus 120+120+100+60+64+88 for all columns
    // shown, is 574. With 100 beside that is 674, wider than the minimum 644.
    for (int c = 0; c < colCount; ++c)
        if (!grdColumns->isColumnHidden(c))
            columns += grdColumns->columnWidth(c);
    // Room beside the grid: its buttons, the page's and the dialog's margins.
    const int beside = 100;
    // An open dialog keeps whatever size the user gave it.
    if (!isVisible())
        resize(std::max(644, columns + beside), height());
}

void TCreateTableDlg::SetSchemas(TDBDictionary *dictionary)
{
    const bool hasSchemas = dictionary->HasSchemas();
    lblSchema->setVisible(hasSchemas);
    cbbSchema->setVisible(hasSchemas);
    cbbSchema->clear();
    if (!hasSchemas)
        return;
    cbbSchema->addItems(dictionary->GetSchemas());
    // Selects the dictionary's current schema, or the default when none is current; if the name is
    // not listed, findText gives -1 and nothing is selected.
    const QString schema = dictionary->CurrentSchema.isEmpty() ? dictionary->GetDefaultSchema() : dictionary->CurrentSchema;
    cbbSchema->setCurrentIndex(cbbSchema->findText(schema));
}

void TCreateTableDlg::SetTableName(const QString &name)
{
    // Normalizes only when a creator is set; without one the name is shown as given.
    edtTableName->setText(FCreator ? FCreator->NormalizeTableName(name) : name);
}

QString TCreateTableDlg::GetTableName() const
{
    return edtTableName->text();
}

// Clears both grids, including indexes, then adds one column row per entry. Example: "id=INTEGER"
// gives name id and type INTEGER; "note" has no '=', so left(-1) returns the whole entry and the
// type is empty.
void TCreateTableDlg::SetProposedColumns(const QStringList *columns)
{
    FProposedColumns = columns;
    ClearGrids();
    if (!columns)
        return;
    for (const QString &entry : *columns) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString name = FCreator ? FCreator->NormalizeFieldName(entry.left(eq)) : entry.left(eq);
        AddColumnRow(grdColumns->rowCount(), name, eq < 0 ? QString() : entry.mid(eq + 1), QString(), false, false, false);
    }
}

void TCreateTableDlg::ClearGrids()
{
    grdColumns->setRowCount(0);
    grdIndexes->setRowCount(0);
}

// Fills the controls from the description, with the column and index values looked up by name, and
// ends on the form pane.
void TCreateTableDlg::LoadTableInfo(const TTableInfo &info)
{
    cbbSchema->setCurrentIndex(cbbSchema->findText(info.Schema));
    // An existing table is shown by its own names: a normalized name would
    // be another table, and the lookups by it would miss every setting.
    edtTableName->setText(info.TableName);
    ClearGrids();
    for (const QString &column : info.Columns) {
        TFieldInfo field;
        field.LoadFrom(info, column);
        if (field.FieldType.isEmpty() && FCreator)
            field.FieldType = FCreator->DefaultFieldType();
        // A missing type falls back to the creator's default, and a quoted literal default is
        // shown unquoted.
        AddColumnRow(grdColumns->rowCount(), column, field.FieldType, DefaultAsTyped(field.DefaultValue), field.NotNull,
                     field.PrimaryKey, field.AutoIncrement);
    }
    // Index names come from the name=type entries; the columns and type are looked up by that
    // name.
    for (const QString &entry : info.IndexTypes) {
        const QString index = entry.left(entry.indexOf(QLatin1Char('=')));
        const QString columns = ListValue(info.IndexColumns, index);
        AddIndexRow(grdIndexes->rowCount(), index, FCreator ? FCreator->AdjustName(columns) : columns,
                    ListValue(info.IndexTypes, index));
    }
    mniViewFormClick();
}

void TCreateTableDlg::AddColumnRow(int row, const QString &name, const QString &type, const QString &defaultValue,
                                   bool notNull, bool primaryKey, bool autoIncrement)
{
    // Keeps cellChanged, and so ColumnChanged, from firing for each cell set here; the blocker
    // restores signals when the function returns.
    const QSignalBlocker block(grdColumns);
    grdColumns->insertRow(row);
    grdColumns->setItem(row, colName, new QTableWidgetItem(name));
    grdColumns->setItem(row, colType, new QTableWidgetItem(type));
    grdColumns->setItem(row, colDefault, new QTableWidgetItem(defaultValue));
    // The check cells have no ItemIsEditable flag, so they change only through their check box,
    // and in view-only mode not at all.
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | (FViewOnly ? Qt::NoItemFlags : Qt::ItemIsUserCheckable);
    for (auto [column, checked] : {std::pair{colNotNull, notNull}, {colPrimaryKey, primaryKey}, {colAutoIncrement, autoIncrement}}) {
        auto *item = new QTableWidgetItem;
        item->setFlags(flags);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        grdColumns->setItem(row, column, item);
    }
}

// Index rows are not signal-blocked, since nothing is connected to the index grid's changes.
void TCreateTableDlg::AddIndexRow(int row, const QString &name, const QString &columns, const QString &type)
{
    grdIndexes->insertRow(row);
    grdIndexes->setItem(row, idxName, new QTableWidgetItem(name));
    grdIndexes->setItem(row, idxColumns, new QTableWidgetItem(columns));
    // A type that is not UNIQUE or NON_UNIQUE is shown as an empty cell.
    grdIndexes->setItem(row, idxType, new QTableWidgetItem(IndexTypes().contains(type) ? type : QString()));
}

QString TCreateTableDlg::CellText(const QTableWidget *grid, int row, int column) const
{
    // A missing item reads as an empty string, the same as an empty cell.
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

bool TCreateTableDlg::Checked(int row, int column) const
{
    const QTableWidgetItem *item = grdColumns->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Runs on every user change to a column cell and acts only when Not Null has just been unchecked.
// Checking key or auto-increment does not set Not Null.
void TCreateTableDlg::ColumnChanged(int row, int column)
{
    // A column that may be null can be neither key nor auto-increment.
    if (column != colNotNull || Checked(row, colNotNull))
        return;
    // These setCheckState calls emit cellChanged again, but for other columns, so the early return
    // above ends those calls.
    for (int other : {colPrimaryKey, colAutoIncrement})
        if (QTableWidgetItem *item = grdColumns->item(row, other))
            item->setCheckState(Qt::Unchecked);
}

// Values are keyed by trimmed column or index name. A duplicate name overwrites the earlier row's
// values in the keyed lists, while Columns lists it twice; ValidateColumns is what rejects
// duplicates.
std::unique_ptr<TTableInfo> TCreateTableDlg::GridToTableInfo() const
{
    auto info = std::make_unique<TTableInfo>();
    info->Schema = cbbSchema->currentText();
    info->TableName = edtTableName->text().trimmed();
    for (int row = 0; row < grdColumns->rowCount(); ++row) {
        const QString name = CellText(grdColumns, row, colName).trimmed();
        info->Columns << name;
        SetListValue(info->FieldTypes, name, CellText(grdColumns, row, colType).trimmed());
        SetListValue(info->NotNulls, name, FlagText(Checked(row, colNotNull)));
        SetListValue(info->PrimaryKeys, name, FlagText(Checked(row, colPrimaryKey)));
        SetListValue(info->AutoIncrements, name, FlagText(Checked(row, colAutoIncrement)));
        SetListValue(info->DefaultValues, name, CellText(grdColumns, row, colDefault).trimmed());
    }
    for (int row = 0; row < grdIndexes->rowCount(); ++row) {
        const QString name = CellText(grdIndexes, row, idxName).trimmed();
        SetListValue(info->IndexColumns, name, CellText(grdIndexes, row, idxColumns).trimmed());
        // Only exact UNIQUE stays unique; an empty or other cell becomes NON_UNIQUE.
        SetListValue(info->IndexTypes, name, CellText(grdIndexes, row, idxType).trimmed() == Unique ? Unique : NonUnique);
    }
    return info;
}

void TCreateTableDlg::SelectCell(QTableWidget *grid, int row, int column)
{
    // The grid's parent is the page built by CreateGridPage, so this brings its tab to the front.
    pcDesign->setCurrentWidget(grid->parentWidget());
    grid->setCurrentCell(row, column);
    grid->scrollToItem(grid->item(row, column));
    grid->setFocus();
}

// Always returns false, so a check can end with return Fail(...). The message box is modal.
bool TCreateTableDlg::Fail(const QString &message, QWidget *focus)
{
    if (focus)
        focus->setFocus();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tarnwick"), message, QMessageBox::Ok, this);
    box.exec();
    return false;
}

bool TCreateTableDlg::ValidateInput()
{
    // Checks run in order and stop at the first failure: empty name, the creator's table-name
    // check, no rows, then each column, then each index.
    const QString table = edtTableName->text().trimmed();
    if (table.isEmpty())
        return Fail(QStringLiteral("Please input Table Name"), edtTableName);
    if (const QString message = FCreator->CheckTableName(table); !message.isEmpty())
        return Fail(message, edtTableName);
    if (grdColumns->rowCount() == 0) {
        pcDesign->setCurrentIndex(0);
        return Fail(QStringLiteral("No Field, Please add"), grdColumns);
    }
    return ValidateColumns() && ValidateIndexes();
}

// For each row in order: empty name, the creator's name check, empty type, a LOB type used as
// primary key, then a duplicate of an earlier name. Row numbers in messages start at 1.
bool TCreateTableDlg::ValidateColumns()
{
    const QString rowText = QStringLiteral("Row: ");
    for (int row = 0; row < grdColumns->rowCount(); ++row) {
        const QString n = QString::number(row + 1);
        const QString name = CellText(grdColumns, row, colName).trimmed();
        if (name.isEmpty()) {
            SelectCell(grdColumns, row, colName);
            return Fail(QStringLiteral("Please input Field Name, ") + rowText + n);
        }
        if (const QString message = FCreator->CheckFieldName(name); !message.isEmpty()) {
            SelectCell(grdColumns, row, colName);
            return Fail(message + QLatin1Char(' ') + rowText + n);
        }
        const QString type = CellText(grdColumns, row, colType).trimmed();
        if (type.isEmpty()) {
            SelectCell(grdColumns, row, colType);
            return Fail(QStringLiteral("Please select Data Type, ") + rowText + n);
        }
        // LOB types are matched without regard to case, so "blob" and "BLOB" are treated the same.
        if (FCreator->LobTypes().contains(type, Qt::CaseInsensitive) && Checked(row, colPrimaryKey)) {
            pcDesign->setCurrentIndex(0);
            Fail(QStringLiteral("can not set primary key to data type ") + type);
            SelectCell(grdColumns, row, colPrimaryKey);
            return false;
        }
        // Example: with names id, name, id, the third row (index 2) matches row index 0, which is
        // reported as row 1 and row 3. The comparison is case-sensitive.
        for (int earlier = 0; earlier < row; ++earlier) {
            if (CellText(grdColumns, earlier, colName).trimmed() == name) {
                SelectCell(grdColumns, row, colName);
                return Fail(Duplicate(QStringLiteral("Duplicate column name"), name, earlier + 1, n));
            }
        }
    }
    return true;
}

bool TCreateTableDlg::ValidateIndexes()
{
    const QString rowText = QStringLiteral("Row: ");
    for (int row = 0; row < grdIndexes->rowCount(); ++row) {
        const QString n = QString::number(row + 1);
        const QString name = CellText(grdIndexes, row, idxName).trimmed();
        if (name.isEmpty()) {
            SelectCell(grdIndexes, row, idxName);
            return Fail(QStringLiteral("Please input Index Name, ") + rowText + n);
        }
        if (const QString message = FCreator->CheckIndexName(name); !message.isEmpty()) {
            SelectCell(grdIndexes, row, idxName);
            return Fail(message + QLatin1Char(' ') + rowText + n);
        }
        if (CellText(grdIndexes, row, idxColumns).isEmpty()) {
            SelectCell(grdIndexes, row, idxColumns);
            return Fail(QStringLiteral("Please input Columns, ") + rowText + n);
        }
        for (int earlier = 0; earlier < row; ++earlier) {
            if (CellText(grdIndexes, earlier, idxName).trimmed() == name) {
                SelectCell(grdIndexes, row, idxName);
                return Fail(Duplicate(QStringLiteral("Duplicate index name"), name, earlier + 1, n));
            }
        }
    }
    return true;
}

// Returns true when the table exists afterwards, including when the user keeps it without its
// indexes.
bool TCreateTableDlg::CreateTable()
{
    const std::unique_ptr<TTableInfo> info = GridToTableInfo();
    // Declared after info, so the lend is destroyed first and the creator is detached before the
    // description is freed.
    const DescriptionLend lend(FCreator, info.get());
    bool created = false;
    try {
        // Exceptions other than TIndexCreateError leave this function, and the lend still detaches
        // the description.
        created = FCreator->Execute();
    } catch (const TIndexCreateError &e) {
        // The table exists without some of its indexes: the user decides
        // whether it stays or goes, so that a corrected design can be made.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnwick"),
                        e.Message() + QStringLiteral("\n\nKeep the table without them, or drop it again to correct the design?"),
                        QMessageBox::NoButton, this);
        QPushButton *keep = box.addButton(QStringLiteral("Keep Table"), QMessageBox::AcceptRole);
        QPushButton *drop = box.addButton(QStringLiteral("Drop Table"), QMessageBox::DestructiveRole);
        // Keep is both the default and the escape button, so closing the box keeps the table and
        // the dialog is accepted.
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        box.exec();
        // Drop removes the table and returns false, which leaves the dialog open so the design can
        // be corrected.
        if (box.clickedButton() != drop)
            return true;
        FCreator->DropCreatedTable();
        return false;
    }
    // Shown whether or not Execute succeeded, together with the statements that were run.
    MessageForm->SetMessage(created ? QStringLiteral("Table created.") : QStringLiteral("Table create failed."), false);
    MessageForm->SetSqlText(FCreator->StatementText());
    MessageForm->exec();
    return created;
}

// Without this step, text typed into a cell whose editor is still open would not yet be in the
// item, and GridToTableInfo would miss it.
void TCreateTableDlg::CommitEdits()
{
    // A cell still being edited belongs to the design.
    for (QTableWidget *grid : {grdColumns, grdIndexes}) {
        const QModelIndex current = grid->currentIndex();
        // indexWidget returns the editor open on the current cell; emitting commitData makes the
        // view write it to the model through setModelData.
        if (QWidget *editor = grid->indexWidget(current))
            Q_EMIT grid->itemDelegateForIndex(current)->commitData(editor);
    }
}

void TCreateTableDlg::btnOKClick()
{
    // View-only mode runs nothing and only closes the dialog.
    if (FViewOnly) {
        accept();
        return;
    }
    // Reset first, so a validation failure or an exception leaves Result false.
    FResult = false;
    CommitEdits();
    if (!FCreator)
        throw TError(QStringLiteral("The create-table dialog has no table creator."));
    if (!ValidateInput())
        return;
    // The dialog closes only on success; after a failed creation it stays open.
    FResult = CreateTable();
    if (FResult)
        accept();
}

void TCreateTableDlg::btnCancelClick()
{
    FResult = false;
    reject();
}

void TCreateTableDlg::mniViewSqlClick()
{
    if (!FCreator)
        throw TError(QStringLiteral("The create-table dialog has no table creator."));
    // Switches panes first, then builds the statements from the current, unvalidated grids.
    btnView->setText(QStringLiteral("View SQL"));
    pnlDesign->hide();
    pnlSql->show();
    CommitEdits();
    // The description lives only for this Build; StatementText is read before the lend detaches
    // it.
    const std::unique_ptr<TTableInfo> info = GridToTableInfo();
    const DescriptionLend lend(FCreator, info.get());
    FCreator->Build();
    memSql->setText(FCreator->StatementText());
}

void TCreateTableDlg::mniViewFormClick()
{
    btnView->setText(QStringLiteral("View Form"));
    pnlSql->hide();
    pnlDesign->show();
}

void TCreateTableDlg::InsertRow(QTableWidget *grid)
{
    int current = grid->currentRow();
    if (current >= grid->rowCount())
        current = grid->rowCount() - 1;
    // Inserts below the current row. With no current row, currentRow is -1, so the new row goes
    // first. Example: 3 rows with current row 1 give a new row at 2. New columns get the creator's
    // default type, and new indexes get UNIQUE.
    const int row = grid->rowCount() == 0 ? 0 : current + 1;
    if (grid == grdColumns)
        AddColumnRow(row, QString(), FCreator ? FCreator->DefaultFieldType() : QString(), QString(), false, false, false);
    else
        AddIndexRow(row, QString(), QString(), Unique);
    grid->setCurrentCell(row, 0);
    grid->setFocus();
}

void TCreateTableDlg::DeleteRow(QTableWidget *grid, const QString &message)
{
    // An empty grid is left as it is with no message; the message is shown only when rows exist
    // but none is current.
    if (grid->rowCount() == 0)
        return;
    int current = grid->currentRow();
    if (current >= grid->rowCount())
        current = grid->rowCount() - 1;
    if (current < 0) {
        Fail(message);
        return;
    }
    grid->removeRow(current);
}

void TCreateTableDlg::btnInsertColumnClick()
{
    InsertRow(grdColumns);
}

void TCreateTableDlg::btnDeleteColumnClick()
{
    DeleteRow(grdColumns, QStringLiteral("Please select the COLUMN you want to delete."));
}

void TCreateTableDlg::btnInsertIndexClick()
{
    InsertRow(grdIndexes);
}

void TCreateTableDlg::btnDeleteIndexClick()
{
    DeleteRow(grdIndexes, QStringLiteral("Please select the INDEX you want to delete."));
}

} // namespace tarnwick
