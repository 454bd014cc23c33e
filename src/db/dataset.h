#pragma once

#include "db/bytesource.h"
#include "db/dbquery.h"
#include "db/rowkeylist.h"

#include <QObject>
#include <QVariant>
#include <QVector>

#include <list>
#include <map>
#include <set>
#include <memory>

class QIODevice;
class QTemporaryFile;
class QTimer;

namespace tarnwick {

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// A cursor over the result of one query, with rows fetched on demand, a
// current row, and editing through a buffer that Post writes back.
//
// A result can be modified when every column is a plain column of one table
// and each row can be identified: by the rowid of a rowid table (read along
// with each row, hidden) or by the full primary key of a WITHOUT ROWID table.
// Everything else (expressions, joins over several tables, DISTINCT, GROUP BY,
// compound selects, views, subqueries) is read-only. Posting runs an UPDATE,
// INSERT or DELETE keyed that way, with bound parameters.
//
// LOB columns of a modifiable result are not read when a row is fetched:
// only their storage class (and a blob's size) are, and the value is read
// when asked: through an incremental handle where one reaches it (rowid
// tables), else whole by a keyed select. To that end the fetch statement
// names the result's columns itself, under their result names; a result
// alias of a blob column used in WHERE or ORDER BY then refers to that
// stand-in. Text LOBs are read with the row only by a query that has an
// ORDER BY or renames them, where they may be what the rows are sorted or
// filtered by (rows read back by key never read them).
//
// A modifiable result of a rowid table holds only its rows' keys, compactly,
// in result order; rows are read back by key when asked, into a bounded
// cache of pages. Such a result's keys come from a statement that reads the
// key alone, ordered by it unless the query has an ORDER BY or LIMIT of
// its own. Every other result keeps the rows it fetched.
//
// Values are the QVariant kinds of TDBField::Value (NULL: invalid QVariant).
// Row numbers are 0-based indexes into the rows fetched so far. Errors are
// raised as TError; a failed Post leaves the data set in its edit state with
// the buffer intact.
class TDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TDataSet(TDBConnection *connection = nullptr, QObject *parent = nullptr);
    ~TDataSet() override;

    void SetConnection(TDBConnection *connection);
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }
    // Sets the query text (closes the data set, drops parameter values).
    void SetSQL(const QString &sql);
    [[nodiscard]] const QString &SQL() const { return FSql; }
    // Parameter ":name" (name without ":").
    void SetParamValue(const QString &name, const QVariant &value);

    // Rows fetched by Open and by each FetchMore without a count.
    int FetchSize = 15;
    // When set, a result that holds only keys reads the rest of them in
    // short slices from the event loop, so that its row total becomes known
    // without blocking; FetchFinished tells when.
    bool FetchInBackground = false;

    // Runs the query and fetches the first FetchSize rows. A statement that
    // returns no columns is run to its end and leaves the data set inactive.
    void Open();
    void Close();
    [[nodiscard]] bool Active() const { return FState != TDataSetState::dsInactive; }
    [[nodiscard]] TDataSetState State() const { return FState; }

    [[nodiscard]] bool CanFetchMore() const { return FStmt != nullptr; }
    // Fetches up to `count` more rows (FetchSize when 0); returns how many.
    int FetchMore(int count = 0);
    void FetchAll();
    // Makes every row of a result that holds only keys known without reading
    // the remaining keys one by one, where that is provably right: the rows
    // not yet read are counted, and when their keys are exactly the gap-free
    // run from the last key read to the query's largest key, the run is
    // appended whole. Only results of one table read in key order qualify.
    // Counting is given up after `budgetMs`. Returns true when every row is
    // known afterwards (also when it already was); false changes nothing.
    bool CompleteKeysQuickly(int budgetMs = 1000);
    // Fetches the remaining rows for at most about `ms`; true when every
    // row is known afterwards.
    bool FetchWithin(int ms);
    // While set, the rows left are read in the background in longer slices
    // (also for results that keep their rows), so that a user waiting for
    // the total gets it sooner; the event loop still runs between slices.
    void SetFetchHurry(bool hurry);
    [[nodiscard]] bool FetchHurry() const { return FHurry; }
    // Rows fetched so far (all rows once CanFetchMore() is false).
    [[nodiscard]] int RowCount() const { return FKeyed ? int(FKeys.Count()) : int(FRows.size()); }
    [[nodiscard]] bool IsEmpty() const { return RowCount() == 0 && !CanFetchMore(); }
    // True when rows are held as keys and read back by key.
    [[nodiscard]] bool HoldsKeysOnly() const { return FKeyed; }
    // Rows read back and held at most at any time, when only keys are held.
    static constexpr int CachedPageRows = 64;
    static constexpr int CachedPages = 64;

    [[nodiscard]] int FieldCount() const { return int(FFields.size()); }
    [[nodiscard]] const TFieldDef &FieldDef(int column) const { return FFields.at(column); }
    // -1 when there is no such column (case ignored).
    [[nodiscard]] int FieldIndex(const QString &name) const;

    // Cursor. RecNo is the current row, -1 when there is none. Next fetches
    // on demand; Eof is true after Next on the last row (or when empty), Bof
    // after Prior on the first.
    [[nodiscard]] int RecNo() const { return FCurrent; }
    [[nodiscard]] bool Bof() const { return FBof; }
    [[nodiscard]] bool Eof() const { return FEof; }
    void First();
    void Prior();
    void Next();
    void Last();
    // Moves to a fetched row; raises for a row out of range.
    void MoveTo(int row);

    // A fetched row's value; LOB values are read from the database here.
    [[nodiscard]] QVariant Value(int row, int column);
    [[nodiscard]] bool IsNull(int row, int column) const;
    // Size in bytes of a row's LOB or other value (text as UTF-8). A text
    // value that no handle reaches is read whole to learn it.
    [[nodiscard]] qint64 ValueSize(int row, int column);
    // The size where it is known without reading the value; -1 otherwise
    // (a text value that no handle reaches and that was not read yet).
    [[nodiscard]] qint64 KnownValueSize(int row, int column);
    // True when a part of the value can be read without the rest: it is
    // held with the row, or an incremental handle reaches it. Otherwise
    // every read of it (LobRange, SaveLobToStream) reads it whole.
    [[nodiscard]] bool ReadsInPieces(int row, int column);
    // A LOB value as bytes (text as UTF-8).
    [[nodiscard]] QByteArray LobBytes(int row, int column);
    // Up to `length` bytes of a LOB value from byte `offset`, read without
    // the rest of the value where the table allows (rowid tables).
    [[nodiscard]] QByteArray LobRange(int row, int column, qint64 offset, qint64 length);
    // Writes a value to `out` without holding it whole where the table
    // allows (rowid tables); returns the byte count.
    qint64 SaveLobToStream(int row, int column, QIODevice *out);

    // Where a LOB value of a rowid table lies, so that it can be read in
    // pieces (TBlobByteSource); a text value is located for reading only
    // (TBlobLocation::Text). False for every other value (NULL, values held
    // with the row, WITHOUT ROWID tables, generated columns, text that is
    // not stored as UTF-8).
    [[nodiscard]] bool LobLocation(int row, int column, TBlobLocation &location);

    // The current row's value, or the edit buffer's in edit and insert state.
    [[nodiscard]] QVariant FieldValue(int column);
    [[nodiscard]] QVariant FieldValue(const QString &name) { return FieldValue(CheckedIndex(name)); }

    // Modification.
    [[nodiscard]] bool CanModify() const { return FCanModify; }
    // Why the result is read-only; empty when it can be modified.
    [[nodiscard]] const QString &ReadOnlyReason() const { return FReadOnlyReason; }
    // The table that posts change ("" when read-only).
    [[nodiscard]] const QString &UpdateTable() const { return FTable; }
    void Edit();
    // Insert places the new row before the current row, Append after the last.
    void Insert();
    void Append();
    // Where the row being inserted will stand (-1 outside insert state).
    [[nodiscard]] int InsertPosition() const { return FState == TDataSetState::dsInsert ? FInsertPosition : -1; }
    // Sets a buffer value; puts a browsing data set into edit state first.
    // A TByteSourcePtr value (a LOB too large to hold) is written by Post in
    // pieces where the table allows it: bytes written over the row's own
    // value in place, or a zero-filled value filled from a private temporary
    // copy; otherwise it is bound whole. Reading the field gives its bytes.
    void SetFieldValue(int column, const QVariant &value);
    void SetFieldValue(const QString &name, const QVariant &value) { SetFieldValue(CheckedIndex(name), value); }
    [[nodiscard]] bool Modified() const { return !FChanged.isEmpty(); }
    // True when the buffer holds a value of its own for `column` (set in edit
    // state, or any column of a row being inserted).
    [[nodiscard]] bool IsFieldModified(int column) const
    {
        return FState == TDataSetState::dsInsert || (FState == TDataSetState::dsEdit && FChangedFlags.value(column));
    }
    void Post();
    void Cancel();
    void Delete();

Q_SIGNALS:
    void StateChanged(tarnwick::TDataSetState state);
    // Rows [first, last] were added by a fetch.
    void RowsFetched(int first, int last);
    void RowChanged(int row);
    void RowInserted(int row);
    // Delete announces the row first, then removes it; the row that followed
    // becomes current (the new last row when the last one went).
    void RowAboutToBeRemoved(int row);
    void RowRemoved(int row);
    void CurrentChanged(int row);
    void FieldChanged(int column);
    // The data set was opened or closed: every row and field may differ.
    void DataReset();
    // Every row has been fetched (RowCount() is the total).
    void FetchFinished(int total);
    // Reading rows in the background failed; the rows read so far stay.
    void FetchFailed(const QString &message);

private:
    struct TRow
    {
        QVector<QVariant> Values;
        QVector<int> StorageClass; // of LOB values not held (0 when held)
        QVector<qint64> Sizes;
        QVariantList Key;
    };

    void SetState(TDataSetState state);
    void DeriveTypes(sqlite3_stmt *stmt);
    [[nodiscard]] TStmtHandle PrepareKeySweep(sqlite3 *db);
    void FetchSlice();
    void StartSlices();
    void EndFetch();
    [[nodiscard]] bool CountAndLastKey(qint64 &count, qint64 &lastKey, int budgetMs);
    [[nodiscard]] const TRow &RowAt(int row) const;
    [[nodiscard]] TRow &MutableRow(int row);
    [[nodiscard]] TRow ReadRowOrGap(qint64 key) const;
    [[nodiscard]] QVector<TRow> ReadRows(const std::vector<qint64> &keys) const;
    // The one-row statement stepped onto the row of `key`, or null when
    // there is none; the caller resets it.
    [[nodiscard]] sqlite3_stmt *StepRowByKey(const QVariantList &key) const;
    void ReplaceRow(int row, const TRow &value);
    void InsertRow(int row, const TRow &value);
    void RemoveRow(int row);
    void DecideModifiable(sqlite3_stmt *plain);
    [[nodiscard]] static bool IsDeferredLob(const TFieldDef &def, bool textToo);
    [[nodiscard]] QVector<bool> DeferredColumns(bool byKey) const;
    [[nodiscard]] QString FetchColumns(const QVector<bool> &deferred) const;
    // True when an incremental handle reads the row's value of `column`.
    [[nodiscard]] bool ByHandle(const TRow &r, int column) const;
    [[nodiscard]] QString Schema() const;
    // The fetch statement with the row key, or null (with the reason) when
    // the key cannot be read along with the rows.
    [[nodiscard]] TStmtHandle PrepareKeyed(sqlite3 *db, QString &reason);
    [[nodiscard]] TRow ReadCurrentRow(sqlite3_stmt *stmt, const QVector<bool> &deferred) const;
    [[nodiscard]] TRow ReadRowByKey(const QVariantList &key) const;
    [[nodiscard]] QString KeyWhere(int firstParam, bool scan = false) const;
    // True when a value of a WITHOUT ROWID table is read with less I/O by a
    // scan than by a keyed lookup.
    [[nodiscard]] bool ScanReadsLess(const TRow &r, int column) const;
    static constexpr qint64 ScanFloorBytes = qint64(4) << 20;
    [[nodiscard]] QString QualifiedTable() const;
    [[nodiscard]] QVariantList KeyAfterPost(const TRow &old, qint64 insertedRowId) const;
    void BindValue(sqlite3_stmt *stmt, int index, const QVariant &value, bool asText) const;
    void CheckRow(int row) const;
    void CheckBrowse(const char *action) const;
    void StartInsert(int position);
    [[nodiscard]] int CheckedIndex(const QString &name) const;
    [[nodiscard]] TBlobReader *Reader(int column);
    void ReleaseReaders();
    void PostUpdate();
    void PostInsert();
    // Writes the streamed values of the edit buffer after the UPDATE.
    struct TStreamedValue
    {
        int Column = -1;
        TByteSourcePtr Source;
        QList<QPair<qint64, QByteArray>> Patches;
        bool InPlace = false;
        std::shared_ptr<QTemporaryFile> Spool;
    };
    [[nodiscard]] QList<TStreamedValue> PrepareStreamed(const TRow &old);

    TDBConnection *FConnection = nullptr;
    QString FSql;
    QMap<QString, QVariant> FParams;
    TStmtHandle FStmt;
    QString FFetchColumns; // the select list of FStmt, fixed at Open
    QString FRowColumns;   // the select list of rows read back by key
    QVector<bool> FFetchDeferred, FRowDeferred; // columns read as markers by each
    // By column: whether a handle reads its blob and its text values.
    mutable std::map<int, std::pair<bool, bool>> FHandleReads;
    bool FKeyed = false;   // rows held as keys (FKeys), read back into FPages
    int FSweepKeyColumn = 0; // the key's column in FStmt when FKeyed
    bool FSweepInKeyOrder = false; // FStmt reads the key alone, in key order, from one table
    qint64 FSweepLastKey = 0; // the last key FStmt returned
    qint64 FSwept = 0;        // keys FStmt returned
    qsizetype FSweepFrom = -1; // where the query's FROM clause begins
    bool FHurry = false;
    // Keys this data set inserted or changed while FStmt still runs: they
    // already stand where the user put them, so the sweep passes them over.
    std::set<qint64> FPlacedKeys;
    TRowKeyList FKeys;
    mutable std::list<std::pair<int, QVector<TRow>>> FPages; // most recently used first
    mutable TStmtHandle FRowStmt; // one row by key
    mutable TStmtHandle FRangeStmt; // the rows of a range of keys, in key order
    QTimer *FSliceTimer = nullptr;
    TDataSetState FState = TDataSetState::dsInactive;
    QList<TFieldDef> FFields;
    QVector<TRow> FRows;
    int FCurrent = -1;
    bool FBof = true;
    bool FEof = true;

    bool FCanModify = false;
    QString FReadOnlyReason;
    QString FDatabase;
    QString FTable;
    TTableKeyInfo FKeyInfo;
    QStringList FKeyColumns; // names used in WHERE: the rowid name or the primary key
    int FKeyCount = 0;       // hidden key columns after the result columns
    std::map<int, std::unique_ptr<TBlobReader>> FReaders; // by column, while reading

    TRow FBuffer;
    QVector<bool> FChangedFlags;
    QList<int> FChanged;
    int FInsertPosition = -1;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::TDataSetState)
