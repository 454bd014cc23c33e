/*
 * Shows a large UTF-8 byte buffer read-only and paints only the rows in view. TTextRowIndex splits
 * the text into rows at each line break, or at a character boundary once a line reaches
 * MaxRowBytes. It stores only the start of every Stride-th row, so RowRange and RowOf find other
 * rows by rescanning from the nearest stored start. Extend can be called again as more text
 * arrives, and only a call with final set counts the unfinished last line. TLargeTextView keeps
 * its selection as byte offsets into the text, scrolls by whole rows, refuses edit keys with
 * EditRefused and searches in UTF-8-aligned pieces decoded one at a time.
 */
#include "view/largetextview.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

// A search decodes at most 4 MiB of bytes per step, so it never builds a QString of the whole
// text.
constexpr qint64 SearchChunk = qint64(4) << 20;
// A tab advances to the next column that is a multiple of 8.
constexpr int TabWidth = 8;

// A UTF-8 continuation byte has the top bits 10. Offset 0 and offsets outside the text never
// count.
bool IsContinuation(QByteArrayView text, qint64 at)
{
    return at > 0 && at < text.size() && (uchar(text[at]) & 0xC0) == 0x80;
}

// The nearest character boundary at or after (before) `at`; bytes that are
// not UTF-8 are taken one by one.
qint64 AlignForward(QByteArrayView text, qint64 at)
{
    // Takes at most three steps, the most continuation bytes one UTF-8 character has.
    for (int i = 0; i < 3 && IsContinuation(text, at); ++i)
        ++at;
    return at;
}

qint64 AlignBackward(QByteArrayView text, qint64 at)
{
    const qint64 from = at;
    for (int i = 0; i < 3 && IsContinuation(text, at); ++i)
        --at;
    // For "é" (C3 A9), an offset on A9 moves back to C3. If three steps still end on a
    // continuation byte, the bytes are not UTF-8 and the original offset is kept.
    return IsContinuation(text, at) ? from : at;
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The index of `needle` in `s` from `from` (backwards from `from` when
// `back`), honouring whole words; -1 when none.
qsizetype SearchIn(const QString &s, const QString &needle, qsizetype from, bool back, Qt::CaseSensitivity cs,
                   bool whole)
{
    qsizetype at = back ? s.lastIndexOf(needle, from, cs) : s.indexOf(needle, from, cs);
    // For whole words, a match flanked by a letter, digit or '_' is skipped, and the search goes
    // on one position further.
    while (at >= 0 && whole) {
        const qsizetype end = at + needle.size();
        if ((at == 0 || !IsWordChar(s[at - 1])) && (end >= s.size() || !IsWordChar(s[end])))
            break;
        // Stops here because lastIndexOf with a from of -1 would search again from the end of the
        // string.
        if (back && at == 0)
            return -1;
        at = back ? s.lastIndexOf(needle, at - 1, cs) : s.indexOf(needle, at + 1, cs);
    }
    return at;
}

} // namespace

void TTextRowIndex::Clear()
{
    *this = TTextRowIndex();
}

// Returns the offset just after the row starting at `start`: after its '\n', or at most
// MaxRowBytes on. In "ab\ncd", start 0 gives 3, and start 3 gives 5 when final. Without final, a
// last line with no '\n' gives -1, since it may still grow.
qint64 TTextRowIndex::RowEnd(QByteArrayView text, qint64 start, bool final)
{
    const qint64 size = text.size();
    const qint64 limit = start + MaxRowBytes;
    const qint64 scanEnd = qMin(size, limit);
    if (scanEnd > start) {
        if (const void *nl = std::memchr(text.data() + start, '\n', size_t(scanEnd - start)))
            return static_cast<const char *>(nl) - text.data() + 1;
    }
    if (limit < size) {
        // A long line goes on in the next row, cut between characters.
        const qint64 cut = AlignBackward(text, limit);
        // If stepping back would reach `start`, the row is cut at the byte limit instead, so a row
        // is never empty.
        return cut > start ? cut : limit;
    }
    return final ? size : -1;
}

// Resumes at FRowStart, so each call scans only the bytes after the last complete row. Once a call
// has passed final, later calls do nothing.
void TTextRowIndex::Extend(QByteArrayView text, bool final)
{
    if (FFinal)
        return;
    // A row start is stored only for rows 0, Stride, 2 × Stride and so on. FLongest keeps the
    // widest row in bytes for the horizontal scroll bar.
    const auto countRow = [this](qint64 start, qint64 end) {
        if (FRowCount % Stride == 0 && FRowCount / Stride >= qint64(FStarts.size()))
            FStarts.push_back(start);
        ++FRowCount;
        FLongest = qMax(FLongest, end - start);
    };
    while (true) {
        const qint64 end = RowEnd(text, FRowStart, final);
        // Without final, the unfinished last line waits for the next call.
        if (end < 0)
            break;
        // Reached only with final at the end of the text. "ab\n" gives two rows, "ab" gives one,
        // and empty text gives one empty row.
        if (end == FRowStart) {
            // After a final line break the text has one more, empty, line.
            if (text.isEmpty() || text.back() == '\n')
                countRow(end, end);
            break;
        }
        countRow(FRowStart, end);
        FRowStart = end;
    }
    FFinal = final;
}

void TTextRowIndex::RowRange(QByteArrayView text, qint64 row, qint64 &start, qint64 &end) const
{
    // Row numbers out of range are clamped to the first or last row. FStarts is read even with no
    // rows, so RowText and paintEvent check RowCount first.
    row = qBound<qint64>(0, row, qMax<qint64>(FRowCount - 1, 0));
    start = FStarts.at(size_t(row / Stride));
    // Walks from the stored start of the row's block, over at most Stride - 1 rows.
    for (qint64 i = 0; i < row % Stride; ++i)
        start = RowEnd(text, start, true);
    end = RowEnd(text, start, true);
}

qint64 TTextRowIndex::RowOf(QByteArrayView text, qint64 offset) const
{
    // upper_bound finds the first stored start past `offset`, and the block before it is the last
    // one that starts at or before it.
    const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), offset);
    const qint64 block = qMax<qint64>(0, (after - FStarts.begin()) - 1);
    qint64 row = block * Stride;
    qint64 start = FStarts.at(size_t(block));
    // Walks rows until one ends after `offset`, so an offset past the text gives the last row.
    while (row + 1 < FRowCount) {
        const qint64 end = RowEnd(text, start, true);
        if (offset < end)
            break;
        start = end;
        ++row;
    }
    return row;
}

TLargeTextView::TLargeTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Strong focus lets key presses reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

// The index is used as given, so it must have been built over this same text. The selection and
// both scroll bars go back to the start.
void TLargeTextView::SetText(const QByteArray &text, TTextRowIndex index)
{
    FText = text;
    FIndex = std::move(index);
    FSelStart = FSelEnd = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
}

int TLargeTextView::VisibleRows() const
{
    // At least one row, even in a viewport shorter than a line.
    return qMax(1, viewport()->height() / qMax(1, fontMetrics().lineSpacing()));
}

void TLargeTextView::UpdateScrollBars()
{
    const qint64 rows = FIndex.RowCount();
    // The vertical value is the top row number, so 100 rows with 30 visible give a range of 0 to
    // 70. The range is capped at INT_MAX since scroll bars take int.
    verticalScrollBar()->setRange(0, int(qBound<qint64>(0, rows - VisibleRows(), qint64(INT_MAX))));
    verticalScrollBar()->setPageStep(VisibleRows());
    verticalScrollBar()->setSingleStep(1);
    // The widest row is estimated from the longest in bytes: measuring every
    // row would lay out the whole text.
    const qint64 width = FIndex.LongestRow() * fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // The extra 4 pixels cover the 2-pixel left margin that paintEvent draws from.
    horizontalScrollBar()->setRange(0, int(qBound<qint64>(0, width - viewport()->width() + 4, qint64(INT_MAX))));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
}

qint64 TLargeTextView::TopRow() const
{
    // The vertical scroll bar counts rows, so its value is the first row shown.
    return verticalScrollBar()->value();
}

QString TLargeTextView::Shown(qint64 start, qint64 end) const
{
    // Line-ending '\n' and '\r' bytes are not drawn.
    while (end > start && (FText[end - 1] == '\n' || FText[end - 1] == '\r'))
        --end;
    const QString raw = QString::fromUtf8(FText.constData() + start, end - start);
    if (!raw.contains(QLatin1Char('\t')))
        return raw;
    QString shown;
    shown.reserve(raw.size() + TabWidth);
    for (const QChar c : raw) {
        // Columns are counted in the expanded text so far, so "ab\tc" becomes "ab", six spaces and
        // "c".
        if (c == QLatin1Char('\t'))
            shown += QString(TabWidth - shown.size() % TabWidth, QLatin1Char(' '));
        else
            shown += c;
    }
    return shown;
}

QString TLargeTextView::RowText(qint64 row) const
{
    // A row outside the index gives an empty string.
    if (row < 0 || row >= FIndex.RowCount())
        return QString();
    qint64 start = 0, end = 0;
    FIndex.RowRange(FText, row, start, end);
    return Shown(start, end);
}

void TLargeTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    if (FIndex.RowCount() == 0)
        return;
    const QFontMetrics fm = fontMetrics();
    const int line = fm.lineSpacing();
    // Rows shift left by the horizontal scroll value, after a 2-pixel margin.
    const int x0 = 2 - horizontalScrollBar()->value();
    const qint64 top = TopRow();
    // One more row than fits, so a partly shown row at the bottom is drawn too.
    const qint64 last = qMin(FIndex.RowCount(), top + VisibleRows() + 1);
    const QPalette pal = palette();
    for (qint64 row = top; row < last; ++row) {
        qint64 start = 0, end = 0;
        FIndex.RowRange(FText, row, start, end);
        const int y = int(row - top) * line;
        const QString text = Shown(start, end);
        // The selection, in byte offsets, clipped to this row.
        const qint64 a = qMax(FSelStart, start), b = qMin(FSelEnd, end);
        QRect selected;
        if (a < b) {
            // Widths come from the same Shown prefix from the row start, so expanded tabs and
            // trimmed line ends match the drawn text.
            const int xa = fm.horizontalAdvance(Shown(start, a));
            const int xb = fm.horizontalAdvance(Shown(start, b));
            // At least 2 pixels wide, so a selection of only a line break still shows.
            selected = QRect(x0 + xa, y, qMax(xb - xa, 2), line);
            painter.fillRect(selected, pal.brush(QPalette::Highlight));
        }
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(x0, y + fm.ascent(), text);
        // The row is drawn again in the highlighted-text colour, clipped to the selection, so only
        // the selected part changes colour.
        if (!selected.isNull()) {
            painter.save();
            painter.setClipRect(selected);
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(x0, y + fm.ascent(), text);
            painter.restore();
        }
    }
}

void TLargeTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The rows per page and the viewport width both change with the size.
    UpdateScrollBars();
}

void TLargeTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Line spacing and character widths change with the font.
    if (event->type() == QEvent::FontChange)
        UpdateScrollBars();
}

void TLargeTextView::keyPressEvent(QKeyEvent *event)
{
    // Copy and Select All work, but the text itself cannot be changed.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up: v->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Down: v->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    case Qt::Key_PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); return;
    case Qt::Key_PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); return;
    case Qt::Key_Left: h->triggerAction(QAbstractSlider::SliderSingleStepSub); return;
    case Qt::Key_Right: h->triggerAction(QAbstractSlider::SliderSingleStepAdd); return;
    // Home and End move horizontally, or vertically with Ctrl.
    case Qt::Key_Home: (ctrl ? v : h)->setValue(0); return;
    case Qt::Key_End: (ctrl ? v : h)->setValue((ctrl ? v : h)->maximum()); return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Editing keys change nothing and only emit EditRefused.
        Q_EMIT EditRefused();
        return;
    default:
        break;
    }
    // Printable characters typed without Ctrl are refused the same way, and all other keys go to
    // the base class.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && !ctrl) {
        Q_EMIT EditRefused();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TLargeTextView::Select(qint64 start, qint64 end)
{
    // Offsets are bytes in the text, with start at or before end.
    FSelStart = start;
    FSelEnd = end;
    const qint64 row = FIndex.RowOf(FText, start);
    QScrollBar *v = verticalScrollBar();
    // A row outside the view is brought to the middle of it.
    if (row < v->value() || row >= v->value() + VisibleRows())
        v->setValue(int(qMax<qint64>(0, row - VisibleRows() / 2)));
    qint64 rowStart = 0, rowEnd = 0;
    FIndex.RowRange(FText, row, rowStart, rowEnd);
    const int x = fontMetrics().horizontalAdvance(Shown(rowStart, start));
    QScrollBar *h = horizontalScrollBar();
    // When the match is left of the view or within 20 pixels of its right edge, the view scrolls
    // so that the match sits a third of the way across.
    if (x < h->value() || x > h->value() + viewport()->width() - 20)
        h->setValue(qMax(0, x - viewport()->width() / 3));
    viewport()->update();
}

QString TLargeTextView::SelectedText() const
{
    // Decodes the selected bytes; Find and selectAll set offsets on character boundaries.
    return QString::fromUtf8(FText.constData() + FSelStart, FSelEnd - FSelStart);
}

void TLargeTextView::copy()
{
    // An empty selection leaves the clipboard untouched.
    if (FSelEnd > FSelStart)
        QApplication::clipboard()->setText(SelectedText());
}

void TLargeTextView::selectAll()
{
    FSelStart = 0;
    FSelEnd = FText.size();
    viewport()->update();
}

bool TLargeTextView::Find(const QString &needle, QTextDocument::FindFlags flags)
{
    if (needle.isEmpty() || FText.isEmpty())
        return false;
    const QByteArrayView text(FText);
    const qint64 size = text.size();
    const bool back = flags & QTextDocument::FindBackward;
    const Qt::CaseSensitivity cs = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool whole = flags & QTextDocument::FindWholeWords;
    // Pieces overlap by more than a match can take, so that none is missed
    // at a seam.
    const qint64 overlap = qint64(needle.size()) * 4 + 8;
    // Turns the match's index in the piece back into a byte offset by re-encoding the text before
    // it. The piece starts on a character boundary, so the counts agree.
    const auto found = [&](qint64 start, const QString &piece, qsizetype at) {
        const qint64 from = start + QStringView(piece).left(at).toUtf8().size();
        Select(from, from + QStringView(piece).mid(at, needle.size()).toUtf8().size());
        return true;
    };
    if (!back) {
        // Starts after the current selection, so a repeated Find moves on to the next match, or at
        // the caret when nothing is selected.
        for (qint64 pos = FSelEnd > FSelStart ? FSelEnd : FSelStart; pos < size;) {
            const qint64 start = AlignForward(text, pos);
            qint64 end = qMin(size, start + SearchChunk);
            // A piece that stops inside the text ends on a character boundary, so no character is
            // split between pieces.
            if (end < size)
                end = AlignBackward(text, end);
            const QString piece = QString::fromUtf8(text.data() + start, end - start);
            const qsizetype at = SearchIn(piece, needle, 0, false, cs, whole);
            if (at >= 0)
                return found(start, piece, at);
            if (end >= size)
                break;
            // The next piece starts `overlap` bytes before this one's end, but at least one byte
            // further on. A 5-character needle gives an overlap of 28, so after [0, 4 MiB) the
            // next piece starts at 4 MiB - 28.
            pos = qMax(start + 1, end - overlap);
        }
        return false;
    }
    // Each piece ends at the selection's start or lower, so the match found lies before the
    // current one.
    for (qint64 pos = FSelStart; pos > 0;) {
        const qint64 end = AlignBackward(text, pos);
        const qint64 start = AlignForward(text, qMax<qint64>(0, end - SearchChunk));
        const QString piece = QString::fromUtf8(text.data() + start, end - start);
        // Searching from piece.size() - needle.size() lets a match end no later than the piece's
        // end.
        const qsizetype at = SearchIn(piece, needle, piece.size() - needle.size(), true, cs, whole);
        if (at >= 0)
            return found(start, piece, at);
        if (start == 0)
            break;
        // The next piece ends `overlap` bytes into this one, yet at least one byte lower, so the
        // pieces move toward the start of the text.
        pos = qMin(end - 1, start + overlap);
    }
    return false;
}

} // namespace tarnwick
