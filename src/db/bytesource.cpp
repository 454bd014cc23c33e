/*
 * Provides byte sources for values read in pieces. One holds its bytes whole; the other reads a
 * single SQLite row value through incremental blob I/O and detects changes by comparing the
 * value's size with the size recorded at creation. ReadAllBytes and WriteSource read any source,
 * the latter in 1 MiB pieces. RegisterByteSourceType lets a QVariant that holds a source convert
 * to bytes.
 */
#include "db/bytesource.h"

#include "app/rttiutil.h"
#include "db/dbconnection.h"

#include <QIODevice>
#include <cstring>
#include <sqlite3.h>

namespace tarnwick {

namespace {
constexpr qint64 ChunkSize = 1024 * 1024;
}

void TMemoryByteSource::Read(qint64 offset, char *data, qint64 count) const
{
    // Example: with 10 bytes held, offset 8 and count 2 pass and count 3 raises; count 0 at offset
    // 10 passes and copies nothing.
    if (offset < 0 || count < 0 || offset + count > FBytes.size())
        throw TError(QStringLiteral("Read beyond the end of the value."));
    if (count > 0)
        std::memcpy(data, FBytes.constData() + offset, size_t(count));
}

QString ValueChangedMessage()
{
    return QStringLiteral("The value was changed or deleted by another program while it was open. "
                          "Nothing was written; open the row again to see its current value.");
}

TBlobByteSource::TBlobByteSource(const TBlobLocation &location) : FLocation(location)
{
    Open(true);
    FSize = sqlite3_blob_bytes(FBlob);
}

TBlobByteSource::~TBlobByteSource()
{
    Release();
}

void TBlobByteSource::Open(bool first) const
{
    if (FBlob)
        return;
    // An empty database name means "main", and flags 0 open the handle read-only.
    const QByteArray db = (FLocation.Database.isEmpty() ? QStringLiteral("main") : FLocation.Database).toUtf8();
    const int rc = sqlite3_blob_open(FLocation.Db, db.constData(), FLocation.Table.toUtf8().constData(),
                                     FLocation.Column.toUtf8().constData(), FLocation.RowId, 0, &FBlob);
    if (rc != SQLITE_OK) {
        // The message is taken before the handle is closed, because closing could replace the
        // connection's error.
        QString message = SqliteErrorMessage(FLocation.Db);
        sqlite3_blob_close(FBlob);
        FBlob = nullptr;
        // A row that went away after the value was opened is a changed value.
        if (!first && message.contains(QStringLiteral("no such rowid")))
            message = ValueChangedMessage();
        throw TError(message);
    }
}

void TBlobByteSource::Release() const
{
    if (FBlob) {
        sqlite3_blob_close(FBlob);
        FBlob = nullptr;
    }
}

void TBlobByteSource::CheckUnchanged() const
{
    Open(false);
    if (sqlite3_blob_bytes(FBlob) != FSize) {
        Release();
        throw TError(ValueChangedMessage());
    }
}

void TBlobByteSource::Read(qint64 offset, char *data, qint64 count) const
{
    if (offset < 0 || count < 0 || offset + count > FSize)
        throw TError(QStringLiteral("Read beyond the end of the value."));
    if (count == 0)
        return;
    // After Release, CheckUnchanged reopens the handle and checks the size before the first read.
    const bool wasOpen = FBlob != nullptr;
    if (!wasOpen)
        CheckUnchanged();
    int rc = sqlite3_blob_read(FBlob, data, int(count), int(offset));
    // A read on a handle that stayed open is retried once, after reopening and checking the size
    // again; a handle that was just opened is not retried.
    if (rc == SQLITE_ABORT && wasOpen) {
        // This connection wrote the row meanwhile: look again.
        Release();
        CheckUnchanged();
        rc = sqlite3_blob_read(FBlob, data, int(count), int(offset));
    }
    if (rc != SQLITE_OK) {
        // SQLITE_ABORT after the retry means the value changed again. The handle is released so
        // that the next read starts anew.
        const QString message = rc == SQLITE_ABORT ? ValueChangedMessage() : SqliteErrorMessage(FLocation.Db);
        Release();
        throw TError(message);
    }
}

QByteArray ReadAllBytes(const TByteSource &source)
{
    QByteArray bytes(source.Size(), Qt::Uninitialized);
    source.Read(0, bytes.data(), bytes.size());
    return bytes;
}

void WriteSource(const TByteSource &source, QIODevice *out)
{
    const qint64 size = source.Size();
    // The buffer holds at most one chunk and is never larger than the value: 2.5 MiB is written as
    // 1 MiB, 1 MiB and 0.5 MiB, and an empty value writes nothing.
    QByteArray buffer(qMin(size, ChunkSize), Qt::Uninitialized);
    for (qint64 offset = 0; offset < size;) {
        const qint64 n = qMin(ChunkSize, size - offset);
        source.Read(offset, buffer.data(), n);
        if (out->write(buffer.constData(), n) != n)
            throw TError(QStringLiteral("Can not write LOB data: ") + out->errorString());
        offset += n;
    }
}

void RegisterByteSourceType()
{
    // The static makes the registration happen once per process; a null pointer converts to an
    // empty byte array.
    static const bool registered = QMetaType::registerConverter<TByteSourcePtr, QByteArray>(
        [](const TByteSourcePtr &source) { return source ? ReadAllBytes(*source) : QByteArray(); });
    Q_UNUSED(registered)
}

} // namespace tarnwick
