#pragma once

#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

class QScrollBar;

namespace tarnwick {

class TDataSetModel;

// How a grid column shows and edits its cells.
enum class TColumnKind {
    Default, // the grid's own text cell
    Text,    // plain text
    Button,  // text with a "..." button at its right edge
    Image,   // a picture from the grid's image list, no typed input
};

// The data grid of the query window: a table view whose columns have a kind.
// Button columns report a click on their button, image columns a click on
// the cell; both through signals, so the owner decides what opens.
//
// Over a data set model that shows a window of a huge result, the grid's
// scroll bar spans every row: scrolling, Ctrl+Home and Ctrl+End move the
// window, and the view inside it scrolls as usual.
class TDataGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDataGrid(QWidget *parent = nullptr);
    using QTableView::edit;
    // The width the rows on screen need (all rows while hidden).
    using QTableView::sizeHintForColumn;

    void SetColumnKind(int column, TColumnKind kind);
    [[nodiscard]] TColumnKind ColumnKind(int column) const;
    void ClearColumnKinds();
    void setModel(QAbstractItemModel *model) override;
    // Moves the window of a data set model so that the total row shows,
    // with an open cell editor committed first. Returns the row's model
    // row (-1 for no such row).
    int ShowTotalRow(int totalRow);
    // The scroll bar that spans every row of a windowed model.
    [[nodiscard]] QScrollBar *RowScrollBar() const { return FRowBar; }
    [[nodiscard]] bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Commits an open cell editor to the model and closes it.
    void FinishEdit();
    // Closes an open cell editor without committing.
    void CancelEdit();

    // Pictures of image cells, by the number the model's picture role gives.
    QList<QIcon> Images;
    // The role that gives an image cell's picture number.
    int ImageRole = Qt::DecorationRole;
    // Caption of the button of button columns.
    QString ButtonCaption = QStringLiteral("...");
    // The tooltip of an image cell, asked only when the cell is hovered;
    // unset, the model's tooltip shows.
    std::function<QString(const QModelIndex &)> ImageToolTip;
    // Asked when Ctrl+End is pressed while rows remain unread: true lets the
    // key move now (every row known), false means the owner moves later.
    // Unset, the remaining rows are fetched at once.
    std::function<bool()> EndRowsKnown;

    // The button's rectangle inside a cell's rectangle.
    [[nodiscard]] static QRect ButtonRect(const QRect &cell);
    // The image list of LOB cells: 0 empty, 1 binary, 5 text.
    [[nodiscard]] static QList<QIcon> CreateLobImages();

Q_SIGNALS:
    void ButtonClicked(const QModelIndex &index);
    void ImageClicked(const QModelIndex &index);
    // A cell editor opened or closed.
    void EditingChanged();

protected:
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;

private:
    [[nodiscard]] TDataSetModel *WindowModel() const;
    [[nodiscard]] int VisibleRows() const;
    [[nodiscard]] int FirstVisibleRow() const;
    void UpdateRowBar();
    void RowBarMoved(int value);
    void InnerScrolled();
    // Shows total row `first` at the top, moving the window when needed
    // (or always, so that it lies in the window's middle).
    void ScrollToTotal(int first, bool recentre);

    QList<TColumnKind> FKinds;
    QScrollBar *FRowBar;
    bool FUpdatingBar = false;
};

// Paints and handles the column kinds of a TDataGrid.
class TDataGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TDataGridDelegate(TDataGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    [[nodiscard]] QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    TDataGrid *FGrid;
};

} // namespace tarnwick
