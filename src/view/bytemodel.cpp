/*
 * Implements the hex editor's content as a piece table. FPieces lists runs that each point either
 * into the source value or into the append-only FAdded buffer. FOffsets holds each run's logical
 * start and is kept in step by Reindex, SplitAt and MergePair, and FSize is the sum of the
 * lengths. Every edit goes through ReplacePieces, which hands back the runs it removed so that
 * Undo can put them back. ReadPieces walks the runs, fetching original bytes through a small
 * least-recently-used block cache; a snapshot copies the run list but shares the source and the
 * added buffer.
 */
#include "view/bytemodel.h"

#include "app/rttiutil.h"
#include "view/hexsearch.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace tarnwick {

namespace {

// Cache blocks are 64 KiB, at most 16 are held (1 MiB in all), and Find scans in 4 MiB chunks.
constexpr qint64 BlockSize = 64 * 1024;
constexpr size_t CacheBlocks = 16;
constexpr qint64 ScanChunk = 4 * 1024 * 1024;

using TPiece = TByteModel::TPiece;
using TPieces = TByteModel::TPieces;

// Reads the logical range [offset, offset + count) of a piece table.
template<typename ReadOriginal>
void ReadPieces(const TPieces &pieces, const std::vector<qint64> &offsets, const QByteArray &added, qint64 offset,
                char *data, qint64 count, ReadOriginal &&readOriginal)
{
    // upper_bound finds the first piece that starts after `offset`, and the piece before it holds
    // `offset`. For offsets {0, 10, 25} and offset 12 it points at 25, so i = 1 and within = 2.
    auto it = std::upper_bound(offsets.begin(), offsets.end(), offset);
    size_t i = it == offsets.begin() ? 0 : size_t(it - offsets.begin() - 1);
    while (count > 0 && i < pieces.size()) {
        const TPiece &p = pieces[i];
        const qint64 within = offset - offsets[i];
        // Only the rest of this piece is copied; the next pass starts at the following piece with
        // within 0.
        const qint64 n = qMin(count, p.Length - within);
        if (p.Added)
            std::memcpy(data, added.constData() + p.Start + within, size_t(n));
        else
            readOriginal(p.Start + within, data, n);
        data += n;
        offset += n;
        count -= n;
        ++i;
    }
}

std::vector<qint64> OffsetsOf(const TPieces &pieces)
{
    std::vector<qint64> offsets(pieces.size());
    qint64 at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        offsets[i] = at;
        at += pieces[i].Length;
    }
    return offsets;
}

bool PatchesOf(const TPieces &pieces, const std::vector<qint64> &offsets, const QByteArray &added,
               const TByteSource *source, qint64 size, QList<QPair<qint64, QByteArray>> &patches)
{
    patches.clear();
    // In-place patches need a source of the same size as the content.
    if (!source || size != source->Size())
        return false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TPiece &p = pieces[i];
        // An original run that is not at its own offset means bytes were inserted or removed
        // before it, so the content cannot be patched in place.
        if (!p.Added && p.Start != offsets[i])
            return false;
        if (p.Added)
            patches.append({offsets[i], added.mid(p.Start, p.Length)});
    }
    return true;
}

// A frozen copy of a model's content: it shares the source and the added
// bytes (which only grow) and copies the piece list.
class TPieceSnapshot : public TByteSource
{
public:
    TPieceSnapshot(TByteSourcePtr source, std::shared_ptr<QByteArray> added, TPieces pieces, qint64 size)
        : FSource(std::move(source)), FAdded(std::move(added)), FPieces(std::move(pieces)), FOffsets(OffsetsOf(FPieces)),
          FSize(size) {}
    [[nodiscard]] qint64 Size() const override { return FSize; }
    void Read(qint64 offset, char *data, qint64 count) const override
    {
        if (offset < 0 || count < 0 || offset + count > FSize)
            throw TError(QStringLiteral("Read beyond the end of the value."));
        ReadPieces(FPieces, FOffsets, *FAdded, offset, data, count,
                   [this](qint64 at, char *to, qint64 n) { FSource->Read(at, to, n); });
    }
    void Release() const override
    {
        if (FSource)
            FSource->Release();
    }
    bool InPlacePatches(const TBlobLocation &location, QList<QPair<qint64, QByteArray>> &patches) const override
    {
        const auto *blob = dynamic_cast<const TBlobByteSource *>(FSource.get());
        // Only a blob source at the given location can be patched; any other source answers false.
        if (!blob || !(blob->Location() == location))
            return false;
        // The row must still hold the value the edits were made on, as the
        // database has it now (a handle kept open sees an older state).
        blob->Release();
        blob->CheckUnchanged();
        return PatchesOf(FPieces, FOffsets, *FAdded, FSource.get(), FSize, patches);
    }

private:
    TByteSourcePtr FSource;
    std::shared_ptr<QByteArray> FAdded;
    TPieces FPieces;
    std::vector<qint64> FOffsets;
    qint64 FSize;
};

} // namespace

TByteModel::TByteModel(QObject *parent) : QObject(parent), FAdded(std::make_shared<QByteArray>()) {}

TByteModel::~TByteModel() = default;

void TByteModel::SetSource(TByteSourcePtr source)
{
    FSource = std::move(source);
    // Snapshots taken before keep the old added bytes alive.
    FAdded = std::make_shared<QByteArray>();
    FPieces.clear();
    FUndo.clear();
    ClearCache();
    FSize = FSource ? FSource->Size() : 0;
    // An empty source gets no pieces at all, so no zero-length run is ever stored.
    if (FSize > 0)
        FPieces.push_back({0, FSize, false});
    // Fills FOffsets and recomputes FSize from the pieces.
    Reindex(0);
    Q_EMIT Changed(0);
}

void TByteModel::SetBytes(const QByteArray &bytes)
{
    SetSource(std::make_shared<TMemoryByteSource>(bytes));
}

void TByteModel::ClearCache() const
{
    FCache.clear();
}

void TByteModel::ReleaseSource() const
{
    if (FSource)
        FSource->Release();
}

void TByteModel::ReadOriginal(qint64 offset, char *data, qint64 count) const
{
    // A read of a block or more skips the cache, so it does not evict the blocks that small reads
    // use.
    if (count >= BlockSize) {
        FSource->Read(offset, data, count);
        return;
    }
    while (count > 0) {
        const qint64 index = offset / BlockSize;
        auto found = std::find_if(FCache.begin(), FCache.end(), [index](const TBlock &b) { return b.Index == index; });
        if (found == FCache.end()) {
            // The cache grows to 16 blocks; after that the block with the smallest Used stamp, the
            // least recently used, is refilled.
            if (FCache.size() < CacheBlocks) {
                FCache.push_back({});
                found = FCache.end() - 1;
            } else {
                found = std::min_element(FCache.begin(), FCache.end(),
                                         [](const TBlock &a, const TBlock &b) { return a.Used < b.Used; });
            }
            const qint64 start = index * BlockSize;
            // The last block is shorter when the source size is not a multiple of 64 KiB.
            const qint64 length = qMin(BlockSize, FSource->Size() - start);
            // Marked empty while it is filled, so a Read that throws leaves no block claiming an
            // index with stale bytes.
            found->Index = -1;
            found->Bytes.resize(length);
            FSource->Read(start, found->Bytes.data(), length);
            found->Index = index;
        }
        // Each hit takes a new clock value, which gives the least-recently-used order.
        found->Used = ++FClock;
        const qint64 within = offset - index * BlockSize;
        // Bounded by the block's end: offset 65530 with count 20 copies 6 bytes from block 0, then
        // 14 from block 1.
        const qint64 n = qMin(count, qint64(found->Bytes.size()) - within);
        std::memcpy(data, found->Bytes.constData() + within, size_t(n));
        data += n;
        offset += n;
        count -= n;
    }
}

void TByteModel::ReadInto(qint64 offset, char *data, qint64 count) const
{
    ReadPieces(FPieces, FOffsets, *FAdded, offset, data, count,
               [this](qint64 at, char *to, qint64 n) { ReadOriginal(at, to, n); });
}

QByteArray TByteModel::Read(qint64 offset, qint64 count) const
{
    // Clipped to the content: offset 10 with count 100 on 50 bytes reads 40.
    offset = qBound<qint64>(0, offset, FSize);
    count = qBound<qint64>(0, count, FSize - offset);
    QByteArray bytes(count, Qt::Uninitialized);
    ReadInto(offset, bytes.data(), count);
    return bytes;
}

unsigned char TByteModel::ByteAt(qint64 offset) const
{
    char c = 0;
    if (offset >= 0 && offset < FSize)
        ReadInto(offset, &c, 1);
    // Offsets outside the content read as 0.
    return uchar(c);
}

size_t TByteModel::PieceIndex(qint64 offset) const
{
    auto it = std::upper_bound(FOffsets.begin(), FOffsets.end(), offset);
    return it == FOffsets.begin() ? 0 : size_t(it - FOffsets.begin() - 1);
}

bool TByteModel::IsChanged(qint64 offset) const
{
    if (offset < 0 || offset >= FSize)
        return false;
    return FPieces[PieceIndex(offset)].Added;
}

void TByteModel::Reindex(size_t from)
{
    FOffsets.resize(FPieces.size());
    // Starting at `from` reuses the offsets before it, so the pieces before `from` must be
    // unchanged.
    qint64 at = from == 0 ? 0 : FOffsets[from - 1] + FPieces[from - 1].Length;
    for (size_t i = from; i < FPieces.size(); ++i) {
        FOffsets[i] = at;
        at += FPieces[i].Length;
    }
    FSize = at;
}

size_t TByteModel::SplitAt(qint64 offset)
{
    // At or past the end nothing is split; the piece count is returned so that insertion appends.
    if (offset >= FSize)
        return FPieces.size();
    const size_t i = PieceIndex(offset);
    const qint64 within = offset - FOffsets[i];
    if (within == 0)
        return i;
    // A piece at logical 100 of length 50 split at 120 keeps 20 bytes, and the tail starts 20
    // bytes further into its buffer with length 30. Later offsets stay valid because the total
    // length is unchanged.
    TPiece tail = FPieces[i];
    tail.Start += within;
    tail.Length -= within;
    FPieces[i].Length = within;
    FPieces.insert(FPieces.begin() + ptrdiff_t(i) + 1, tail);
    FOffsets.insert(FOffsets.begin() + ptrdiff_t(i) + 1, offset);
    return i + 1;
}

// Joins piece `index` with the next one when it continues it, so typing
// byte after byte keeps one piece.
void TByteModel::MergePair(size_t index)
{
    if (index + 1 >= FPieces.size())
        return;
    TPiece &a = FPieces[index];
    const TPiece &b = FPieces[index + 1];
    // Only neighbours from the same buffer whose bytes continue each other merge; bytes typed one
    // after another are appended next to each other in FAdded, so they do.
    if (a.Added != b.Added || a.Start + a.Length != b.Start)
        return;
    a.Length += b.Length;
    FPieces.erase(FPieces.begin() + ptrdiff_t(index) + 1);
    FOffsets.erase(FOffsets.begin() + ptrdiff_t(index) + 1);
}

TByteModel::TPieces TByteModel::ReplacePieces(qint64 offset, qint64 count, const TPieces &insert)
{
    const size_t first = SplitAt(offset);
    // Splitting at the later offset only inserts pieces after `first`, so `first` stays valid.
    const size_t last = SplitAt(offset + count);
    TPieces removed(FPieces.begin() + ptrdiff_t(first), FPieces.begin() + ptrdiff_t(last));
    FPieces.erase(FPieces.begin() + ptrdiff_t(first), FPieces.begin() + ptrdiff_t(last));
    FPieces.insert(FPieces.begin() + ptrdiff_t(first), insert.begin(), insert.end());
    Reindex(first);
    // The right seam first, so that the left one keeps its index.
    const size_t end = first + insert.size();
    if (end > 0)
        MergePair(end - 1);
    if (first > 0)
        MergePair(first - 1);
    // Copies taken before the erase; Undo puts them back.
    return removed;
}

TByteModel::TPiece TByteModel::AppendAdded(const QByteArray &bytes)
{
    // Start is the current end of FAdded, so the piece points at the bytes appended next.
    const TPiece piece{FAdded->size(), bytes.size(), true};
    FAdded->append(bytes);
    return piece;
}

void TByteModel::Replace(qint64 offset, qint64 removeCount, const QByteArray &bytes)
{
    offset = qBound<qint64>(0, offset, FSize);
    removeCount = qBound<qint64>(0, removeCount, FSize - offset);
    if (removeCount == 0 && bytes.isEmpty())
        return;
    TPieces insert;
    if (!bytes.isEmpty())
        insert.push_back(AppendAdded(bytes));
    TUndo undo;
    undo.Offset = offset;
    // Lets Undo remove exactly the inserted bytes before it puts back Removed.
    undo.InsertedLength = bytes.size();
    undo.Removed = ReplacePieces(offset, removeCount, insert);
    FUndo.push_back(std::move(undo));
    Q_EMIT Changed(offset);
}

void TByteModel::Overwrite(qint64 offset, const QByteArray &bytes)
{
    offset = qBound<qint64>(0, offset, FSize);
    // Only the part that lies inside the content is removed: writing 4 bytes at 8 into 10 bytes
    // removes 2 and inserts 4, giving 12 bytes.
    Replace(offset, qMin<qint64>(bytes.size(), FSize - offset), bytes);
}

void TByteModel::ReplaceAll(const QList<qint64> &positions, qint64 length, const QByteArray &replacement)
{
    if (positions.isEmpty())
        return;
    // The replacement is appended once, and every match's piece points at those same added bytes.
    const TPiece added = replacement.isEmpty() ? TPiece{} : AppendAdded(replacement);
    // One pass builds the new list; the old one is the undo record.
    TPieces result;
    result.reserve(FPieces.size() + size_t(positions.size()) * 2);
    // Copies the pieces covering [from, to), trimming the first and last piece to the range.
    const auto copyRange = [this, &result](qint64 from, qint64 to) {
        if (to <= from)
            return;
        size_t i = PieceIndex(from);
        while (from < to && i < FPieces.size()) {
            TPiece p = FPieces[i];
            const qint64 within = from - FOffsets[i];
            p.Start += within;
            p.Length = qMin(p.Length - within, to - from);
            result.push_back(p);
            from += p.Length;
            ++i;
        }
    };
    qint64 at = 0;
    for (const qint64 p : positions) {
        // A position before the end of the previous match, or one whose match runs past the end,
        // is skipped rather than replaced twice.
        if (p < at || p + length > FSize)
            continue;
        copyRange(at, p);
        if (!replacement.isEmpty())
            result.push_back(added);
        at = p + length;
    }
    copyRange(at, FSize);
    TUndo undo;
    // The undo record spans the whole content: offset 0, the new size as the inserted length and
    // the whole old list as Removed, so Undo swaps the lists back.
    undo.Offset = 0;
    undo.Removed = std::move(FPieces);
    FPieces = std::move(result);
    // Computes FSize, which the undo record stores next.
    Reindex(0);
    undo.InsertedLength = FSize;
    FUndo.push_back(std::move(undo));
    Q_EMIT Changed(positions.first());
}

qint64 TByteModel::Undo()
{
    if (FUndo.empty())
        return -1;
    TUndo undo = std::move(FUndo.back());
    FUndo.pop_back();
    // The removed pieces take the place of the inserted bytes; the pieces this call returns are
    // dropped.
    ReplacePieces(undo.Offset, undo.InsertedLength, undo.Removed);
    Q_EMIT Changed(undo.Offset);
    return undo.Offset;
}

qint64 TByteModel::Find(const QByteArray &pattern, qint64 start, bool ignoreCase) const
{
    const qint64 n = pattern.size();
    if (n == 0 || start < 0 || start + n > FSize)
        return -1;
    QByteArray chunk;
    for (qint64 at = start; at + n <= FSize;) {
        const qint64 count = qMin(ScanChunk, FSize - at);
        chunk.resize(count);
        ReadInto(at, chunk.data(), count);
        // Only the chunk is folded; the pattern must already be lower-cased.
        if (ignoreCase)
            FoldBytes(chunk.data(), count);
        const void *hit = memmem(chunk.constData(), size_t(count), pattern.constData(), size_t(n));
        if (hit)
            return at + (static_cast<const char *>(hit) - chunk.constData());
        if (at + count >= FSize)
            break;
        // The next chunk starts early enough to see a match across the seam.
        at += count - (n - 1);
    }
    return -1;
}

void TByteModel::WriteTo(QIODevice *out) const
{
    // Writing goes through a snapshot, so the bytes come from the same piece walk that readers of
    // a snapshot use.
    WriteSource(*Snapshot(), out);
}

TByteSourcePtr TByteModel::Snapshot() const
{
    // The piece list is copied while FAdded is shared; edits only append to it, and SetSource
    // starts a new buffer, so the snapshot's ranges keep pointing at the same bytes.
    return std::make_shared<TPieceSnapshot>(FSource, FAdded, FPieces, FSize);
}

bool TByteModel::InPlacePatches(QList<QPair<qint64, QByteArray>> &patches) const
{
    return PatchesOf(FPieces, FOffsets, *FAdded, FSource.get(), FSize, patches);
}

} // namespace tarnwick
