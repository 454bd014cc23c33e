/*
 * Shows the database's tables and views for the chosen schema in a tree, filled from the factory's
 * dictionary. It also adds Refresh, Create Table, Drop Table and View Table Struct actions to a
 * context menu. Bind must come first to supply the widgets, and Fill then rebuilds the tree and
 * fills it through Refresh. Changes to the selection and the schema are written back to the
 * dictionary's CurrentTable and CurrentSchema. Drop statements run through an executor the view
 * owns, which is bound to the factory's connection in Fill.
 */
#include "ui/dbobjectview.h"

#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dbobjectfactory.h"
#include "db/sqlexecutor.h"
#include "db/tablecreator.h"
#include "lob/lobsql.h"
#include "ui/createtabledlg.h"
#include "ui/newtablecreator.h"
#include "ui/slotguard.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QTreeWidget>

namespace tarnwick {

namespace {

// The captions are both the visible group labels and the keys that FindGroup and SelectedTable
// match group items by.
const QString TablesCaption = QStringLiteral("Tables");
const QString ViewsCaption = QStringLiteral("Views");

// Resets the tree's cursor however Refresh ends.
struct CursorGuard
{
    QWidget *widget;
    ~CursorGuard() { widget->unsetCursor(); }
};

} // namespace

TDBObjectView::TDBObjectView(QObject *parent)
    : QObject(parent), FExecutor(std::make_unique<TUniSqlExecutor>()), FStructDlg(std::make_unique<TCreateTableDlg>())
{
    // The structure dialog only displays a table and is reused for every View Table Struct
    // request.
    FStructDlg->SetViewOnly();
    QStyle *style = QApplication::style();
    // Each icon comes from the desktop theme, with a standard style icon used when the theme lacks
    // it.
    FRootIcon = QIcon::fromTheme(QStringLiteral("drive-harddisk"), style->standardIcon(QStyle::SP_DriveHDIcon));
    FTablesIcon = QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
    FViewsIcon = QIcon::fromTheme(QStringLiteral("folder-saved-search"), style->standardIcon(QStyle::SP_DirLinkIcon));
    FTableIcon = QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"), style->standardIcon(QStyle::SP_FileIcon));
    FViewIcon = QIcon::fromTheme(QStringLiteral("text-x-generic"), style->standardIcon(QStyle::SP_FileLinkIcon));
}

TDBObjectView::~TDBObjectView() = default;

void TDBObjectView::Bind(QTreeWidget *tree, QLabel *schemaLabel, QComboBox *schemaCombo, QMenu *contextMenu)
{
    FTree = tree;
    FSchemaLabel = schemaLabel;
    FSchemaCombo = schemaCombo;
    FContextMenu = contextMenu;
    // activated fires only on a user choice, so setting the current index in FillSchemas does not
    // trigger SchemaChanged.
    connect(FSchemaCombo, &QComboBox::activated, this, Guarded([this] { SchemaChanged(); }));
    connect(FTree, &QTreeWidget::itemSelectionChanged, this, &TDBObjectView::SelectionChanged);
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, Guarded([this] {
        if (OnDblClick)
            OnDblClick();
    }));
}

void TDBObjectView::Fill(TDBObjectFactory *factory)
{
    FFactory = factory;
    // The dictionary and executor must be set before FillSchemas and Refresh read them.
    FDictionary = factory->GetDBDictionary();
    FExecutor->SetConnection(factory->GetConnection());
    FillSchemas();
    // Menu entries are created once, on the first Fill.
    if (!mniRefresh)
        CreateMenuEntries();
    FTree->clear();
    auto *root = new QTreeWidgetItem(FTree, {FDictionary->GetDatabaseName()});
    root->setIcon(0, FRootIcon);
    for (const auto &[caption, icon] : {std::pair{TablesCaption, FTablesIcon}, std::pair{ViewsCaption, FViewsIcon}}) {
        auto *group = new QTreeWidgetItem(root, {caption});
        group->setIcon(0, icon);
        // Groups show an expand indicator even when they have no children.
        group->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    Refresh();
    SetEntriesEnabled(true);
}

void TDBObjectView::FillSchemas()
{
    FSchemaCombo->clear();
    const bool hasSchemas = FDictionary->HasSchemas();
    FSchemaLabel->setVisible(hasSchemas);
    FSchemaCombo->setVisible(hasSchemas);
    if (!hasSchemas)
        return;
    FSchemaCombo->addItems(FDictionary->GetSchemas());
    // When the default schema is not in the list, findText gives -1, which leaves no current item
    // and an empty schema text.
    FSchemaCombo->setCurrentIndex(FSchemaCombo->findText(FDictionary->GetDefaultSchema()));
    FSchemaCombo->setEnabled(true);
    FDictionary->CurrentSchema = FSchemaCombo->currentText();
}

void TDBObjectView::CreateMenuEntries()
{
    auto make = [this](const QString &caption, const QString &hint) {
        auto *action = new QAction(caption, FContextMenu);
        action->setToolTip(hint);
        action->setStatusTip(hint);
        return action;
    };
    mniRefresh = make(QStringLiteral("Refresh"), QStringLiteral("Refresh Object Tree"));
    mniCreateTable = make(QStringLiteral("Create Table"), QStringLiteral("Create New Table"));
    mniDropTable = make(QStringLiteral("Drop Table"), QStringLiteral("Drop Table"));
    mniViewTableStruct = make(QStringLiteral("View Table Struct"), QStringLiteral("View Table Struct"));
    mniRefresh->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
    mniRefresh->setShortcut(QKeySequence::Refresh);
    mniRefresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FTree->addAction(mniRefresh);
    mniDropTable->setIcon(QApplication::style()->standardIcon(QStyle::SP_TrashIcon));
    connect(mniRefresh, &QAction::triggered, this, Guarded([this] { Refresh(); }));
    connect(mniCreateTable, &QAction::triggered, this, Guarded([this] { mniCreateTableClick(); }));
    connect(mniDropTable, &QAction::triggered, this, Guarded([this] { mniDropTableClick(); }));
    connect(mniViewTableStruct, &QAction::triggered, this, Guarded([this] { mniViewTableStructClick(); }));
    // The new entries go before the menu's existing actions. On an empty menu, a null position
    // appends them.
    QAction *first = FContextMenu->actions().isEmpty() ? nullptr : FContextMenu->actions().constFirst();
    FContextMenu->insertActions(first, {mniRefresh, mniCreateTable, mniDropTable, mniViewTableStruct});
}

void TDBObjectView::SetEntriesEnabled(bool enabled)
{
    // Entries may not exist yet, for example when Clear runs before the first Fill.
    for (QAction *a : {mniRefresh, mniCreateTable, mniDropTable, mniViewTableStruct})
        if (a)
            a->setEnabled(enabled);
}

QTreeWidgetItem *TDBObjectView::FindGroup(const QString &caption) const
{
    QTreeWidgetItem *root = FTree->topLevelItem(0);
    if (!root)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == caption)
            return root->child(i);
    return nullptr;
}

void TDBObjectView::FillGroup(const QString &caption, const QStringList &names, const QIcon &icon)
{
    QTreeWidgetItem *group = FindGroup(caption);
    if (!group)
        return;
    // The old items are deleted before the new names are added, so any pointer to them is invalid
    // afterwards.
    qDeleteAll(group->takeChildren());
    for (const QString &name : names)
        (new QTreeWidgetItem(group, {name}))->setIcon(0, icon);
    FTree->expandAll();
}

void TDBObjectView::Refresh()
{
    // Nothing happens before Fill or after Clear, since the tree then has no root.
    if (!FDictionary || !FTree->topLevelItem(0))
        return;
    FTree->setCursor(Qt::WaitCursor);
    CursorGuard guard{FTree};
    // The selected table or view stays selected when it is still there.
    const QString selected = SelectedTableOrView();
    // The selection is remembered by group caption and name, because FillGroup deletes the items.
    // A non-empty name guarantees the current item has a parent.
    const QString selectedGroup = selected.isEmpty() ? QString() : FTree->currentItem()->parent()->text(0);
    const QString schema = CurrentSchema();
    FillGroup(TablesCaption, FDictionary->GetTables(schema), FTableIcon);
    FillGroup(ViewsCaption, FDictionary->GetViews(schema), FViewIcon);
    FTree->scrollToTop();
    if (!selected.isEmpty())
        SelectNode(selectedGroup, selected);
}

void TDBObjectView::Clear()
{
    FSchemaCombo->clear();
    FTree->clear();
    SetEntriesEnabled(false);
}

QString TDBObjectView::SelectedTableOrView() const
{
    const QTreeWidgetItem *item = FTree ? FTree->currentItem() : nullptr;
    // Only items two levels below the root, which are table or view entries, count as selected.
    // The root and the groups give an empty string.
    if (!item || !item->isSelected() || !item->parent() || !item->parent()->parent())
        return QString();
    return item->text(0);
}

QString TDBObjectView::SelectedTable() const
{
    const QString name = SelectedTableOrView();
    // Entries under the Views group are left out.
    if (name.isEmpty() || FTree->currentItem()->parent()->text(0) != TablesCaption)
        return QString();
    return name;
}

QString TDBObjectView::CurrentSchema() const
{
    return FSchemaCombo ? FSchemaCombo->currentText() : QString();
}

void TDBObjectView::SelectionChanged()
{
    const QString table = SelectedTable();
    if (mniDropTable) {
        mniDropTable->setEnabled(!table.isEmpty());
        // Both actions are created together, so checking mniDropTable covers mniViewTableStruct.
        mniViewTableStruct->setEnabled(!table.isEmpty());
    }
    if (FDictionary)
        FDictionary->CurrentTable = table;
}

void TDBObjectView::SchemaChanged()
{
    if (QTreeWidgetItem *root = FTree->topLevelItem(0))
        root->setText(0, FSchemaCombo->currentText());
    Refresh();
    // The dictionary's schema is updated only after the tree has been refilled from the combo's
    // text.
    if (FDictionary)
        FDictionary->CurrentSchema = FSchemaCombo->currentText();
}

void TDBObjectView::mniDropTableClick()
{
    QWidget *window = FTree->window();
    const QString table = SelectedTable();
    if (table.isEmpty()) {
        QMessageBox::information(window, QStringLiteral("Tarnwick"), QStringLiteral("Please select a table."));
        return;
    }
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Tarnwick"),
                        QStringLiteral("Drop table ") + table + QStringLiteral("?"),
                        QMessageBox::Ok | QMessageBox::Cancel, window);
    // Cancel is the default button, so pressing Enter does not drop the table.
    confirm.setDefaultButton(QMessageBox::Cancel);
    if (confirm.exec() != QMessageBox::Ok)
        return;
    // The statement is built with SafeQualifiedName on the current schema and table, and the tree
    // is refreshed afterwards to drop the table's entry.
    FExecutor->ExecuteSql(QStringLiteral("drop table ") + SafeQualifiedName(*FDictionary, CurrentSchema(), table));
    Refresh();
}

void TDBObjectView::mniCreateTableClick()
{
    TNewTableCreator command(FFactory, FTree->window());
    // The tree is refreshed whatever the dialog did: a table may exist even
    // when creating it ended with an error.
    bool created = false;
    try {
        created = command.Execute();
    } catch (...) {
        Refresh();
        // The tree is refreshed before the error propagates.
        throw;
    }
    Refresh();
    if (created)
        SelectNode(TablesCaption, command.TableName());
}

void TDBObjectView::SelectNode(const QString &groupCaption, const QString &name)
{
    QTreeWidgetItem *group = FindGroup(groupCaption);
    for (int i = 0; group && i < group->childCount(); ++i) {
        // The name must match exactly. When there is no match, the selection is left as it is.
        if (group->child(i)->text(0) == name) {
            FTree->setCurrentItem(group->child(i));
            FTree->scrollToItem(group->child(i));
            return;
        }
    }
}

void TDBObjectView::mniViewTableStructClick()
{
    const QString table = SelectedTable();
    if (table.isEmpty()) {
        QMessageBox::information(FTree->window(), QStringLiteral("Tarnwick"), QStringLiteral("Please select a table."));
        return;
    }
    const std::unique_ptr<TTableInfo> info = FDictionary->GetTableInfo(CurrentSchema(), table);
    // No executor: this dialog shows statements and never runs them.
    const std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator(FFactory->GetDBType());
    FStructDlg->SetCreator(creator.get());
    // Declared after creator, so it is destroyed first and detaches the dialog before the creator
    // is freed.
    struct Detach
    {
        TCreateTableDlg *dialog;
        ~Detach() { dialog->SetCreator(nullptr); }
    } detach{FStructDlg.get()};
    FStructDlg->SetSchemas(FDictionary);
    FStructDlg->LoadTableInfo(*info);
    FStructDlg->exec();
}

} // namespace tarnwick
