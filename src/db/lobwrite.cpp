#include "db/lobwrite.h"

#include "app/rttiutil.h"
#include "db/dbconnection.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <sqlite3.h>

namespace tarnwick {

namespace {

constexpr qint64 ChunkSize = 1024 * 1024;

struct TBlobCloser
{
    void operator()(sqlite3_blob *blob) const { sqlite3_blob_close(blob); }
};
using TWriteHandle = std::unique_ptr<sqlite3_blob, TBlobCloser>;

TWriteHandle OpenForWrite(const TBlobLocation &location)
{
    sqlite3_blob *blob = nullptr;
    const QByteArray db = (location.Database.isEmpty() ? QStringLiteral("main") : location.Database).toUtf8();
    const int rc = sqlite3_blob_open(location.Db, db.constData(), location.Table.toUtf8().constData(),
                                     location.Column.toUtf8().constData(), location.RowId, 1, &blob);
    TWriteHandle handle(blob);
    if (rc != SQLITE_OK)
        throw TError(SqliteErrorMessage(location.Db));
    return handle;
}

// Runs a query with the schema and table bound as ?1 and ?2; true when it
// gives a row.
bool Any(sqlite3 *db, const QString &sql, const QString &schema, const QString &table, const QString &column = {})
{
    TStmtHandle stmt = PrepareStatement(db, sql);
    const QByteArray s = schema.toUtf8(), t = table.toUtf8(), c = column.toUtf8();
    sqlite3_bind_text(stmt.get(), 1, s.constData(), int(s.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt.get(), 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(stmt.get()) >= 3)
        sqlite3_bind_text(stmt.get(), 3, c.constData(), int(c.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt.get());
    CheckSqlite(db, rc);
    return rc == SQLITE_ROW;
}

} // namespace

bool CanWriteLobInPlace(sqlite3 *db, const QString &database, const QString &table, const QString &column)
{
    const QString schema = database.isEmpty() ? QStringLiteral("main") : database;
    const QString master = QuoteIdentifier(schema) + QStringLiteral(".sqlite_master");
    if (Any(db, QStringLiteral("SELECT 1 FROM ") + master + QStringLiteral(" WHERE type = 'trigger' AND tbl_name = ?2 COLLATE NOCASE"),
            schema, table))
        return false;
    {
        TStmtHandle stmt = PrepareStatement(db, QStringLiteral("SELECT sql FROM ") + master
                                                    + QStringLiteral(" WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
        const QByteArray t = table.toUtf8();
        sqlite3_bind_text(stmt.get(), 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt.get()) != SQLITE_ROW)
            return false;
        static const QRegularExpression check(QStringLiteral("\\bcheck\\b"), QRegularExpression::CaseInsensitiveOption);
        if (check.match(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 0)))).hasMatch())
            return false;
    }
    if (Any(db, QStringLiteral("SELECT 1 FROM pragma_table_xinfo(?2, ?1) WHERE hidden IN (2, 3)"), schema, table))
        return false;
    if (Any(db, QStringLiteral("SELECT 1 FROM pragma_index_list(?2, ?1) l WHERE l.partial "
                               "OR EXISTS (SELECT 1 FROM pragma_index_xinfo(l.name, ?1) x "
                               "WHERE x.key AND (x.cid = -2 OR x.name = ?3 COLLATE NOCASE))"),
            schema, table, column))
        return false;
    if (Any(db, QStringLiteral("SELECT 1 FROM pragma_foreign_key_list(?2, ?1) WHERE \"from\" = ?3 COLLATE NOCASE"),
            schema, table, column))
        return false;
    return true;
}

std::unique_ptr<QTemporaryFile> SpoolToTempFile(const TByteSource &source)
{
    auto file = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("tarnwick-lobXXXXXX")));
    if (!file->open())
        throw TError(QStringLiteral("Cannot create a temporary file: ") + file->errorString());
    WriteSource(source, file.get());
    if (!file->flush())
        throw TError(QStringLiteral("Cannot write a temporary file: ") + file->errorString());
    return file;
}

void WriteFileIntoBlob(const TBlobLocation &location, QTemporaryFile &file, qint64 size)
{
    TWriteHandle blob = OpenForWrite(location);
    if (sqlite3_blob_bytes(blob.get()) != size)
        throw TError(QStringLiteral("The value's space in the row has the wrong size."));
    if (!file.seek(0))
        throw TError(QStringLiteral("Cannot read a temporary file: ") + file.errorString());
    QByteArray buffer(qMin(size, ChunkSize), Qt::Uninitialized);
    for (qint64 offset = 0; offset < size;) {
        const qint64 n = file.read(buffer.data(), qMin(ChunkSize, size - offset));
        if (n <= 0)
            throw TError(QStringLiteral("Cannot read a temporary file: ") + file.errorString());
        if (sqlite3_blob_write(blob.get(), buffer.constData(), int(n), int(offset)) != SQLITE_OK)
            throw TError(SqliteErrorMessage(location.Db));
        offset += n;
    }
}

void WritePatchesIntoBlob(const TBlobLocation &location, const QList<QPair<qint64, QByteArray>> &patches)
{
    TWriteHandle blob = OpenForWrite(location);
    for (const auto &[offset, bytes] : patches) {
        if (sqlite3_blob_write(blob.get(), bytes.constData(), int(bytes.size()), int(offset)) != SQLITE_OK)
            throw TError(SqliteErrorMessage(location.Db));
    }
}

} // namespace tarnwick
