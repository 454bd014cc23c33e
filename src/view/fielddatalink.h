#pragma once

#include "db/bytesource.h"
#include "db/datasource.h"
#include "db/fieldtypes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QIODevice;

namespace tarnwick {

// The link between a field editor, its views and one field of a data set:
// the data source, the field's name and a read-only flag. Views read and
// change the field of the current row only through it.
//
// Reading: Head and ReadRange read the bytes they name without the rest of
// the value where a handle reaches it (LOBs of rowid tables are read
// incrementally by rowid); Bytes reads the whole value once per row and
// keeps it until the row, its value or the data set's state changes, so
// views that need the whole value share one read; ReadPiece fills that same
// cache a piece at a time. ValueSource reads the value without holding it,
// and SaveToStream writes it without holding it, where a handle reaches it.
// A value that no handle reaches (WITHOUT ROWID tables, generated columns)
// can only be read whole: any first read of it (Size of a text, Head,
// ReadRange, SaveToStream) fills the cache, so a row's value is read from
// the database at most once whatever the views ask.
// Writing: SetBytes / SetText put the data set into edit state and change the
// edit buffer; nothing reaches the database until the row is posted.
// Errors are raised as TError.
class TFieldDataLink : public QObject
{
    Q_OBJECT
public:
    explicit TFieldDataLink(QObject *parent = nullptr);

    [[nodiscard]] TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *source);
    [[nodiscard]] const QString &FieldName() const { return FFieldName; }
    void SetFieldName(const QString &name);
    [[nodiscard]] bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

    // The data source's data set; null without one.
    [[nodiscard]] TDataSet *DataSet() const;
    // The field's column in the data set; -1 when there is none.
    [[nodiscard]] int FieldIndex() const;
    [[nodiscard]] bool HasField() const { return FieldIndex() >= 0; }
    // ftUnknown without a field.
    [[nodiscard]] TFieldType FieldType() const;
    [[nodiscard]] bool IsBlobField() const;

    // True while the data set is being edited or inserted.
    [[nodiscard]] bool Editing() const;
    // Puts the data set into edit state; false when the link is read-only or
    // there is no row (nothing changes then). Raises the data set's errors.
    bool Edit();
    [[nodiscard]] bool CanModify() const;

    // The current value (the edit buffer's while editing).
    [[nodiscard]] bool IsNull();
    [[nodiscard]] qint64 Size();
    [[nodiscard]] QByteArray Head(qint64 length) { return ReadRange(0, length); }
    [[nodiscard]] QByteArray ReadRange(qint64 offset, qint64 length);
    [[nodiscard]] QByteArray Bytes();
    // The value as a byte source that reads it without holding it whole
    // where the table allows (a binary LOB of a rowid table); otherwise, or
    // when Bytes already holds it, the shared bytes. The source may hold the
    // database's read transaction until its Release.
    [[nodiscard]] TByteSourcePtr ValueSource();
    // Reads the value whole into the cache that Bytes shares, about `piece`
    // bytes per call, so that a view can let the window paint between
    // pieces; true once the whole value is held. A value that cannot be read
    // in pieces is read whole by the first call.
    bool ReadPiece(qint64 piece);
    // Gives up a read in pieces under way (and the read transaction its
    // source holds); what it read is dropped.
    void CancelReadPiece();
    // What ReadPiece has read so far of the current value.
    [[nodiscard]] QByteArrayView BytesRead() const { return FCached ? QByteArrayView(FCache) : QByteArrayView(FPartial); }
    // Changes whenever the value may have changed (row, state, field), so a
    // view reading in pieces knows that what it read is stale.
    [[nodiscard]] quint64 ValueGeneration() const { return FGeneration; }
    // Text fields as they are; byte values decoded as UTF-8.
    [[nodiscard]] QString Text();
    qint64 SaveToStream(QIODevice *out);

    // Change the field (entering edit state first). Bytes go into BLOB and
    // text LOB fields as they are (text LOBs store them as text); string
    // fields take them as UTF-8. Text is stored as UTF-8.
    void SetBytes(const QByteArray &bytes);
    void SetText(const QString &text);
    void SetNull();

private:
    void Invalidate();
    [[nodiscard]] bool ValueFromBuffer() const;
    // True when the value lies in the database where only a whole read
    // reaches it, and has not been read yet.
    [[nodiscard]] bool ReadsWhole();
    [[nodiscard]] int CheckedField() const;

    QPointer<TDataSource> FDataSource;
    QPointer<TDataSet> FConnected;
    QString FFieldName;
    bool FReadOnly = false;
    bool FCached = false;
    QByteArray FCache;
    // A read in pieces under way: its source and what it read so far.
    TByteSourcePtr FPieceSource;
    QByteArray FPartial;
    quint64 FGeneration = 0;
};

} // namespace tarnwick
