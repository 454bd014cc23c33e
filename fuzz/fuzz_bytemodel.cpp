// The byte model's edits, searches, undo and snapshots against a plain byte
// array doing the same.
#include "view/bytemodel.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tarnwick;

namespace {

// Reads fuzz bytes as a stream; once the input is exhausted, every read yields 0, so the driver
// never runs past the buffer.
class TInput
{
public:
    TInput(const uint8_t *data, size_t size) : FData(data), FSize(size) {}
    [[nodiscard]] bool AtEnd() const { return FPos >= FSize; }
    int Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // Builds a 16-bit value from two bytes, modulo bound: 258 with bound 100 gives 58. A bound of
    // 0 or below returns 0 without consuming input.
    qint64 Number(qint64 bound) { return bound <= 0 ? 0 : ((Byte() << 8) | Byte()) % bound; }
    QByteArray Bytes(int max)
    {
        // The length is drawn from 0 to max inclusive, and that many bytes follow.
        const int n = int(Number(max + 1));
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char(Byte()));
        return b;
    }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FPos = 0;
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TInput in(data, size);
    // The initial content is up to 300 bytes, mirrored by the plain array.
    QByteArray expected = in.Bytes(300);
    TByteModel model;
    model.SetBytes(expected);
    // Holds the expected content before each edit pushed to the model, so Undo pops one entry and
    // Modified must match a non-empty history.
    std::vector<QByteArray> history;
    std::vector<std::pair<TByteSourcePtr, QByteArray>> snapshots;
    for (int step = 0; step < 200 && !in.AtEnd(); ++step) {
        const qint64 n = expected.size();
        const int op = in.Byte() % 7;
        // The position ranges over 0 to n, so edits may start at the end.
        const qint64 at = in.Number(n + 1);
        if (op == 0 || op == 1) {
            const qint64 count = in.Number(n - at + 1);
            // Op 0 replaces with up to 16 bytes; op 1 always gets empty bytes, so it only deletes.
            const QByteArray bytes = in.Bytes(op == 0 ? 16 : 0);
            // An edit that changes nothing is skipped without a history entry.
            if (count == 0 && bytes.isEmpty())
                continue;
            history.push_back(expected);
            model.Replace(at, count, bytes);
            expected.replace(at, count, bytes);
        } else if (op == 2) {
            const QByteArray bytes = in.Bytes(8);
            if (bytes.isEmpty())
                continue;
            history.push_back(expected);
            model.Overwrite(at, bytes);
            // Overwrite replaces only the bytes that exist and appends the rest: n=10, at=8 and 5
            // bytes replace 2 bytes and give size 13.
            expected.replace(at, qMin<qint64>(bytes.size(), n - at), bytes);
        } else if (op == 3 && !history.empty()) {
            model.Undo();
            expected = history.back();
            history.pop_back();
        } else if (op == 4) {
            const QByteArray pattern = in.Bytes(3);
            const qint64 start = in.Number(n + 1);
            // Find must agree with indexOf from start and return -1 for an empty pattern.
            Check(model.Find(pattern, start, false) == (pattern.isEmpty() ? -1 : expected.indexOf(pattern, start)));
        } else if (op == 5) {
            const QByteArray pattern = in.Bytes(2);
            const QByteArray replacement = in.Bytes(3);
            // Replacing every byte by three, again and again, grows the
            // content without bound; keep it small enough to compare.
            if (pattern.isEmpty() || expected.size() > 4096)
                continue;
            QList<qint64> positions;
            // Matches do not overlap: each search resumes after the previous match, so "aa" in
            // "aaa" is found only at 0.
            for (qint64 p = expected.indexOf(pattern); p >= 0; p = expected.indexOf(pattern, p + pattern.size()))
                positions << p;
            if (positions.isEmpty())
                continue;
            history.push_back(expected);
            model.ReplaceAll(positions, pattern.size(), replacement);
            // Replacing from the last match backwards keeps earlier positions valid when the
            // replacement length differs.
            for (qsizetype i = positions.size() - 1; i >= 0; --i)
                expected.replace(positions[i], pattern.size(), replacement);
        } else if (op == 6 && snapshots.size() < 4) {
            // At most 4 snapshots are kept, each paired with the content at that moment; later
            // edits must not change them.
            snapshots.emplace_back(model.Snapshot(), expected);
        }
        Check(model.Size() == expected.size());
        // After every step, a 40-byte window at a random offset is compared.
        const qint64 from = in.Number(expected.size() + 1);
        Check(model.Read(from, 40) == expected.mid(from, 40));
        Check(model.Modified() == !history.empty());
    }
    // A final check compares the whole content.
    Check(model.Read(0, model.Size()) == expected);
    for (const auto &[snapshot, bytes] : snapshots)
        Check(ReadAllBytes(*snapshot) == bytes);
    return 0;
}
