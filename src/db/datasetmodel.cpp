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

bool IsNumber(const QVariant &v)
{
    const int id = v.typeId();
    return id == QMetaType::LongLong || id == QMetaType::Double || id == QMetaType::Int;
}

// The application's LOB object factory answers the picture question; a
// model used without an application object asks a standalone one.
const TLobObjectFactory &LobFactory()
{
    try {
        if (const TTarnwick *app = TTarnwick::Current(); app->LobObjectFactory)
            return *app->LobObjectFactory;
    } catch (const TError &) {
    }
    static const TLobObjectFactory standalone;
    return standalone;
}

QString FloatText(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

// Byte fields show the start of their value in hex.
QString HexText(const QByteArray &bytes)
{
    constexpr int shown = 32;
    QString text = QString::fromLatin1(bytes.left(shown).toHex(' ').toUpper());
    if (bytes.size() > shown)
        text += QStringLiteral(" ...");
    return text;
}

QString ValueText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return FloatText(v.toDouble());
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
    beginResetModel();
    const bool active = FDataSet && FDataSet->Active();
    FColumns = active ? FDataSet->FieldCount() : 0;
    FInsertRow = active ? FDataSet->InsertPosition() : -1;
    FRows = active ? FDataSet->RowCount() + (FInsertRow >= 0 ? 1 : 0) : 0;
    endResetModel();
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
    if (FInsertRow < 0 || row < FInsertRow)
        return row;
    return row == FInsertRow ? -1 : row - 1;
}

int TDataSetModel::ModelRow(int dataSetRow) const
{
    if (dataSetRow < 0)
        return FInsertRow;
    return FInsertRow >= 0 && dataSetRow >= FInsertRow ? dataSetRow + 1 : dataSetRow;
}

bool TDataSetModel::IsBufferRow(int row) const
{
    if (row == FInsertRow)
        return true;
    return FDataSet->State() == TDataSetState::dsEdit && DataSetRow(row) == FDataSet->RecNo();
}

bool TDataSetModel::IsTypedEditRefused(int column) const
{
    if (!FDataSet || column < 0 || column >= FColumns)
        return true;
    const TFieldDef &def = FDataSet->FieldDef(column);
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
    if (row == FInsertRow) {
        const QVariant v = FDataSet->FieldValue(column);
        if (!v.isValid() || v.isNull())
            return 0;
        return v.typeId() == QMetaType::QByteArray ? v.toByteArray().size() : v.toString().toUtf8().size();
    }
    return FDataSet->ValueSize(DataSetRow(row), column);
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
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
            return row == FInsertRow || IsBufferRow(row) ? ValueText(CellValue(row, column)).isNull()
                                                          : FDataSet->IsNull(DataSetRow(row), column);
        case LobIconRole:
            if (!def.IsLob)
                return QVariant();
            return CellSize(row, column) == 0 ? 0 : LobFactory().GetLobCellText(def.DataType).toInt();
        case Qt::ToolTipRole:
            if (def.IsLob)
                return QString::number(CellSize(row, column)) + QStringLiteral(" bytes");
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
    if (section == FInsertRow)
        return QStringLiteral("*");
    return section + 1 - (FInsertRow >= 0 && section > FInsertRow ? 1 : 0);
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
    if (input.isEmpty())
        return QVariant();
    bool ok = false;
    if ((IsIntegerType(type) || IsFloatType(type) || type == ftBoolean) && text.isEmpty())
        return QVariant();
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
    // A view moves its current row off a row being removed; the data set
    // picks the row that becomes current itself.
    if (FRemoving)
        return true;
    if (!FDataSet || !FDataSet->Active() || row < 0 || row >= FRows)
        return false;
    const TDataSetState state = FDataSet->State();
    if (state == TDataSetState::dsInsert && row == FInsertRow)
        return true;
    if (state == TDataSetState::dsEdit && DataSetRow(row) == FDataSet->RecNo())
        return true;
    // Leaving a row posts its edit, as a data grid does.
    const int dataSetRow = DataSetRow(row);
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
        const QVariant converted = value.typeId() == QMetaType::QString || !value.isValid()
            ? ConvertInput(def.DataType, value.toString())
            : value;
        // A delegate commits on leaving a cell even when nothing was typed:
        // that must not start an edit.
        if (FDataSet->State() == TDataSetState::dsBrowse && dataSetRow >= 0
            && ValueText(FDataSet->Value(dataSetRow, column)) == ValueText(converted)
            && FDataSet->IsNull(dataSetRow, column) == converted.isNull())
            return true;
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
    beginInsertRows(QModelIndex(), ModelRow(first), ModelRow(last));
    FRows += last - first + 1;
    endInsertRows();
}

void TDataSetModel::OnStateChanged(TDataSetState state)
{
    if (state == TDataSetState::dsInsert && FInsertRow < 0) {
        const int position = qBound(0, FDataSet->InsertPosition(), FRows);
        beginInsertRows(QModelIndex(), position, position);
        FInsertRow = position;
        ++FRows;
        endInsertRows();
        return;
    }
    if (state != TDataSetState::dsInsert && FInsertRow >= 0) {
        const int position = FInsertRow;
        beginRemoveRows(QModelIndex(), position, position);
        FInsertRow = -1;
        --FRows;
        endRemoveRows();
    }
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
    const int modelRow = ModelRow(row);
    beginInsertRows(QModelIndex(), modelRow, modelRow);
    ++FRows;
    endInsertRows();
}

void TDataSetModel::OnRowAboutToBeRemoved(int row)
{
    const int modelRow = ModelRow(row);
    if (modelRow < 0 || modelRow >= FRows)
        return;
    FRemoving = true;
    beginRemoveRows(QModelIndex(), modelRow, modelRow);
}

void TDataSetModel::OnRowRemoved(int)
{
    if (!FRemoving)
        return;
    --FRows;
    endRemoveRows();
    FRemoving = false;
}

void TDataSetModel::OnFieldChanged(int column)
{
    if (!FDataSet)
        return;
    const int row = FInsertRow >= 0 ? FInsertRow : ModelRow(FDataSet->RecNo());
    if (row >= 0 && row < FRows && column < FColumns)
        Q_EMIT dataChanged(index(row, column), index(row, column));
}

} // namespace tarnwick
