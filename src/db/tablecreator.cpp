/*
 * Builds and runs the SQL that creates a table and its indexes from a TTableInfo description, and
 * checks or normalises table, field and index names. Build fills FStatement and FIndexStatements
 * from FTableInfo and calls Init on first use. Execute runs the statements through FExecutor, and
 * DropCreatedTable removes the table again. Database-specific pieces (types, default and
 * auto-increment clauses, helper, name limits) come from virtual methods, which
 * TSqliteTableCreator supplies for SQLite. FCurrent holds the column being written, and the clause
 * methods read it while BuildTable runs.
 */
#include "db/tablecreator.h"

#include "app/appsettings.h"
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbhelper.h"
#include "db/sqlexecutor.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <sqlite3.h>

namespace tarnwick {

namespace {

const QString CrLf = QStringLiteral("\r\n");

} // namespace

TTableCreator::TTableCreator() = default;

TTableCreator::~TTableCreator() = default;

// Called by Build whenever no helper exists yet.
void TTableCreator::Init()
{
    FillTypes();
    FillLobTypes();
    FQuoteChars = {QStringLiteral("\""), QStringLiteral("["), QStringLiteral("]")};
    FInvalidChars = {QStringLiteral("("), QStringLiteral(")"), QStringLiteral("'"), QStringLiteral("#"), QStringLiteral("$")};
    FSeparators = {QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("/"), QStringLiteral("."), QStringLiteral(","),
                   QStringLiteral(";"), QStringLiteral(":"), QStringLiteral("-"), QStringLiteral("+"), QStringLiteral("<br/>"),
                   QStringLiteral("<br>")};
    FFullWidthParentheses = {QStringLiteral("\uFF08"), QStringLiteral("\uFF09")};
    // Runs after FillTypes, so a configured default type replaces the one FillTypes sets.
    if (!TDBImportSettings::DefaultFieldType.isEmpty())
        FDefaultFieldType = TDBImportSettings::DefaultFieldType;
    FHelper = CreateHelper();
}

QString TTableCreator::QuoteName(const QString &name) const
{
    // The helper leaves a name holding "[" as it stands (taken as quoted
    // already); typed names must never reach the statement unquoted.
    const QString quoted = Helper().QuoteName(name);
    // For example, a name such as [a] comes back unchanged from the helper and is then quoted by
    // QuoteIdentifier instead of going in bare.
    return quoted == name ? QuoteIdentifier(name) : quoted;
}

QString TTableCreator::NameToken(const QString &name) const
{
    // Constraint and index names stay bare as long as that is safe; a name
    // with other characters or a keyword would break the statement.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_\\x{80}-\\x{FFFF}][A-Za-z0-9_$\\x{80}-\\x{FFFF}]*$"));
    const QByteArray utf8 = name.toUtf8();
    // A name stays bare only when it matches the identifier pattern and SQLite does not list it as
    // a keyword. pk_orders stays as it is, while order (a keyword) or my-index is quoted.
    if (plain.match(name).hasMatch() && !sqlite3_keyword_check(utf8.constData(), int(utf8.size())))
        return name;
    return QuoteName(name);
}

QString TTableCreator::QualifiedTable() const
{
    const QString table = QuoteName(FTableInfo->TableName.trimmed());
    const QString schema = FTableInfo->Schema.trimmed();
    // Schema and table name are trimmed and quoted separately, then joined by a dot; with no
    // schema, the table stands alone.
    return schema.isEmpty() ? table : QuoteName(schema) + QLatin1Char('.') + table;
}

void TTableCreator::PrepareNotNulls()
{
    TTableInfo &info = *FTableInfo;
    // Every primary key column is made not null.
    for (const QString &column : std::as_const(info.Columns)) {
        if (FlagValue(ListValue(info.PrimaryKeys, column)))
            SetListValue(info.NotNulls, column, FlagText(true));
    }
    for (const QString &entry : std::as_const(info.IndexTypes)) {
        const QString index = entry.left(entry.indexOf(QLatin1Char('=')));
        const QString columns = ListValue(info.IndexColumns, index).trimmed();
        // A UNIQUE index on exactly one column makes that column not null. An index on a,b
        // contains a comma and is left alone.
        if (ListValue(info.IndexTypes, index) == QLatin1String("UNIQUE") && !columns.isEmpty()
            && !columns.contains(QLatin1Char(',')))
            SetListValue(info.NotNulls, columns, FlagText(true));
    }
}

void TTableCreator::BuildTable()
{
    const TTableInfo &info = *FTableInfo;
    QString stmt = QStringLiteral("create table ") + QualifiedTable() + QStringLiteral(" (") + CrLf;
    QString keys;
    for (const QString &column : info.Columns) {
        // Loads this column's settings into FCurrent, which DefaultClause and AutoIncrementClause
        // read.
        FCurrent.LoadFrom(info, column);
        if (FCurrent.FieldType.isEmpty())
            FCurrent.FieldType = FDefaultFieldType;
        FCurrent.DefaultValue = FCurrent.DefaultValue.trimmed();
        // Every column line ends with a comma; the last one is dealt with after the loop.
        QString line = QuoteName(column) + QLatin1Char(' ') + MapType(FCurrent.FieldType);
        if (!FCurrent.DefaultValue.isEmpty())
            line += DefaultClause();
        if (FCurrent.NotNull)
            line += QStringLiteral(" not null ");
        if (FCurrent.AutoIncrement)
            line += AutoIncrementClause();
        if (FCurrent.PrimaryKey)
            keys += QuoteName(column) + QLatin1Char(',');
        stmt += line + QLatin1Char(',') + CrLf;
    }
    // The table constraint is added only when no column clause already wrote PRIMARY KEY, searched
    // in upper case. For table "Sales Lines-x" with keys a and b, the name becomes pk_SalesLines_x
    // and the constraint follows the last column's comma.
    if (!keys.isEmpty() && !stmt.toUpper().contains(QLatin1String("PRIMARY KEY"))) {
        keys.chop(1);
        QString name = QStringLiteral("pk_") + info.TableName;
        name.remove(QLatin1Char(' '));
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        name = name.left(MaxFieldNameLength());
        stmt += QStringLiteral("CONSTRAINT ") + NameToken(name) + QStringLiteral(" PRIMARY KEY(") + keys + QLatin1Char(')');
    } else {
        // Without a constraint, the trailing comma is removed so the column list ends with the
        // last column.
        stmt = stmt.trimmed();
        if (stmt.endsWith(QLatin1Char(',')))
            stmt.chop(1);
    }
    // TableSuffix adds whatever the database places after the closing parenthesis.
    FStatement = stmt + CrLf + QLatin1Char(')') + TableSuffix();
}

void TTableCreator::BuildIndexes()
{
    const TTableInfo &info = *FTableInfo;
    FIndexStatements.clear();
    FIndexNames.clear();
    QStringList used;
    for (const QString &entry : info.IndexColumns) {
        const QString index = entry.left(entry.indexOf(QLatin1Char('=')));
        const QStringList pieces = ListValue(info.IndexColumns, index).trimmed().split(QLatin1Char(','));
        // An index is skipped when any of its columns is a primary key listed in Columns.
        const bool onKey = std::any_of(pieces.begin(), pieces.end(), [&](const QString &piece) {
            return FlagValue(ListValue(info.PrimaryKeys, piece)) && info.Columns.contains(piece, Qt::CaseInsensitive);
        });
        if (onKey)
            continue;
        QString name = index;
        // Unless index names are scoped per table, the table name is appended, so ix on orders
        // becomes ix_orders; a name already ending with the table name is kept.
        if (!IndexNamesPerTable() && !name.endsWith(info.TableName, Qt::CaseInsensitive))
            name += QLatin1Char('_') + info.TableName;
        name.remove(QLatin1Char(' '));
        name = name.left(MaxFieldNameLength());
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        // A repeated name loses its last three characters, which are replaced by "_" and a random
        // number from 0 to 99 until the name is unique: a second ix_orders becomes something like
        // ix_ord_42. Names of three characters or fewer are kept even when repeated.
        if (name.size() > 3) {
            while (used.contains(name))
                name = name.chopped(3) + QLatin1Char('_') + QString::number(QRandomGenerator::global()->bounded(100));
        }
        used << name;
        QStringList quoted;
        for (const QString &piece : pieces)
            quoted << QuoteName(piece);
        const bool unique = ListValue(info.IndexTypes, index) == QLatin1String("UNIQUE");
        // Columns are quoted one by one; the index name goes through NameToken, so it stays bare
        // where it can.
        FIndexStatements << QStringLiteral("create ") + (unique ? QStringLiteral("unique ") : QString()) + QStringLiteral("index ")
                + NameToken(name) + QStringLiteral(" on ") + QualifiedTable() + QStringLiteral(" (") + quoted.join(QLatin1Char(','))
                + QLatin1Char(')');
        FIndexNames << name;
    }
}

void TTableCreator::Build()
{
    if (!FTableInfo)
        throw TError(QStringLiteral("The table creator has no table description."));
    if (!FHelper)
        Init();
    PrepareNotNulls();
    BuildTable();
    BuildIndexes();
}

bool TTableCreator::Execute()
{
    // Build runs first, so a missing description fails before the executor is checked.
    Build();
    if (!FExecutor)
        throw TError(QStringLiteral("The table creator has no SQL executor."));
    // A failed create table stops here, and no index is attempted.
    if (!FExecutor->ExecuteSql(FStatement))
        return false;
    QStringList failures;
    for (qsizetype i = 0; i < FIndexStatements.size(); ++i) {
        // Index errors are collected instead of raised at once, so every index is tried.
        try {
            FExecutor->ExecuteSql(FIndexStatements[i]);
        } catch (const TError &e) {
            failures << FIndexNames[i] + QStringLiteral(": ") + e.Message();
        }
    }
    // TIndexCreateError reports a table that now exists; its message lists each failed index with
    // its error.
    if (!failures.isEmpty())
        throw TIndexCreateError(QStringLiteral("The table ") + FTableInfo->TableName
                                + QStringLiteral(" was created, but without these indexes:\r\n") + failures.join(CrLf));
    return true;
}

void TTableCreator::DropCreatedTable()
{
    if (!FExecutor || !FTableInfo)
        throw TError(QStringLiteral("The table creator has no SQL executor."));
    // Unqualified, a temporary table of the same name would be dropped
    // instead of the one just made in main.
    const QString table = FTableInfo->Schema.trimmed().isEmpty()
        ? QuoteName(QStringLiteral("main")) + QLatin1Char('.') + QuoteName(FTableInfo->TableName.trimmed())
        : QualifiedTable();
    FExecutor->ExecuteSql(QStringLiteral("drop table ") + table);
}

QString TTableCreator::StatementText() const
{
    // One statement per line: the table first, then its indexes in creation order.
    QString text = FStatement + CrLf;
    for (const QString &index : FIndexStatements)
        text += index + CrLf;
    return text;
}

QString TTableCreator::CheckName(const QString &name, int limit, const QString &kind) const
{
    // The length check comes first and, when it fails, is the only complaint.
    if (name.size() > limit)
        return kind + QStringLiteral(" Name length can not > ") + QString::number(limit) + QLatin1Char('.');
    QString found;
    // Every forbidden string found is listed with a trailing space, invalid characters before
    // separators. For the field name a.b the text is: Field Name can not contain char " .  ".
    for (const QStringList *list : {&FInvalidChars, &FSeparators}) {
        for (const QString &entry : *list) {
            if (name.contains(entry))
                found += entry + QLatin1Char(' ');
        }
    }
    if (name.contains(QLatin1Char('=')))
        found += QStringLiteral("= ");
    if (found.isEmpty())
        return QString();
    return kind + QStringLiteral(" Name can not contain char \" ") + found + QStringLiteral(" \".");
}

QString TTableCreator::CheckTableName(const QString &name) const
{
    return CheckName(name, MaxTableNameLength(), QStringLiteral("Table"));
}

QString TTableCreator::CheckFieldName(const QString &name) const
{
    return CheckName(name, MaxFieldNameLength(), QStringLiteral("Field"));
}

QString TTableCreator::CheckIndexName(const QString &name) const
{
    return CheckName(name, MaxFieldNameLength(), QStringLiteral("Index"));
}

QString TTableCreator::NormalizeName(const QString &name, int limit) const
{
    // Quote and invalid characters are dropped, and separators and full-width parentheses become
    // underscores. The result is then cut to the limit and passed to AdjustName. For example,
    // "Price (net)" loses both parentheses and its space turns into an underscore, giving
    // Price_net.
    QString result = name.trimmed();
    for (const QString &c : FQuoteChars)
        result.remove(c);
    for (const QString &c : FInvalidChars)
        result.remove(c);
    for (const QString &c : FSeparators)
        result.replace(c, QStringLiteral("_"));
    for (const QString &c : FFullWidthParentheses)
        result.replace(c, QStringLiteral("_"));
    return AdjustName(result.left(limit));
}

QString TTableCreator::NormalizeTableName(const QString &name) const
{
    return NormalizeName(name, MaxTableNameLength());
}

QString TTableCreator::NormalizeFieldName(const QString &name) const
{
    return NormalizeName(name, MaxFieldNameLength());
}

std::unique_ptr<TDBHelper> TSqliteTableCreator::CreateHelper()
{
    return std::make_unique<TSqliteDBHelper>();
}

QString TSqliteTableCreator::DefaultClause() const
{
    // The default is always written as a quoted text literal, whatever the column's type.
    return QStringLiteral(" DEFAULT ") + Helper().QuoteText(FCurrent.DefaultValue) + QLatin1Char(' ');
}

void TSqliteTableCreator::FillTypes()
{
    FTypes = {QStringLiteral("NVARCHAR(255)"), QStringLiteral("VARCHAR(255)"), QStringLiteral("NCHAR(255)"),
              QStringLiteral("CHAR(255)"),     QStringLiteral("DATE"),         QStringLiteral("DATETIME"),
              QStringLiteral("NUMERIC"),       QStringLiteral("INTEGER"),      QStringLiteral("BOOLEAN"),
              QStringLiteral("REAL"),          QStringLiteral("TEXT"),         QStringLiteral("NTEXT"),
              QStringLiteral("BLOB"),          QStringLiteral("CLOB")};
    // The fallback type for columns that give none; Init lets a configured default replace it.
    FDefaultFieldType = QStringLiteral("NVARCHAR(255)");
}

void TSqliteTableCreator::FillLobTypes()
{
    // The large-object types among FTypes.
    FLobTypes = {QStringLiteral("BLOB"), QStringLiteral("CLOB"), QStringLiteral("TEXT"), QStringLiteral("NTEXT")};
}

} // namespace tarnwick
