/*
 * Runs the create-table dialog. TNewTableCreator builds a command over the factory's dictionary
 * and a table creator for the factory's database type, wired to the factory's SQL executor, and
 * reads the dialog's table name afterwards. TCreateTableCommand fills the dialog from the
 * dictionary and an optional proposal, keeps the proposed column list alive for the dialog, and
 * returns the dialog's result.
 */
#include "ui/newtablecreator.h"

#include "app/rttiutil.h"
#include "db/dbobjectfactory.h"
#include "db/tablecreator.h"
#include "ui/createtabledlg.h"

namespace tarnwick {

// Pairs names with types by position; a name with no type gets an empty one. Example: names {id,
// name} and types {integer} give "id=integer" and "name=".
QStringList TTableCreateHelper::ProposedColumns() const
{
    QStringList columns;
    for (qsizetype i = 0; i < ColumnNames.size(); ++i)
        columns << ColumnNames[i] + QLatin1Char('=') + ColumnTypes.value(i);
    return columns;
}

TCreateTableCommand::TCreateTableCommand(QWidget *parent) : FDialog(std::make_unique<TCreateTableDlg>(parent)) {}

TCreateTableCommand::~TCreateTableCommand() = default;

void TCreateTableCommand::SetCreator(TTableCreator *creator)
{
    FCreator = creator;
    FDialog->SetCreator(creator);
}

bool TCreateTableCommand::Execute()
{
    // Both must be set before Execute; a missing helper only leaves the name and the columns
    // empty.
    if (!FDictionary || !FCreator)
        throw TError(QStringLiteral("The create-table command has no dictionary or table creator."));
    FDialog->SetSchemas(FDictionary);
    FDialog->SetTableName(FHelper ? FHelper->TableName : QString());
    FProposedColumns = FHelper ? FHelper->ProposedColumns() : QStringList();
    // The dialog receives a pointer, so the list is a member that lives as long as the dialog.
    FDialog->SetProposedColumns(&FProposedColumns);
    FDialog->exec();
    return FDialog->Result();
}

TNewTableCreator::TNewTableCreator(TDBObjectFactory *factory, QWidget *parent) : FFactory(factory), FParent(parent) {}

bool TNewTableCreator::Execute()
{
    TCreateTableCommand command(FParent);
    const TTableCreateHelper proposal;
    command.SetDictionary(FFactory->GetDBDictionary());
    command.SetHelper(&proposal);
    // The creator lives until Execute returns, which covers the dialog's whole modal run.
    const std::unique_ptr<TTableCreator> creator = TDBObjectFactory::CreateTableCreator(FFactory->GetDBType());
    creator->SetExecutor(FFactory->GetSqlExecutor());
    command.SetCreator(creator.get());
    const bool created = command.Execute();
    FTableName = command.Dialog()->GetTableName().trimmed();
    return created;
}

} // namespace tarnwick
