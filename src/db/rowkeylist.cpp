/*
 * Keeps rowids as blocks of variable-length, zig-zag mapped differences, each block decoding on
 * its own from a start of zero, with FStarts holding every block's first position so a position is
 * found by binary search. Append and AppendRun fill the last block up to BlockKeys keys. Insert,
 * Remove and Set decode one block to a vector, edit it, and hand it to Rewrite, which re-encodes,
 * splits or drops the block and then Reindex rebuilds FStarts and FCount. A read decodes from its
 * block's start, so its cost is bounded by one block.
 */
#include "db/rowkeylist.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Differences are zig-zag mapped so that small steps down stay small too.
quint64 ZigZag(qint64 delta)
{
    // The mask is all ones for a negative delta, so 0, -1, 1, -2, 2 become 0, 1, 2, 3, 4.
    return (quint64(delta) << 1) ^ quint64(delta >> 63);
}

qint64 UnZigZag(quint64 value)
{
    // Inverse of ZigZag: 3 becomes 1 ^ -1 = -2.
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// Reads seven bits per byte, low group first, while the top bit says more follows (at most ten
// bytes), leaves `p` past the value and adds the step to `previous` with unsigned wrap-around.
qint64 Next(const unsigned char *&p, qint64 previous)
{
    quint64 value = 0;
    int shift = 0;
    while (*p & 0x80) {
        value |= quint64(*p++ & 0x7f) << shift;
        shift += 7;
    }
    value |= quint64(*p++) << shift;
    return qint64(quint64(previous) + quint64(UnZigZag(value)));
}

} // namespace

void TRowKeyList::Clear()
{
    FBlocks.clear();
    FStarts.clear();
    FCount = 0;
}

void TRowKeyList::Put(TBlock &block, qint64 key)
{
    // Unsigned arithmetic: rowids at both ends of the range must not overflow.
    quint64 value = ZigZag(qint64(quint64(key) - quint64(block.Count == 0 ? 0 : block.LastKey)));
    // Low seven bits first, each byte but the last flagged: 300 is written 0xAC, 0x02.
    while (value >= 0x80) {
        block.Bytes.push_back((unsigned char)(value | 0x80));
        value >>= 7;
    }
    block.Bytes.push_back((unsigned char)value);
    block.LastKey = key;
    ++block.Count;
}

void TRowKeyList::Append(qint64 key)
{
    // A new block's start is FCount before this key, the position its first key will get.
    if (FBlocks.empty() || FBlocks.back().Count >= BlockKeys) {
        FBlocks.emplace_back();
        FStarts.push_back(FCount);
    }
    TBlock &block = FBlocks.back();
    Put(block, key);
    // A full block only changes again by being re-encoded into a fresh one, so its spare capacity
    // can go.
    if (block.Count == BlockKeys)
        block.Bytes.shrink_to_fit();
    ++FCount;
}

void TRowKeyList::AppendRun(qint64 first, qint64 count)
{
    qint64 key = first;
    while (count > 0) {
        if (FBlocks.empty() || FBlocks.back().Count >= BlockKeys) {
            FBlocks.emplace_back();
            FStarts.push_back(FCount);
        }
        TBlock &block = FBlocks.back();
        // As many keys as still fit: with 500 keys in the block and a run of 30, 12 go here and
        // the loop puts the other 18 into a new block starting at first + 12.
        const qint64 n = std::min(BlockKeys - block.Count, count);
        Put(block, key);
        // Every further key is one more than the one before: a step of one
        // is the single byte ZigZag(1).
        block.Bytes.insert(block.Bytes.end(), size_t(n - 1), (unsigned char)ZigZag(1));
        block.Count += n - 1;
        block.LastKey = qint64(quint64(key) + quint64(n - 1));
        if (block.Count == BlockKeys)
            block.Bytes.shrink_to_fit();
        FCount += n;
        key = qint64(quint64(key) + quint64(n));
        count -= n;
    }
}

size_t TRowKeyList::FindBlock(qint64 position) const
{
    Q_ASSERT(position >= 0 && position < FCount);
    // upper_bound finds the first block starting after `position`; the one before it holds it.
    // With starts 0, 512, 1024, position 512 gives block 1. Blocks are never empty, so starts
    // strictly rise.
    return size_t(std::upper_bound(FStarts.begin(), FStarts.end(), position) - FStarts.begin()) - 1;
}

qint64 TRowKeyList::At(qint64 position) const
{
    const size_t index = FindBlock(position);
    const unsigned char *p = FBlocks[index].Bytes.data();
    qint64 key = 0;
    // Every key up to `position` is decoded, as each is stored relative to the one before.
    for (qint64 i = FStarts[index]; i <= position; ++i)
        key = Next(p, key);
    return key;
}

void TRowKeyList::Read(qint64 position, qint64 count, std::vector<qint64> &out) const
{
    if (count <= 0)
        return;
    size_t index = FindBlock(position);
    // A count past the end reads only up to the last key; keys before `position` in the first
    // block are decoded but not output.
    const qint64 end = std::min(position + count, FCount);
    qint64 at = FStarts[index];
    while (at < end) {
        const TBlock &block = FBlocks[index];
        const unsigned char *p = block.Bytes.data();
        qint64 key = 0;
        for (qint64 i = 0; i < block.Count && at < end; ++i, ++at) {
            key = Next(p, key);
            if (at >= position)
                out.push_back(key);
        }
        ++index;
    }
}

std::vector<qint64> TRowKeyList::Decode(const TBlock &block)
{
    std::vector<qint64> keys;
    keys.reserve(size_t(block.Count));
    const unsigned char *p = block.Bytes.data();
    qint64 key = 0;
    for (qint64 i = 0; i < block.Count; ++i)
        keys.push_back(key = Next(p, key));
    return keys;
}

void TRowKeyList::Encode(const std::vector<qint64> &keys, qint64 from, qint64 to, TBlock &block)
{
    // A fresh block, so its first key is stored relative to zero as Decode expects.
    block = TBlock();
    for (qint64 i = from; i < to; ++i)
        Put(block, keys[size_t(i)]);
}

// Replaces block `index` by `keys`, split in two when it grew past twice
// the usual size, dropped when empty.
void TRowKeyList::Rewrite(size_t index, const std::vector<qint64> &keys)
{
    const qint64 n = qint64(keys.size());
    // Dropping an empty block keeps every start distinct for FindBlock.
    if (n == 0) {
        FBlocks.erase(FBlocks.begin() + qint64(index));
    } else if (n > 2 * BlockKeys) {
        TBlock second;
        Encode(keys, n / 2, n, second);
        Encode(keys, 0, n / 2, FBlocks[index]);
        FBlocks.insert(FBlocks.begin() + qint64(index) + 1, std::move(second));
    } else {
        Encode(keys, 0, n, FBlocks[index]);
    }
    Reindex();
}

void TRowKeyList::Reindex()
{
    FStarts.resize(FBlocks.size());
    FCount = 0;
    for (size_t i = 0; i < FBlocks.size(); ++i) {
        FStarts[i] = FCount;
        FCount += FBlocks[i].Count;
    }
}

void TRowKeyList::Insert(qint64 position, qint64 key)
{
    Q_ASSERT(position >= 0 && position <= FCount);
    // FindBlock needs a position below FCount, so inserting at the end appends.
    if (position == FCount) {
        Append(key);
        return;
    }
    const size_t index = FindBlock(position);
    std::vector<qint64> keys = Decode(FBlocks[index]);
    keys.insert(keys.begin() + (position - FStarts[index]), key);
    Rewrite(index, keys);
}

void TRowKeyList::Remove(qint64 position)
{
    const size_t index = FindBlock(position);
    std::vector<qint64> keys = Decode(FBlocks[index]);
    keys.erase(keys.begin() + (position - FStarts[index]));
    Rewrite(index, keys);
}

void TRowKeyList::Set(qint64 position, qint64 key)
{
    const size_t index = FindBlock(position);
    std::vector<qint64> keys = Decode(FBlocks[index]);
    // Re-encoded, as the new key changes its own step and the next key's step, and so their
    // lengths.
    keys[size_t(position - FStarts[index])] = key;
    Rewrite(index, keys);
}

size_t TRowKeyList::HeldBytes() const
{
    // Capacities, not sizes, so reserved but unused space is counted.
    size_t bytes = FStarts.capacity() * sizeof(qint64) + FBlocks.capacity() * sizeof(TBlock);
    for (const TBlock &block : FBlocks)
        bytes += block.Bytes.capacity();
    return bytes;
}

} // namespace tarnwick
