/*
 * Runs single SQLite statements with named parameters and reads their rows, and moves large values
 * in chunks between files, SQLite and I/O devices. TDBQuery keeps one compiled statement: Open or
 * ExecSQL prepares it, binds FParams by name and steps it; Close resets it and parks it in
 * FPrepared, so the next run on the same handle reuses it. Parameters can be plain values, static
 * buffers, zero blobs or whole files read at bind time. WriteFileToBlob fills a zero blob in place
 * through the incremental blob API, with TStreamWriteScope adjusting caching around the write;
 * TBlobReader and StreamBlob read values back the same way.
 */
#include "db/dbquery.h"

#include "app/rttiutil.h"
#include "db/readaheadvfs.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// The step size for every device write and blob write below: 65,536 bytes.
constexpr int ChunkSize = 64 * 1024;

QString ColumnText(const char *text)
{
    // Takes a NUL-terminated name from SQLite; a null pointer gives a null QString.
    return text ? QString::fromUtf8(text) : QString();
}

QVariant ColumnValue(sqlite3_stmt *stmt, int i)
{
    // Maps the storage class of the current row's value: integers become qint64, reals double,
    // text QString, blobs QByteArray, and NULL an invalid QVariant.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        // The pointer is fetched before the byte count, so the count matches the form just
        // returned.
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, i));
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return QVariant();
    }
}

QString SystemError()
{
    // Reads errno as it stands, so it must be called right after the failing system call.
    return QString::fromLocal8Bit(strerror(errno));
}

QString ChangedWhileStored(const QString &path)
{
    return QStringLiteral("Can not read file ") + path + QStringLiteral(": it changed size while being stored.");
}

// Raises when the file goes on past `size`.
void CheckEndOfFile(int fd, qint64 size, const QString &path)
{
    char extra;
    ssize_t n;
    do {
        // Reads one byte at offset size: a file still exactly size bytes long returns 0; an EINTR
        // interruption retries.
        n = ::pread(fd, &extra, 1, off_t(size));
    } while (n < 0 && errno == EINTR);
    struct stat st;
    // Also raises when pread fails or fstat disagrees. Example: with size 100 and a file that grew
    // to 101 bytes, pread returns 1 and the file is refused.
    if (n != 0 || ::fstat(fd, &st) != 0 || st.st_size != size)
        throw TError(ChangedWhileStored(path));
}

// An open regular file with its size, for binding it whole.
struct TWholeFile
{
    explicit TWholeFile(const QString &path)
    {
        // O_NONBLOCK keeps open from waiting on a FIFO, which the S_ISREG test below then rejects.
        Fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (Fd < 0 || ::fstat(Fd, &st) != 0)
            throw TError(QStringLiteral("Can not read file ") + path + QStringLiteral(": ") + SystemError());
        if (!S_ISREG(st.st_mode))
            throw TError(QStringLiteral("Can not read file ") + path + QStringLiteral(": it is not a regular file."));
        // Sized from fstat; ReadWholeFile then raises if the file ends earlier or runs longer.
        Bytes = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
        ReadWholeFile(Fd, st.st_size, Bytes.data(), path);
    }
    ~TWholeFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Fd = -1;
    QByteArray Bytes;
};

// The message of a failed bind: SQLite leaves the connection's message
// untouched then.
void CheckBind(sqlite3 *db, int rc, const QString &name)
{
    if (rc == SQLITE_OK)
        return;
    // SQLITE_TOOBIG gets a message with the current length limit; sqlite3_limit with -1 only reads
    // the limit.
    if (rc == SQLITE_TOOBIG)
        throw TError(QStringLiteral("The value of parameter :") + name
                     + QStringLiteral(" is larger than SQLite's limit for one value (")
                     + QString::number(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1)) + QStringLiteral(" bytes)."));
    // Any other code is described by sqlite3_errstr, which needs no connection state.
    throw TError(QString::fromUtf8(sqlite3_errstr(rc)));
}

struct TBlobCloser
{
    // The deleter of the unique_ptr below, so an opened blob handle is closed on every way out.
    void operator()(sqlite3_blob *blob) const { sqlite3_blob_close(blob); }
};
using TBlobHandle = std::unique_ptr<sqlite3_blob, TBlobCloser>;

TBlobHandle OpenBlob(sqlite3 *db, const QString &database, const QString &table, const QString &column,
                     qint64 rowid, bool write)
{
    sqlite3_blob *blob = nullptr;
    const QByteArray dbName = (database.isEmpty() ? QStringLiteral("main") : database).toUtf8();
    const int rc = sqlite3_blob_open(db, dbName.constData(), table.toUtf8().constData(),
                                     column.toUtf8().constData(), rowid, write ? 1 : 0, &blob);
    // Wrapped before the check so any handle SQLite set is closed; SqliteErrorMessage runs before
    // the throw unwinds, so the message is read before that close.
    TBlobHandle handle(blob);
    if (rc != SQLITE_OK)
        throw TError(SqliteErrorMessage(db));
    return handle;
}

QByteArray SchemaPragma(const QString &database, const char *name)
{
    return "PRAGMA " + QuoteIdentifier(database.isEmpty() ? QStringLiteral("main") : database).toUtf8() + '.' + name;
}

std::optional<qint64> PragmaNumber(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    std::optional<qint64> value;
    // Yields no value when preparing or the first step fails; sqlite3_finalize does nothing for
    // the null statement a failed prepare leaves.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

QByteArray PragmaText(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    QByteArray value;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
}

// The page cache's size in bytes for a cache_size setting: a negative one is
// in KiB of memory, SQLite's page headers included, a positive one in pages.
qint64 PageCacheBytes(qint64 setting, qint64 pageSize)
{
    // Example: a setting of -2000 gives 2,048,000 bytes; 2000 with 4096-byte pages gives
    // 8,192,000.
    return setting < 0 ? -setting * 1024 : setting * pageSize;
}

// About how many bytes of a value a page cache of `cacheBytes` holds before
// it writes pages out: each page carries some 500 bytes of SQLite's own and
// of the allocator beside it, and a cache starts writing out at nine tenths.
qint64 CachedValueBytes(qint64 cacheBytes, qint64 pageSize)
{
    // Each overflow page spends 4 bytes on its link, leaving pageSize - 4 for data. Example:
    // 2,048,000 bytes with 4096-byte pages gives 1,843,200 / 4608 = 400 pages, times 4092 =
    // 1,636,800 bytes.
    return pageSize <= 4 ? 0 : cacheBytes * 9 / 10 / (pageSize + 512) * (pageSize - 4);
}

qint64 PageCacheValueBytes(sqlite3 *db, const QString &database)
{
    const std::optional<qint64> setting = PragmaNumber(db, SchemaPragma(database, "cache_size"));
    const std::optional<qint64> pageSize = PragmaNumber(db, SchemaPragma(database, "page_size"));
    if (!setting || !pageSize)
        return 0;
    return CachedValueBytes(PageCacheBytes(*setting, *pageSize), *pageSize);
}

} // namespace

QString TDBField::AsString() const
{
    // NULL gives a null string; blob bytes are decoded as UTF-8 rather than converted by QVariant.
    if (IsNull())
        return QString();
    if (Value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(Value.toByteArray());
    return Value.toString();
}

qint64 TDBField::AsInteger() const
{
    // NULL reads as 0.
    return IsNull() ? 0 : Value.toLongLong();
}

double TDBField::AsFloat() const
{
    return IsNull() ? 0.0 : Value.toDouble();
}

bool TDBField::AsBoolean() const
{
    if (IsNull())
        return false;
    // Text goes through TextToBool; any other value is true when its integer conversion is
    // non-zero.
    if (Value.typeId() == QMetaType::QString)
        return TextToBool(Value.toString());
    return Value.toLongLong() != 0;
}

QByteArray TDBField::AsBytes() const
{
    if (IsNull())
        return QByteArray();
    if (Value.typeId() == QMetaType::QByteArray)
        return Value.toByteArray();
    // A value that is not a blob is returned as the UTF-8 of its text form.
    return Value.toString().toUtf8();
}

TTableKeyInfo ReadTableKeyInfo(sqlite3 *db, const QString &database, const QString &table)
{
    TTableKeyInfo info;
    const QString schema = database.isEmpty() ? QStringLiteral("main") : database;
    TStmtHandle list = PrepareStatement(db, QStringLiteral(
        "SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2 AND type = 'table'"));
    const QByteArray tableName = table.toUtf8();
    const QByteArray schemaName = schema.toUtf8();
    sqlite3_bind_text(list.get(), 1, tableName.constData(), int(tableName.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(list.get(), 2, schemaName.constData(), int(schemaName.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(list.get());
    CheckSqlite(db, rc);
    // No row means there is no such table: info is returned with Exists false and nothing else
    // filled in.
    if (rc != SQLITE_ROW)
        return info;
    info.Exists = true;
    info.WithoutRowid = sqlite3_column_int(list.get(), 0) != 0;

    TStmtHandle columns = PrepareStatement(db, QStringLiteral(
        "SELECT name, type, pk FROM pragma_table_info(?1, ?2) ORDER BY cid"));
    sqlite3_bind_text(columns.get(), 1, tableName.constData(), int(tableName.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(columns.get(), 2, schemaName.constData(), int(schemaName.size()), SQLITE_TRANSIENT);
    QMap<int, QString> keyByPosition;
    QString soleKeyType;
    while (sqlite3_step(columns.get()) == SQLITE_ROW) {
        const QString name = ColumnText(reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 0)));
        info.Columns << name;
        const int pk = sqlite3_column_int(columns.get(), 2);
        // pk is the column's 1-based place in the primary key, and 0 for a column outside the key.
        if (pk > 0) {
            keyByPosition.insert(pk, name);
            soleKeyType = ColumnText(reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 1)));
        }
    }
    // QMap keeps its keys sorted, so values() lists key columns in key order: with PRIMARY KEY(b,
    // a), b has pk 1 and a has pk 2, giving [b, a]. soleKeyType holds the type of the last key
    // column and is used only when the key has a single column.
    info.PrimaryKey = keyByPosition.values();
    if (!info.WithoutRowid) {
        // Only the exact type name INTEGER makes a key column the rowid alias.
        if (info.PrimaryKey.size() == 1 && soleKeyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            info.IpkColumn = info.PrimaryKey.first();
        // Picks the first of the three rowid names not taken by a real column, compared without
        // case: a table with a column "rowid" gets "_rowid_". If all three are taken, RowIdName is
        // not set.
        for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
            if (!info.Columns.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                info.RowIdName = QLatin1String(candidate);
                break;
            }
        }
    }
    return info;
}

void WriteLobData(QIODevice *out, const char *data, qint64 size)
{
    // Cleared first so a stale errno is not reported; if the write leaves errno at zero, the
    // device's own error text is used. A short write also counts as a failure.
    errno = 0;
    const qint64 written = out->write(data, size);
    if (written == size)
        return;
    const QString reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : out->errorString();
    throw TError(QStringLiteral("Can not write LOB data: ") + reason);
}

qint64 StreamBlob(sqlite3 *db, const QString &database, const QString &table, const QString &column,
                  qint64 rowid, QIODevice *out)
{
    TBlobHandle blob = OpenBlob(db, database, table, column, rowid, false);
    // Opened read-only; an empty value skips the loop and returns 0.
    const int size = sqlite3_blob_bytes(blob.get());
    QByteArray buffer(qMin(size, ChunkSize), Qt::Uninitialized);
    for (int offset = 0; offset < size;) {
        const int n = qMin(ChunkSize, size - offset);
        if (sqlite3_blob_read(blob.get(), buffer.data(), n, offset) != SQLITE_OK)
            throw TError(SqliteErrorMessage(db));
        WriteLobData(out, buffer.constData(), n);
        offset += n;
    }
    return size;
}

namespace {

// Reads `length` bytes at `start`; a file that ends early changed while stored.
void ReadFileAt(int fd, char *buffer, qint64 length, qint64 start, const QString &path)
{
    // pread may return fewer bytes than asked, so the loop runs until length bytes are read; an
    // EINTR interruption retries, and a return of 0 before the end means the file got shorter.
    for (qint64 done = 0; done < length;) {
        const ssize_t n = ::pread(fd, buffer + done, size_t(length - done), off_t(start + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TError(QStringLiteral("Can not read file ") + path + QStringLiteral(": ") + SystemError());
        if (n == 0)
            throw TError(ChangedWhileStored(path));
        done += n;
    }
}

} // namespace

void ReadWholeFile(int fd, qint64 size, char *buffer, const QString &path)
{
    // Reads all size bytes from offset 0, then checks that nothing lies beyond them, so the buffer
    // matches the file exactly at the size given.
    ReadFileAt(fd, buffer, size, 0, path);
    CheckEndOfFile(fd, size, path);
}

void WriteFileToBlob(sqlite3 *db, const QString &database, const QString &table, const QString &column,
                     qint64 rowid, int fd, qint64 size, const QString &path)
{
    TBlobHandle blob = OpenBlob(db, database, table, column, rowid, true);
    // The row's value must already be exactly size bytes, the size it was inserted with; a file
    // whose size changed since then is refused here.
    if (sqlite3_blob_bytes(blob.get()) != size)
        throw TError(ChangedWhileStored(path));
    // After the zero-filled value was stored, its last pages are the ones
    // the page cache still holds. Written from the start, every page read
    // back pushes one of them out, zeros and all, to be read back in its
    // turn; written last piece first, they are filled in where they are.
    // Reaching the end first costs a walk along the value's page chain, so
    // that order pays only while the cache holds a good part of the value.
    const bool lastFirst = size <= 2 * PageCacheValueBytes(db, database);
    // A small buffer: the cache above already holds most of the value.
    constexpr qint64 ReadSize = qint64(256) << 10;
    QByteArray buffer(int(qMin(ReadSize, size)), Qt::Uninitialized);
    // Example: 600 KiB gives 3 pieces; written last-first, they start at 512 KiB (88 KiB long),
    // then 256 KiB, then 0, and the 64 KiB writes inside each piece also run from its end.
    const qint64 pieces = (size + ReadSize - 1) / ReadSize;
    for (qint64 k = 0; k < pieces; ++k) {
        const qint64 start = (lastFirst ? pieces - 1 - k : k) * ReadSize;
        // The last piece may be shorter than ReadSize; for each later-first piece, posix_fadvise
        // asks the kernel to fetch the previous piece while this one is read.
        const qint64 length = qMin(ReadSize, size - start);
        // Reading backwards defeats the kernel's own read-ahead.
        if (lastFirst && start > 0)
            ::posix_fadvise(fd, off_t(start - ReadSize), off_t(ReadSize), POSIX_FADV_WILLNEED);
        ReadFileAt(fd, buffer.data(), length, start, path);
        const qint64 writes = (length + ChunkSize - 1) / ChunkSize;
        for (qint64 w = 0; w < writes; ++w) {
            const qint64 offset = (lastFirst ? writes - 1 - w : w) * ChunkSize;
            // The final chunk of a piece may be shorter; blob offsets are int because SQLite's
            // blob calls take int.
            const int n = int(qMin<qint64>(ChunkSize, length - offset));
            if (sqlite3_blob_write(blob.get(), buffer.constData() + offset, n, int(start + offset)) != SQLITE_OK)
                throw TError(SqliteErrorMessage(db));
        }
    }
    // A second end check after the copy catches a file that grew during it.
    CheckEndOfFile(fd, size, path);
}

TStreamWriteScope::TStreamWriteScope(sqlite3 *db, const QString &database, qint64 size)
    : FDb(db),
      FSchema((database.isEmpty() ? QStringLiteral("main") : database).toUtf8()),
      FPragma(SchemaPragma(database, "cache_size"))
{
    // A size of zero or less leaves both flags unset, so the destructor does nothing.
    if (size <= 0)
        return;
    // Kept pages reach the file when SQLite syncs it; in these modes it
    // does so before every commit becomes final.
    const QByteArray mode = PragmaText(FDb, SchemaPragma(database, "journal_mode")).toLower();
    const std::optional<qint64> synchronous = PragmaNumber(FDb, SchemaPragma(database, "synchronous"));
    // Streamed writes are tried only for rollback journals with synchronous above 0 (OFF is 0, and
    // so is a failed read); a true result from SetStreamedWrites sets FStreamed, so the destructor
    // turns them off again.
    if ((mode == "delete" || mode == "truncate" || mode == "persist") && synchronous.value_or(0) > 0
        && SetStreamedWrites(FDb, FSchema.constData(), true)) {
        FStreamed = true;
        return;
    }
    const std::optional<qint64> current = PragmaNumber(FDb, FPragma);
    const std::optional<qint64> pageSize = PragmaNumber(FDb, SchemaPragma(database, "page_size"));
    if (!current || !pageSize)
        return;
    // Page headers and the cache's habit of writing out at nine tenths add
    // about a quarter to the value, and the row's own pages come on top. A
    // value far larger than the limit gains nothing from a larger cache (see
    // WriteFileToBlob), which only costs time in each of its many pages.
    const qint64 wanted = qMin(StreamCacheLimit, size + size / 4 + (qint64(256) << 10));
    // Nothing is changed when the current cache already reaches wanted, or when the value is more
    // than twice what a cache at the limit holds.
    if (wanted <= PageCacheBytes(*current, *pageSize) || size > 2 * CachedValueBytes(StreamCacheLimit, *pageSize))
        return;
    const QByteArray set = FPragma + " = -" + QByteArray::number(wanted / 1024);
    // Set as a negative KiB count, so 10,747,904 bytes become -10496; the old setting is saved
    // only when the change succeeds, so the destructor restores it in its own form, pages or KiB.
    if (sqlite3_exec(FDb, set.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        FSaved = current;
}

TStreamWriteScope::~TStreamWriteScope()
{
    // Undoes only what the constructor did.
    if (FStreamed)
        SetStreamedWrites(FDb, FSchema.constData(), false);
    if (FSaved)
        sqlite3_exec(FDb, (FPragma + " = " + QByteArray::number(*FSaved)).constData(), nullptr, nullptr, nullptr);
}

TDBQuery::TDBQuery(TDBConnection *connection) : FConnection(connection) {}

TDBQuery::~TDBQuery() = default;

void TDBQuery::SetConnection(TDBConnection *connection)
{
    // Close runs first so a running statement is reset; both statements are then dropped because
    // they belong to the old connection.
    Close();
    FPrepared.reset();
    FConnection = connection;
}

void TDBQuery::SetSQL(const QString &sql)
{
    Close();
    FPrepared.reset();
    FSql = sql;
    // The parameters are cleared along with the text, so they must be set after SetSQL.
    FParams.clear();
}

void TDBQuery::SetParamValue(const QString &name, const QVariant &value)
{
    TParam param;
    param.Value = value;
    // Names are stored lower-cased, and BindParams lower-cases placeholder names too, so :Name and
    // :NAME are the same parameter; setting it again replaces the earlier value.
    FParams.insert(name.toLower(), param);
}

void TDBQuery::SetParamText(const QString &name, const QString &value)
{
    SetParamValue(name, QVariant(value));
}

void TDBQuery::SetParamInteger(const QString &name, qint64 value)
{
    SetParamValue(name, QVariant(value));
}

void TDBQuery::SetParamFloat(const QString &name, double value)
{
    SetParamValue(name, QVariant(value));
}

void TDBQuery::SetParamBytes(const QString &name, const QByteArray &value)
{
    SetParamValue(name, QVariant(value));
}

void TDBQuery::SetParamTextBytes(const QString &name, const QByteArray &value)
{
    TParam param;
    param.Value = QVariant(value);
    // The bytes are bound as UTF-8 text rather than as a blob.
    param.AsText = true;
    FParams.insert(name.toLower(), param);
}

void TDBQuery::SetParamNull(const QString &name)
{
    SetParamValue(name, QVariant());
}

void TDBQuery::SetParamFile(const QString &name, const QString &path)
{
    TParam param;
    // Only the path is kept; the file is read each time the query binds, on every Open or ExecSQL.
    param.FilePath = path;
    FParams.insert(name.toLower(), param);
}

void TDBQuery::SetParamTextFile(const QString &name, const QString &path)
{
    TParam param;
    param.FilePath = path;
    param.AsText = true;
    FParams.insert(name.toLower(), param);
}

void TDBQuery::SetParamStatic(const QString &name, const char *data, qint64 size, bool asText)
{
    TParam param;
    // The buffer is bound with SQLITE_STATIC, so it must stay valid until the query is closed; a
    // null pointer becomes an empty literal so the parameter is not taken for a zero blob.
    param.Data = data ? data : "";
    param.Size = size;
    param.AsText = asText;
    FParams.insert(name.toLower(), param);
}

void TDBQuery::SetParamZeroBlob(const QString &name, qint64 size)
{
    TParam param;
    // No data, only a size: BindParams binds a zero-filled blob of that many bytes.
    param.Size = size;
    FParams.insert(name.toLower(), param);
}

QStringList TDBQuery::ParamNames()
{
    Prepare();
    QStringList names;
    const int count = sqlite3_bind_parameter_count(FStmt.get());
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(FStmt.get(), i);
        // The leading prefix character is dropped; nameless ? placeholders are left out, so the
        // list can be shorter than the parameter count.
        if (name)
            names << QString::fromUtf8(name + 1);
    }
    return names;
}

void TDBQuery::Prepare()
{
    // An open statement is kept as it is; Close moves it to FPrepared.
    if (FStmt)
        return;
    if (!FConnection)
        throw TError(QStringLiteral("Query has no connection."));
    sqlite3 *db = FConnection->CheckedHandle();
    // A statement of an earlier connection handle is never reused.
    if (FPrepared && sqlite3_db_handle(FPrepared.get()) == db) {
        FStmt = std::move(FPrepared);
        return;
    }
    FPrepared.reset();
    const QByteArray text = FSql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail);
    TStmtHandle handle(stmt);
    CheckSqlite(db, rc);
    // Text made only of whitespace or comments prepares to a null statement without an error.
    if (!handle)
        throw TError(QStringLiteral("The SQL text holds no statement."));
    // A second statement would silently be ignored: refuse it instead.
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
        TStmtHandle nextHandle(next);
        // The rest is prepared only to see whether it holds a statement: "select 1; select 2" is
        // refused, while "select 1; -- end" runs.
        if (nextHandle)
            throw TError(QStringLiteral("A query runs one statement only; use a script for several."));
    }
    FStmt = std::move(handle);
}

void TDBQuery::BindParams()
{
    sqlite3_stmt *stmt = FStmt.get();
    sqlite3 *db = FConnection->Handle();
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char *rawName = sqlite3_bind_parameter_name(stmt, i);
        // A nameless ? placeholder looks up the empty name.
        const QString name = rawName ? QString::fromUtf8(rawName + 1).toLower() : QString();
        const auto it = FParams.constFind(name);
        int rc = SQLITE_OK;
        if (it == FParams.constEnd()) {
            // A placeholder with no matching parameter is bound as NULL.
            rc = sqlite3_bind_null(stmt, i);
        } else if (!it->FilePath.isEmpty()) {
            // Bound as static data and dropped at once: SQLite copies the
            // value into the row it builds, so it is held twice at most.
            const TWholeFile file(it->FilePath);
            const QByteArray &bytes = file.Bytes;
            rc = it->AsText
                ? sqlite3_bind_text64(stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC, SQLITE_UTF8)
                : sqlite3_bind_blob64(stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
            CheckBind(db, rc, name);
            // The copy shares the file's bytes, which keeps the statically bound buffer alive
            // after file goes out of scope, until Close clears FFileValues; continue skips the
            // check below, which has already run.
            FFileValues << bytes;
            continue;
        } else if (it->Size >= 0) {
            // Data null with a size means a zero blob set by SetParamZeroBlob; otherwise the
            // caller's buffer is bound without a copy.
            if (!it->Data)
                rc = sqlite3_bind_zeroblob64(stmt, i, sqlite3_uint64(it->Size));
            else if (it->AsText)
                rc = sqlite3_bind_text64(stmt, i, it->Data, sqlite3_uint64(it->Size), SQLITE_STATIC, SQLITE_UTF8);
            else
                rc = sqlite3_bind_blob64(stmt, i, it->Data, sqlite3_uint64(it->Size), SQLITE_STATIC);
        } else {
            const QVariant &v = it->Value;
            if (!v.isValid() || v.isNull()) {
                rc = sqlite3_bind_null(stmt, i);
            } else if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray bytes = v.toByteArray();
                rc = it->AsText
                    ? sqlite3_bind_text64(stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8)
                    : sqlite3_bind_blob64(stmt, i, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                rc = sqlite3_bind_double(stmt, i, v.toDouble());
            } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int
                       || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool
                       || v.typeId() == QMetaType::ULongLong) {
                // Booleans and every integer type listed bind as 64-bit integers, so a bool gives
                // 0 or 1.
                rc = sqlite3_bind_int64(stmt, i, v.toLongLong());
            } else {
                // Any other type, such as a date, is bound as its QVariant text form.
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, i, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        }
        CheckBind(db, rc, name);
    }
}

void TDBQuery::DescribeFields()
{
    sqlite3_stmt *stmt = FStmt.get();
    const bool unicode = FConnection->UseUnicode();
    FFields.clear();
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        TDBField field;
        field.Def.Name = ColumnText(sqlite3_column_name(stmt, i));
        field.Def.DeclaredType = ColumnText(sqlite3_column_decltype(stmt, i));
        field.Def.DatabaseName = ColumnText(sqlite3_column_database_name(stmt, i));
        field.Def.TableName = ColumnText(sqlite3_column_table_name(stmt, i));
        field.Def.OriginName = ColumnText(sqlite3_column_origin_name(stmt, i));
        // A column with no declared type starts with the NULL storage type; ReadRow retypes it.
        field.Def.DataType = field.Def.DeclaredType.isEmpty()
            ? FieldTypeFromStorage(SQLITE_NULL, unicode)
            : FieldTypeFromDeclared(field.Def.DeclaredType, unicode);
        field.Def.IsLob = IsLobFieldType(field.Def.DataType);
        FFields << field;
    }
}

void TDBQuery::ReadRow()
{
    sqlite3_stmt *stmt = FStmt.get();
    for (int i = 0; i < FFields.size(); ++i) {
        TDBField &field = FFields[i];
        if (field.Def.DeclaredType.isEmpty() && FRecNo == 1) {
            // Expressions take their type from the first row's value.
            field.Def.DataType = FieldTypeFromStorage(sqlite3_column_type(stmt, i), FConnection->UseUnicode());
        }
        field.Def.IsLob = IsLobFieldType(field.Def.DataType);
        // With FDeferLobs set, a LOB field stays null until LobBytes or SaveLobToStream reads it
        // from the statement.
        if (FDeferLobs && field.Def.IsLob)
            field.Value = QVariant();
        else
            field.Value = ColumnValue(stmt, i);
    }
}

void TDBQuery::Step()
{
    const int rc = sqlite3_step(FStmt.get());
    if (rc == SQLITE_ROW) {
        ++FRecNo;
        ReadRow();
        return;
    }
    // Any result other than a row ends the rows; an error other than SQLITE_DONE closes the query
    // and raises the connection's message, which is read before Close.
    FEof = true;
    if (rc != SQLITE_DONE) {
        const QString message = SqliteErrorMessage(FConnection->Handle());
        Close();
        throw TError(message);
    }
}

void TDBQuery::Open()
{
    // Close runs first and returns a running statement to FPrepared, so Prepare can reuse it.
    Close();
    try {
        Prepare();
        BindParams();
        DescribeFields();
    } catch (...) {
        Close();
        throw;
    }
    FEof = false;
    FRecNo = 0;
    // Steps straight to the first row, so an empty result leaves Eof true after Open.
    Step();
}

void TDBQuery::Next()
{
    // Does nothing before Open or after the last row.
    if (!FStmt || FEof)
        return;
    Step();
}

qint64 TDBQuery::ExecSQL()
{
    Close();
    try {
        Prepare();
        BindParams();
        sqlite3 *db = FConnection->Handle();
        int rc;
        // Any rows the statement returns are stepped past and dropped.
        while ((rc = sqlite3_step(FStmt.get())) == SQLITE_ROW) {
        }
        CheckSqlite(db, rc);
        // sqlite3_changes64 gives the count of the connection's most recent INSERT, UPDATE or
        // DELETE.
        FRowsAffected = sqlite3_changes64(db);
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return FRowsAffected;
}

void TDBQuery::Close()
{
    if (FStmt) {
        // Reset, it holds no lock and no bound bytes; it stays compiled.
        sqlite3_reset(FStmt.get());
        sqlite3_clear_bindings(FStmt.get());
        // The statement is reset and its bindings cleared before FFileValues is emptied, so no
        // bound file buffer is freed while the statement still points at it.
        FPrepared = std::move(FStmt);
    }
    FFileValues.clear();
    FEof = true;
}

qint64 TDBQuery::LastInsertRowId() const
{
    // This is the connection's last inserted rowid, not only this query's; it is 0 without a
    // connection or handle.
    return FConnection && FConnection->Handle() ? sqlite3_last_insert_rowid(FConnection->Handle()) : 0;
}

qint64 TDBQuery::RecordCount()
{
    if (!FConnection || !FConnection->Connected())
        return -1;
    // Only the statement that runs is counted: what follows it (a comment,
    // say) would break the wrapping select.
    const QByteArray text = FSql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(FConnection->Handle(), text.constData(), int(text.size()), &raw, &tail) != SQLITE_OK || !raw)
        return -1;
    sqlite3_finalize(raw);
    // Example: "select * from t; -- all" gives the inner text "select * from t", and the count
    // query wraps it with a newline before the closing bracket, which also ends any line comment
    // inside the inner text.
    QString inner = QString::fromUtf8(text.constData(), tail ? int(tail - text.constData()) : int(text.size())).trimmed();
    while (inner.endsWith(QLatin1Char(';')))
        inner.chop(1);
    TDBQuery counter(FConnection);
    counter.SetSQL(QStringLiteral("select count(1) from (") + inner + QStringLiteral("\n) a"));
    // The parameters are copied so the wrapped query binds the same values; the whole query runs
    // again to count.
    counter.FParams = FParams;
    try {
        counter.Open();
        return counter.Eof() ? -1 : counter.Field(0).AsInteger();
    } catch (const TError &) {
        // Any TError, like a result with no row, gives -1.
        return -1;
    }
}

const TDBField *TDBQuery::FindField(const QString &name) const
{
    const int index = FieldIndex(name);
    return index < 0 ? nullptr : &FFields[index];
}

int TDBQuery::FieldIndex(const QString &name) const
{
    for (int i = 0; i < FFields.size(); ++i) {
        // Names are compared without case, and with duplicate names the first column wins.
        if (FFields[i].Def.Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const TDBField &TDBQuery::FieldByName(const QString &name) const
{
    const TDBField *field = FindField(name);
    if (!field)
        throw TError(QStringLiteral("Field '") + name + QStringLiteral("' not found"));
    return *field;
}

QByteArray TDBQuery::LobBytes(int index)
{
    if (!FStmt || FEof)
        throw TError(QStringLiteral("The query has no current row."));
    const TDBField &field = FFields.at(index);
    // The stored value is used when it is present or when LOBs were not deferred; a deferred field
    // is read from the current row, with text returned as UTF-8.
    if (!field.IsNull() || !FDeferLobs)
        return field.AsBytes();
    const QVariant value = ColumnValue(FStmt.get(), index);
    return value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
}

qint64 TDBQuery::SaveLobToStream(int index, QIODevice *out)
{
    if (!FStmt || FEof)
        throw TError(QStringLiteral("The query has no current row."));
    sqlite3_stmt *stmt = FStmt.get();
    const int type = sqlite3_column_type(stmt, index);
    // NULL writes nothing and returns 0; the column is read from the statement whether FDeferLobs
    // is set or not.
    if (type == SQLITE_NULL)
        return 0;
    // Stepping has already brought the value into SQLite's row buffer: it is
    // written from there in chunks, without a second copy.
    const char *data = type == SQLITE_BLOB ? static_cast<const char *>(sqlite3_column_blob(stmt, index))
                                           : reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
    // The size is fetched after the pointer, so it counts the bytes of the form just returned.
    const qint64 size = sqlite3_column_bytes(stmt, index);
    for (qint64 offset = 0; offset < size; offset += ChunkSize) {
        const qint64 n = qMin<qint64>(ChunkSize, size - offset);
        WriteLobData(out, data + offset, n);
    }
    return size;
}

// An empty database name means "main"; nothing is opened until the first MoveTo.
TBlobReader::TBlobReader(sqlite3 *db, const QString &database, const QString &table, const QString &column)
    : FDb(db), FDatabase(database.isEmpty() ? QStringLiteral("main") : database), FTable(table), FColumn(column)
{
}

TBlobReader::~TBlobReader()
{
    if (FBlob)
        sqlite3_blob_close(FBlob);
}

void TBlobReader::MoveTo(qint64 rowid)
{
    // Reopening an existing handle skips compiling a statement per row.
    if (FBlob && sqlite3_blob_reopen(FBlob, rowid) == SQLITE_OK)
        return;
    // If reopening fails, for example for a missing row, the handle is closed and a fresh open
    // either succeeds or raises SQLite's message.
    if (FBlob) {
        sqlite3_blob_close(FBlob);
        FBlob = nullptr;
    }
    const QByteArray dbName = FDatabase.toUtf8();
    if (sqlite3_blob_open(FDb, dbName.constData(), FTable.toUtf8().constData(), FColumn.toUtf8().constData(), rowid, 0,
                          &FBlob) != SQLITE_OK) {
        const QString message = SqliteErrorMessage(FDb);
        // The message is read before the close; sqlite3_blob_close does nothing if the pointer
        // SQLite left is null.
        sqlite3_blob_close(FBlob);
        FBlob = nullptr;
        throw TError(message);
    }
}

qint64 TBlobReader::Size(qint64 rowid)
{
    MoveTo(rowid);
    return sqlite3_blob_bytes(FBlob);
}

QByteArray TBlobReader::ReadAll(qint64 rowid)
{
    MoveTo(rowid);
    QByteArray value(sqlite3_blob_bytes(FBlob), Qt::Uninitialized);
    // An empty value skips the read.
    if (!value.isEmpty() && sqlite3_blob_read(FBlob, value.data(), int(value.size()), 0) != SQLITE_OK)
        throw TError(SqliteErrorMessage(FDb));
    return value;
}

QByteArray TBlobReader::Read(qint64 rowid, qint64 offset, qint64 length)
{
    MoveTo(rowid);
    const qint64 size = sqlite3_blob_bytes(FBlob);
    // Both ends are clamped to the value: for a 100-byte value, offset 90 with length 50 reads 10
    // bytes, offset 150 reads nothing, and a negative offset starts at 0.
    offset = qBound<qint64>(0, offset, size);
    QByteArray value(qBound<qint64>(0, length, size - offset), Qt::Uninitialized);
    if (!value.isEmpty() && sqlite3_blob_read(FBlob, value.data(), int(value.size()), int(offset)) != SQLITE_OK)
        throw TError(SqliteErrorMessage(FDb));
    return value;
}

qint64 TBlobReader::Stream(qint64 rowid, QIODevice *out)
{
    MoveTo(rowid);
    const int size = sqlite3_blob_bytes(FBlob);
    // FBuffer only grows, to one chunk at most, and is reused for later rows.
    if (FBuffer.size() < qMin(size, ChunkSize))
        FBuffer.resize(qMin(size, ChunkSize));
    for (int offset = 0; offset < size;) {
        const int n = qMin(ChunkSize, size - offset);
        if (sqlite3_blob_read(FBlob, FBuffer.data(), n, offset) != SQLITE_OK)
            throw TError(SqliteErrorMessage(FDb));
        WriteLobData(out, FBuffer.constData(), n);
        offset += n;
    }
    return size;
}

} // namespace tarnwick
