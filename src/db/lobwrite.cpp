/*
 * Writes large values into existing rows through SQLite's incremental blob interface. OpenForWrite
 * opens a read-write handle that TBlobCloser closes when it goes out of scope;
 * WritePatchesIntoBlob writes every patch through one such handle. SpoolToTempFile copies a source
 * into a temporary file first, which WriteFileIntoBlob then hands by descriptor and name to
 * WriteFileToBlob. CanWriteLobInPlace only reads the InPlaceSafe flag of ReadLobColumnInfo.
 */
#include "db/lobwrite.h"

#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbquery.h"
#include "lob/lobsql.h"

#include <QDir>
#include <QTemporaryFile>
#include <sqlite3.h>

namespace tarnwick {

namespace {

struct TBlobCloser
{
    void operator()(sqlite3_blob *blob) const { sqlite3_blob_close(blob); }
};
using TWriteHandle = std::unique_ptr<sqlite3_blob, TBlobCloser>;

TWriteHandle OpenForWrite(const TBlobLocation &location)
{
    sqlite3_blob *blob = nullptr;
    // An empty database name means the main schema.
    const QByteArray db = (location.Database.isEmpty() ? QStringLiteral("main") : location.Database).toUtf8();
    const int rc = sqlite3_blob_open(location.Db, db.constData(), location.Table.toUtf8().constData(),
                                     location.Column.toUtf8().constData(), location.RowId, 1, &blob);
    // Wrapped before the check so that whatever handle came back is closed on every path.
    TWriteHandle handle(blob);
    if (rc != SQLITE_OK)
        throw TError(SqliteErrorMessage(location.Db));
    return handle;
}

} // namespace

bool CanWriteLobInPlace(sqlite3 *db, const QString &database, const QString &table, const QString &column)
{
    return ReadLobColumnInfo(db, database, table, column).InPlaceSafe;
}

std::unique_ptr<QTemporaryFile> SpoolToTempFile(const TByteSource &source)
{
    // QTemporaryFile replaces the trailing XXXXXX with a unique part.
    auto file = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("tarnwick-lobXXXXXX")));
    if (!file->open())
        throw TError(QStringLiteral("Cannot create a temporary file: ") + file->errorString());
    WriteSource(source, file.get());
    // Flushed so the data has reached the file before it is read again through its descriptor.
    if (!file->flush())
        throw TError(QStringLiteral("Cannot write a temporary file: ") + file->errorString());
    return file;
}

void WriteFileIntoBlob(const TBlobLocation &location, QTemporaryFile &file, qint64 size)
{
    WriteFileToBlob(location.Db, location.Database, location.Table, location.Column, location.RowId, file.handle(),
                    size, file.fileName());
}

void WritePatchesIntoBlob(const TBlobLocation &location, const QList<QPair<qint64, QByteArray>> &patches)
{
    TWriteHandle blob = OpenForWrite(location);
    for (const auto &[offset, bytes] : patches) {
        // sqlite3_blob_write cannot change a value's size: a patch running past its end fails, and
        // patches already written stay written.
        if (sqlite3_blob_write(blob.get(), bytes.constData(), int(bytes.size()), int(offset)) != SQLITE_OK)
            throw TError(SqliteErrorMessage(location.Db));
    }
}

} // namespace tarnwick
