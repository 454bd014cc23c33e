/*
 * A scrollable hex editor widget. It draws an offset column, a hex pane and a character pane over
 * bytes held by a TByteModel. Painting reads only the rows on screen. A single-shot timer releases
 * the model's source 1.5 s after the last paint or scroll. FCursor, FAnchor (-1 means no
 * selection), FNibble and FCharPane hold the cursor state that paint, mouse and key handlers
 * share. Every change goes through Edit. Edit refuses changes while read-only or while an error is
 * shown, turns a TError into a message drawn in the viewport, and then refreshes the layout and
 * emits ContentChanged and CursorMoved. In insert mode the cursor may sit one past the last byte;
 * overwrite mode never changes the size.
 */
#include "view/hexeditor.h"

#include "app/rttiutil.h"
#include "view/hexsearch.h"

#include <QApplication>
#include <QClipboard>
#include <QIODevice>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

namespace tarnwick {

namespace {

// Pixel gap between the ruler line and the first data row.
constexpr int RulerGap = 4;
const char *const HexDigits = "0123456789ABCDEF";
const QString OctetMime = QStringLiteral("application/octet-stream");

int HexValue(QChar c)
{
    // Gives 0 to 15 for a hex digit of either case and -1 for anything else. Characters at code
    // 128 or above are always rejected.
    const int v = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
    return c.unicode() < 128 ? v : -1;
}

QChar Shown(uchar b)
{
    // Bytes are shown as they are; what is no printable ASCII is a dot.
    return b >= 0x20 && b < 0x7F ? QChar(b) : QLatin1Char('.');
}

} // namespace

THexEditor::THexEditor(QWidget *parent) : QAbstractScrollArea(parent), FModel(new TByteModel(this))
{
    // The whole layout is measured in the width of one character, so the font must be monospaced.
    QFont font(QStringLiteral("Courier New"), 11);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Scrolling and painting restart this timer. The source is released only once the view has
    // been idle for 1.5 s.
    FRelease.setSingleShot(true);
    FRelease.setInterval(1500);
    connect(&FRelease, &QTimer::timeout, this, [this] { FModel->ReleaseSource(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScheduleRelease(); });
    UpdateMetrics();
}

QString THexEditor::OffsetText(qint64 offset, qint64 size)
{
    // Uses at least 4 hex digits, adding digits until size-1 fits, up to 16. For size 0x12345,
    // size-1 is 0x12344; it is not zero after a 16-bit shift but is after a 20-bit one. So 5
    // digits are used, and offset 0x1F prints as "0x0001F".
    int digits = 4;
    while (digits < 16 && (qMax<qint64>(size - 1, 0) >> (4 * digits)) != 0)
        ++digits;
    return QStringLiteral("0x") + QString::number(offset, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

void THexEditor::UpdateMetrics()
{
    const QFontMetrics fm(font());
    // The width is never below 1, because HitTest divides by it.
    FCharWidth = qMax(1, fm.horizontalAdvance(QLatin1Char('0')));
    FLineHeight = fm.height() + 2;
    FOffsetChars = int(OffsetText(0, FModel->Size()).size());
    UpdateScrollBar();
}

void THexEditor::SetSource(TByteSourcePtr source)
{
    // All cursor and selection state and any shown error are reset before the new source is
    // installed. The view then scrolls back to the top.
    FError.clear();
    FCursor = 0;
    FAnchor = -1;
    FNibble = 0;
    FModel->SetSource(std::move(source));
    UpdateMetrics();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    Q_EMIT CursorMoved(0);
}

void THexEditor::LoadFromStream(QIODevice *stream)
{
    // Reads the stream from its current position to the end into a memory source.
    SetSource(std::make_shared<TMemoryByteSource>(stream->readAll()));
}

void THexEditor::SaveToStream(QIODevice *stream) const
{
    FModel->WriteTo(stream);
}

void THexEditor::SetReadOnly(bool readOnly)
{
    FReadOnly = readOnly;
    viewport()->update();
}

void THexEditor::SetInsertMode(bool insert)
{
    FInsertMode = insert;
    // In overwrite mode the cursor cannot rest past the last byte. With 10 bytes and the cursor at
    // 10, it moves to 9; an empty value leaves it at 0.
    if (!FInsertMode && FCursor >= FModel->Size())
        FCursor = qMax<qint64>(0, FModel->Size() - 1);
    viewport()->update();
}

qint64 THexEditor::GetCursorPos() const
{
    // Reports the last byte even while an insert-mode cursor sits at the end position. With 10
    // bytes and FCursor at 10, this returns 9.
    return qBound<qint64>(0, FCursor, qMax<qint64>(0, FModel->Size() - 1));
}

qint64 THexEditor::SelCount() const
{
    // Both ends are included. With the anchor at 5 and the cursor at 2, the count is 4.
    return FAnchor < 0 ? 0 : qAbs(FAnchor - FCursor) + 1;
}

qint64 THexEditor::SelFirst() const
{
    return FAnchor < 0 ? FCursor : qMin(FAnchor, FCursor);
}

void THexEditor::SetSelStart(qint64 pos)
{
    // This clears the anchor, so SetSelEnd must be called after it. Finders set the start first,
    // then the end.
    MoveCursor(pos, false);
}

void THexEditor::SetSelEnd(qint64 pos)
{
    FAnchor = qBound<qint64>(0, pos, qMax<qint64>(0, FModel->Size() - 1));
    viewport()->update();
}

void THexEditor::Edit(const std::function<void()> &change)
{
    // Changes are dropped while read-only or while an error is shown. A TError from the change is
    // shown in place of the bytes, and no signal is emitted.
    if (FReadOnly || !FError.isEmpty())
        return;
    try {
        change();
    } catch (const TError &e) {
        ShowError(e.Message());
        return;
    }
    // An edit can change the size, so the offset column width and the scroll range are recomputed.
    FOffsetChars = int(OffsetText(0, FModel->Size()).size());
    UpdateScrollBar();
    EnsureCursorVisible();
    viewport()->update();
    Q_EMIT ContentChanged();
    Q_EMIT CursorMoved(FCursor);
}

void THexEditor::ReplaceSelection(const QByteArray &bytes)
{
    Edit([&] {
        // With no selection, SelCount is 0 and the bytes are inserted at the cursor. The cursor
        // ends just after them.
        const qint64 first = SelFirst();
        FModel->Replace(first, SelCount(), bytes);
        FAnchor = -1;
        FCursor = qMin(first + bytes.size(), FModel->Size());
    });
}

void THexEditor::ReplaceAll(const QList<qint64> &positions, qint64 length, const QByteArray &replacement)
{
    Edit([&] {
        FModel->ReplaceAll(positions, length, replacement);
        FAnchor = -1;
        FNibble = 0;
        // The positions refer to the content before replacing, and each earlier replacement shifts
        // later ones by `shift`. For positions {0, 10}, length 2 and a 5-byte replacement, the
        // shift is 3 and the cursor lands at 13.
        const qint64 shift = replacement.size() - length;
        FCursor = positions.isEmpty() ? 0 : qBound<qint64>(0, positions.last() + shift * (positions.size() - 1), FModel->Size());
    });
}

void THexEditor::DeleteSelection()
{
    if (SelCount() == 0)
        return;
    ReplaceSelection({});
}

void THexEditor::ShowError(const QString &message)
{
    FError = message;
    viewport()->update();
}

void THexEditor::ScheduleRelease()
{
    FRelease.start();
}

qint64 THexEditor::TopRow() const
{
    return verticalScrollBar()->value();
}

int THexEditor::VisibleRows() const
{
    // The height left after the ruler line and gap, in whole rows, is never less than 1.
    return qMax(1, (viewport()->height() - FLineHeight - RulerGap) / FLineHeight);
}

int THexEditor::HexX(int column) const
{
    // Half a character of margin, the offset text plus two characters, three characters per byte,
    // and one extra character before column 8. With a width of 8 and 6 offset characters, column 0
    // is at 68 and column 8 at 268.
    return FCharWidth / 2 + (FOffsetChars + 2) * FCharWidth + column * 3 * FCharWidth + (column >= 8 ? FCharWidth : 0);
}

int THexEditor::CharX(int column) const
{
    // The character pane starts two characters after the end of the hex pane.
    return HexX(BytesPerRow) + 2 * FCharWidth + column * FCharWidth;
}

void THexEditor::UpdateScrollBar()
{
    // The extra row leaves room for the insert position after the last byte. The vertical scroll
    // value counts rows; the horizontal one counts pixels.
    const qint64 rows = FModel->Size() / BytesPerRow + 1;
    const int visible = VisibleRows();
    verticalScrollBar()->setRange(0, int(qMax<qint64>(0, rows - visible)));
    verticalScrollBar()->setPageStep(visible);
    horizontalScrollBar()->setRange(0, qMax(0, CharX(BytesPerRow) + FCharWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void THexEditor::EnsureCursorVisible()
{
    const qint64 row = FCursor / BytesPerRow;
    const int visible = VisibleRows();
    if (row < TopRow())
        verticalScrollBar()->setValue(int(row));
    else if (row >= TopRow() + visible)
        verticalScrollBar()->setValue(int(row - visible + 1));
}

void THexEditor::MoveCursor(qint64 pos, bool extend, int nibble)
{
    // The end position is allowed only in insert mode. When extending, a missing anchor is taken
    // from the clamped cursor, and the cursor itself is kept on a byte, so a selection never
    // includes the end position.
    const qint64 last = FInsertMode ? FModel->Size() : qMax<qint64>(0, FModel->Size() - 1);
    pos = qBound<qint64>(0, pos, last);
    if (extend) {
        if (FAnchor < 0)
            FAnchor = GetCursorPos();
    } else {
        FAnchor = -1;
    }
    FCursor = pos;
    FNibble = nibble;
    if (extend && FAnchor >= 0)
        FCursor = qMin(FCursor, qMax<qint64>(0, FModel->Size() - 1));
    EnsureCursorVisible();
    viewport()->update();
    Q_EMIT CursorMoved(FCursor);
}

void THexEditor::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette &pal = palette();
    p.fillRect(viewport()->rect(), pal.base());
    p.translate(-horizontalScrollBar()->value(), 0);
    p.setFont(font());
    const QFontMetrics fm(font());
    const int ascent = fm.ascent() + 1;
    const int cw = FCharWidth;
    const int lh = FLineHeight;
    const QColor grid = pal.mid().color().lighter(130);
    const int right = CharX(BytesPerRow) + cw / 2;

    // Ruler.
    p.fillRect(QRect(0, 0, right + horizontalScrollBar()->value() + viewport()->width(), lh), pal.window());
    p.setPen(pal.windowText().color());
    for (int c = 0; c < BytesPerRow; ++c) {
        p.drawText(HexX(c), ascent, QString(QLatin1Char(HexDigits[c >> 4])) + QLatin1Char(HexDigits[c & 15]));
        p.drawText(CharX(c), ascent, QString(QLatin1Char(HexDigits[c])));
    }
    p.setPen(grid);
    p.drawLine(0, lh, right, lh);

    if (!FError.isEmpty()) {
        p.setPen(Qt::darkRed);
        p.drawText(QRect(cw, lh + RulerGap, viewport()->width() - 2 * cw, viewport()->height() - lh - RulerGap),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FError);
        return;
    }

    const qint64 size = FModel->Size();
    const qint64 top = TopRow();
    // One extra row covers a partly visible row at the bottom.
    const int rows = VisibleRows() + 1;
    const qint64 first = top * BytesPerRow;
    QByteArray bytes;
    try {
        bytes = FModel->Read(first, qint64(rows) * BytesPerRow);
    } catch (const TError &e) {
        FError = e.Message();
        p.end();
        viewport()->update();
        return;
    }
    ScheduleRelease();
    const qint64 selFirst = SelCount() ? SelFirst() : -1;
    const qint64 selLast = SelCount() ? SelFirst() + SelCount() - 1 : -2;
    for (int r = 0; r < rows; ++r) {
        const qint64 rowOffset = first + qint64(r) * BytesPerRow;
        // A row that starts exactly at the end is drawn, with only its offset, when the value is
        // empty or when the cursor sits there at the insert position.
        if (rowOffset > size || (rowOffset == size && size > 0 && rowOffset != FCursor))
            break;
        const int y = lh + RulerGap + r * lh;
        p.setPen(pal.windowText().color());
        p.drawText(cw / 2, y + ascent, OffsetText(rowOffset, size));
        for (int c = 0; c < BytesPerRow; ++c) {
            const qint64 pos = rowOffset + c;
            if (pos >= size)
                break;
            const uchar b = uchar(bytes.at(pos - first));
            const bool selected = pos >= selFirst && pos <= selLast;
            const bool changed = FModel->IsChanged(pos);
            const QRect hexCell(HexX(c), y, 2 * cw, lh);
            const QRect charCell(CharX(c), y, cw, lh);
            if (selected) {
                // A selected hex cell is widened by one character to join the next one, except at
                // the row's end or the selection's last byte.
                p.fillRect(hexCell.adjusted(0, 0, c == BytesPerRow - 1 || pos == selLast ? 0 : cw, 0), pal.highlight());
                p.fillRect(charCell, pal.highlight());
            } else if (changed) {
                p.fillRect(hexCell, ChangedBackground);
                p.fillRect(charCell, ChangedBackground);
            }
            p.setPen(selected ? pal.highlightedText().color() : changed ? ChangedColor : pal.text().color());
            p.drawText(hexCell.x(), y + ascent, QString(QLatin1Char(HexDigits[b >> 4])) + QLatin1Char(HexDigits[b & 15]));
            p.drawText(charCell.x(), y + ascent, QString(Shown(b)));
        }
        p.setPen(grid);
        p.drawLine(HexX(0) - cw, y + lh - 1, right, y + lh - 1);
    }
    // Grid lines between the panes.
    p.setPen(grid);
    p.drawLine(HexX(0) - cw, 0, HexX(0) - cw, viewport()->height());
    p.drawLine(CharX(0) - cw, 0, CharX(0) - cw, viewport()->height());
    p.drawLine(right, 0, right, viewport()->height());

    // The cursor: filled in the pane that takes typing, framed in the other.
    const qint64 row = FCursor / BytesPerRow;
    // An FNibble of 1 puts the hex cursor on the second digit. In insert mode the typing pane
    // shows a thin bar, in overwrite mode a shaded block; both are drawn only with focus.
    if (row >= top && row < top + rows) {
        const int c = int(FCursor % BytesPerRow);
        const int y = lh + RulerGap + int(row - top) * lh;
        const QRect hexCursor(HexX(c) + (FNibble ? cw : 0), y, cw, lh);
        const QRect charCursor(CharX(c), y, cw, lh);
        const QRect active = FCharPane ? charCursor : hexCursor;
        const QRect other = FCharPane ? QRect(HexX(c), y, 2 * cw, lh) : charCursor;
        p.setPen(pal.text().color());
        p.drawRect(other.adjusted(0, 0, -1, -1));
        if (hasFocus()) {
            if (FInsertMode)
                p.fillRect(QRect(active.x(), active.y(), 2, active.height()), pal.text());
            else
                p.fillRect(active, QColor(0, 0, 0, 90));
        }
    }
    if (hasFocus()) {
        // The transform is reset so the focus frame hugs the viewport whatever the horizontal
        // scroll.
        p.resetTransform();
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = viewport()->rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

THexEditor::THit THexEditor::HitTest(const QPoint &point) const
{
    THit hit;
    const int x = point.x() + horizontalScrollBar()->value();
    // A point above the first data row maps to row 0. Anything from half a character left of the
    // character pane onward counts as that pane.
    const int row = qMax(0, (point.y() - FLineHeight - RulerGap) / FLineHeight);
    const qint64 rowOffset = (TopRow() + row) * BytesPerRow;
    if (x >= CharX(0) - FCharWidth / 2) {
        hit.CharPane = true;
        hit.Pos = rowOffset + qBound(0, (x - CharX(0)) / FCharWidth, BytesPerRow - 1);
        return hit;
    }
    // The column is the last one whose start is at or left of x, so clicks in the offset column
    // give column 0. A click past the first digit's width gives nibble 1.
    int column = 0;
    for (int c = 0; c < BytesPerRow; ++c) {
        if (x >= HexX(c))
            column = c;
    }
    hit.Pos = rowOffset + column;
    hit.Nibble = x >= HexX(column) + FCharWidth ? 1 : 0;
    return hit;
}

void THexEditor::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !FError.isEmpty())
        return;
    const THit hit = HitTest(event->position().toPoint());
    FCharPane = hit.CharPane;
    // Shift-click extends the selection. A click in the character pane always starts at the first
    // nibble.
    MoveCursor(hit.Pos, event->modifiers() & Qt::ShiftModifier, hit.CharPane ? 0 : hit.Nibble);
}

void THexEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !FError.isEmpty())
        return;
    const THit hit = HitTest(event->position().toPoint());
    // A drag that stays on the clicked byte does not start a selection.
    if (hit.Pos != FCursor || FAnchor >= 0)
        MoveCursor(hit.Pos, true);
}

void THexEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void THexEditor::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void THexEditor::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool THexEditor::focusNextPrevChild(bool next)
{
    Q_UNUSED(next)
    return false; // Tab switches between the panes
}

void THexEditor::TypeHexDigit(int digit)
{
    Edit([&] {
        const qint64 size = FModel->Size();
        // In insert mode a selection is replaced by one byte whose high nibble is the digit, and
        // the cursor moves to its low nibble.
        if (SelCount() > 0 && FInsertMode) {
            const qint64 first = SelFirst();
            FModel->Replace(first, SelCount(), QByteArray(1, char(digit << 4)));
            FAnchor = -1;
            FCursor = first;
            FNibble = 1;
            return;
        }
        FAnchor = -1;
        if (FNibble == 0) {
            // A first nibble in insert mode inserts a new byte. In overwrite mode it replaces only
            // the high nibble, keeping the low one. At the end of an overwrite-mode value, typing
            // does nothing.
            if (FInsertMode || FCursor >= size) {
                if (!FInsertMode)
                    return; // overwrite mode never changes the size
                FModel->Replace(FCursor, 0, QByteArray(1, char(digit << 4)));
            } else {
                const uchar b = FModel->ByteAt(FCursor);
                FModel->Overwrite(FCursor, QByteArray(1, char((digit << 4) | (b & 0x0F))));
            }
            FNibble = 1;
            return;
        }
        // The second nibble completes the byte and moves on. With 0x3C in overwrite mode, typing A
        // gives 0xAC and then 5 gives 0xA5, and the cursor moves to the next byte.
        const uchar b = FModel->ByteAt(FCursor);
        FModel->Overwrite(FCursor, QByteArray(1, char((b & 0xF0) | digit)));
        FNibble = 0;
        const qint64 last = FInsertMode ? FModel->Size() : FModel->Size() - 1;
        FCursor = qMin(FCursor + 1, qMax<qint64>(0, last));
    });
}

void THexEditor::TypeText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    Edit([&] {
        if (FInsertMode) {
            const qint64 first = SelFirst();
            FModel->Replace(first, SelCount(), bytes);
            FCursor = first + bytes.size();
        } else {
            // Overwrite mode writes only as many bytes as fit before the end. With 10 bytes, the
            // cursor at 8 and "abc" typed, only "ab" is written and the cursor stops at 9.
            const qint64 n = qMin<qint64>(bytes.size(), FModel->Size() - FCursor);
            if (n <= 0)
                return;
            FModel->Overwrite(FCursor, bytes.left(n));
            FCursor = qMin(FCursor + n, FModel->Size() - 1);
        }
        FAnchor = -1;
        FNibble = 0;
    });
}

void THexEditor::DeleteKey(bool backspace)
{
    // In overwrite mode Backspace only moves left and Delete does nothing. In insert mode a
    // selection is removed first; otherwise Backspace removes the byte before the cursor and
    // Delete the byte at it.
    if (!FInsertMode) {
        // Bytes are overwritten, never removed.
        if (backspace)
            MoveCursor(FCursor - 1, false);
        return;
    }
    Edit([&] {
        if (SelCount() > 0) {
            const qint64 first = SelFirst();
            FModel->Replace(first, SelCount(), {});
            FCursor = first;
        } else if (backspace) {
            if (FCursor == 0)
                return;
            FModel->Replace(FCursor - 1, 1, {});
            --FCursor;
        } else {
            FModel->Replace(FCursor, 1, {});
        }
        FAnchor = -1;
        FNibble = 0;
    });
}

void THexEditor::Undo()
{
    Edit([&] {
        // A negative result means there was nothing to undo, and the cursor stays where it was.
        const qint64 at = FModel->Undo();
        if (at >= 0) {
            FCursor = qBound<qint64>(0, at, FModel->Size());
            FAnchor = -1;
            FNibble = 0;
        }
    });
}

void THexEditor::Copy()
{
    const qint64 count = SelCount();
    if (count == 0)
        return;
    QByteArray bytes;
    try {
        bytes = FModel->Read(SelFirst(), count);
    } catch (const TError &e) {
        ShowError(e.Message());
        return;
    }
    auto *mime = new QMimeData;
    mime->setData(OctetMime, bytes);
    // The clipboard gets the raw bytes under the octet-stream type, plus text. From the character
    // pane the text is Latin-1; from the hex pane it is uppercase pairs, so 0x41 0x0A becomes "41
    // 0A".
    mime->setText(FCharPane ? QString::fromLatin1(bytes) : QString::fromLatin1(bytes.toHex(' ').toUpper()));
    QApplication::clipboard()->setMimeData(mime);
}

void THexEditor::Cut()
{
    // Removing bytes changes the size, so Cut does nothing in overwrite mode.
    if (FReadOnly || !FInsertMode)
        return;
    Copy();
    DeleteSelection();
}

void THexEditor::Paste()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    QByteArray bytes;
    // Raw octet-stream data is preferred. Text that looks like hex is parsed only in the hex pane;
    // any other text goes in as UTF-8.
    if (mime->hasFormat(OctetMime)) {
        bytes = mime->data(OctetMime);
    } else {
        const QString text = mime->text();
        if (!FCharPane && LooksLikeHex(text)) {
            if (!SearchDataToBytes(HexTextToBytes(text), bytes))
                return;
        } else {
            bytes = text.toUtf8();
        }
    }
    if (bytes.isEmpty())
        return;
    if (FInsertMode) {
        ReplaceSelection(bytes);
        return;
    }
    // Overwrite mode writes at the selection's start and cuts the paste off at the end of the
    // value.
    Edit([&] {
        const qint64 at = SelFirst();
        const qint64 n = qMin<qint64>(bytes.size(), FModel->Size() - at);
        if (n <= 0)
            return;
        FModel->Overwrite(at, bytes.left(n));
        FAnchor = -1;
        FCursor = qMin(at + n, FModel->Size() - 1);
    });
}

void THexEditor::SelectAll()
{
    if (FModel->Size() == 0)
        return;
    // The anchor goes at the first byte and the cursor at the last, so every byte is selected.
    FCursor = FModel->Size() - 1;
    FAnchor = 0;
    viewport()->update();
    Q_EMIT CursorMoved(FCursor);
}

void THexEditor::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const qint64 page = qint64(VisibleRows()) * BytesPerRow;
    // Standard shortcuts are checked before the key switch, so Ctrl+C and the like never reach the
    // typing path.
    if (event->matches(QKeySequence::Undo))
        return Undo();
    if (event->matches(QKeySequence::Copy))
        return Copy();
    if (event->matches(QKeySequence::Cut))
        return Cut();
    if (event->matches(QKeySequence::Paste))
        return Paste();
    if (event->matches(QKeySequence::SelectAll))
        return SelectAll();
    switch (event->key()) {
    case Qt::Key_Left:
        // In the hex pane, Left from a second nibble goes back to the first nibble of the same
        // byte.
        if (!FCharPane && FNibble == 1 && !shift)
            return MoveCursor(FCursor, false, 0);
        return MoveCursor(FCursor - 1, shift);
    case Qt::Key_Right:
        return MoveCursor(FCursor + 1, shift);
    case Qt::Key_Up:
        return MoveCursor(FCursor - BytesPerRow, shift);
    case Qt::Key_Down:
        // Down, Page Down and End stop at the end position. MoveCursor then clamps further
        // according to the mode.
        return MoveCursor(qMin(FCursor + BytesPerRow, FModel->Size()), shift);
    case Qt::Key_PageUp:
        verticalScrollBar()->setValue(verticalScrollBar()->value() - VisibleRows());
        return MoveCursor(FCursor - page, shift);
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + VisibleRows());
        return MoveCursor(qMin(FCursor + page, FModel->Size()), shift);
    case Qt::Key_Home:
        return MoveCursor(ctrl ? 0 : FCursor - FCursor % BytesPerRow, shift);
    case Qt::Key_End:
        return MoveCursor(ctrl ? FModel->Size() : qMin(FCursor - FCursor % BytesPerRow + BytesPerRow - 1, FModel->Size()),
                          shift);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        FCharPane = !FCharPane;
        FNibble = 0;
        viewport()->update();
        return;
    case Qt::Key_Insert:
        if (!shift && !ctrl && !FReadOnly)
            SetInsertMode(!FInsertMode);
        return;
    case Qt::Key_Delete:
        return DeleteKey(false);
    case Qt::Key_Backspace:
        return DeleteKey(true);
    default:
        break;
    }
    const QString text = event->text();
    // Text typed with Ctrl, or text that is not printable, goes to the base class. In the hex
    // pane, characters that are not hex digits are ignored.
    if (text.isEmpty() || ctrl || !text.at(0).isPrint()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (FCharPane) {
        TypeText(text);
    } else if (HexValue(text.at(0)) >= 0) {
        TypeHexDigit(HexValue(text.at(0)));
    }
}

} // namespace tarnwick
