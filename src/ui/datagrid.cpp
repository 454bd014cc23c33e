/*
 * Shows query results in a table view where each column has a kind: button columns paint a small
 * push button at their right edge, image columns paint a picture chosen by a number from the
 * model, and the others paint as plain text. Both special kinds report clicks and Enter through
 * signals. When the model is a windowed data set model, a second vertical bar spans every row of
 * the result and the view's own bar is hidden. Moving that bar, scrolling near a window edge, or
 * pressing Ctrl+Home or Ctrl+End moves the model's window, and the view then scrolls inside the
 * window. TDataGridDelegate reads the grid's column kinds, picture list and button caption to
 * paint and handle each cell.
 */
#include "ui/datagrid.h"

#include "db/datasetmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

namespace tarnwick {

namespace {

// Width in pixels of the button strip at a button cell's right edge. ButtonRect, painting and
// editor placement all take it from here.
constexpr int ButtonWidth = 20;

// Drawn in a 16 by 16 frame, at each size a screen scale may ask for, so
// the picture stays sharp at scale 2 and above.
QIcon DrawIcon(const std::function<void(QPainter &)> &draw)
{
    // Each size is drawn at the 16-unit scale, so for example the 32 pixel copy uses a factor of
    // 2.0. QIcon then picks the copy that best fits the size asked for.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A sheet of paper with a folded corner, the base of the LOB pictures.
void DrawSheet(QPainter &p, const QColor &fill)
{
    QPainterPath sheet;
    // The half-unit offsets centre a 1 pixel pen on pixel rows. The step from (10.5, 1.5) to
    // (13.5, 4.5) cuts off the top-right corner as the fold.
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(10.5, 1.5);
    sheet.lineTo(13.5, 4.5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(fill);
    p.drawPath(sheet);
}

} // namespace

TDataGrid::TDataGrid(QWidget *parent) : QTableView(parent)
{
    // The delegate is parented to the grid and reads its column kinds on every paint and event.
    setItemDelegate(new TDataGridDelegate(this));
    setSortingEnabled(false);
    // Only one cell is selected at a time, so the current index is the cell that FinishEdit and
    // keyPressEvent act on.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font height plus 6. VisibleRows relies on this when the view
    // scrolls per pixel.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(false);
    Images = CreateLobImages();
    // The all-rows bar stays hidden until UpdateRowBar sees a windowed model.
    FRowBar = new QScrollBar(Qt::Vertical, this);
    FRowBar->hide();
    connect(FRowBar, &QScrollBar::valueChanged, this, &TDataGrid::RowBarMoved);
    // Scrolling the view's own bar can move the window when the top row comes near one of the
    // window's edges.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TDataGrid::InnerScrolled);
}

void TDataGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    // Only a TDataSetModel can announce window moves. With any other model the extra bar stays
    // hidden.
    if (auto *rows = WindowModel())
        connect(rows, &TDataSetModel::WindowChanged, this, &TDataGrid::UpdateRowBar);
    UpdateRowBar();
}

TDataSetModel *TDataGrid::WindowModel() const
{
    return qobject_cast<TDataSetModel *>(model());
}

int TDataGrid::VisibleRows() const
{
    // Scrolling by rows, the view's own (hidden) bar knows how many whole rows fit.
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        return qMax(1, verticalScrollBar()->pageStep());
    // Per-pixel scrolling counts the whole rows that fit in the viewport. For example, a height of
    // 400 with rows of 22 gives 18. Both qMax calls keep the page at least 1 and avoid dividing by
    // zero.
    return qMax(1, viewport()->height() / qMax(1, verticalHeader()->defaultSectionSize()));
}

int TDataGrid::FirstVisibleRow() const
{
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        return verticalScrollBar()->value();
    // rowAt returns -1 when no row lies at the top edge, for example in an empty table, so the
    // result is clamped to 0.
    return qMax(0, rowAt(0));
}

void TDataGrid::updateGeometries()
{
    // Qt calls this after a resize or model change, and the extra bar's place and page follow from
    // the new geometry.
    QTableView::updateGeometries();
    UpdateRowBar();
}

void TDataGrid::UpdateRowBar()
{
    TDataSetModel *rows = WindowModel();
    const bool windowed = rows && rows->IsWindowed();
    // The bar is switched on or off only when the windowed state differs from its visibility.
    // Repeated calls then leave the margins alone.
    if (windowed == FRowBar->isHidden()) {
        // The view's own bar spans only the window; this one all rows.
        setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        // A right margin as wide as the bar keeps a strip free beside the viewport, and the bar is
        // placed in it just below.
        setViewportMargins(0, 0, windowed ? FRowBar->sizeHint().width() : 0, 0);
        FRowBar->setVisible(windowed);
    }
    if (!windowed)
        return;
    const QRect area = viewport()->geometry();
    FRowBar->setGeometry(area.right() + 1, area.top(), FRowBar->sizeHint().width(), area.height());
    const int page = VisibleRows();
    // setRange and setValue may emit valueChanged. The flag keeps RowBarMoved from treating these
    // changes as a user scroll and calling back into ScrollToTotal.
    FUpdatingBar = true;
    // The bar's value is the total index of the top row. For example, 10000 rows with 25 on screen
    // give a range of 0 to 9975, and window start 750 with view row 10 gives a value of 760.
    FRowBar->setRange(0, qMax(0, rows->TotalRows() - page));
    FRowBar->setPageStep(page);
    FRowBar->setSingleStep(1);
    FRowBar->setValue(rows->WindowStart() + FirstVisibleRow());
    FUpdatingBar = false;
}

void TDataGrid::RowBarMoved(int value)
{
    // Only a move made by the user scrolls the data. Moves made by UpdateRowBar itself are
    // ignored.
    if (!FUpdatingBar)
        ScrollToTotal(value, false);
}

void TDataGrid::ScrollToTotal(int first, bool recentre)
{
    TDataSetModel *rows = WindowModel();
    if (!rows)
        return;
    const int page = VisibleRows();
    const int start = rows->WindowStart();
    // The window moves when asked to recentre or when the page starting at first would not fit
    // inside it. For example, with window start 0, 500 rows in the window and a page of 20, first
    // = 1000 asks for a window starting at 1000 - WindowRows / 2. An open editor is committed
    // first, before its row leaves the model.
    if (recentre || first < start || first + page > start + rows->rowCount()) {
        FinishEdit();
        rows->MoveWindow(first - rows->WindowRows / 2);
    }
    // The row is derived again from WindowStart after the move, and the bounds check skips
    // scrolling when that total row is not in the window.
    const int row = first - rows->WindowStart();
    if (row >= 0 && row < rows->rowCount())
        scrollTo(rows->index(row, qMax(0, columnAt(0))), QAbstractItemView::PositionAtTop);
    UpdateRowBar();
}

void TDataGrid::InnerScrolled()
{
    TDataSetModel *rows = WindowModel();
    // While the model is moving its window, the view's own bar changes as a side effect. Only the
    // extra bar is synchronised then, so the move does not start another one.
    if (!rows || !rows->IsWindowed() || rows->IsMovingWindow()) {
        UpdateRowBar();
        return;
    }
    // Near an edge of the window with rows beyond it: move the window on,
    // keeping the rows on screen where they are.
    const int first = FirstVisibleRow();
    const int page = VisibleRows();
    // The window counts as near its end when two pages from the top reach its last row and more
    // rows follow it. For example, with 500 window rows and a page of 20, a top row of 460
    // triggers the move.
    const bool nearEnd = first + 2 * page >= rows->rowCount() && rows->WindowStart() + rows->rowCount() < rows->TotalRows();
    const bool nearStart = first < page && rows->WindowStart() > 0;
    if (nearEnd || nearStart)
        ScrollToTotal(rows->WindowStart() + first, true);
    else
        UpdateRowBar();
}

int TDataGrid::ShowTotalRow(int totalRow)
{
    TDataSetModel *rows = WindowModel();
    // Without a data set model, a total row is the same as a model row.
    if (!rows)
        return totalRow;
    if (totalRow < 0 || totalRow >= rows->TotalRows())
        return -1;
    if (totalRow < rows->WindowStart() || totalRow >= rows->WindowStart() + rows->rowCount()) {
        FinishEdit();
        // The window is centred on the wanted row where possible. The model row below is computed
        // from the window start the model actually chose.
        rows->MoveWindow(totalRow - rows->WindowRows / 2);
    }
    const int row = totalRow - rows->WindowStart();
    return row >= 0 && row < rows->rowCount() ? row : -1;
}

QModelIndex TDataGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    TDataSetModel *rows = WindowModel();
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Only Ctrl+Home and Ctrl+End on a windowed model go to the first or last total row. Every
    // other move, or an empty result for which ShowTotalRow gives -1, falls through to the table
    // view.
    if (rows && rows->IsWindowed() && ctrl && (cursorAction == MoveHome || cursorAction == MoveEnd)) {
        // The ends of the whole result, not of the window.
        const bool end = cursorAction == MoveEnd;
        const int row = ShowTotalRow(end ? rows->TotalRows() - 1 : 0);
        const int column = end ? rows->columnCount() - 1 : 0;
        if (row >= 0)
            return rows->index(row, column);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

void TDataGrid::SetColumnKind(int column, TColumnKind kind)
{
    // The list grows with Default entries up to the column. For example, setting column 3 on an
    // empty list gives four entries.
    while (FKinds.size() <= column)
        FKinds << TColumnKind::Default;
    FKinds[column] = kind;
    viewport()->update();
}

TColumnKind TDataGrid::ColumnKind(int column) const
{
    // Columns past the list's end read as Default.
    return FKinds.value(column, TColumnKind::Default);
}

void TDataGrid::ClearColumnKinds()
{
    FKinds.clear();
}

void TDataGrid::FinishEdit()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // Only the editor on the current cell is committed. commitData writes its value to the model
    // before the editor closes.
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDataGrid::CancelEdit()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget *editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

QRect TDataGrid::ButtonRect(const QRect &cell)
{
    // The strip is right-aligned and as tall as the cell. For example, a cell whose right edge is
    // 199 gives a button from 180 to 199.
    return QRect(cell.right() - ButtonWidth + 1, cell.top(), ButtonWidth, cell.height());
}

QList<QIcon> TDataGrid::CreateLobImages()
{
    QList<QIcon> images;
    // 0: an empty value, a blank sheet drawn faintly.
    images << DrawIcon([](QPainter &p) {
        p.setOpacity(0.45);
        DrawSheet(p, Qt::white);
    });
    // 1: binary data.
    images << DrawIcon([](QPainter &p) {
        DrawSheet(p, QColor(214, 230, 250));
        p.setPen(QColor(30, 70, 140));
        for (int y : {5, 8, 11})
            for (int x = 5; x <= 11; x += 3)
                p.drawRect(QRectF(x, y, 1.5, 1.5));
    });
    // Slots 2, 3 and 4 hold null icons, so that the text picture sits at index 5. The list index
    // is the number read from ImageRole.
    images << QIcon() << QIcon() << QIcon();
    // 5: text.
    images << DrawIcon([](QPainter &p) {
        DrawSheet(p, QColor(255, 250, 220));
        p.setPen(QPen(QColor(110, 90, 40), 1));
        for (int y : {6, 8, 10, 12})
            p.drawLine(QPointF(5, y + 0.5), QPointF(y == 12 ? 9 : 12, y + 0.5));
    });
    return images;
}

bool TDataGrid::viewportEvent(QEvent *event)
{
    // Only image cells get the custom tooltip, and only when ImageToolTip is set. Returning true
    // stops the view from showing the model's tooltip as well, and an empty text hides any tooltip
    // already shown.
    if (event->type() == QEvent::ToolTip && ImageToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && ColumnKind(index.column()) == TColumnKind::Image) {
            const QString text = ImageToolTip(index);
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void TDataGrid::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's way to a cell's editor: Enter on a picture cell,
    // Ctrl+Enter on a button cell.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QModelIndex index = currentIndex();
    // These keys are taken over only while no editor is open, so Enter inside an editor still
    // reaches it.
    if (enter && index.isValid() && state() != QAbstractItemView::EditingState) {
        const TColumnKind kind = ColumnKind(index.column());
        if (kind == TColumnKind::Image) {
            Q_EMIT ImageClicked(index);
            return;
        }
        if (kind == TColumnKind::Button && (event->modifiers() & Qt::ControlModifier)) {
            Q_EMIT ButtonClicked(index);
            return;
        }
    }
    // Ctrl+End goes to the last row of the whole result, as the navigator's
    // Last does, not to the last of the rows fetched so far.
    if (event->key() == Qt::Key_End && (event->modifiers() & Qt::ControlModifier) && model()
        && model()->canFetchMore(QModelIndex())) {
        // When the owner answers false, the key is swallowed here and the owner moves the cursor
        // once the rows are known.
        if (EndRowsKnown && !EndRowsKnown()) {
            event->accept();
            return;
        }
        // All remaining rows are fetched before the base class handles the key, so its move to the
        // end lands on the true last row.
        while (model()->canFetchMore(QModelIndex()))
            model()->fetchMore(QModelIndex());
    }
    QTableView::keyPressEvent(event);
}

bool TDataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool wasEditing = IsEditing();
    const bool opened = QTableView::edit(index, trigger, event);
    // The signal fires only when the editing state actually changed, not on every edit request.
    if (IsEditing() != wasEditing)
        Q_EMIT EditingChanged();
    return opened;
}

void TDataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    Q_EMIT EditingChanged();
}

TDataGridDelegate::TDataGridDelegate(TDataGrid *grid) : QStyledItemDelegate(grid), FGrid(grid)
{
}

void TDataGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TColumnKind kind = FGrid->ColumnKind(index.column());
    if (kind == TColumnKind::Image) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The cell's background and selection are drawn without its text or icon, and the picture
        // is drawn over them, centred at 16 by 16.
        opt.text.clear();
        opt.icon = QIcon();
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const QVariant number = index.data(FGrid->ImageRole);
        if (number.isValid()) {
            // A number outside the list gives a null QIcon, which paints nothing.
            const QIcon icon = FGrid->Images.value(number.toInt());
            const QRect target = QStyle::alignedRect(opt.direction, Qt::AlignCenter, QSize(16, 16), opt.rect);
            icon.paint(painter, target);
        }
        return;
    }
    if (kind != TColumnKind::Button) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem textOption = option;
    // The text area is shortened by the button width, so text never runs under the button.
    textOption.rect.setRight(option.rect.right() - TDataGrid::ButtonRect(option.rect).width());
    QStyledItemDelegate::paint(painter, textOption, index);
    QStyleOptionButton button;
    button.rect = TDataGrid::ButtonRect(option.rect).adjusted(1, 1, -1, -1);
    button.text = FGrid->ButtonCaption;
    // The button looks disabled whenever the cell is disabled.
    button.state = (option.state & QStyle::State_Enabled) ? QStyle::State_Enabled | QStyle::State_Raised
                                                          : QStyle::State_Raised;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

bool TDataGridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const TColumnKind kind = FGrid->ColumnKind(index.column());
        // A click on a button cell counts only inside the button strip, while a click on an image
        // cell counts anywhere. Returning true consumes the release, so the click does not start
        // an edit.
        if (mouse->button() == Qt::LeftButton && kind == TColumnKind::Button
            && TDataGrid::ButtonRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT FGrid->ButtonClicked(index);
            return true;
        }
        if (mouse->button() == Qt::LeftButton && kind == TColumnKind::Image) {
            Q_EMIT FGrid->ImageClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *TDataGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    // Image cells never get a typed editor, so double-click and key triggers open nothing there.
    if (FGrid->ColumnKind(index.column()) == TColumnKind::Image)
        return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void TDataGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // The in-place editor leaves the button clickable.
    if (FGrid->ColumnKind(index.column()) == TColumnKind::Button)
        editor->setGeometry(editor->geometry().adjusted(0, 0, -TDataGrid::ButtonRect(option.rect).width(), 0));
}

} // namespace tarnwick
