#pragma once

#include "db/dbconnection.h"
#include "db/fieldtypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QIODevice;

namespace tarnwick {

// Description of one result column.
struct TFieldDef
{
    QString Name;          // the result column's name
    QString DeclaredType;  // declared type of the origin column ("" for expressions)
    TFieldType DataType = ftUnknown;
    bool IsLob = false;
    QString DatabaseName;  // "main", "temp" or an attached name; "" for expressions
    QString TableName;     // origin table; "" for expressions
    QString OriginName;    // origin column; "" for expressions
};

// One field of the current row of a TDBQuery: its definition and value.
// Values: NULL is an invalid QVariant; integers qint64; reals double; text
// QString; blobs QByteArray.
class TDBField
{
public:
    TFieldDef Def;
    QVariant Value;

    [[nodiscard]] const QString &Name() const { return Def.Name; }
    [[nodiscard]] TFieldType DataType() const { return Def.DataType; }
    [[nodiscard]] bool IsLob() const { return Def.IsLob; }
    [[nodiscard]] bool IsNull() const { return !Value.isValid() || Value.isNull(); }
    // NULL gives "", blobs their bytes as UTF-8.
    [[nodiscard]] QString AsString() const;
    [[nodiscard]] qint64 AsInteger() const;
    [[nodiscard]] double AsFloat() const;
    [[nodiscard]] bool AsBoolean() const;
    // Text as UTF-8, blobs as they are, numbers as their text.
    [[nodiscard]] QByteArray AsBytes() const;
};

// A prepared statement on a connection: named parameters ":name", forward-only
// stepping through the rows. The connection is not owned and must outlive
// the query's open statement.
class TDBQuery : public TObject
{
public:
    explicit TDBQuery(TDBConnection *connection = nullptr);
    ~TDBQuery() override;
    TARNWICK_CLASS(TDBQuery)

    void SetConnection(TDBConnection *connection);
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }

    // Sets the text; closes an open statement and drops every parameter value.
    void SetSQL(const QString &sql);
    [[nodiscard]] const QString &SQL() const { return FSql; }

    // Parameter values, by name without the ":". Set before Open/ExecSQL; a
    // parameter left unset is NULL. A name not in the text is ignored.
    void SetParamText(const QString &name, const QString &value);
    void SetParamInteger(const QString &name, qint64 value);
    void SetParamFloat(const QString &name, double value);
    void SetParamBytes(const QString &name, const QByteArray &value);
    // Bytes bound as text exactly as they are, valid UTF-8 or not (file
    // names on Linux are bytes).
    void SetParamTextBytes(const QString &name, const QByteArray &value);
    void SetParamNull(const QString &name);
    // A value of the QVariant kinds of TDBField::Value.
    void SetParamValue(const QString &name, const QVariant &value);
    // A LOB parameter whose value is the file at `path`, read whole at
    // execution and bound without a further copy. A missing or unreadable
    // file fails the execution with a clear error.
    void SetParamFile(const QString &name, const QString &path);
    // The file's bytes bound as text (UTF-8 kept as it is).
    void SetParamTextFile(const QString &name, const QString &path);
    // Bytes bound as they stand, without a copy: they must stay valid and
    // unchanged until the execution has ended. As a blob, or as UTF-8 text.
    void SetParamStatic(const QString &name, const char *data, qint64 size, bool asText = false);
    // A blob of `size` zero bytes, which takes no memory to bind.
    void SetParamZeroBlob(const QString &name, qint64 size);
    // Names of the statement's parameters without ":" (prepares the text).
    [[nodiscard]] QStringList ParamNames();

    // Runs a statement that returns rows and reads the first; Eof() tells
    // whether there is one. Raises TError (query closed) on failure.
    void Open();
    // Runs a statement to its end; returns the number of changed rows.
    qint64 ExecSQL();
    void Close();
    [[nodiscard]] bool Active() const { return FStmt != nullptr; }

    [[nodiscard]] bool Eof() const { return FEof; }
    // Reads the next row; Eof() becomes true after the last.
    void Next();
    // Number of the current row, 1 for the first.
    [[nodiscard]] qint64 RecNo() const { return FRecNo; }
    // Rows of the query, counted by a separate "select count(1)" over the
    // text with the same parameters; -1 when it cannot be counted.
    [[nodiscard]] qint64 RecordCount();
    [[nodiscard]] qint64 RowsAffected() const { return FRowsAffected; }
    [[nodiscard]] qint64 LastInsertRowId() const;

    [[nodiscard]] int FieldCount() const { return int(FFields.size()); }
    [[nodiscard]] const TDBField &Field(int index) const { return FFields.at(index); }
    // nullptr when there is no field of that name (case ignored).
    [[nodiscard]] const TDBField *FindField(const QString &name) const;
    // Raises "Field 'name' not found" when missing.
    [[nodiscard]] const TDBField &FieldByName(const QString &name) const;
    [[nodiscard]] int FieldIndex(const QString &name) const;

    // Reads LOB columns only when asked: with it on, the values of LOB
    // fields are left NULL at each step and read by LobBytes/SaveLobToStream,
    // so that no value is copied out of the row when it is streamed.
    void SetDeferLobs(bool defer) { FDeferLobs = defer; }

    // The whole value of field `index` of the current row as bytes.
    [[nodiscard]] QByteArray LobBytes(int index);
    // Writes the value of field `index` of the current row to `out` in
    // 64 KiB chunks straight from SQLite's row buffer (no copy is made).
    // Stepping a statement brings every selected value into that buffer; to
    // read very large values without that, select the rowid only and use
    // TBlobReader. Returns the byte count; raises TError on a write failure.
    // NULL writes nothing.
    qint64 SaveLobToStream(int index, QIODevice *out);

    // The raw statement while active (not owned).
    [[nodiscard]] sqlite3_stmt *Statement() const { return FStmt.get(); }

private:
    struct TParam
    {
        QVariant Value;
        QString FilePath;
        bool AsText = false;
        const char *Data = nullptr; // static bytes, or a zero blob of Size
        qint64 Size = -1;
    };
    void Prepare();
    void BindParams();
    void ReadRow();
    void Step();
    void DescribeFields();

    TDBConnection *FConnection = nullptr;
    QString FSql;
    QMap<QString, TParam> FParams;
    TStmtHandle FStmt;
    // The statement of the text, kept compiled while closed so that running
    // it again costs no new preparation.
    TStmtHandle FPrepared;
    QList<QByteArray> FFileValues; // file contents bound while the statement runs
    QList<TDBField> FFields;
    bool FEof = true;
    bool FDeferLobs = false;
    qint64 FRecNo = 0;
    qint64 FRowsAffected = 0;
};

// What identifies a row of a table: its rowid (rowid tables; IpkColumn is
// the INTEGER PRIMARY KEY column that aliases it, if any) or its full primary
// key (WITHOUT ROWID tables).
struct TTableKeyInfo
{
    bool Exists = false;
    bool WithoutRowid = false;
    QString IpkColumn;
    QStringList PrimaryKey;  // key columns in key order
    QStringList Columns;     // all columns in table order
    // A name that reaches the rowid of a rowid table and is no real column
    // ("rowid", "oid" or "_rowid_"); empty when all three are taken.
    QString RowIdName;
};
// Reads the key facts of `table` in `database` ("main" when empty).
[[nodiscard]] TTableKeyInfo ReadTableKeyInfo(sqlite3 *db, const QString &database, const QString &table);

// Writes bytes of a LOB to `out`; raises "Can not write LOB data: " + the
// system's reason. A device that takes only part of the bytes (a disk that
// fills up) sets no error text of its own, so the reason comes from errno.
void WriteLobData(QIODevice *out, const char *data, qint64 size);

// Reads the values of one column of a rowid table by rowid, incrementally
// (sqlite3_blob_open, then sqlite3_blob_reopen for the next rows), so a
// value is never held whole. An open reader keeps a read transaction: keep
// it only while reading. Raises TError with SQLite's message (a NULL or
// number value: "cannot open value of type null" and the like).
class TBlobReader
{
public:
    TBlobReader(sqlite3 *db, const QString &database, const QString &table, const QString &column);
    ~TBlobReader();
    TBlobReader(const TBlobReader &) = delete;
    TBlobReader &operator=(const TBlobReader &) = delete;

    [[nodiscard]] qint64 Size(qint64 rowid);
    // Writes the value to `out`; returns the byte count.
    qint64 Stream(qint64 rowid, QIODevice *out);
    // The whole value, read in one piece.
    [[nodiscard]] QByteArray ReadAll(qint64 rowid);
    // Up to `length` bytes from `offset` (fewer at the end of the value).
    [[nodiscard]] QByteArray Read(qint64 rowid, qint64 offset, qint64 length);

private:
    void MoveTo(qint64 rowid);

    sqlite3 *FDb;
    QString FDatabase;
    QString FTable;
    QString FColumn;
    sqlite3_blob *FBlob = nullptr;
    QByteArray FBuffer;
};

// Streams a blob or text value of one row to `out` with sqlite3_blob_open,
// 64 KiB at a time. Returns the byte count; raises TError on failure.
qint64 StreamBlob(sqlite3 *db, const QString &database, const QString &table, const QString &column,
                  qint64 rowid, QIODevice *out);
// Writes `size` bytes of the open file `fd` (from its start) into the
// zero-filled value of that size placed in one row's column beforehand.
// Raises TError, naming `path`, when the file is not exactly `size` bytes long.
void WriteFileToBlob(sqlite3 *db, const QString &database, const QString &table, const QString &column,
                     qint64 rowid, int fd, qint64 size, const QString &path);
// For the length of one statement that stores zero-filled values of `size`
// bytes in all into `database` on `db` and the writes that fill them in, so
// that their pages of zeros are not written to the file and read back:
// - On a plain database that SQLite syncs before a commit is final (a
//   rollback journal, synchronous not OFF), the VFS keeps those pages in
//   memory and writes behind (SetStreamedWrites).
// - Elsewhere (WAL, an encrypted database, synchronous OFF) the page cache
//   may grow to hold them, up to StreamCacheLimit bytes (not at all for
//   values far above it), and its size is put back afterwards.
// Both are undone at the end, also after an error. A failure to set them up
// only costs speed and raises nothing.
class TStreamWriteScope
{
public:
    static constexpr qint64 StreamCacheLimit = qint64(24) << 20;

    TStreamWriteScope(sqlite3 *db, const QString &database, qint64 size);
    ~TStreamWriteScope();
    TStreamWriteScope(const TStreamWriteScope &) = delete;
    TStreamWriteScope &operator=(const TStreamWriteScope &) = delete;

private:
    sqlite3 *FDb;
    QByteArray FSchema;
    QByteArray FPragma;
    bool FStreamed = false;
    std::optional<qint64> FSaved;
};
// Reads the whole open file `fd` of `size` bytes into `buffer`; raises
// TError, naming `path`, when it turns out shorter or longer.
void ReadWholeFile(int fd, qint64 size, char *buffer, const QString &path);

} // namespace tarnwick
