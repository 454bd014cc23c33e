#pragma once

#include "db/dataset.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace tarnwick {

// A table model over a data set: rows come from the data set's cursor as the
// view asks for them (canFetchMore/fetchMore), the row being inserted shows
// as an extra row at its place, and the row being edited shows the edit
// buffer. LOB values are never read here: a LOB cell offers its picture
// number (LobIconRole) and its size, and the view draws it.
//
// Edits go through the data set: setData puts the data set into edit state
// (posting an edit pending on another row first). Errors never leave the
// model: they are reported by UpdateError and the edit stays pending.
//
// A view keeps an entry for every row it is told of, so a huge result is
// shown through a window of at most about WindowRows rows, which the view
// moves (MoveWindow). "Total rows" count every row of the result plus the
// row being inserted; a model row is the total row WindowStart() + row.
// Below WindowRows rows the window is the whole result.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles {
        FieldTypeRole = Qt::UserRole + 1, // the column's TFieldType
        LobIconRole,                      // LOB columns: 0 when empty, else the LOB object factory's GetLobCellText
        ValueSizeRole,                    // size of the value in bytes; -1 when unknown without reading it
        IsNullRole,
    };

    explicit TDataSetModel(QObject *parent = nullptr);

    void SetDataSet(TDataSet *dataSet);
    [[nodiscard]] TDataSet *DataSet() const { return FDataSet; }

    // Rows read per fetchMore; 0 uses the data set's FetchSize.
    int FetchChunk = 0;
    // The most rows shown to a view at a time (beyond inserted ones).
    int WindowRows = 1000000;

    [[nodiscard]] int WindowStart() const { return FStart; }
    [[nodiscard]] int TotalRows() const { return FTotal; }
    [[nodiscard]] bool IsWindowed() const { return FRows < FTotal; }
    [[nodiscard]] bool IsMovingWindow() const { return FMovingWindow; }
    // The total row of a data set row (-1: the row being inserted; -1 then
    // when there is none).
    [[nodiscard]] int TotalRow(int dataSetRow) const;
    // Lets the window start at total row `start` (bounded so it stays full).
    // Rows that stay in the window keep their indexes; views close editors
    // of rows that leave it (commit them first).
    void MoveWindow(int start);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    [[nodiscard]] bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Fetches every remaining row at once (errors reported).
    void FetchAll();

    // The data set row of a model row; -1 for the row being inserted.
    [[nodiscard]] int DataSetRow(int row) const;
    // The model row of a data set row (-1 for the insert buffer); outside
    // [0, rowCount()) when the row lies outside the window.
    [[nodiscard]] int ModelRow(int dataSetRow) const;
    // True when typed input is refused for the column (LOB and byte fields).
    [[nodiscard]] bool IsTypedEditRefused(int column) const;

    // Makes `row` the data set's current row, posting a pending edit of
    // another row first. Returns false (error reported) when that fails.
    bool MakeCurrent(int row);
    // Posts a pending edit or insert; false (error reported) on failure.
    bool PostPending();

    // A typed cell text converted to the value stored for the field type:
    // an empty text is NULL, numbers must parse. Raises TError otherwise.
    [[nodiscard]] static QVariant ConvertInput(TFieldType type, const QString &text);

Q_SIGNALS:
    void UpdateError(const QString &message);
    // The window or the total changed.
    void WindowChanged();
    // The window moved over the rows (MoveWindow): the view's current row
    // may no longer be the data set's.
    void WindowMoved();

private:
    void Reset();
    void OnRowsFetched(int first, int last);
    void OnStateChanged(TDataSetState state);
    void OnRowChanged(int row);
    void OnRowInserted(int row);
    void OnRowAboutToBeRemoved(int row);
    void OnRowRemoved(int row);
    void OnTotalRowAboutToBeRemoved(int total);
    void OnTotalRowRemoved(int total);
    void OnFieldChanged(int column);
    [[nodiscard]] bool IsBufferRow(int row) const;
    [[nodiscard]] bool IsInsertRow(int row) const { return FInsertRow >= 0 && row + FStart == FInsertRow; }
    // `count` total rows came to stand at total row `at`.
    void TotalRowsInserted(int at, int count);
    [[nodiscard]] QVariant CellValue(int row, int column) const;
    [[nodiscard]] qint64 CellSize(int row, int column) const;

    QPointer<TDataSet> FDataSet;
    int FRows = 0;   // rows in the window
    int FTotal = 0;  // every row
    int FStart = 0;  // total row of the window's first row
    int FColumns = 0;
    int FInsertRow = -1; // total row of the row being inserted
    int FRemovedTotal = -1; // total row announced for removal
    bool FRemoving = false; // between a row's announced and done removal, when in the window
    bool FMovingWindow = false;
};

} // namespace tarnwick
