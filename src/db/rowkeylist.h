#pragma once

#include <QtGlobal>

#include <vector>

namespace tarnwick {

// The rowids of a result in result order, held compactly: blocks of
// variable-length differences, so that consecutive rowids take one byte each
// and any order at most ten. Positions are 0-based; a position out of range
// is the caller's fault (asserted, not checked).
class TRowKeyList
{
public:
    [[nodiscard]] qint64 Count() const { return FCount; }
    void Clear();
    void Append(qint64 key);
    // Appends the `count` keys first, first + 1, ... (a gap-free run).
    void AppendRun(qint64 first, qint64 count);
    [[nodiscard]] qint64 At(qint64 position) const;
    // `count` keys from `position` on, appended to `out`.
    void Read(qint64 position, qint64 count, std::vector<qint64> &out) const;
    void Insert(qint64 position, qint64 key);
    void Remove(qint64 position);
    void Set(qint64 position, qint64 key);
    // Bytes held, for memory accounting in tests and benchmarks.
    [[nodiscard]] size_t HeldBytes() const;

private:
    struct TBlock
    {
        std::vector<unsigned char> Bytes;
        qint64 Count = 0;
        qint64 LastKey = 0;
    };
    static constexpr qint64 BlockKeys = 512;

    [[nodiscard]] size_t FindBlock(qint64 position) const;
    [[nodiscard]] static std::vector<qint64> Decode(const TBlock &block);
    static void Encode(const std::vector<qint64> &keys, qint64 from, qint64 to, TBlock &block);
    static void Put(TBlock &block, qint64 key);
    void Rewrite(size_t index, const std::vector<qint64> &keys);
    void Reindex();

    std::vector<TBlock> FBlocks;
    std::vector<qint64> FStarts; // position of each block's first key
    qint64 FCount = 0;
};

} // namespace tarnwick
