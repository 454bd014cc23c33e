#pragma once

#include "db/bytesource.h"

#include <QList>
#include <QPair>

#include <memory>

class QTemporaryFile;

namespace tarnwick {

// True when writing a value of `column` in place (a zero-filled value set by
// UPDATE, then incremental blob writes) is the same as binding the value, as
// the importer decides it (ReadLobColumnInfo). Otherwise bind the value.
[[nodiscard]] bool CanWriteLobInPlace(sqlite3 *db, const QString &database, const QString &table, const QString &column);

// Copies a source into a new private temporary file (mode 0600, removed when
// the returned object goes), so that it can be written into the row it was
// read from. Raises TError (disk full, for instance).
[[nodiscard]] std::unique_ptr<QTemporaryFile> SpoolToTempFile(const TByteSource &source);

// Writes `size` bytes of `file` from its start into the value at `location`,
// which must hold exactly `size` bytes (a zero-filled value). Raises TError.
void WriteFileIntoBlob(const TBlobLocation &location, QTemporaryFile &file, qint64 size);

// Writes the patches (offset, bytes) into the value at `location`.
void WritePatchesIntoBlob(const TBlobLocation &location, const QList<QPair<qint64, QByteArray>> &patches);

} // namespace tarnwick
