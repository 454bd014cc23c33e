#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tarnwick {

class TCreateTableDlg;
class TDBDictionary;
class TDBObjectFactory;
class TTableCreator;

// A proposal for a new table: its name and columns. Empty in this program;
// the command fills its dialog from it.
class TTableCreateHelper
{
public:
    QString TableName;
    QStringList ColumnNames;
    QStringList ColumnTypes;

    // name=type entries, in column order.
    [[nodiscard]] QStringList ProposedColumns() const;
};

// One "Create Table": owns a dialog in create mode and the proposed column
// list; the dictionary, the proposal and the creator are not owned.
class TCreateTableCommand
{
public:
    explicit TCreateTableCommand(QWidget *parent = nullptr);
    ~TCreateTableCommand();

    void SetDictionary(TDBDictionary *dictionary) { FDictionary = dictionary; }
    void SetHelper(const TTableCreateHelper *helper) { FHelper = helper; }
    // Passes the creator on to the dialog.
    void SetCreator(TTableCreator *creator);
    // Shows the dialog modally; true when it created the table.
    bool Execute();
    [[nodiscard]] TCreateTableDlg *Dialog() const { return FDialog.get(); }

private:
    std::unique_ptr<TCreateTableDlg> FDialog;
    QStringList FProposedColumns;
    TDBDictionary *FDictionary = nullptr;
    const TTableCreateHelper *FHelper = nullptr;
    TTableCreator *FCreator = nullptr;
};

// The create-table command of the object tree: a fresh dialog over the
// factory's dictionary, executor and table creator.
class TNewTableCreator
{
public:
    // The factory is not owned; `parent` is the dialog's parent window.
    TNewTableCreator(TDBObjectFactory *factory, QWidget *parent = nullptr);
    // True when a table was created. Errors of the dialog's set-up raise.
    bool Execute();
    // The dialog's table name after Execute.
    [[nodiscard]] const QString &TableName() const { return FTableName; }

private:
    TDBObjectFactory *FFactory;
    QWidget *FParent;
    QString FTableName;
};

} // namespace tarnwick
