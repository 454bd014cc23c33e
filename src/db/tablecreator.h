#pragma once

#include "app/rttiutil.h"
#include "app/tobject.h"
#include "db/tableinfo.h"

#include <QStringList>
#include <memory>

namespace tarnwick {

class TDBHelper;
class TSqlExecutor;

// Raised by Execute when the table was created but some of its indexes
// failed; the table stays.
class TIndexCreateError : public TError
{
public:
    using TError::TError;
};

// Turns a table description into the statements that create the table and
// its indexes, checks and normalizes table, field and index names, and runs
// the statements. The generic text building lives here; a subclass per
// database type supplies type names and the clauses that differ. Call
// Init() once after construction (it runs the virtual fill steps).
class TTableCreator : public TObject
{
public:
    TTableCreator();
    ~TTableCreator() override;
    TARNWICK_CLASS(TTableCreator)

    // Fills the type lists and name lists and creates the SQL helper.
    void Init();

    void SetExecutor(TSqlExecutor *executor) { FExecutor = executor; }
    // The description is changed by Build (not-null flags of key columns).
    void SetTableInfo(TTableInfo *info) { FTableInfo = info; }

    // Builds the CREATE TABLE statement and the index statements.
    void Build();
    // Build, then runs the statements. False when the table statement
    // reports failure; a failing statement raises. When an index fails
    // after the table was made, a TIndexCreateError says that the table
    // exists without it (nothing is dropped).
    bool Execute();
    // Drops the table of the last Execute again (after a TIndexCreateError,
    // when the user asks for it). Raises the executor's error.
    void DropCreatedTable();
    // The statement, CR LF, and each index statement followed by CR LF.
    [[nodiscard]] QString StatementText() const;
    [[nodiscard]] const QString &Statement() const { return FStatement; }
    [[nodiscard]] const QStringList &IndexStatements() const { return FIndexStatements; }

    // A message, or empty when the name is valid. Besides the characters
    // the lists name, "=" is refused: descriptions key their entries by
    // "name=", so such a name would take another column's settings.
    [[nodiscard]] QString CheckTableName(const QString &name) const;
    [[nodiscard]] QString CheckFieldName(const QString &name) const;
    [[nodiscard]] QString CheckIndexName(const QString &name) const;
    [[nodiscard]] QString NormalizeTableName(const QString &name) const;
    [[nodiscard]] QString NormalizeFieldName(const QString &name) const;

    [[nodiscard]] const QStringList &Types() const { return FTypes; }
    [[nodiscard]] const QStringList &LobTypes() const { return FLobTypes; }
    [[nodiscard]] const QString &DefaultFieldType() const { return FDefaultFieldType; }

protected:
    [[nodiscard]] virtual std::unique_ptr<TDBHelper> CreateHelper() = 0;
    [[nodiscard]] virtual QString MapType(const QString &type) const { return type; }
    // The clause of the current column's default value.
    [[nodiscard]] virtual QString DefaultClause() const = 0;
    [[nodiscard]] virtual QString AutoIncrementClause() const = 0;
    [[nodiscard]] virtual QString TableSuffix() const { return QString(); }
    [[nodiscard]] virtual int MaxTableNameLength() const { return 255; }
    [[nodiscard]] virtual int MaxFieldNameLength() const { return 255; }
    [[nodiscard]] virtual bool IndexNamesPerTable() const { return true; }
    virtual void FillTypes() = 0;
    virtual void FillLobTypes() = 0;

public:
    // The database type's last touch on a normalized name; also applied to
    // the column text of an index shown in the create-table dialog.
    [[nodiscard]] virtual QString AdjustName(const QString &name) const { return name; }
    [[nodiscard]] virtual bool SupportsAutoIncrement() const { return false; }
    [[nodiscard]] virtual bool SupportsDefault() const { return true; }

protected:
    [[nodiscard]] const TDBHelper &Helper() const { return *FHelper; }
    // The column being built.
    TFieldInfo FCurrent;
    QString FDefaultFieldType;
    QStringList FTypes;
    QStringList FLobTypes;

private:
    [[nodiscard]] QString CheckName(const QString &name, int limit, const QString &kind) const;
    [[nodiscard]] QString NormalizeName(const QString &name, int limit) const;
    [[nodiscard]] QString QualifiedTable() const;
    [[nodiscard]] QString QuoteName(const QString &name) const;
    [[nodiscard]] QString NameToken(const QString &name) const;
    void PrepareNotNulls();
    void BuildTable();
    void BuildIndexes();

    QString FStatement;
    QStringList FIndexStatements;
    QStringList FIndexNames; // index name of each statement
    QStringList FQuoteChars;
    QStringList FInvalidChars;
    QStringList FSeparators;
    QStringList FFullWidthParentheses;
    TTableInfo *FTableInfo = nullptr;
    TSqlExecutor *FExecutor = nullptr;
    std::unique_ptr<TDBHelper> FHelper;
};

class TSqliteTableCreator : public TTableCreator
{
public:
    TARNWICK_CLASS(TSqliteTableCreator)
    [[nodiscard]] bool SupportsAutoIncrement() const override { return true; }

protected:
    [[nodiscard]] std::unique_ptr<TDBHelper> CreateHelper() override;
    // The default as an SQL literal, its quotes doubled.
    [[nodiscard]] QString DefaultClause() const override;
    [[nodiscard]] QString AutoIncrementClause() const override { return QStringLiteral(" PRIMARY KEY AUTOINCREMENT"); }
    [[nodiscard]] bool IndexNamesPerTable() const override { return false; }
    void FillTypes() override;
    void FillLobTypes() override;
};

} // namespace tarnwick
