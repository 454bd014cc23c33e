#pragma once

#include "view/bytemodel.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QTimer>

class QIODevice;

namespace tarnwick {

// A hex editor on a TByteModel: offsets ("0x" and hexadecimal), 16 bytes per
// row in a hex pane and a character pane, a ruler, grid lines and a focus
// frame; insert and overwrite mode, selection, keyboard and mouse editing,
// undo, read-only, and changed bytes drawn in maroon on their own colour.
// Only the rows on screen are read from the model, so a value of any size
// opens and scrolls at once. In overwrite mode the size never changes.
// Errors of the model's source (a value changed by another program) are
// shown in the editor, which then turns read-only.
class THexEditor : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit THexEditor(QWidget *parent = nullptr);

    [[nodiscard]] TByteModel *Model() const { return FModel; }
    // Shows a new value (null: none); the cursor goes to the start.
    void SetSource(TByteSourcePtr source);
    void LoadFromStream(QIODevice *stream);
    void SaveToStream(QIODevice *stream) const;

    [[nodiscard]] bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly);
    [[nodiscard]] bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool insert);
    // Modified and not empty.
    [[nodiscard]] bool CanSave() const { return FModel->Modified() && FModel->Size() > 0; }
    [[nodiscard]] bool Modified() const { return FModel->Modified(); }
    [[nodiscard]] qint64 DataSize() const { return FModel->Size(); }
    // Clamped to 0 .. DataSize() - 1.
    [[nodiscard]] qint64 GetCursorPos() const;
    [[nodiscard]] qint64 SelCount() const;
    [[nodiscard]] qint64 SelFirst() const;
    // The cursor moves to `pos` and the selection is cleared.
    void SetSelStart(qint64 pos);
    // Selects from the cursor to `pos` (both included).
    void SetSelEnd(qint64 pos);
    void ReplaceSelection(const QByteArray &bytes);
    void DeleteSelection();
    // TByteModel::ReplaceAll as one edit; the cursor goes to the last one.
    void ReplaceAll(const QList<qint64> &positions, qint64 length, const QByteArray &replacement);
    [[nodiscard]] int BytesPerUnit() const { return 1; }
    [[nodiscard]] bool SwapNibbles() const { return false; }
    // An error of the source, shown in place of the bytes ("" when none).
    [[nodiscard]] const QString &SourceError() const { return FError; }

    // The standard edit commands.
    void Undo();
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();

public Q_SLOTS:
    // The names the window's Edit menu calls on the focused control.
    void undo() { Undo(); }
    void copy() { Copy(); }
    void cut() { Cut(); }
    void paste() { Paste(); }
    void selectAll() { SelectAll(); }

public:
    // Offset column text of a byte offset, for a value of `size` bytes.
    [[nodiscard]] static QString OffsetText(qint64 offset, qint64 size);
    static constexpr int BytesPerRow = 16;
    static inline const QColor ChangedColor{0x80, 0, 0};
    static inline const QColor ChangedBackground{0xFF, 0xF1, 0xC8};

Q_SIGNALS:
    void ContentChanged();
    void CursorMoved(qint64 pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct THit
    {
        qint64 Pos = -1;
        bool CharPane = false;
        int Nibble = 0;
    };
    void UpdateMetrics();
    void UpdateScrollBar();
    void EnsureCursorVisible();
    void MoveCursor(qint64 pos, bool extend, int nibble = 0);
    [[nodiscard]] THit HitTest(const QPoint &point) const;
    void TypeHexDigit(int digit);
    void TypeText(const QString &text);
    void DeleteKey(bool backspace);
    void Edit(const std::function<void()> &change);
    void ShowError(const QString &message);
    void ScheduleRelease();
    [[nodiscard]] qint64 TopRow() const;
    [[nodiscard]] int VisibleRows() const;
    [[nodiscard]] int HexX(int column) const;
    [[nodiscard]] int CharX(int column) const;

    TByteModel *FModel;
    bool FReadOnly = false;
    bool FInsertMode = true;
    qint64 FCursor = 0;
    qint64 FAnchor = -1;
    int FNibble = 0;
    bool FCharPane = false;
    QString FError;
    QTimer FRelease;
    // Metrics.
    int FCharWidth = 8;
    int FLineHeight = 16;
    int FOffsetChars = 10;
};

} // namespace tarnwick
