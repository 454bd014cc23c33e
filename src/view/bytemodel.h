#pragma once

#include "db/bytesource.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class QIODevice;

namespace tarnwick {

// The bytes a hex editor shows and edits, kept apart from the widget. The
// original value is a TByteSource read in pieces (a row's value is never
// held whole); edits form a piece table over it: runs of the original and
// runs of an append-only buffer of bytes the user added. Every edit is one
// Replace (or one ReplaceAll) and can be undone. Reads of the original go
// through a small cache of blocks. Errors of the source are raised as TError.
class TByteModel : public QObject
{
    Q_OBJECT
public:
    explicit TByteModel(QObject *parent = nullptr);
    ~TByteModel() override;

    // Shows `source` unmodified (null: no bytes); drops the undo history.
    void SetSource(TByteSourcePtr source);
    void SetBytes(const QByteArray &bytes);
    [[nodiscard]] const TByteSourcePtr &Source() const { return FSource; }

    [[nodiscard]] qint64 Size() const { return FSize; }
    // Bytes [offset, offset + count), clipped to the content.
    [[nodiscard]] QByteArray Read(qint64 offset, qint64 count) const;
    void ReadInto(qint64 offset, char *data, qint64 count) const;
    [[nodiscard]] unsigned char ByteAt(qint64 offset) const;
    // True when the byte at `offset` was typed, pasted or replaced.
    [[nodiscard]] bool IsChanged(qint64 offset) const;

    // Replaces `removeCount` bytes at `offset` by `bytes` (insert: 0,
    // delete: empty bytes). Offsets and counts are clipped to the content.
    void Replace(qint64 offset, qint64 removeCount, const QByteArray &bytes);
    // Writes `bytes` over the content at `offset`, growing it at the end.
    void Overwrite(qint64 offset, const QByteArray &bytes);
    // Replaces the `length` bytes at each of `positions` (ascending, not
    // overlapping) by `replacement`, in one step.
    void ReplaceAll(const QList<qint64> &positions, qint64 length, const QByteArray &replacement);

    [[nodiscard]] bool CanUndo() const { return !FUndo.empty(); }
    // Undoes the last edit; returns the offset it touched (-1 when none).
    qint64 Undo();
    // Edited since the source was set (and not all undone).
    [[nodiscard]] bool Modified() const { return !FUndo.empty(); }

    // First position >= `start` where `pattern` occurs, -1 when none. With
    // `ignoreCase` the content is compared lower-cased (the pattern must be
    // lower-cased already). Reads the content in large pieces.
    [[nodiscard]] qint64 Find(const QByteArray &pattern, qint64 start, bool ignoreCase) const;

    // Writes the content to `out`; raises TError on a failed write.
    void WriteTo(QIODevice *out) const;
    // A read-only copy of the current content that later edits do not touch.
    [[nodiscard]] TByteSourcePtr Snapshot() const;

    // The ranges written over the original, when the content is the
    // original with bytes overwritten in place (same size, nothing moved):
    // (offset, bytes) pairs. False when the content moved or changed size.
    [[nodiscard]] bool InPlacePatches(QList<QPair<qint64, QByteArray>> &patches) const;

    // Tells the source that no read follows soon.
    void ReleaseSource() const;

Q_SIGNALS:
    // The content changed from `offset` on (the whole content after SetSource).
    void Changed(qint64 offset);

public:
    struct TPiece
    {
        qint64 Start = 0;   // in the original or in the added bytes
        qint64 Length = 0;
        bool Added = false;
    };
    using TPieces = std::vector<TPiece>;

private:
    struct TUndo
    {
        qint64 Offset = 0;
        qint64 InsertedLength = 0;
        TPieces Removed;
    };

    // Splits the piece containing `offset` so that a piece starts there;
    // returns its index (the piece count at the end of the content).
    size_t SplitAt(qint64 offset);
    [[nodiscard]] size_t PieceIndex(qint64 offset) const;
    // Removes `count` bytes at `offset`, puts `insert` there; returns the
    // pieces removed.
    TPieces ReplacePieces(qint64 offset, qint64 count, const TPieces &insert);
    void Reindex(size_t from);
    void MergePair(size_t index);
    TPiece AppendAdded(const QByteArray &bytes);
    void ReadOriginal(qint64 offset, char *data, qint64 count) const;
    void ClearCache() const;

    TByteSourcePtr FSource;
    std::shared_ptr<QByteArray> FAdded;
    TPieces FPieces;
    std::vector<qint64> FOffsets; // logical start of each piece
    qint64 FSize = 0;
    std::vector<TUndo> FUndo;

    struct TBlock
    {
        qint64 Index = -1;
        QByteArray Bytes;
        quint64 Used = 0;
    };
    mutable std::vector<TBlock> FCache;
    mutable quint64 FClock = 0;
};

} // namespace tarnwick
