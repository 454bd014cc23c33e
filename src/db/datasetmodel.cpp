/*
 * Presents a TDataSet as a Qt table model that shows at most WindowRows rows at a time. The data
 * set's signals drive Qt's begin/end row calls: rows fetched, rows inserted or removed, and state
 * and field changes. Each signal's data set row is mapped to a total row (the result plus any row
 * being inserted) and then to a window row by subtracting FStart. FInsertRow, FStart, FRows and
 * FTotal are the shared state that every mapping reads. Removals arrive in two steps, with
 * FRemovedTotal and FRemoving carrying the announced row to its completion. Edits go through
 * MakeCurrent, which posts a pending edit before moving the cursor, and then SetFieldValue;
 * failures become UpdateError signals rather than exceptions.
 */
#include "db/datasetmodel.h"

#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "lob/lobobjectfactory.h"

#include <QLocale>

namespace tarnwick {

namespace {

bool IsByteType(TFieldType type)
{
    return type == ftBytes || type == ftVarBytes;
}

bool IsIntegerType(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint || type == ftAutoInc;
}

bool IsFloatType(TFieldType type)
{
    return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd;
}

// Only int, long long and double variants count as numbers; other numeric types fall through to
// text in data().
bool IsNumber(const QVariant &v)
{
    const int id = v.typeId();
    return id == QMetaType::LongLong || id == QMetaType::Double || id == QMetaType::Int;
}

// The application's LOB object factory answers the picture question; a
// model used without an application object asks a standalone one.
const TLobObjectFactory &LobFactory()
{
    // A TError from looking up the current application falls through to the standalone factory, as
    // does an application whose LobObjectFactory is null.
    try {
        if (const TTarnwick *app = TTarnwick::Current(); app->LobObjectFactory)
            return *app->LobObjectFactory;
    } catch (const TError &) {
    }
    // Function-local static, built on first use and shared by every later call.
    static const TLobObjectFactory standalone;
    return standalone;
}

QString FloatText(double value)
{
    QLocale locale;
    // With 'g' and FloatingPointShortest the text is the shortest that reads back as the same
    // double, so 0.1 shows as 0.1; group separators are left out, so 1234567.5 stays one run of
    // digits.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

// Byte fields show the start of their value in hex.
QString HexText(const QByteArray &bytes)
{
    // At most 32 bytes are shown, as upper-case hex pairs separated by spaces; a 40-byte value
    // shows its first 32 pairs followed by " ...".
    constexpr int shown = 32;
    QString text = QString::fromLatin1(bytes.left(shown).toHex(' ').toUpper());
    if (bytes.size() > shown)
        text += QStringLiteral(" ...");
    return text;
}

QString ValueText(const QVariant &v)
{
    // Invalid and null values both give a null QString; the IsNullRole of a buffer row relies on
    // that to tell NULL from empty text.
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return FloatText(v.toDouble());
    // Byte arrays are read as UTF-8 here; data() sends byte-type columns through HexText before
    // reaching this.
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

} // namespace

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void TDataSetModel::SetDataSet(TDataSet *dataSet)
{
    // Disconnecting first stops a replaced data set from driving this model; the closing Reset
    // rebuilds counts for the new one, or empties the model when dataSet is null.
    if (FDataSet)
        disconnect(FDataSet, nullptr, this, nullptr);
    FDataSet = dataSet;
    if (dataSet) {
        connect(dataSet, &TDataSet::DataReset, this, &TDataSetModel::Reset);
        connect(dataSet, &TDataSet::RowsFetched, this, &TDataSetModel::OnRowsFetched);
        connect(dataSet, &TDataSet::StateChanged, this, &TDataSetModel::OnStateChanged);
        connect(dataSet, &TDataSet::RowChanged, this, &TDataSetModel::OnRowChanged);
        connect(dataSet, &TDataSet::RowInserted, this, &TDataSetModel::OnRowInserted);
        connect(dataSet, &TDataSet::RowAboutToBeRemoved, this, &TDataSetModel::OnRowAboutToBeRemoved);
        connect(dataSet, &TDataSet::RowRemoved, this, &TDataSetModel::OnRowRemoved);
        connect(dataSet, &TDataSet::FieldChanged, this, &TDataSetModel::OnFieldChanged);
        connect(dataSet, &TDataSet::FetchFailed, this, &TDataSetModel::UpdateError);
        connect(dataSet, &QObject::destroyed, this, &TDataSetModel::Reset);
    }
    Reset();
}

void TDataSetModel::Reset()
{
    // Counts are re-read inside a full model reset, so views drop every index. An open insert adds
    // one total row: 10 rows with an insert at position 3 give FTotal 11 and FRows min(11,
    // WindowRows).
    beginResetModel();
    const bool active = FDataSet && FDataSet->Active();
    FColumns = active ? FDataSet->FieldCount() : 0;
    FInsertRow = active ? FDataSet->InsertPosition() : -1;
    FTotal = active ? FDataSet->RowCount() + (FInsertRow >= 0 ? 1 : 0) : 0;
    FStart = 0;
    FRows = qMin(FTotal, WindowRows);
    FRemoving = false;
    // A half-finished removal is dropped; a later OnRowRemoved then sees -1 and does nothing.
    FRemovedTotal = -1;
    endResetModel();
    Q_EMIT WindowChanged();
}

int TDataSetModel::TotalRow(int dataSetRow) const
{
    // A negative argument names the insert row itself.
    if (dataSetRow < 0)
        return FInsertRow;
    // Data set rows at or after the insert position shift one total row down: with FInsertRow 3,
    // data set row 2 stays 2 and row 3 becomes total row 4.
    return FInsertRow >= 0 && dataSetRow >= FInsertRow ? dataSetRow + 1 : dataSetRow;
}

void TDataSetModel::TotalRowsInserted(int at, int count)
{
    // FTotal always grows; rows landing after the window's end change nothing else.
    FTotal += count;
    const int end = FStart + FRows;
    if (at < FStart) {
        // Before the window: the rows shown stay the same rows.
        FStart += count;
    } else if (at <= end) {
        // Rows appended past a full window wait until it moves there.
        const int shown = at < end ? count : qMin(count, qMax(0, WindowRows - FRows));
        if (shown > 0) {
            beginInsertRows(QModelIndex(), at - FStart, at - FStart + shown - 1);
            FRows += shown;
            endInsertRows();
        }
    }
    Q_EMIT WindowChanged();
}

void TDataSetModel::MoveWindow(int start)
{
    // Clamped so the window stays full: with FTotal 1500 and WindowRows 1000 any start above 500
    // becomes 500, and with FTotal at most WindowRows the start is always 0.
    start = qBound(0, start, qMax(0, FTotal - WindowRows));
    if (start == FStart || FColumns == 0)
        return;
    // While set, MakeCurrent returns true without touching the data set as the view moves its
    // current row off rows leaving the window.
    FMovingWindow = true;
    const int delta = start - FStart;
    // A jump of at least the window's size shares no rows with the old window, so a reset is used;
    // smaller moves remove and insert at the edges so that rows which stay keep their indexes.
    if (qAbs(delta) >= FRows) {
        beginResetModel();
        FStart = start;
        FRows = qMin(FTotal - FStart, WindowRows);
        endResetModel();
    } else if (delta > 0) {
        // Moving down drops delta rows from the top and then fills the bottom up to WindowRows or
        // the result's end: start 0→300 with FRows 1000 and FTotal 1500 removes 300 rows, leaves
        // 700 and adds min(300, 500) = 300.
        beginRemoveRows(QModelIndex(), 0, delta - 1);
        FStart += delta;
        FRows -= delta;
        endRemoveRows();
        const int add = qMin(WindowRows - FRows, FTotal - FStart - FRows);
        if (add > 0) {
            beginInsertRows(QModelIndex(), FRows, FRows + add - 1);
            FRows += add;
            endInsertRows();
        }
    } else {
        // Moving up inserts -delta rows at the top, then trims whatever now exceeds WindowRows at
        // the bottom.
        beginInsertRows(QModelIndex(), 0, -delta - 1);
        FStart = start;
        FRows -= delta;
        endInsertRows();
        if (FRows > WindowRows) {
            beginRemoveRows(QModelIndex(), WindowRows, FRows - 1);
            FRows = WindowRows;
            endRemoveRows();
        }
    }
    FMovingWindow = false;
    Q_EMIT WindowChanged();
    Q_EMIT WindowMoved();
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FColumns;
}

int TDataSetModel::DataSetRow(int row) const
{
    // Inverse of TotalRow: total rows before the insert row map straight through, the insert row
    // gives -1, and later ones step back one; with FInsertRow 3 and FStart 0, model rows 2, 3, 4
    // give 2, -1, 3.
    const int total = row + FStart;
    if (FInsertRow < 0 || total < FInsertRow)
        return total;
    return total == FInsertRow ? -1 : total - 1;
}

int TDataSetModel::ModelRow(int dataSetRow) const
{
    // Without an insert row, -1 is returned as is rather than -1 - FStart.
    if (dataSetRow < 0 && FInsertRow < 0)
        return -1;
    return TotalRow(dataSetRow) - FStart;
}

bool TDataSetModel::IsBufferRow(int row) const
{
    // The insert row, and the current row while in edit state, read from the data set's edit
    // buffer rather than stored values; FDataSet is dereferenced, so it must be set.
    if (IsInsertRow(row))
        return true;
    return FDataSet->State() == TDataSetState::dsEdit && DataSetRow(row) == FDataSet->RecNo();
}

bool TDataSetModel::IsTypedEditRefused(int column) const
{
    if (!FDataSet || column < 0 || column >= FColumns)
        return true;
    const TFieldDef &def = FDataSet->FieldDef(column);
    // LOB and byte fields take no typed text; flags() then withholds ItemIsEditable, so setData
    // refuses them too.
    return def.IsLob || IsByteType(def.DataType);
}

QVariant TDataSetModel::CellValue(int row, int column) const
{
    if (IsBufferRow(row))
        return FDataSet->FieldValue(column);
    return FDataSet->Value(DataSetRow(row), column);
}

qint64 TDataSetModel::CellSize(int row, int column) const
{
    // The insert buffer is measured directly: a byte array by its length, other values by their
    // UTF-8 text ("héllo" counts 6 bytes), and NULL as 0.
    if (IsInsertRow(row)) {
        const QVariant v = FDataSet->FieldValue(column);
        if (!v.isValid() || v.isNull())
            return 0;
        return v.typeId() == QMetaType::QByteArray ? v.toByteArray().size() : v.toString().toUtf8().size();
    }
    // A grid never reads a value to show its cell: -1 when the size is not
    // known without it.
    return FDataSet->KnownValueSize(DataSetRow(row), column);
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    // Indexes outside the current window or column count give an empty variant.
    if (!FDataSet || !index.isValid() || index.row() >= FRows || index.column() >= FColumns)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    const TFieldDef &def = FDataSet->FieldDef(column);
    try {
        switch (role) {
        case FieldTypeRole:
            return int(def.DataType);
        case ValueSizeRole:
            return CellSize(row, column);
        case IsNullRole:
            // A buffer row has no stored NULL flag, so NULL is read as a buffer value whose text
            // is null.
            return IsBufferRow(row) ? ValueText(CellValue(row, column)).isNull()
                                                          : FDataSet->IsNull(DataSetRow(row), column);
        case LobIconRole:
            if (!def.IsLob)
                return QVariant();
            // An empty LOB (size 0) gives picture 0; otherwise the factory's cell text for the
            // field type is parsed as an integer, and an unknown size (-1) also takes that path.
            return CellSize(row, column) == 0 ? 0 : LobFactory().GetLobCellText(def.DataType).toInt();
        case Qt::ToolTipRole:
            if (def.IsLob) {
                const qint64 size = CellSize(row, column);
                // An unknown size gives no tooltip rather than "-1 bytes".
                return size < 0 ? QVariant() : QVariant(QString::number(size) + QStringLiteral(" bytes"));
            }
            return QVariant();
        case Qt::TextAlignmentRole:
            if (IsIntegerType(def.DataType) || IsFloatType(def.DataType))
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant();
        case Qt::DisplayRole:
        case Qt::EditRole: {
            // LOB cells show a picture; their value is read only by an editor.
            if (def.IsLob)
                return QVariant();
            const QVariant v = CellValue(row, column);
            if (IsByteType(def.DataType))
                return v.isValid() && !v.isNull() ? HexText(v.toByteArray()) : QString();
            // Integers stay numbers for the display role; doubles, and every value under EditRole,
            // become text through ValueText.
            if (role == Qt::DisplayRole && IsNumber(v) && v.typeId() != QMetaType::Double)
                return v;
            return ValueText(v);
        }
        default:
            return QVariant();
        }
    } catch (const std::exception &) {
        // A row that vanished under the cursor shows empty until the next run.
        return QVariant();
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !FDataSet)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < FColumns ? FDataSet->FieldDef(section).Name : QVariant();
    // Vertical headers number data set rows from 1, the insert row shows "*", and rows after it
    // are numbered one lower: with FInsertRow 3, total rows 2, 3, 4 show 3, *, 4.
    const int total = section + FStart;
    if (total == FInsertRow)
        return QStringLiteral("*");
    return total + 1 - (FInsertRow >= 0 && total > FInsertRow ? 1 : 0);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && FDataSet && FDataSet->CanModify() && !IsTypedEditRefused(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TDataSetModel::ConvertInput(TFieldType type, const QString &input)
{
    const QString text = input.trimmed();
    // A fully empty input is NULL for every type.
    if (input.isEmpty())
        return QVariant();
    bool ok = false;
    // Whitespace-only text is NULL for number and boolean fields; other types keep it, untrimmed,
    // at the end.
    if ((IsIntegerType(type) || IsFloatType(type) || type == ftBoolean) && text.isEmpty())
        return QVariant();
    // Numbers try the user's locale first and then the C locale, so "1.5" is accepted whichever
    // locale is active.
    if (IsIntegerType(type)) {
        const qint64 n = QLocale().toLongLong(text, &ok);
        if (ok)
            return n;
        const qint64 c = QLocale::c().toLongLong(text, &ok);
        if (!ok)
            throw TError(QStringLiteral("'") + input + QStringLiteral("' is not a valid integer value"));
        return c;
    }
    if (IsFloatType(type)) {
        const double d = QLocale().toDouble(text, &ok);
        if (ok)
            return d;
        const double c = QLocale::c().toDouble(text, &ok);
        if (!ok)
            throw TError(QStringLiteral("'") + input + QStringLiteral("' is not a valid floating point value"));
        return c;
    }
    if (type == ftBoolean) {
        const QString t = text.toLower();
        // Booleans are stored as integers 1 and 0, ignoring case; "-1" also counts as true.
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1") || t == QLatin1String("yes"))
            return qint64(1);
        if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no"))
            return qint64(0);
        throw TError(QStringLiteral("'") + input + QStringLiteral("' is not a valid boolean value"));
    }
    return input;
}

bool TDataSetModel::PostPending()
{
    if (!FDataSet)
        return false;
    const TDataSetState state = FDataSet->State();
    // Any state other than edit or insert has nothing to post and counts as success.
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        return true;
    try {
        FDataSet->Post();
        return true;
    } catch (const std::exception &e) {
        Q_EMIT UpdateError(ExceptionMessage(e));
        return false;
    }
}

bool TDataSetModel::MakeCurrent(int row)
{
    // A view moves its current row off a row being removed or leaving the
    // window; the data set keeps or picks its current row itself.
    if (FRemoving || FMovingWindow)
        return true;
    if (!FDataSet || !FDataSet->Active() || row < 0 || row >= FRows)
        return false;
    const TDataSetState state = FDataSet->State();
    // Staying on the row being inserted or edited keeps that edit open instead of posting it.
    if (state == TDataSetState::dsInsert && IsInsertRow(row))
        return true;
    if (state == TDataSetState::dsEdit && DataSetRow(row) == FDataSet->RecNo())
        return true;
    // Leaving a row posts its edit, as a data grid does.
    const int dataSetRow = DataSetRow(row);
    // When posting fails the cursor does not move and the edit stays pending.
    if (!PostPending())
        return false;
    try {
        if (FDataSet->RecNo() != dataSetRow)
            FDataSet->MoveTo(dataSetRow);
        return true;
    } catch (const std::exception &e) {
        Q_EMIT UpdateError(ExceptionMessage(e));
        return false;
    }
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int column = index.column();
    try {
        const int dataSetRow = DataSetRow(index.row());
        if (!MakeCurrent(index.row()))
            return false;
        const TFieldDef &def = FDataSet->FieldDef(column);
        // Strings and invalid values go through ConvertInput for the field type, so an invalid
        // value becomes NULL; other variants are stored as given.
        const QVariant converted = value.typeId() == QMetaType::QString || !value.isValid()
            ? ConvertInput(def.DataType, value.toString())
            : value;
        // A delegate commits on leaving a cell even when nothing was typed:
        // that must not start an edit.
        if (FDataSet->State() == TDataSetState::dsBrowse && dataSetRow >= 0
            && ValueText(FDataSet->Value(dataSetRow, column)) == ValueText(converted)
            && FDataSet->IsNull(dataSetRow, column) == converted.isNull())
            return true;
        // This may put the data set into edit state; errors from it or from conversion are
        // reported by UpdateError, not thrown.
        FDataSet->SetFieldValue(column, converted);
        return true;
    } catch (const std::exception &e) {
        Q_EMIT UpdateError(ExceptionMessage(e));
        return false;
    }
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && FDataSet && FDataSet->CanFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    try {
        // The model learns of the new rows only through the RowsFetched signal connected in
        // SetDataSet.
        FDataSet->FetchMore(FetchChunk);
    } catch (const std::exception &e) {
        Q_EMIT UpdateError(ExceptionMessage(e));
    }
}

void TDataSetModel::FetchAll()
{
    if (!canFetchMore(QModelIndex()))
        return;
    try {
        FDataSet->FetchAll();
    } catch (const std::exception &e) {
        Q_EMIT UpdateError(ExceptionMessage(e));
    }
}

void TDataSetModel::OnRowsFetched(int first, int last)
{
    if (FColumns == 0) {
        // Rows fetched while the data set opens; the reset that follows counts them.
        return;
    }
    // first and last are data set rows; starting from TotalRow(first) places them after an insert
    // row that stands before them.
    TotalRowsInserted(TotalRow(first), last - first + 1);
}

void TDataSetModel::OnStateChanged(TDataSetState state)
{
    if (state == TDataSetState::dsInsert && FInsertRow < 0) {
        // Entering insert adds one total row at the data set's insert position, clamped to [0,
        // FTotal]: position 12 with FTotal 10 becomes 10, the end.
        FInsertRow = qBound(0, FDataSet->InsertPosition(), FTotal);
        TotalRowsInserted(FInsertRow, 1);
        return;
    }
    // FInsertRow is cleared between the begin and end of the removal, so rows read after
    // endRemoveRows map without the insert row.
    if (state != TDataSetState::dsInsert && FInsertRow >= 0) {
        const int position = FInsertRow;
        OnTotalRowAboutToBeRemoved(position);
        FInsertRow = -1;
        OnTotalRowRemoved(position);
    }
    // The current row is repainted, since its cells switch between buffer and stored values.
    if (FDataSet && FDataSet->RecNo() >= 0 && FColumns > 0)
        OnRowChanged(FDataSet->RecNo());
}

void TDataSetModel::OnRowChanged(int row)
{
    const int modelRow = ModelRow(row);
    if (modelRow < 0 || modelRow >= FRows || FColumns == 0)
        return;
    Q_EMIT dataChanged(index(modelRow, 0), index(modelRow, FColumns - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, modelRow, modelRow);
}

void TDataSetModel::OnRowInserted(int row)
{
    TotalRowsInserted(TotalRow(row), 1);
}

void TDataSetModel::OnRowAboutToBeRemoved(int row)
{
    OnTotalRowAboutToBeRemoved(TotalRow(row));
}

void TDataSetModel::OnRowRemoved(int)
{
    // The row argument is unused: the total row saved by OnTotalRowAboutToBeRemoved is taken, so
    // both halves act on one row.
    OnTotalRowRemoved(FRemovedTotal);
}

void TDataSetModel::OnTotalRowAboutToBeRemoved(int total)
{
    FRemovedTotal = total;
    // For a row outside the window FRemoving stays false, so OnTotalRowRemoved adjusts counts
    // instead of ending a removal.
    if (total < FStart || total >= FStart + FRows)
        return;
    FRemoving = true;
    beginRemoveRows(QModelIndex(), total - FStart, total - FStart);
}

void TDataSetModel::OnTotalRowRemoved(int total)
{
    // -1 means no removal was announced, or a Reset dropped it.
    if (total < 0)
        return;
    FRemovedTotal = -1;
    --FTotal;
    if (FRemoving) {
        --FRows;
        endRemoveRows();
        FRemoving = false;
    } else if (total < FStart) {
        --FStart;
    }
    Q_EMIT WindowChanged();
}

void TDataSetModel::OnFieldChanged(int column)
{
    if (!FDataSet)
        return;
    // While inserting, the changed field belongs to the insert row (data set row -1); otherwise to
    // the cursor's current row.
    const int row = ModelRow(FInsertRow >= 0 ? -1 : FDataSet->RecNo());
    if (row >= 0 && row < FRows && column < FColumns)
        Q_EMIT dataChanged(index(row, column), index(row, column));
}

} // namespace tarnwick
