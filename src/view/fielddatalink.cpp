/*
 * Links one named column of a data source's current row to the views. It finds the field by name
 * on each call and chooses where the value comes from. The edit buffer is used when the field is
 * modified or there is no stored row, and the stored row is used otherwise. Signals from the data
 * set drop the byte cache, so the views share one read of the value per row. Bytes, ranges, sizes
 * and streams can come from that cache, from a streamed buffer source, or from storage in pieces
 * or ranges. The setters put the data set into edit mode and store the value as bytes or text,
 * depending on the column type.
 */
#include "view/fielddatalink.h"

#include "app/rttiutil.h"
#include "db/bytesource.h"

#include <QBuffer>
#include <QIODevice>

namespace tarnwick {

namespace {

// A value handed to the edit buffer as a source (a large edited value):
// read only the bytes asked for, never the whole value by accident.
TByteSourcePtr StreamedValue(const QVariant &v)
{
    // A QVariant carrying a TByteSourcePtr is an edit-buffer value that is read through the source
    // rather than held in memory.
    return v.metaType() == QMetaType::fromType<TByteSourcePtr>() ? v.value<TByteSourcePtr>() : TByteSourcePtr();
}

QByteArray VariantBytes(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QByteArray();
    if (const TByteSourcePtr source = StreamedValue(v))
        return ReadAllBytes(*source);
    // A value that is not a byte array is converted through its string form and encoded as UTF-8.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

qint64 VariantSize(const QVariant &v)
{
    // A source reports its size without reading. Any other value is converted to bytes in order to
    // count them.
    if (const TByteSourcePtr source = StreamedValue(v))
        return source->Size();
    return VariantBytes(v).size();
}

QByteArray VariantRange(const QVariant &v, qint64 offset, qint64 length)
{
    if (const TByteSourcePtr source = StreamedValue(v)) {
        // Example: with size 100, offset 90 and length 20, n is min(20, 10) = 10. With offset 120,
        // the value -20 is clamped to 0, which gives an empty result.
        const qint64 n = qBound<qint64>(0, qMin(length, source->Size() - offset), length);
        QByteArray bytes(n, Qt::Uninitialized);
        source->Read(offset, bytes.data(), n);
        return bytes;
    }
    return VariantBytes(v).mid(offset, length);
}

// Fields whose buffer takes bytes unchanged: LOBs (a text LOB binds them as
// text, so a file that is not UTF-8 is stored as it is) and byte columns.
bool HoldsBytes(TFieldType type)
{
    return IsLobFieldType(type) || type == ftBytes || type == ftVarBytes;
}

} // namespace

TFieldDataLink::TFieldDataLink(QObject *parent) : QObject(parent) {}

void TFieldDataLink::SetDataSource(TDataSource *source)
{
    // The DataSetChanged connection is made again only when the source itself changes. When that
    // signal fires, the same source is passed back in, so the code below can move the row signals
    // to the new data set.
    if (FDataSource != source) {
        if (FDataSource)
            disconnect(FDataSource, nullptr, this, nullptr);
        if (source)
            connect(source, &TDataSource::DataSetChanged, this, [this] { SetDataSource(FDataSource); });
    }
    FDataSource = source;
    TDataSet *dataSet = DataSet();
    // The row signals stay connected while the data set is unchanged. Invalidate still runs on
    // every call.
    if (dataSet != FConnected) {
        if (FConnected)
            disconnect(FConnected, nullptr, this, nullptr);
        FConnected = dataSet;
        if (dataSet) {
            // Any of these may give the field another value.
            const auto changed = [this] { Invalidate(); };
            connect(dataSet, &TDataSet::CurrentChanged, this, changed);
            connect(dataSet, &TDataSet::RowChanged, this, changed);
            connect(dataSet, &TDataSet::RowRemoved, this, changed);
            connect(dataSet, &TDataSet::RowInserted, this, changed);
            connect(dataSet, &TDataSet::DataReset, this, changed);
            connect(dataSet, &TDataSet::StateChanged, this, changed);
            connect(dataSet, &TDataSet::FieldChanged, this, changed);
        }
    }
    Invalidate();
}

void TFieldDataLink::SetFieldName(const QString &name)
{
    FFieldName = name;
    Invalidate();
}

void TFieldDataLink::Invalidate()
{
    // The old bytes are released now, so the next read fetches the current row's value.
    FCached = false;
    FCache = QByteArray();
    CancelReadPiece();
    ++FGeneration;
}

void TFieldDataLink::CancelReadPiece()
{
    // The source is released before the pointer is dropped, so an interrupted piece read frees
    // what it holds.
    if (FPieceSource)
        FPieceSource->Release();
    FPieceSource.reset();
    FPartial = QByteArray();
}

TDataSet *TFieldDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

int TFieldDataLink::FieldIndex() const
{
    TDataSet *dataSet = DataSet();
    // -1 when there is no data set, when the data set is inactive or when the name is empty. Every
    // reader below checks for this before touching the data set.
    return dataSet && dataSet->Active() && !FFieldName.isEmpty() ? dataSet->FieldIndex(FFieldName) : -1;
}

int TFieldDataLink::CheckedField() const
{
    const int index = FieldIndex();
    if (index < 0)
        throw TError(QStringLiteral("Field '") + FFieldName + QStringLiteral("' not found"));
    return index;
}

TFieldType TFieldDataLink::FieldType() const
{
    const int index = FieldIndex();
    return index < 0 ? ftUnknown : DataSet()->FieldDef(index).DataType;
}

bool TFieldDataLink::IsBlobField() const
{
    return IsLobFieldType(FieldType());
}

bool TFieldDataLink::Editing() const
{
    TDataSet *dataSet = DataSet();
    return dataSet && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
}

bool TFieldDataLink::CanModify() const
{
    TDataSet *dataSet = DataSet();
    return !FReadOnly && dataSet && dataSet->CanModify() && HasField();
}

bool TFieldDataLink::Edit()
{
    if (Editing())
        return true;
    // A negative RecNo means there is no current row to edit.
    if (!CanModify() || DataSet()->RecNo() < 0)
        return false;
    DataSet()->Edit();
    // Reports the state after Edit, so a data set that did not enter edit mode yields false.
    return Editing();
}

bool TFieldDataLink::ValueFromBuffer() const
{
    TDataSet *dataSet = DataSet();
    // Requires a data set, which callers ensure by checking FieldIndex first. A modified field, or
    // a row that is not stored yet, is read from the edit buffer instead of from storage.
    return dataSet->IsFieldModified(FieldIndex()) || dataSet->RecNo() < 0;
}

bool TFieldDataLink::IsNull()
{
    const int column = FieldIndex();
    if (column < 0)
        return true;
    TDataSet *dataSet = DataSet();
    if (ValueFromBuffer()) {
        const QVariant v = dataSet->FieldValue(column);
        return !v.isValid() || v.isNull();
    }
    return dataSet->IsNull(dataSet->RecNo(), column);
}

bool TFieldDataLink::ReadsWhole()
{
    TDataSet *dataSet = DataSet();
    // True for a stored, non-null value that the data set cannot read in pieces, so reading it at
    // all means reading all of it.
    return !FCached && !ValueFromBuffer() && !dataSet->IsNull(dataSet->RecNo(), FieldIndex())
        && !dataSet->ReadsInPieces(dataSet->RecNo(), FieldIndex());
}

qint64 TFieldDataLink::Size()
{
    const int column = FieldIndex();
    if (column < 0)
        return 0;
    if (FCached)
        return FCache.size();
    TDataSet *dataSet = DataSet();
    if (ValueFromBuffer())
        return VariantSize(dataSet->FieldValue(column));
    if (dataSet->IsNull(dataSet->RecNo(), column))
        return 0;
    // A negative result means the size is unknown.
    const qint64 known = dataSet->KnownValueSize(dataSet->RecNo(), column);
    // Only reading the value tells its size: read it once, for every view.
    return known >= 0 ? known : Bytes().size();
}

QByteArray TFieldDataLink::ReadRange(qint64 offset, qint64 length)
{
    const int column = FieldIndex();
    if (column < 0 || length <= 0 || offset < 0)
        return QByteArray();
    // The value is either already cached or must be read whole anyway, so the whole value is read
    // once and cached for the other views.
    if (FCached || ReadsWhole())
        return Bytes().mid(offset, length);
    TDataSet *dataSet = DataSet();
    if (ValueFromBuffer())
        return VariantRange(dataSet->FieldValue(column), offset, length);
    if (dataSet->IsNull(dataSet->RecNo(), column))
        return QByteArray();
    // Otherwise only the requested range is fetched from storage.
    return dataSet->LobRange(dataSet->RecNo(), column, offset, length);
}

QByteArray TFieldDataLink::Bytes()
{
    const int column = FieldIndex();
    if (column < 0)
        return QByteArray();
    // Continues in 64 MiB steps from the bytes already read, rather than starting again.
    if (!FCached && FPieceSource) {
        // A read in pieces under way goes on from where it is.
        while (!ReadPiece(qint64(64) << 20)) {
        }
    }
    if (!FCached) {
        TDataSet *dataSet = DataSet();
        // For the edit buffer, a streamed source is read whole here.
        FCache = ValueFromBuffer() ? VariantBytes(dataSet->FieldValue(column))
                                   : dataSet->LobBytes(dataSet->RecNo(), column);
        FCached = true;
    }
    return FCache;
}

TByteSourcePtr TFieldDataLink::ValueSource()
{
    const int column = FieldIndex();
    if (column >= 0 && !FCached) {
        TDataSet *dataSet = DataSet();
        if (ValueFromBuffer()) {
            // A buffer value that is not a streamed source falls through to the in-memory copy
            // below.
            if (TByteSourcePtr source = StreamedValue(dataSet->FieldValue(column)))
                return source;
        } else if (!dataSet->IsNull(dataSet->RecNo(), column)) {
            TBlobLocation location;
            if (dataSet->LobLocation(dataSet->RecNo(), column, location))
                return std::make_shared<TBlobByteSource>(location);
        }
    }
    // The fallback reads and caches the whole value through Bytes.
    return std::make_shared<TMemoryByteSource>(Bytes());
}

bool TFieldDataLink::ReadPiece(qint64 piece)
{
    if (FCached)
        return true;
    if (!FPieceSource) {
        TByteSourcePtr source = ValueSource();
        // The fallback in ValueSource may have cached the whole value through Bytes, and then
        // there is nothing left to read in pieces.
        if (FCached)
            return true;
        FPieceSource = std::move(source);
        FPartial = QByteArray();
        // Reserves the full size up front so each piece appends without reallocating.
        FPartial.reserve(FPieceSource->Size());
    }
    const qint64 done = FPartial.size();
    // A piece of at least one byte is read each call. Example: with 150 MiB and 64 MiB pieces, the
    // calls read 64, 64 and 22 MiB, returning false, false and then true.
    const qint64 n = qBound<qint64>(0, FPieceSource->Size() - done, qMax<qint64>(piece, 1));
    if (n > 0) {
        FPartial.resize(done + n);
        FPieceSource->Read(done, FPartial.data() + done, n);
    }
    if (FPartial.size() < FPieceSource->Size())
        return false;
    FPieceSource->Release();
    FPieceSource.reset();
    // The finished buffer becomes the cache, just as if the value had been read whole.
    FCache = std::move(FPartial);
    FPartial = QByteArray();
    FCached = true;
    return true;
}

QString TFieldDataLink::Text()
{
    const int column = FieldIndex();
    if (column < 0)
        return QString();
    TDataSet *dataSet = DataSet();
    if (!FCached) {
        // Text values are held by the data set as text already.
        const QVariant v = ValueFromBuffer() || !dataSet->FieldDef(column).IsLob
                               ? dataSet->FieldValue(column)
                               : QVariant();
        // A string held by the data set is returned directly and not cached. LOB values read from
        // storage always go through the byte cache and UTF-8 decoding.
        if (v.typeId() == QMetaType::QString)
            return v.toString();
    }
    return QString::fromUtf8(Bytes());
}

qint64 TFieldDataLink::SaveToStream(QIODevice *out)
{
    const int column = CheckedField();
    TDataSet *dataSet = DataSet();
    if (!FCached && ValueFromBuffer()) {
        if (const TByteSourcePtr source = StreamedValue(dataSet->FieldValue(column))) {
            // A streamed buffer value is copied straight to the device without filling the cache.
            WriteSource(*source, out);
            return source->Size();
        }
    }
    if (FCached || ValueFromBuffer() || ReadsWhole()) {
        // A value that is read whole anyway is kept for the other views.
        const QByteArray bytes = Bytes();
        // A short write raises with the device's error text.
        if (out->write(bytes) != bytes.size())
            throw TError(QStringLiteral("Can not write LOB data: ") + out->errorString());
        return bytes.size();
    }
    if (dataSet->IsNull(dataSet->RecNo(), column))
        return 0;
    // Storage streams the value to the device directly, without caching it here. The returned
    // count comes from the data set.
    return dataSet->SaveLobToStream(dataSet->RecNo(), column, out);
}

void TFieldDataLink::SetBytes(const QByteArray &bytes)
{
    const int column = CheckedField();
    // Raises instead of silently dropping the value when the data set cannot enter edit mode.
    if (!Edit())
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    // Example: loading a file that is not valid UTF-8 into a text column decodes it, so invalid
    // sequences become replacement characters, while LOB and byte columns keep the bytes exactly.
    if (HoldsBytes(FieldType()))
        DataSet()->SetFieldValue(column, bytes);
    else
        DataSet()->SetFieldValue(column, QString::fromUtf8(bytes));
}

void TFieldDataLink::SetText(const QString &text)
{
    const int column = CheckedField();
    if (!Edit())
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    // The reverse of SetBytes. LOB and byte columns receive the text as UTF-8, and the other
    // columns receive it as a string.
    if (HoldsBytes(FieldType()))
        DataSet()->SetFieldValue(column, text.toUtf8());
    else
        DataSet()->SetFieldValue(column, text);
}

void TFieldDataLink::SetNull()
{
    const int column = CheckedField();
    if (!Edit())
        throw TError(QStringLiteral("Cannot modify a read-only dataset"));
    // An invalid QVariant is what IsNull and VariantBytes treat as null.
    DataSet()->SetFieldValue(column, QVariant());
}

} // namespace tarnwick
