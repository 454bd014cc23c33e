#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QTextDocument>

#include <vector>

namespace tarnwick {

// Where the rows of a UTF-8 text begin, built a piece at a time. A row is a
// line, or a piece of at most MaxRowBytes of a longer line (cut at a
// character boundary), so painting a row never lays out more than that. Only
// every Stride-th row start is kept, so the index stays small even for a
// text of nothing but line breaks.
class TTextRowIndex
{
public:
    static constexpr qint64 MaxRowBytes = 4096;
    static constexpr qint64 Stride = 64;

    void Clear();
    // Indexes `text`, of which the part before BytesIndexed() was indexed by
    // earlier calls on the same (grown) text; `final` when it is complete.
    void Extend(QByteArrayView text, bool final);
    [[nodiscard]] qint64 BytesIndexed() const { return FRowStart; }
    // Valid once Extend was called with `final`.
    [[nodiscard]] qint64 RowCount() const { return FRowCount; }
    [[nodiscard]] qint64 LongestRow() const { return FLongest; }
    // Row `row`'s bytes [start, end) in `text`, line break included.
    void RowRange(QByteArrayView text, qint64 row, qint64 &start, qint64 &end) const;
    // The row that holds byte `offset`.
    [[nodiscard]] qint64 RowOf(QByteArrayView text, qint64 offset) const;

    // Where the row that starts at `start` ends; -1 when `available` bytes
    // of a text that goes on do not settle it.
    [[nodiscard]] static qint64 RowEnd(QByteArrayView text, qint64 start, bool final);

private:
    std::vector<qint64> FStarts{0}; // the start of row k * Stride
    qint64 FRowStart = 0;           // the first row not yet indexed
    qint64 FRowCount = 0;
    qint64 FLongest = 0;
    bool FFinal = false;
};

// A read-only view of a large UTF-8 text that holds it as it is, in bytes,
// and lays out only the rows it paints. Keys and the wheel scroll; typing is
// refused (EditRefused). Find selects a match; copy and selectAll act on the
// selection as the Edit menu expects.
class TLargeTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TLargeTextView(QWidget *parent = nullptr);

    // Shows `text` with its finished index; an empty index shows nothing.
    void SetText(const QByteArray &text, TTextRowIndex index);
    void Clear() { SetText(QByteArray(), TTextRowIndex()); }
    [[nodiscard]] const QByteArray &Text() const { return FText; }
    [[nodiscard]] qint64 RowCount() const { return FIndex.RowCount(); }
    // The text of row `row` as shown (without its line break).
    [[nodiscard]] QString RowText(qint64 row) const;
    [[nodiscard]] qint64 TopRow() const;

    // Searches from the selection (or the top) forwards or, with
    // FindBackward, backwards; selects and shows the match. False when none.
    bool Find(const QString &text, QTextDocument::FindFlags flags);
    // The selection in bytes of the text; empty when start == end.
    [[nodiscard]] qint64 SelectionStart() const { return FSelStart; }
    [[nodiscard]] qint64 SelectionEnd() const { return FSelEnd; }
    [[nodiscard]] QString SelectedText() const;

public Q_SLOTS:
    void copy();
    void selectAll();

Q_SIGNALS:
    void EditRefused();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void UpdateScrollBars();
    void Select(qint64 start, qint64 end);
    [[nodiscard]] int VisibleRows() const;
    [[nodiscard]] QString Shown(qint64 start, qint64 end) const;

    QByteArray FText;
    TTextRowIndex FIndex;
    qint64 FSelStart = 0;
    qint64 FSelEnd = 0;
};

} // namespace tarnwick
