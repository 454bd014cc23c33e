#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnwick {

class TCreateTableDlg;
class TDBDictionary;
class TDBObjectFactory;
class TUniSqlExecutor;

// Fills the object tree (database, "Tables", "Views") from the data
// dictionary, keeps the schema selector and adds the tree commands to the
// tree's context menu.
class TDBObjectView : public QObject
{
    Q_OBJECT
public:
    explicit TDBObjectView(QObject *parent = nullptr);
    ~TDBObjectView() override;

    // The controls it drives (not owned); set once before the first Fill.
    void Bind(QTreeWidget *tree, QLabel *schemaLabel, QComboBox *schemaCombo, QMenu *contextMenu);
    std::function<void()> OnDblClick;

    // After a successful logon: schema list, tree, menu entries.
    void Fill(TDBObjectFactory *factory);
    // After logoff: empties the schema list and the tree, disables the entries.
    void Clear();
    // Re-reads the tables and views of the current schema.
    void Refresh();

    // The selected node's caption when it is a table under "Tables"; else empty.
    [[nodiscard]] QString SelectedTable() const;
    // The selected node's caption when it is a table or a view; else empty.
    [[nodiscard]] QString SelectedTableOrView() const;
    [[nodiscard]] QString CurrentSchema() const;

    // The four context-menu entries; null before the first Fill.
    QAction *mniRefresh = nullptr;
    QAction *mniCreateTable = nullptr;
    QAction *mniDropTable = nullptr;
    QAction *mniViewTableStruct = nullptr;

    void mniDropTableClick();
    void mniCreateTableClick();
    void mniViewTableStructClick();
    // The view-only dialog that every "View Table Struct" reuses.
    [[nodiscard]] TCreateTableDlg *StructDialog() const { return FStructDlg.get(); }

private:
    void FillSchemas();
    void FillGroup(const QString &group, const QStringList &names, const QIcon &icon);
    [[nodiscard]] QTreeWidgetItem *FindGroup(const QString &caption) const;
    void SelectionChanged();
    void SchemaChanged();
    void CreateMenuEntries();
    void SetEntriesEnabled(bool enabled);
    // Makes the node `name` under the group current, when it is there.
    void SelectNode(const QString &groupCaption, const QString &name);

    QTreeWidget *FTree = nullptr;
    QLabel *FSchemaLabel = nullptr;
    QComboBox *FSchemaCombo = nullptr;
    QMenu *FContextMenu = nullptr;
    TDBObjectFactory *FFactory = nullptr;
    TDBDictionary *FDictionary = nullptr;
    std::unique_ptr<TUniSqlExecutor> FExecutor;
    std::unique_ptr<TCreateTableDlg> FStructDlg;
    QIcon FRootIcon, FTablesIcon, FViewsIcon, FTableIcon, FViewIcon;
};

} // namespace tarnwick
