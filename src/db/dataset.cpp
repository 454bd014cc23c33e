/*
 * Runs one SQL statement over a TDBConnection and holds its result for browsing and editing. Open
 * prepares the text with its parameters bound, reads each column's origin, and decides whether
 * every row stands for one row of a single table. If so, it rewrites the select list to carry the
 * table's key and to leave large values in the database as small markers, which are read later by
 * handle or by a keyed select. For a rowid table it keeps only the keys, from a key-only sweep
 * where one can be built, and reads rows back by key into a small cache of pages. FetchMore
 * advances the open statement; Next, Last, a zero-interval timer and CompleteKeysQuickly drive it,
 * and EndFetch releases it when the rows run out. Edit, Insert and SetFieldValue fill a row buffer
 * that Post writes with UPDATE or INSERT and reads back by key, while Close resets the fetch,
 * caches and edit state.
 */
#include "db/dataset.h"

#include "db/lobwrite.h"
#include "lob/lobsql.h"

#include "app/rttiutil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryFile>
#include <QIODevice>
#include <QRegularExpression>
#include <sqlite3.h>

#include <limits>

namespace tarnwick {

namespace {

// The SQL text with literals, quoted names and comments blanked, so that
// keyword tests see only the statement's own words.
QString BlankLiterals(const QString &sql)
{
    // Every character of a quoted string or name (single, double or back quotes, brackets) and of
    // each comment becomes a space, and the length is kept. An index found in the blanked text is
    // therefore the index of the same word in the original, and callers cut FSql at such indices.
    QString out = sql;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out[i];
        QChar close;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        else if (c == QLatin1Char('-') && i + 1 < n && out[i + 1] == QLatin1Char('-'))
            close = QLatin1Char('\n');
        else if (c == QLatin1Char('/') && i + 1 < n && out[i + 1] == QLatin1Char('*'))
            close = QLatin1Char('/');
        else
            continue;
        qsizetype j = i + 1;
        if (close == QLatin1Char('/')) {
            j = out.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n - 1 : j + 1;
        } else {
            // An unclosed quote, or a '--' comment on the last line, runs to the end: j reaches n,
            // and the blanking below stops at n - 1.
            while (j < n && out[j] != close)
                ++j;
        }
        for (qsizetype k = i; k <= qMin(j, n - 1); ++k)
            out[k] = QLatin1Char(' ');
        // The loop's increment then steps past the closing character, so that character is not
        // taken as the opening of another literal.
        i = j;
    }
    return out;
}

// The column is converted by its storage class: integers become qint64, text is decoded from UTF-8
// with its byte length (so embedded zero bytes stay), blobs are copied into a QByteArray, and NULL
// gives an invalid QVariant.
QVariant StmtValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                   sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant();
    }
}

// The value's byte size as it would be stored: a blob's length, or the UTF-8 length of any other
// value's text form, so "é" counts 2. Null and invalid values count 0.
qint64 VariantSize(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray().size();
    return v.toString().toUtf8().size();
}

} // namespace

static qsizetype TopLevelFrom(const QString &blanked);
static bool FromNamesOneTable(const QString &blanked, qsizetype from);

// Registers the byte-source pointer type, which BindValue and PrepareStreamed recognise inside a
// QVariant, and the state type that StateChanged carries.
TDataSet::TDataSet(TDBConnection *connection, QObject *parent) : QObject(parent), FConnection(connection)
{
    RegisterByteSourceType();
    qRegisterMetaType<tarnwick::TDataSetState>();
}

TDataSet::~TDataSet() = default;

// Closes first, so no statement, reader or cached row of the old connection outlives the switch.
void TDataSet::SetConnection(TDBConnection *connection)
{
    Close();
    FConnection = connection;
}

// Parameter values belong to the old text and are dropped with it; they must be set again after
// the new SQL.
void TDataSet::SetSQL(const QString &sql)
{
    Close();
    FSql = sql;
    FParams.clear();
}

// Names are kept lower-case. PrepareBound drops the prefix character SQLite reports and
// lower-cases the rest, so a value set as "ID" binds both :id and @Id. A name set twice keeps the
// later value.
void TDataSet::SetParamValue(const QString &name, const QVariant &value)
{
    FParams.insert(name.toLower(), value);
}

// Case-insensitive linear search. With duplicate result names the first column wins, and -1 means
// there is no such field.
int TDataSet::FieldIndex(const QString &name) const
{
    for (int i = 0; i < FFields.size(); ++i) {
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TDataSet::CheckedIndex(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw TError(QStringLiteral("Field '") + name + QStringLiteral("' not found"));
    return index;
}

// StateChanged is emitted only on a real change. Open sets FState directly and emits the signal
// itself, after the first rows are in.
void TDataSet::SetState(TDataSetState state)
{
    if (FState == state)
        return;
    FState = state;
    Q_EMIT StateChanged(state);
}

QString TDataSet::QualifiedTable() const
{
    return QuoteIdentifier(FDatabase.isEmpty() ? QStringLiteral("main") : FDatabase) + QLatin1Char('.')
        + QuoteIdentifier(FTable);
}

// Prepares `sql` with this data set's parameters bound.
static TStmtHandle PrepareBound(sqlite3 *db, const QString &sql, const QMap<QString, QVariant> &params,
                                const std::function<void(sqlite3_stmt *, int, const QVariant &)> &bind)
{
    TStmtHandle stmt = PrepareStatement(db, sql);
    if (!stmt)
        throw TError(QStringLiteral("The SQL text holds no statement."));
    // Parameters are numbered from 1. A named one gets the value stored under its lower-cased name
    // without the prefix, or null when none was set; an anonymous '?' has no name and is bound to
    // null.
    const int count = sqlite3_bind_parameter_count(stmt.get());
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(stmt.get(), i);
        bind(stmt.get(), i, name ? params.value(QString::fromUtf8(name + 1).toLower()) : QVariant());
    }
    return stmt;
}

void TDataSet::Open()
{
    // Each Open starts from a closed set, and FState becomes browse only near the end, so a
    // failure part-way leaves the set in the inactive state.
    Close();
    if (!FConnection)
        throw TError(QStringLiteral("Data set has no connection."));
    sqlite3 *db = FConnection->CheckedHandle();
    const auto bind = [this](sqlite3_stmt *s, int i, const QVariant &v) { BindValue(s, i, v, false); };
    TStmtHandle plain = PrepareBound(db, FSql, FParams, bind);
    // A statement that returns no columns (an UPDATE, a CREATE) is run to its end here and the set
    // stays inactive; CheckSqlite raises its error, if any.
    if (sqlite3_column_count(plain.get()) == 0) {
        int rc;
        while ((rc = sqlite3_step(plain.get())) == SQLITE_ROW) {
        }
        CheckSqlite(db, rc);
        return;
    }
    // Field types come from the declared column type. An expression or untyped column first gets
    // the type of a NULL, and DeriveTypes replaces it from the first row's value.
    const bool unicode = FConnection->UseUnicode();
    for (int i = 0; i < sqlite3_column_count(plain.get()); ++i) {
        TFieldDef def;
        const auto text = [](const char *t) { return t ? QString::fromUtf8(t) : QString(); };
        def.Name = text(sqlite3_column_name(plain.get(), i));
        def.DeclaredType = text(sqlite3_column_decltype(plain.get(), i));
        def.DatabaseName = text(sqlite3_column_database_name(plain.get(), i));
        def.TableName = text(sqlite3_column_table_name(plain.get(), i));
        def.OriginName = text(sqlite3_column_origin_name(plain.get(), i));
        def.DataType = def.DeclaredType.isEmpty() ? FieldTypeFromStorage(SQLITE_NULL, unicode)
                                                  : FieldTypeFromDeclared(def.DeclaredType, unicode);
        def.IsLob = IsLobFieldType(def.DataType);
        FFields << def;
    }
    DecideModifiable(plain.get());
    // The plain statement is dropped before the keyed one is prepared. When the keyed one fails,
    // the plain text is prepared again below and bound the same way.
    if (FCanModify) {
        plain.reset();
        QString reason;
        FStmt = PrepareKeyed(db, reason);
        if (!FStmt) {
            FCanModify = false;
            FReadOnlyReason = QStringLiteral("The row key can not be read: ") + reason;
        }
    }
    if (!FStmt)
        FStmt = PrepareBound(db, FSql, FParams, bind);
    // A read-only result keeps no table and no key count, so ReadCurrentRow reads no key columns
    // and treats no value as a marker.
    if (!FCanModify) {
        FKeyCount = 0;
        FTable.clear();
    }
    // Only a rowid table's single key is swept and stored alone. FSweepKeyColumn points at the
    // appended __key0 of the full keyed statement, or at column 0 when the key-only sweep could be
    // prepared. FSweepInKeyOrder tells CompleteKeysQuickly whether the swept keys rise over one
    // table's rows only.
    if (FCanModify && !FKeyInfo.WithoutRowid && FKeyCount == 1) {
        FKeyed = true;
        FSweepKeyColumn = int(FFields.size());
        if (TStmtHandle sweep = PrepareKeySweep(db)) {
            FStmt = std::move(sweep);
            FSweepKeyColumn = 0;
            const QString blanked = BlankLiterals(FSql);
            FSweepFrom = TopLevelFrom(blanked);
            FSweepInKeyOrder = FromNamesOneTable(blanked, FSweepFrom);
        }
    }
    // The first batch is fetched before the signals, so views told of the reset already see its
    // rows. The current row is 0, or -1 with Bof and Eof both set when the result is empty.
    FState = TDataSetState::dsBrowse;
    FetchMore(FetchSize);
    FCurrent = RowCount() == 0 ? -1 : 0;
    FBof = true;
    FEof = RowCount() == 0;
    // The first rows are read now, as the query reads them: a lock another
    // program takes later must not keep them from showing.
    if (FKeyed && RowCount() > 0)
        (void)RowAt(0);
    // Background fetching runs only for keyed results, where each fetched row costs just its key.
    if (FKeyed && FetchInBackground && FStmt)
        StartSlices();
    Q_EMIT StateChanged(FState);
    Q_EMIT DataReset();
    Q_EMIT CurrentChanged(FCurrent);
}

static qsizetype TopLevelWord(const QString &blanked, const QString &word, qsizetype start = 0);

// The select list as this data set fetches it: the user's columns by their
// origin names under their result names (so ORDER BY by name or number
// still means the same), LOB columns replaced by a marker that tells their
// storage class (and a blob's size, which SQLite answers from the record
// header) without reading the value, and the row key appended after them.
// The query's own statement reads a text LOB as it is where the query may
// sort by it under its result name; statements that read rows back by key
// (`textToo`) defer every LOB.
bool TDataSet::IsDeferredLob(const TFieldDef &def, bool textToo)
{
    // A memo field (a text LOB) is deferred only when textToo is set; any other LOB type is
    // deferred whenever the field is a LOB.
    return def.IsLob && (textToo || !IsMemoFieldType(def.DataType));
}

QVector<bool> TDataSet::DeferredColumns(bool byKey) const
{
    // The ORDER BY clause as written (quoted names included), up to a LIMIT.
    const QString blanked = BlankLiterals(FSql);
    // FROM and ORDER are searched for at the top level only, so an ORDER BY inside a subquery is
    // not taken for the query's own.
    const qsizetype from = TopLevelWord(blanked, QStringLiteral("from"));
    const qsizetype order = from < 0 ? -1 : TopLevelWord(blanked, QStringLiteral("order"), from);
    QString sortedBy;
    if (order >= 0) {
        const qsizetype limit = TopLevelWord(blanked, QStringLiteral("limit"), order);
        // The mid call skips the five letters of "order". The text is cut from FSql rather than
        // the blanked copy, so quoted names in the clause survive: for ... ORDER BY [Notes] LIMIT
        // 5, sortedBy holds " BY [Notes] ".
        sortedBy = FSql.mid(order + 5, limit < 0 ? -1 : limit - order - 5);
    }
    static const QRegularExpression position(QStringLiteral("\\b\\d+\\b"));
    // Any standalone number in the clause counts as sorting by position. No text LOB is then
    // deferred, because which column the number names is not worked out.
    const bool byPosition = sortedBy.contains(position);
    QVector<bool> deferred(FFields.size(), false);
    for (int i = 0; i < FFields.size(); ++i) {
        const TFieldDef &def = FFields[i];
        // A text LOB that the query may sort by (by a name that might be its
        // own, or by position) is read as it is; so is a renamed one, whose
        // result name WHERE may use.
        const bool sorts = byPosition || sortedBy.contains(def.Name, Qt::CaseInsensitive);
        // Read back by key, every LOB is deferred. For the query's own statement, a text LOB is
        // deferred only when its name appears nowhere in the ORDER BY text and its result name
        // equals its origin name. The match is a loose substring test, which can only keep more
        // values read as they are.
        const bool textToo = byKey || (!sorts && def.Name.compare(def.OriginName, Qt::CaseInsensitive) == 0);
        deferred[i] = IsDeferredLob(def, textToo);
    }
    return deferred;
}

QString TDataSet::FetchColumns(const QVector<bool> &deferred) const
{
    // Each deferred column becomes a CASE that yields a marker instead of the value: the character
    // with code 1 followed by 'b' and the blob's length, or by 't' for text. NULL and other types
    // pass through unchanged. Result names stay the user's.
    QStringList columns;
    for (int i = 0; i < FFields.size(); ++i) {
        const TFieldDef &def = FFields[i];
        const QString q = QuoteIdentifier(def.OriginName);
        if (deferred.value(i))
            columns << QStringLiteral("CASE typeof(%1) WHEN 'blob' THEN char(1) || 'b' || length(%1) "
                                      "WHEN 'text' THEN char(1) || 't' ELSE %1 END AS %2")
                           .arg(q, QuoteIdentifier(def.Name));
        else
            columns << q + QStringLiteral(" AS ") + QuoteIdentifier(def.Name);
    }
    // Key columns follow all fields under the names __key0, __key1 and so on. ReadCurrentRow reads
    // them at positions FFields.size() + k, and the range statement in ReadRows sorts by __key0.
    for (int k = 0; k < FKeyColumns.size(); ++k)
        columns << QuoteIdentifier(FKeyColumns[k]) + QStringLiteral(" AS \"__key") + QString::number(k) + QLatin1Char('"');
    return columns.join(QStringLiteral(", "));
}

// Where the keyword `word` first stands outside parentheses from `start`
// on; -1 when it does not.
static qsizetype TopLevelWord(const QString &blanked, const QString &word, qsizetype start)
{
    // Depth counts parentheses in the blanked text, so those inside literals do not count. A match
    // needs depth 0 and a non-word character, or the text's edge, on both sides. In SELECT (SELECT
    // x FROM u) FROM t the first FROM is at depth 1 and is skipped, and "fromage" never matches.
    // Depth starts at 0 at start, so start must itself lie at the top level.
    const qsizetype n = word.size();
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    int depth = 0;
    for (qsizetype i = start; i < blanked.size(); ++i) {
        const QChar c = blanked[i];
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && (i == 0 || !isWordChar(blanked[i - 1])) && blanked.mid(i, n).compare(word, Qt::CaseInsensitive) == 0
                 && (i + n >= blanked.size() || !isWordChar(blanked[i + n])))
            return i;
    }
    return -1;
}

// Where the FROM clause of the outermost select begins; -1 when not found.
static qsizetype TopLevelFrom(const QString &blanked)
{
    return TopLevelWord(blanked, QStringLiteral("from"));
}

// True when the FROM clause at `from` names a single table (no join, no
// list, no subquery), so that each row of the query is a distinct row of it.
static bool FromNamesOneTable(const QString &blanked, qsizetype from)
{
    // The clause runs from after the four letters of FROM up to WHERE or the end of the text. "t"
    // and "t AS a" pass; "(SELECT ...)", "t JOIN u" and "t, u" fail. Commas inside parentheses do
    // not count.
    if (from < 0)
        return false;
    qsizetype end = TopLevelWord(blanked, QStringLiteral("where"), from);
    if (end < 0)
        end = blanked.size();
    const QString clause = blanked.mid(from + 4, end - from - 4).trimmed();
    if (clause.startsWith(QLatin1Char('(')) || TopLevelWord(clause, QStringLiteral("join")) >= 0)
        return false;
    int depth = 0;
    for (const QChar c : clause) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0)
            return false;
    }
    return true;
}

TStmtHandle TDataSet::PrepareKeyed(sqlite3 *db, QString &reason)
{
    // The user's select list is replaced by FetchColumns, while the rest of the statement from
    // FROM on is kept, so the row set, order and limit are the query's own.
    const qsizetype from = TopLevelFrom(BlankLiterals(FSql));
    if (from < 0) {
        reason = QStringLiteral("no FROM clause found");
        return nullptr;
    }
    // Both column lists are built here: FFetchColumns for this statement, which may read text LOBs
    // as they are, and FRowColumns for the read-back statements, which defer every LOB.
    FKeyCount = int(FKeyColumns.size());
    FFetchDeferred = DeferredColumns(false);
    FRowDeferred = DeferredColumns(true);
    FFetchColumns = FetchColumns(FFetchDeferred);
    FRowColumns = FetchColumns(FRowDeferred);
    const QString sql = QStringLiteral("SELECT ") + FFetchColumns + QLatin1Char(' ') + FSql.mid(from);
    try {
        const auto bind = [this](sqlite3_stmt *s, int i, const QVariant &v) { BindValue(s, i, v, false); };
        TStmtHandle stmt = PrepareBound(db, sql, FParams, bind);
        // SQLite resolves a bare rowid in views, subqueries and joins too:
        // the key must really come from the table's own row.
        const int n = int(FFields.size());
        for (int k = 0; k < FKeyCount; ++k) {
            const char *table = sqlite3_column_table_name(stmt.get(), n + k);
            const char *schema = sqlite3_column_database_name(stmt.get(), n + k);
            // The key's origin must be exactly the table and database that DecideModifiable chose.
            // A mismatch is raised and caught below, which turns the result read-only with this
            // message.
            if (!table || !schema || QString::fromUtf8(table) != FTable || QString::fromUtf8(schema) != FDatabase)
                throw TError(QStringLiteral("it does not come from table ") + FTable);
        }
        return stmt;
    } catch (const TError &e) {
        // FKeyCount returns to 0 so that no later read expects key columns the statement lacks.
        FKeyCount = 0;
        reason = e.Message();
        return nullptr;
    }
}

void TDataSet::DecideModifiable(sqlite3_stmt *plain)
{
    // Each test below returns early, leaving FCanModify false and FReadOnlyReason set. Only a
    // result that passes all of them gets a table and key columns.
    FCanModify = false;
    FReadOnlyReason.clear();
    FTable.clear();
    FKeyColumns.clear();
    const auto readOnly = [this](const QString &reason) { FReadOnlyReason = reason; };
    // sqlite3_stmt_readonly tells only whether the statement writes; a statement that does not
    // write need not be a SELECT, hence the text test next.
    if (!sqlite3_stmt_readonly(plain))
        return readOnly(QStringLiteral("The statement is not a query."));
    const QString words = BlankLiterals(FSql);
    static const QRegularExpression select(QStringLiteral("^\\s*select\\s"), QRegularExpression::CaseInsensitiveOption);
    if (!select.match(words).hasMatch())
        return readOnly(QStringLiteral("Only a plain SELECT can be modified."));
    // The words are matched in the blanked text, so a string such as 'group' does not count. An
    // unquoted identifier spelled like one of these words does count, and the result is then
    // read-only.
    static const QRegularExpression blocked(QStringLiteral("\\b(distinct|group|union|intersect|except|window|values)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (blocked.match(words).hasMatch())
        return readOnly(QStringLiteral("The rows of the result do not stand for single table rows."));
    // Every column needs an origin table and column, and all must share the first column's table
    // and database. FFields is not empty here, because Open returned earlier for a statement
    // without columns.
    for (const TFieldDef &def : std::as_const(FFields)) {
        if (def.TableName.isEmpty() || def.OriginName.isEmpty())
            return readOnly(QStringLiteral("Column ") + def.Name + QStringLiteral(" is not a table column."));
        if (def.TableName != FFields.first().TableName || def.DatabaseName != FFields.first().DatabaseName)
            return readOnly(QStringLiteral("The result comes from more than one table."));
    }
    FDatabase = FFields.first().DatabaseName;
    FKeyInfo = ReadTableKeyInfo(FConnection->Handle(), FDatabase, FFields.first().TableName);
    if (!FKeyInfo.Exists)
        return readOnly(QStringLiteral("The result does not come from a table."));
    // A WITHOUT ROWID table is keyed by its primary key columns, in the order ReadTableKeyInfo
    // gives them. A rowid table is keyed by the single name through which its rowid can be
    // selected.
    if (FKeyInfo.WithoutRowid) {
        if (FKeyInfo.PrimaryKey.isEmpty())
            return readOnly(QStringLiteral("The table has no primary key."));
        FKeyColumns = FKeyInfo.PrimaryKey;
    } else {
        if (FKeyInfo.RowIdName.isEmpty())
            return readOnly(QStringLiteral("The table's rowid can not be reached."));
        FKeyColumns = {FKeyInfo.RowIdName};
    }
    FTable = FFields.first().TableName;
    FCanModify = true;
}

TDataSet::TRow TDataSet::ReadCurrentRow(sqlite3_stmt *stmt, const QVector<bool> &deferred) const
{
    TRow row;
    const int n = int(FFields.size());
    // Keys are read from the columns after the n fields. With FKeyCount 0 the row's Key stays
    // empty.
    for (int k = 0; k < FKeyCount; ++k)
        row.Key << StmtValue(stmt, n + k);
    row.Values.resize(n);
    row.StorageClass.fill(0, n);
    row.Sizes.fill(0, n);
    for (int i = 0; i < n; ++i) {
        // A marker is recognised only when keys were fetched and the column is deferred. Code 1
        // followed by b5000 gives storage class BLOB and size 5000; code 1 followed by t gives
        // TEXT and size -1, meaning unknown until the value is read. Values stays invalid for such
        // a column, and StorageClass 0 marks a value held in the row.
        if (FKeyCount > 0 && deferred.value(i) && sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
            // The marker of a value left in the database.
            const QByteArray marker(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)), sqlite3_column_bytes(stmt, i));
            const bool blob = marker.size() > 1 && marker[1] == 'b';
            row.StorageClass[i] = blob ? SQLITE_BLOB : SQLITE_TEXT;
            row.Sizes[i] = blob ? marker.mid(2).toLongLong() : -1;
        } else {
            row.Values[i] = StmtValue(stmt, i);
            row.Sizes[i] = VariantSize(row.Values[i]);
        }
    }
    return row;
}

void TDataSet::DeriveTypes(sqlite3_stmt *stmt)
{
    // Expressions and untyped columns take their type from the first row's value.
    for (int i = 0; i < FFields.size(); ++i) {
        // Only undeclared columns change. The connection's Unicode setting decides, as in Open,
        // which field type a storage class maps to.
        if (FFields[i].DeclaredType.isEmpty()) {
            FFields[i].DataType = FieldTypeFromStorage(sqlite3_column_type(stmt, i), FConnection->UseUnicode());
            FFields[i].IsLob = IsLobFieldType(FFields[i].DataType);
        }
    }
}

int TDataSet::FetchMore(int count)
{
    // No statement means the fetch has ended (EndFetch or Close released it), so there is nothing
    // to do.
    if (!FStmt)
        return 0;
    if (count <= 0)
        count = FetchSize;
    sqlite3 *db = FConnection->Handle();
    const int first = RowCount();
    bool finished = false;
    // count limits statement steps, not rows added. A swept key already placed by a post is
    // consumed and skipped, so fewer rows may be added than steps taken.
    for (int fetched = 0; fetched < count; ++fetched) {
        const int rc = sqlite3_step(FStmt.get());
        if (rc == SQLITE_ROW) {
            // Without a key each row is read whole and kept. The first row also fixes the types of
            // undeclared columns.
            if (!FKeyed) {
                if (FRows.isEmpty())
                    DeriveTypes(FStmt.get());
                FRows << ReadCurrentRow(FStmt.get(), FFetchDeferred);
                continue;
            }
            // In keyed mode only the key is kept. FSwept counts every key the sweep returned,
            // skipped ones included, and FSweepLastKey holds the last of them; CompleteKeysQuickly
            // relies on both.
            FSweepLastKey = sqlite3_column_int64(FStmt.get(), FSweepKeyColumn);
            ++FSwept;
            // A key in FPlacedKeys was already placed by a post while the sweep ran (InsertRow,
            // ReplaceRow). Meeting it here removes it from the set and keeps it from appearing
            // twice.
            if (!FPlacedKeys.empty() && FPlacedKeys.erase(FSweepLastKey) > 0)
                continue;
            FKeys.Append(FSweepLastKey);
            // Types are derived from the first key's row: from the full keyed statement when that
            // is the sweep, otherwise by reading the row back by key and resetting the read-back
            // statement at once.
            if (FKeys.Count() == 1 && FSweepKeyColumn > 0) {
                DeriveTypes(FStmt.get());
            } else if (FKeys.Count() == 1) {
                if (sqlite3_stmt *row = StepRowByKey({QVariant(FKeys.At(0))})) {
                    DeriveTypes(row);
                    sqlite3_reset(row);
                }
            }
            continue;
        }
        // Done or failed: the message is taken before EndFetch finalizes the statement. A real
        // error is raised after the statement is released, so the set keeps what it fetched and
        // stops fetching.
        const QString message = SqliteErrorMessage(db);
        EndFetch();
        if (rc != SQLITE_DONE)
            throw TError(message);
        finished = true;
        break;
    }
    // Example: with 100 rows held and 30 added, RowsFetched(100, 129) is emitted and 30 is
    // returned. With none added, no signal is sent and 0 is returned.
    const int last = RowCount() - 1;
    if (last >= first)
        Q_EMIT RowsFetched(first, last);
    if (finished)
        Q_EMIT FetchFinished(RowCount());
    return last - first + 1;
}

// A TError from FetchMore propagates, and the rows fetched before it stay.
void TDataSet::FetchAll()
{
    // One fetch, so that views learn of the rows once rather than per chunk.
    while (CanFetchMore())
        FetchMore(std::numeric_limits<int>::max());
}

void TDataSet::FetchSlice()
{
    // Each round fetches up to 4096 steps, and the slice ends at the first round boundary after
    // its time, so a slice can run over by one round.
    QElapsedTimer slice;
    slice.start();
    // Short enough that the window keeps painting and answering input; a
    // user waiting for the total accepts a coarser rhythm for a faster count.
    const int sliceMs = FHurry ? 40 : 8;
    try {
        while (CanFetchMore() && slice.elapsed() < sliceMs)
            FetchMore(4096);
    } catch (const TError &e) {
        // A timer slot has no caller to throw to, so the error is emitted. FetchMore has already
        // ended the fetch before throwing, which stops the timer as well.
        Q_EMIT FetchFailed(e.Message());
    }
}

// The same loop as a slice, for a caller that waits: it returns true when all rows are in, and
// errors propagate.
bool TDataSet::FetchWithin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (CanFetchMore() && timer.elapsed() < ms)
        FetchMore(4096);
    return !CanFetchMore();
}

void TDataSet::StartSlices()
{
    // The timer is created once, as a child of the set. Interval 0 makes it fire whenever the
    // event loop is idle, so slices alternate with painting and input.
    if (!FSliceTimer) {
        FSliceTimer = new QTimer(this);
        FSliceTimer->setInterval(0);
        connect(FSliceTimer, &QTimer::timeout, this, &TDataSet::FetchSlice);
    }
    FSliceTimer->start();
}

void TDataSet::EndFetch()
{
    // Releasing the statement ends the sweep's read transaction. Placed keys matter only to a
    // running sweep, and hurry only while rows remain.
    FStmt.reset();
    FPlacedKeys.clear();
    FReaders.clear();
    FHurry = false;
    if (FSliceTimer)
        FSliceTimer->stop();
}

void TDataSet::SetFetchHurry(bool hurry)
{
    // Hurry is kept only while rows remain. It starts the slices even where background fetching
    // was off, and FetchSlice then uses the longer slice.
    FHurry = hurry && CanFetchMore();
    if (FHurry)
        StartSlices();
}

namespace {

struct TDeadline
{
    QElapsedTimer Timer;
    qint64 Ms = 0;
};

// SQLite calls this every 4096 virtual machine steps while the handler is set. Returning 1
// interrupts the running statement, which then fails with SQLITE_INTERRUPT.
int PastDeadline(void *deadline)
{
    const auto *d = static_cast<const TDeadline *>(deadline);
    return d->Timer.elapsed() >= d->Ms ? 1 : 0;
}

} // namespace

// The query's row count and its largest key, read in the read transaction
// of the unfinished key sweep, so both describe the rows the sweep sees.
// False when either is not there within `budgetMs` or cannot be read.
bool TDataSet::CountAndLastKey(qint64 &count, qint64 &lastKey, int budgetMs)
{
    sqlite3 *db = FConnection->CheckedHandle();
    // rest is the query from its FROM on, so count(*) and the largest key are taken over the same
    // rows.
    const QString rest = FSql.mid(FSweepFrom);
    const auto bind = [this](sqlite3_stmt *s, int i, const QVariant &v) { BindValue(s, i, v, false); };
    TDeadline deadline;
    deadline.Ms = budgetMs;
    deadline.Timer.start();
    sqlite3_progress_handler(db, 4096, PastDeadline, &deadline);
    // The handler points at a local deadline. This guard removes it on every way out, whether a
    // return or an exception.
    struct TRemoveHandler
    {
        sqlite3 *Db;
        ~TRemoveHandler() { sqlite3_progress_handler(Db, 0, nullptr, nullptr); }
    } remove{db};
    try {
        const TStmtHandle counter = PrepareBound(db, QStringLiteral("SELECT count(*) ") + rest, FParams, bind);
        // An interrupted or failed step gives false rather than an error, and the caller then
        // fetches the keys the slow way.
        if (sqlite3_step(counter.get()) != SQLITE_ROW)
            return false;
        count = sqlite3_column_int64(counter.get(), 0);
        // rest holds no ORDER BY or LIMIT of its own, because the key sweep, which this path
        // requires, is prepared only without them. The ORDER BY starts on a new line so that a
        // trailing -- comment in the user's SQL cannot swallow it.
        const TStmtHandle last = PrepareBound(db, QStringLiteral("SELECT ") + QuoteIdentifier(FKeyColumns.value(0)) + QLatin1Char(' ')
                                                  + rest + QStringLiteral("\nORDER BY 1 DESC LIMIT 1"),
                                              FParams, bind);
        if (sqlite3_step(last.get()) != SQLITE_ROW || sqlite3_column_type(last.get(), 0) != SQLITE_INTEGER)
            return false;
        lastKey = sqlite3_column_int64(last.get(), 0);
        return true;
    } catch (const TError &) {
        return false;
    }
}

bool TDataSet::CompleteKeysQuickly(int budgetMs)
{
    if (!CanFetchMore())
        return true;
    // Only a key sweep in key order over a single table can be completed from a count; any other
    // result is fetched by the caller.
    if (!FKeyed || !FSweepInKeyOrder || FState == TDataSetState::dsInactive)
        return false;
    // With nothing swept yet, one key is fetched first so that FSweepLastKey is real and the
    // sweep's read transaction is open. A fetch that adds nothing gives true when the query has
    // ended, and false when the key was only skipped as placed.
    if (FSwept == 0 && FetchMore(1) == 0)
        return !CanFetchMore();
    qint64 total = 0;
    qint64 lastKey = 0;
    if (!CountAndLastKey(total, lastKey, budgetMs))
        return false;
    // Keys are distinct integers, and every row the sweep has not returned
    // yet lies after the last key it returned. When the rows not held are
    // exactly as many as the integers up to the largest key, they are those
    // integers; rows held for another reason (inserted, edited out of the
    // query) make the count fall short, never fit by chance.
    const qint64 missing = total - FKeys.Count();
    // Example: 1000 keys held, last swept key 1000, a count of 5000 and a largest key of 5000.
    // missing is 4000 and 5000 - 1000 is 4000, so keys 1001 to 5000 are appended as one run. A gap
    // at 3000 would make the largest key 5001 for the same count and fail the test. The
    // subtraction is unsigned so it wraps alike for negative keys, and a total past int range is
    // refused because row indices are int.
    if (missing < 0 || total >= std::numeric_limits<int>::max()
        || quint64(lastKey) - quint64(FSweepLastKey) != quint64(missing))
        return false;
    const int first = RowCount();
    FKeys.AppendRun(qint64(quint64(FSweepLastKey) + 1), missing);
    FSwept += missing;
    FSweepLastKey = lastKey;
    // The fetch then ends as FetchMore would end it: the statement is released, RowsFetched covers
    // the new run, and FetchFinished reports the full count.
    EndFetch();
    if (RowCount() > first)
        Q_EMIT RowsFetched(first, RowCount() - 1);
    Q_EMIT FetchFinished(RowCount());
    return true;
}

// A statement that reads only the key, over the query's own FROM and WHERE:
// the rows themselves are read back by key when shown. The keys come in
// key order, whatever index the planner picks for the key alone. Null when
// that cannot be built; the full statement then supplies the keys.
TStmtHandle TDataSet::PrepareKeySweep(sqlite3 *db)
{
    const QString blanked = BlankLiterals(FSql);
    const qsizetype from = TopLevelFrom(blanked);
    if (from < 0)
        return nullptr;
    // An ORDER BY may name result columns or positions that the key alone
    // does not have, and a LIMIT must see the query's own order.
    if (TopLevelWord(blanked, QStringLiteral("order"), from) >= 0 || TopLevelWord(blanked, QStringLiteral("limit"), from) >= 0)
        return nullptr;
    // ORDER BY 1 sorts by the key. As in CountAndLastKey, the newline keeps a trailing -- comment
    // in the user's text from swallowing it.
    const QString sql = QStringLiteral("SELECT ") + QuoteIdentifier(FKeyColumns.value(0)) + QLatin1Char(' ')
        + FSql.mid(from) + QStringLiteral("\nORDER BY 1");
    try {
        const auto bind = [this](sqlite3_stmt *s, int i, const QVariant &v) { BindValue(s, i, v, false); };
        TStmtHandle stmt = PrepareBound(db, sql, FParams, bind);
        const char *table = sqlite3_column_table_name(stmt.get(), 0);
        const char *schema = sqlite3_column_database_name(stmt.get(), 0);
        // The same origin check as in PrepareKeyed, plus exactly one result column. Any mismatch
        // or error leaves the full keyed statement to supply the keys.
        if (sqlite3_column_count(stmt.get()) != 1 || !table || !schema || QString::fromUtf8(table) != FTable
            || QString::fromUtf8(schema) != FDatabase)
            return nullptr;
        return stmt;
    } catch (const TError &) {
        return nullptr;
    }
}

void TDataSet::Close()
{
    // The fetch, caches, fields, edit buffer and key state are reset. DataReset goes out only when
    // the set was active, so closing a closed set emits no reset.
    const bool wasActive = Active();
    FStmt.reset();
    if (FSliceTimer)
        FSliceTimer->stop();
    FRows.clear();
    FKeys.Clear();
    FPages.clear();
    FRowStmt.reset();
    FRangeStmt.reset();
    FKeyed = false;
    FSweepInKeyOrder = false;
    FSweepLastKey = 0;
    FSwept = 0;
    FSweepFrom = -1;
    FHurry = false;
    FPlacedKeys.clear();
    FFetchColumns.clear();
    FRowColumns.clear();
    FFetchDeferred.clear();
    FRowDeferred.clear();
    FHandleReads.clear();
    FFields.clear();
    FBuffer = TRow();
    FChanged.clear();
    FChangedFlags.clear();
    FCurrent = -1;
    FBof = FEof = true;
    FCanModify = false;
    FReadOnlyReason.clear();
    FTable.clear();
    FKeyCount = 0;
    FReaders.clear();
    SetState(TDataSetState::dsInactive);
    if (wasActive)
        Q_EMIT DataReset();
}

void TDataSet::CheckRow(int row) const
{
    if (row < 0 || row >= RowCount())
        throw TError(QStringLiteral("Row ") + QString::number(row) + QStringLiteral(" is out of range."));
}

void TDataSet::CheckBrowse(const char *action) const
{
    // The closed state and the edit states are refused with different messages; action names the
    // refused operation in the second one.
    if (FState == TDataSetState::dsInactive)
        throw TError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (FState != TDataSetState::dsBrowse)
        throw TError(QStringLiteral("Cannot ") + QLatin1String(action) + QStringLiteral(" while a row is edited; post or cancel first."));
}

void TDataSet::MoveTo(int row)
{
    // MoveTo moves only within rows already fetched and does not fetch, so a row at or past
    // RowCount is refused.
    CheckBrowse("move");
    CheckRow(row);
    FCurrent = row;
    FBof = FEof = false;
    Q_EMIT CurrentChanged(FCurrent);
}

void TDataSet::First()
{
    // No fetch and no re-read happen: the current row becomes row 0 of what is held, with Bof set.
    CheckBrowse("move");
    FCurrent = RowCount() == 0 ? -1 : 0;
    FBof = true;
    FEof = RowCount() == 0;
    Q_EMIT CurrentChanged(FCurrent);
}

void TDataSet::Prior()
{
    CheckBrowse("move");
    FEof = false;
    // At the first row, or with no rows, Prior only sets Bof and emits nothing; Eof is cleared in
    // either case.
    if (FCurrent <= 0) {
        FBof = true;
        return;
    }
    --FCurrent;
    FBof = false;
    Q_EMIT CurrentChanged(FCurrent);
}

void TDataSet::Next()
{
    CheckBrowse("move");
    FBof = false;
    // At the last held row one more batch is fetched. If still no row follows, Eof is set and the
    // current row stays where it was.
    if (FCurrent + 1 >= RowCount() && CanFetchMore())
        FetchMore();
    if (FCurrent + 1 >= RowCount()) {
        FEof = true;
        return;
    }
    ++FCurrent;
    Q_EMIT CurrentChanged(FCurrent);
}

void TDataSet::Last()
{
    CheckBrowse("move");
    // The last row needs every key, so the quick completion is tried first and the full fetch
    // otherwise. An empty result leaves the current row at -1 with Bof and Eof set.
    if (!CompleteKeysQuickly())
        FetchAll();
    FCurrent = RowCount() - 1;
    FEof = true;
    FBof = RowCount() == 0;
    Q_EMIT CurrentChanged(FCurrent);
}

bool TDataSet::ByHandle(const TRow &r, int column) const
{
    // A value can be read through a blob handle only when it was deferred, the table has rowids
    // and the row has a key. The answer per column is cached in FHandleReads as a pair: whether
    // blobs can stream, and whether text can (only when also stored as UTF-8). Close clears the
    // cache.
    const int storage = r.StorageClass.value(column);
    if (!storage || FKeyInfo.WithoutRowid || r.Key.isEmpty())
        return false;
    auto found = FHandleReads.find(column);
    if (found == FHandleReads.end()) {
        // A generated column is no part of the stored record, and a handle
        // gives text in the database's own encoding: such values are read
        // through a statement.
        const TLobColumnInfo info = ReadLobColumnInfo(FConnection->CheckedHandle(), Schema(), FTable,
                                                      FFields[column].OriginName);
        found = FHandleReads.emplace(column, std::make_pair(info.CanStream(), info.CanStream() && info.Utf8)).first;
    }
    return storage == SQLITE_BLOB ? found->second.first : found->second.second;
}

QString TDataSet::Schema() const
{
    return FDatabase.isEmpty() ? QStringLiteral("main") : FDatabase;
}

// On its way to a key in a WITHOUT ROWID table SQLite reads the whole
// record of every row it compares the key with (their large values
// included), so a lookup reads a large value at least twice and often its
// neighbours too. A scan that compares no record reads only the leaf pages'
// own parts of the rows (about a kilobyte each at most) and the value once:
// the better way where the table is known to be small beside the value.
bool TDataSet::ScanReadsLess(const TRow &r, int column) const
{
    // Only when the whole WITHOUT ROWID result is fetched is RowCount known.
    if (!FKeyInfo.WithoutRowid || CanFetchMore())
        return false;
    const QString blanked = BlankLiterals(FSql);
    const qsizetype from = TopLevelWord(blanked, QStringLiteral("from"));
    // Only a result of every row tells how many rows the table has.
    if (from < 0 || TopLevelWord(blanked, QStringLiteral("where"), from) >= 0
        || TopLevelWord(blanked, QStringLiteral("limit"), from) >= 0)
        return false;
    // The value's size is raised to ScanFloorBytes first, so an unknown text size (-1) counts as
    // that floor. For a 200-row table the value must reach 204800 bytes (200 × 1024) for the scan
    // to be chosen.
    const qint64 value = qMax<qint64>(r.Sizes.value(column), ScanFloorBytes);
    return qint64(RowCount()) * 1024 <= value;
}

QByteArray TDataSet::LobBytes(int row, int column)
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    // There are three ways to the bytes: a value held in the row (text as UTF-8), a blob handle,
    // or a keyed select through SaveLobToStream into a buffer. SaveLobToStream calls back here
    // only for a held value, and this method calls it only for a deferred one, so the two do not
    // loop.
    if (!r.StorageClass.value(column)) {
        const QVariant &v = r.Values.at(column);
        if (!v.isValid() || v.isNull())
            return QByteArray();
        return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    }
    if (ByHandle(r, column)) {
        const QByteArray value = Reader(column)->ReadAll(r.Key.value(0).toLongLong());
        ReleaseReaders();
        return value;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveLobToStream(row, column, &buffer);
    return buffer.data();
}

QByteArray TDataSet::LobRange(int row, int column, qint64 offset, qint64 length)
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    // Without a handle the whole value is read and then sliced; QByteArray::mid gives an empty
    // array for an offset past the end.
    if (!ByHandle(r, column))
        return LobBytes(row, column).mid(offset, length);
    const QByteArray value = Reader(column)->Read(r.Key.value(0).toLongLong(), offset, length);
    ReleaseReaders();
    return value;
}

qint64 TDataSet::SaveLobToStream(int row, int column, QIODevice *out)
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    if (!r.StorageClass.value(column)) {
        const QByteArray bytes = LobBytes(row, column);
        WriteLobData(out, bytes.constData(), bytes.size());
        return bytes.size();
    }
    sqlite3 *db = FConnection->CheckedHandle();
    const TFieldDef &def = FFields[column];
    if (ByHandle(r, column)) {
        const qint64 size = Reader(column)->Stream(r.Key.value(0).toLongLong(), out);
        ReleaseReaders();
        return size;
    }
    // No handle reaches the value (WITHOUT ROWID tables, generated columns,
    // text not stored as UTF-8): one keyed select reads it whole.
    TStmtHandle stmt = PrepareStatement(db, QStringLiteral("SELECT ") + QuoteIdentifier(def.OriginName)
                                                + QStringLiteral(" FROM ") + QualifiedTable()
                                                + KeyWhere(1, ScanReadsLess(r, column)));
    for (int k = 0; k < r.Key.size(); ++k)
        BindValue(stmt.get(), k + 1, r.Key[k], false);
    // The key binds from ?1 on, matching KeyWhere(1). No row means the row was deleted after its
    // key was read.
    const int rc = sqlite3_step(stmt.get());
    CheckSqlite(db, rc);
    if (rc != SQLITE_ROW)
        throw TError(QStringLiteral("The row was deleted by another user."));
    const char *data = sqlite3_column_type(stmt.get(), 0) == SQLITE_TEXT
        ? reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0))
        : static_cast<const char *>(sqlite3_column_blob(stmt.get(), 0));
    // The length is asked after the pointer, as SQLite's rules for converting values require. The
    // size stored next lives in the cached row, and in keyed mode it is lost when that row's page
    // is dropped.
    const int size = sqlite3_column_bytes(stmt.get(), 0);
    // The read tells the size that SQLite could not give without it.
    MutableRow(row).Sizes[column] = size;
    if (size > 0)
        WriteLobData(out, data, size);
    return size;
}

QVariant TDataSet::Value(int row, int column)
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    // Held values are returned as they are. A deferred one is read whole, and text is decoded from
    // UTF-8.
    const int storage = r.StorageClass.value(column);
    if (!storage)
        return r.Values.at(column);
    const QByteArray bytes = LobBytes(row, column);
    return storage == SQLITE_TEXT ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
}

bool TDataSet::IsNull(int row, int column) const
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    const QVariant &v = r.Values.at(column);
    // A deferred value is never null here: the marker's CASE passes NULL through unchanged, so a
    // null column keeps storage class 0 and a null or invalid QVariant.
    return !r.StorageClass.value(column) && (!v.isValid() || v.isNull());
}

qint64 TDataSet::ValueSize(int row, int column)
{
    // When the size is still unknown (-1), the whole value is read to learn it.
    const qint64 known = KnownValueSize(row, column);
    return known >= 0 ? known : LobBytes(row, column).size();
}

qint64 TDataSet::KnownValueSize(int row, int column)
{
    CheckRow(row);
    TRow &r = MutableRow(row);
    // A text value's size is unknown until it is read. A handle can tell the size without reading
    // the value, and the size is then kept in the cached row. Without a handle, -1 is returned.
    if (r.Sizes.at(column) < 0 && ByHandle(r, column)) {
        r.Sizes[column] = Reader(column)->Size(r.Key.value(0).toLongLong());
        ReleaseReaders();
    }
    return r.Sizes.at(column);
}

bool TDataSet::ReadsInPieces(int row, int column)
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    // True when parts of the value can be had without reading it all: a held value, or one
    // reachable by handle.
    return !r.StorageClass.value(column) || ByHandle(r, column);
}

TBlobReader *TDataSet::Reader(int column)
{
    // There is one reader per column, made on first use for the set's table. FReaders keeps it
    // until ReleaseReaders, EndFetch or Close clears them.
    auto &reader = FReaders[column];
    if (!reader)
        reader = std::make_unique<TBlobReader>(FConnection->CheckedHandle(), FDatabase, FTable, FFields[column].OriginName);
    return reader.get();
}

void TDataSet::ReleaseReaders()
{
    // Open readers hold a read transaction; once every row is fetched
    // nothing else does, and other processes must be able to write.
    if (!FStmt)
        FReaders.clear();
}

bool TDataSet::LobLocation(int row, int column, TBlobLocation &location)
{
    CheckRow(row);
    const TRow &r = RowAt(row);
    if (!ByHandle(r, column))
        return false;
    // The last member is true for a deferred text value, that is, any storage class other than
    // BLOB.
    location = TBlobLocation{FConnection->CheckedHandle(), Schema(), FTable, FFields[column].OriginName,
                             r.Key.value(0).toLongLong(), r.StorageClass.value(column) != SQLITE_BLOB};
    return true;
}

QVariant TDataSet::FieldValue(int column)
{
    // While editing, a changed column's value comes from the buffer; while inserting, every
    // column's does, unchanged ones being null. Otherwise the current row's stored value is
    // returned, or an invalid QVariant when there is no current row.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        if (FChangedFlags.value(column) || FState == TDataSetState::dsInsert)
            return FBuffer.Values.at(column);
    }
    if (FCurrent < 0)
        return QVariant();
    return Value(FCurrent, column);
}

void TDataSet::Edit()
{
    // Calling Edit again while editing or inserting does nothing. The buffer starts as a copy of
    // the current row, markers included, so unchanged deferred values are not read.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return;
    CheckBrowse("edit");
    if (!FCanModify)
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    if (FCurrent < 0)
        throw TError(QStringLiteral("There is no row to edit."));
    FBuffer = RowAt(FCurrent);
    FChanged.clear();
    FChangedFlags.fill(false, FFields.size());
    SetState(TDataSetState::dsEdit);
}

void TDataSet::StartInsert(int position)
{
    CheckBrowse("insert");
    if (!FCanModify)
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    // The buffer is a row of nulls with no key. Only fields set afterwards are written, and the
    // rest take their column defaults.
    FBuffer = TRow();
    FBuffer.Values.resize(FFields.size());
    FBuffer.StorageClass.fill(0, FFields.size());
    FBuffer.Sizes.fill(0, FFields.size());
    FChanged.clear();
    FChangedFlags.fill(false, FFields.size());
    FInsertPosition = position;
    SetState(TDataSetState::dsInsert);
}

void TDataSet::Insert()
{
    // The new row goes before the current one, or first when there is none.
    StartInsert(qMax(FCurrent, 0));
}

void TDataSet::Append()
{
    // Every key is needed so that RowCount is the true end of the result. Outside browse,
    // StartInsert refuses through CheckBrowse.
    if (FState == TDataSetState::dsBrowse && !CompleteKeysQuickly())
        FetchAll();
    StartInsert(RowCount());
}

void TDataSet::SetFieldValue(int column, const QVariant &value)
{
    if (column < 0 || column >= FFields.size())
        throw TError(QStringLiteral("Field index ") + QString::number(column) + QStringLiteral(" out of range"));
    // Setting a field while browsing starts an edit of the current row, which fails on a read-only
    // result or when there is no current row.
    if (FState == TDataSetState::dsBrowse)
        Edit();
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        throw TError(QStringLiteral("Dataset not in edit or insert mode"));
    // The value replaces any marker (storage class 0), so FieldValue and the posts see it as held.
    // FChanged keeps columns in the order they were first set, which becomes the order of the SET
    // list and of the INSERT column list.
    FBuffer.Values[column] = value;
    FBuffer.StorageClass[column] = 0;
    FBuffer.Sizes[column] = VariantSize(value);
    if (!FChangedFlags[column]) {
        FChangedFlags[column] = true;
        FChanged << column;
    }
    Q_EMIT FieldChanged(column);
}

void TDataSet::BindValue(sqlite3_stmt *stmt, int index, const QVariant &v, bool asText) const
{
    int rc;
    // With SQLITE_TRANSIENT, SQLite copies each value, because these byte arrays are local. A byte
    // source is read whole into memory. A QByteArray binds as text only when asText is set (memo
    // fields on posting), booleans bind as 0 or 1, and any other type binds as its string form in
    // UTF-8.
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (v.metaType() == QMetaType::fromType<TByteSourcePtr>()) {
        const TByteSourcePtr source = v.value<TByteSourcePtr>();
        const QByteArray bytes = source ? ReadAllBytes(*source) : QByteArray();
        rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    } else if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = v.toByteArray();
        rc = asText ? sqlite3_bind_text64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                          SQLITE_TRANSIENT, SQLITE_UTF8)
                    : sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                          SQLITE_TRANSIENT);
    } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        rc = sqlite3_bind_double(stmt, index, v.toDouble());
    } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool
               || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong) {
        rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
    } else {
        const QByteArray text = v.toString().toUtf8();
        rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    CheckSqlite(sqlite3_db_handle(stmt), rc);
}

QString TDataSet::KeyWhere(int firstParam, bool scan) const
{
    // "+" keeps the column's collation but not its index.
    QStringList parts;
    // Example: key columns a and b with firstParam 3 give WHERE a = ?3 AND b = ?4, with the names
    // quoted. With scan, each name gets a leading +, so SQLite uses no index for it and scans, as
    // ScanReadsLess chooses.
    for (int k = 0; k < FKeyColumns.size(); ++k)
        parts << (scan ? QStringLiteral("+") : QString()) + QuoteIdentifier(FKeyColumns[k]) + QStringLiteral(" = ?")
                + QString::number(firstParam + k);
    return QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// The key of a posted row: edited key columns take their new values.
QVariantList TDataSet::KeyAfterPost(const TRow &old, qint64 insertedRowId) const
{
    QVariantList key = old.Key;
    // For a rowid table the key is the rowid. An inserted row's rowid wins; otherwise, when the
    // column that is the rowid (IpkColumn) was edited, its new value is the key; failing both, the
    // old key stays.
    if (!FKeyInfo.WithoutRowid) {
        if (insertedRowId >= 0)
            return {QVariant(insertedRowId)};
        for (int i : FChanged) {
            if (!FKeyInfo.IpkColumn.isEmpty()
                && FFields[i].OriginName.compare(FKeyInfo.IpkColumn, Qt::CaseInsensitive) == 0)
                key = {FBuffer.Values[i]};
        }
        return key;
    }
    // For a WITHOUT ROWID table, each primary key column takes the buffer's value when it was
    // edited or the row is being inserted, and otherwise the old key's value at the same position.
    // An insert needs every key column in the result, since nothing else supplies it.
    key.clear();
    for (const QString &column : FKeyColumns) {
        int found = -1;
        for (int i = 0; i < FFields.size(); ++i) {
            if (FFields[i].OriginName.compare(column, Qt::CaseInsensitive) == 0
                && (FChangedFlags.value(i) || insertedRowId >= 0 || FState == TDataSetState::dsInsert))
                found = i;
        }
        if (found >= 0)
            key << FBuffer.Values[found];
        else if (FState == TDataSetState::dsInsert)
            throw TError(QStringLiteral("Key column ") + column + QStringLiteral(" is not part of the result."));
        else
            key << old.Key.value(int(key.size()));
    }
    return key;
}

sqlite3_stmt *TDataSet::StepRowByKey(const QVariantList &key) const
{
    sqlite3 *db = FConnection->CheckedHandle();
    // The read-back statement is prepared once and reused, and reset before binding because a
    // previous caller may have left it on a row. On a row it is returned still positioned there,
    // and the caller must reset it to end its read. On no row it is reset here and null is
    // returned; on an error the message is taken before the reset and then raised.
    if (!FRowStmt)
        FRowStmt = PrepareStatement(db, QStringLiteral("SELECT ") + FRowColumns + QStringLiteral(" FROM ")
                                            + QualifiedTable() + KeyWhere(1));
    sqlite3_stmt *stmt = FRowStmt.get();
    sqlite3_reset(stmt);
    for (int k = 0; k < key.size(); ++k)
        BindValue(stmt, k + 1, key[k], false);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return stmt;
    const QString message = SqliteErrorMessage(db);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throw TError(message);
    return nullptr;
}

namespace {

// Ends the read of a statement left on a row, so that it holds no read lock.
struct TResetOnExit
{
    sqlite3_stmt *Stmt;
    ~TResetOnExit() { sqlite3_reset(Stmt); }
};

} // namespace

TDataSet::TRow TDataSet::ReadRowByKey(const QVariantList &key) const
{
    // Used after a post. The row is read from the table by key, whether or not it still matches
    // the query's WHERE.
    sqlite3_stmt *stmt = StepRowByKey(key);
    if (!stmt)
        throw TError(QStringLiteral("The posted row can not be read back."));
    const TResetOnExit reset{stmt};
    return ReadCurrentRow(stmt, FRowDeferred);
}

TDataSet::TRow TDataSet::ReadRowOrGap(qint64 key) const
{
    const QVariantList keys{QVariant(key)};
    if (sqlite3_stmt *stmt = StepRowByKey(keys)) {
        const TResetOnExit reset{stmt};
        return ReadCurrentRow(stmt, FRowDeferred);
    }
    // Deleted by another program since its key was read: an empty row,
    // whose edit then reports that the row is gone.
    TRow gap;
    const int n = int(FFields.size());
    gap.Key = keys;
    gap.Values.resize(n);
    gap.StorageClass.fill(0, n);
    gap.Sizes.fill(0, n);
    return gap;
}

QVector<TDataSet::TRow> TDataSet::ReadRows(const std::vector<qint64> &keys) const
{
    QVector<TRow> rows;
    rows.reserve(qsizetype(keys.size()));
    // Fewer than two keys, or keys out of order (as after an insert placed a key mid-list), are
    // read with one seek each.
    if (keys.size() < 2 || !std::is_sorted(keys.begin(), keys.end())) {
        for (const qint64 key : keys)
            rows << ReadRowOrGap(key);
        return rows;
    }
    // Rising keys, the usual case: one range scan instead of a seek per row.
    // Rows in the range that are not in the result are passed over; keys
    // whose row has gone come back empty.
    sqlite3 *db = FConnection->CheckedHandle();
    if (!FRangeStmt)
        FRangeStmt = PrepareStatement(db, QStringLiteral("SELECT ") + FRowColumns + QStringLiteral(" FROM ") + QualifiedTable()
                                              + QStringLiteral(" WHERE ") + QuoteIdentifier(FKeyColumns.value(0))
                                              + QStringLiteral(" BETWEEN ?1 AND ?2 ORDER BY \"__key0\""));
    sqlite3_stmt *stmt = FRangeStmt.get();
    sqlite3_reset(stmt);
    const TResetOnExit reset{stmt};
    CheckSqlite(db, sqlite3_bind_int64(stmt, 1, keys.front()));
    CheckSqlite(db, sqlite3_bind_int64(stmt, 2, keys.back()));
    const int keyColumn = int(FFields.size());
    // Example: keys 10, 11 and 15 scan rows 10 to 15, and rows 12 to 14 are passed over. If row 11
    // has gone, meeting 12 reads 11 alone, which yields an empty gap row. The loop stops once
    // every key is served, so the scan does not run on to the end of the range.
    size_t next = 0;
    int rc = SQLITE_DONE;
    while (next < keys.size() && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(stmt, keyColumn);
        while (next < keys.size() && keys[next] < key)
            rows << ReadRowOrGap(keys[next++]);
        if (next < keys.size() && keys[next] == key) {
            rows << ReadCurrentRow(stmt, FRowDeferred);
            ++next;
        }
    }
    // An error matters only while keys remain. Keys past the last row scanned are read alone, and
    // come back as gaps when their rows are gone.
    if (next < keys.size() && rc != SQLITE_DONE)
        throw TError(SqliteErrorMessage(db));
    while (next < keys.size())
        rows << ReadRowOrGap(keys[next++]);
    return rows;
}

const TDataSet::TRow &TDataSet::RowAt(int row) const
{
    if (!FKeyed)
        return FRows[row];
    // Keyed rows live in pages of CachedPageRows rows, kept in FPages with the most recently used
    // first and at most CachedPages of them. Were CachedPageRows 100, row 250 would be index 50 of
    // page 2. The returned reference stays valid until a later RowAt drops its page, or InsertRow,
    // RemoveRow or Close clears the pages.
    const int page = row / CachedPageRows;
    auto it = std::find_if(FPages.begin(), FPages.end(), [page](const auto &p) { return p.first == page; });
    // The last page read may have grown since by rows fetched later.
    if (it != FPages.end() && row % CachedPageRows >= it->second.size()) {
        FPages.erase(it);
        it = FPages.end();
    }
    if (it == FPages.end()) {
        std::vector<qint64> keys;
        // A full page of keys is asked for. Near the end FKeys yields fewer, which is why a later
        // fetch can find the page short.
        FKeys.Read(qint64(page) * CachedPageRows, CachedPageRows, keys);
        FPages.emplace_front(page, ReadRows(keys));
        if (FPages.size() > size_t(CachedPages))
            FPages.pop_back();
    } else if (it != FPages.begin()) {
        FPages.splice(FPages.begin(), FPages, it);
    }
    return FPages.front().second[row % CachedPageRows];
}

TDataSet::TRow &TDataSet::MutableRow(int row)
{
    // Changes made through this reference reach only the cached copy; in keyed mode they last only
    // while the page stays cached.
    return const_cast<TRow &>(RowAt(row));
}

void TDataSet::ReplaceRow(int row, const TRow &value)
{
    if (!FKeyed) {
        FRows[row] = value;
        return;
    }
    const qint64 key = value.Key.value(0).toLongLong();
    // A post that changed the key stores the new key at the row's place. While the sweep still
    // runs, the key is noted in FPlacedKeys so that the sweep, meeting it later, does not add it a
    // second time.
    if (FKeys.At(row) != key) {
        FKeys.Set(row, key);
        if (FStmt)
            FPlacedKeys.insert(key);
    }
    // Only a cached page that holds the row is updated; any other page reads the row anew when it
    // is needed.
    for (auto &page : FPages) {
        if (page.first == row / CachedPageRows && row % CachedPageRows < page.second.size())
            page.second[row % CachedPageRows] = value;
    }
}

void TDataSet::InsertRow(int row, const TRow &value)
{
    if (!FKeyed) {
        FRows.insert(row, value);
        return;
    }
    // The key goes into the list at the row's position and is noted as placed while the sweep
    // runs. Every cached page is dropped, because the rows after it moved to new indices.
    FKeys.Insert(row, value.Key.value(0).toLongLong());
    if (FStmt)
        FPlacedKeys.insert(value.Key.value(0).toLongLong());
    FPages.clear(); // rows moved between pages
}

void TDataSet::RemoveRow(int row)
{
    if (!FKeyed) {
        FRows.removeAt(row);
        return;
    }
    // The pages are dropped for the same reason as in InsertRow: the rows after the removed one
    // shift down by one.
    FKeys.Remove(row);
    FPages.clear();
}

QList<TDataSet::TStreamedValue> TDataSet::PrepareStreamed(const TRow &old)
{
    QList<TStreamedValue> streamed;
    // Only rowid tables are written in pieces, through blob handles at the rowid. A changed column
    // is streamed only when its value is a non-null byte source and the column can be written in
    // place; the rest are bound whole by BindValue.
    if (FKeyInfo.WithoutRowid)
        return streamed;
    sqlite3 *db = FConnection->CheckedHandle();
    const QString schema = FDatabase.isEmpty() ? QStringLiteral("main") : FDatabase;
    for (const int column : std::as_const(FChanged)) {
        const QVariant &v = FBuffer.Values[column];
        if (v.metaType() != QMetaType::fromType<TByteSourcePtr>() || !v.value<TByteSourcePtr>())
            continue;
        const QString name = FFields[column].OriginName;
        if (!CanWriteLobInPlace(db, schema, FTable, name))
            continue; // bound whole
        TStreamedValue value;
        value.Column = column;
        value.Source = v.value<TByteSourcePtr>();
        // Reads from here on see the database as this transaction does.
        value.Source->Release();
        const TBlobLocation location{db, schema, FTable, name, old.Key.value(0).toLongLong()};
        // A source that can describe its change as patches to the existing value writes only those
        // patches. Otherwise it is copied to a temporary file and written whole after the UPDATE
        // has sized the value with a zero blob.
        if (value.Source->InPlacePatches(location, value.Patches)) {
            value.InPlace = true;
        } else {
            // The source may read the row it is written to: copy it first.
            value.Spool = SpoolToTempFile(*value.Source);
        }
        streamed << value;
    }
    return streamed;
}

void TDataSet::PostUpdate()
{
    sqlite3 *db = FConnection->CheckedHandle();
    // The old row is copied, because RowAt's reference lasts only until the cache changes, and the
    // old key is needed until the read-back at the end.
    const TRow old = RowAt(FCurrent);
    const auto exec = [db](const char *sql) { CheckSqlite(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); };
    // The UPDATE and the pieces written after it stand or fall together.
    exec("SAVEPOINT tarnwick_post");
    QList<TStreamedValue> streamed;
    // Outlives the savepoint, whose release may be the commit.
    std::optional<TStreamWriteScope> stream;
    try {
        streamed = PrepareStreamed(old);
        // zeroFilled sums the sizes of the values written whole after a zero blob; the write scope
        // is given that total.
        qint64 zeroFilled = 0;
        for (const TStreamedValue &value : std::as_const(streamed))
            zeroFilled += value.InPlace ? 0 : value.Source->Size();
        stream.emplace(db, FDatabase, zeroFilled);
        // Columns patched in place get no SET. Every other changed column is bound, a streamed one
        // as a zero blob of its source's size that the piece writes below fill.
        QList<int> bound;
        for (const int column : std::as_const(FChanged)) {
            const auto it = std::find_if(streamed.begin(), streamed.end(),
                                         [column](const TStreamedValue &s) { return s.Column == column; });
            if (it == streamed.end() || !it->InPlace)
                bound << column;
        }
        if (!bound.isEmpty()) {
            QStringList sets;
            for (int p = 0; p < bound.size(); ++p)
                sets << QuoteIdentifier(FFields[bound[p]].OriginName) + QStringLiteral(" = ?") + QString::number(p + 1);
            TStmtHandle stmt = PrepareStatement(db, QStringLiteral("UPDATE ") + QualifiedTable() + QStringLiteral(" SET ")
                                                        + sets.join(QStringLiteral(", ")) + KeyWhere(int(bound.size()) + 1));
            for (int p = 0; p < bound.size(); ++p) {
                const int column = bound[p];
                const auto it = std::find_if(streamed.begin(), streamed.end(), [column](const TStreamedValue &s) { return s.Column == column; });
                if (it != streamed.end())
                    CheckSqlite(db, sqlite3_bind_zeroblob64(stmt.get(), p + 1, sqlite3_uint64(it->Source->Size())));
                else
                    BindValue(stmt.get(), p + 1, FBuffer.Values[column], IsMemoFieldType(FFields[column].DataType));
            }
            for (int k = 0; k < old.Key.size(); ++k)
                BindValue(stmt.get(), int(bound.size()) + k + 1, old.Key[k], false);
            CheckSqlite(db, sqlite3_step(stmt.get()));
            // No row changed means no row had the old key any more, because it was deleted or its
            // key changed elsewhere. The handler below rolls back the savepoint.
            if (sqlite3_changes(db) == 0)
                throw TError(QStringLiteral("The row was changed or deleted by another user."));
        }
        // The pieces are written at the row's key after the UPDATE, which is the new rowid when
        // the rowid column was edited.
        const qint64 rowid = KeyAfterPost(old, -1).value(0).toLongLong();
        for (const TStreamedValue &value : streamed) {
            const TBlobLocation location{db, FDatabase.isEmpty() ? QStringLiteral("main") : FDatabase, FTable,
                                         FFields[value.Column].OriginName, rowid};
            if (value.InPlace) {
                WritePatchesIntoBlob(location, value.Patches);
            } else {
                WriteFileIntoBlob(location, *value.Spool, value.Source->Size());
            }
        }
        exec("RELEASE tarnwick_post");
    } catch (...) {
        // Rolling back to the savepoint undoes the UPDATE and any pieces, and the RELEASE then
        // removes the savepoint, leaving any outer transaction as it was. The error is then raised
        // again.
        sqlite3_exec(db, "ROLLBACK TO tarnwick_post; RELEASE tarnwick_post", nullptr, nullptr, nullptr);
        throw;
    }
    for (const TStreamedValue &value : streamed)
        value.Source->Release();
    // The row is read back by its key after the post, so its values show as the table stored them.
    ReplaceRow(FCurrent, ReadRowByKey(KeyAfterPost(old, -1)));
}

void TDataSet::PostInsert()
{
    sqlite3 *db = FConnection->CheckedHandle();
    QVariantList key;
    if (FKeyInfo.WithoutRowid)
        key = KeyAfterPost(FBuffer, -1); // fails before inserting when a key column is missing
    QString sql = QStringLiteral("INSERT INTO ") + QualifiedTable();
    // With nothing set, the row takes every column's default. Otherwise only the set columns are
    // named, in FChanged order, with placeholders numbered from ?1.
    if (FChanged.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList columns, marks;
        for (int p = 0; p < FChanged.size(); ++p) {
            columns << QuoteIdentifier(FFields[FChanged[p]].OriginName);
            marks << QStringLiteral("?") + QString::number(p + 1);
        }
        sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    TStmtHandle stmt = PrepareStatement(db, sql);
    for (int p = 0; p < FChanged.size(); ++p)
        BindValue(stmt.get(), p + 1, FBuffer.Values[FChanged[p]], IsMemoFieldType(FFields[FChanged[p]].DataType));
    CheckSqlite(db, sqlite3_step(stmt.get()));
    // A rowid table's new key is the rowid that SQLite just assigned on this connection.
    if (!FKeyInfo.WithoutRowid)
        key = {QVariant(qint64(sqlite3_last_insert_rowid(db)))};
    // The position is clamped to the rows held now: an insert started at position 10 with only 5
    // rows left goes to 5.
    const int position = qBound(0, FInsertPosition, RowCount());
    InsertRow(position, ReadRowByKey(key));
    FCurrent = position;
}

void TDataSet::Post()
{
    // A failing writer leaves the edit state as it was, so the buffer can be corrected and posted
    // again, or cancelled.
    if (FState == TDataSetState::dsEdit)
        PostUpdate();
    else if (FState == TDataSetState::dsInsert)
        PostInsert();
    else
        throw TError(QStringLiteral("Dataset not in edit or insert mode"));
    // This is read before the state returns to browse, which would make the insert no longer
    // visible.
    const bool inserted = FState == TDataSetState::dsInsert;
    FBuffer = TRow();
    FChanged.clear();
    FChangedFlags.clear();
    SetState(TDataSetState::dsBrowse);
    FBof = FEof = false;
    if (inserted)
        Q_EMIT RowInserted(FCurrent);
    else
        Q_EMIT RowChanged(FCurrent);
    Q_EMIT CurrentChanged(FCurrent);
}

void TDataSet::Cancel()
{
    // Nothing was written, so only the buffer is discarded; RowChanged lets views show the stored
    // values again.
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return;
    FBuffer = TRow();
    FChanged.clear();
    FChangedFlags.clear();
    SetState(TDataSetState::dsBrowse);
    if (FCurrent >= 0)
        Q_EMIT RowChanged(FCurrent);
}

void TDataSet::Delete()
{
    // The row is deleted by its key alone. Afterwards the current row is the one that took its
    // index, or the last row, or -1 when no row is left.
    CheckBrowse("delete");
    if (!FCanModify)
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    if (FCurrent < 0)
        throw TError(QStringLiteral("There is no row to delete."));
    sqlite3 *db = FConnection->CheckedHandle();
    TStmtHandle stmt = PrepareStatement(db, QStringLiteral("DELETE FROM ") + QualifiedTable() + KeyWhere(1));
    const QVariantList key = RowAt(FCurrent).Key;
    for (int k = 0; k < key.size(); ++k)
        BindValue(stmt.get(), k + 1, key[k], false);
    CheckSqlite(db, sqlite3_step(stmt.get()));
    const int removed = FCurrent;
    // Views learn of the removal while the row is still there, so what they
    // do in between (a grid moving its current row) sees consistent rows.
    Q_EMIT RowAboutToBeRemoved(removed);
    RemoveRow(removed);
    if (FCurrent >= RowCount())
        FCurrent = RowCount() - 1;
    FEof = RowCount() == 0;
    FBof = RowCount() == 0;
    Q_EMIT RowRemoved(removed);
    Q_EMIT CurrentChanged(FCurrent);
}

} // namespace tarnwick
