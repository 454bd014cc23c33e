// The hex views' non-visual parts: hex text, search data, the byte model
// against a plain byte array, incremental reads of a row, stream helpers.
#include "app/rttiutil.h"
#include "db/bytesource.h"
#include "db/dataset.h"
#include "db/dbconnection.h"
#include "db/dbtestutil.h"
#include "view/bytemodel.h"
#include "view/hexsearch.h"
#include "view/streamutil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace tarnwick;

namespace {

QByteArray Latin1Bytes(const QString &s)
{
    QByteArray b;
    if (!SearchDataToBytes(s, b))
        return QByteArrayLiteral("<none>");
    return b;
}

// A source that counts its reads, to show what the model asks for.
class TCountingSource : public TByteSource
{
public:
    // Holds a fixed copy of the bytes; Read copies straight from it without bounds checks, so
    // callers must keep offset + count within Size().
    explicit TCountingSource(QByteArray bytes) : FBytes(std::move(bytes)) {}
    qint64 Size() const override { return FBytes.size(); }
    void Read(qint64 offset, char *data, qint64 count) const override
    {
        ++Reads;
        BytesRead += count;
        memcpy(data, FBytes.constData() + offset, size_t(count));
    }
    // Counters are mutable because Read is const in the TByteSource interface; the tests compare
    // them before and after model calls to see how much was fetched.
    mutable int Reads = 0;
    mutable qint64 BytesRead = 0;

private:
    QByteArray FBytes;
};

} // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows that the slot
// of the same name fetches with QFETCH.
class TestBytes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hexText_data();
    void hexText();
    void looksLikeHex_data();
    void looksLikeHex();
    void searchDataAboveLatin1NeverMatches();
    void modelAgainstReference();
    void modelReadsInPiecesAndMarksChanges();
    void snapshotIgnoresLaterEdits();
    void inPlacePatches();
    void findAcrossChunksAndIgnoringCase();
    void replaceAllIsOneUndoStep();
    void blobSourceReadsRowAndNoticesChange();
    void streamHelpers();
    void streamedPost_data();
    void streamedPost();
    void streamedPostRefusesChangedValue();
    void largeStreamedPostLeavesTheCacheAsFound();
    void onlyStoredBlobsAreLocated();
};

void TestBytes::hexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<QByteArray>("bytes");
    // Blanks between digits are skipped, so "1 2f3" pairs up as 12 and f3.
    QTest::newRow("pairs with blank") << "1 2f3" << false << QByteArray("\x12\xf3", 2);
    QTest::newRow("odd digit dropped") << "abc" << false << QByteArray("\xab", 1);
    // Only the digits 0,4,1,4,2 survive; they pair as 04 and 14, and the lone trailing 2 is
    // dropped, which the size of 2 on the expected array keeps out.
    QTest::newRow("junk skipped") << "0x41,g4-2z" << false << QByteArray("\x04\x14\x2", 2);
    QTest::newRow("upper case") << "FFfe" << false << QByteArray("\xff\xfe", 2);
    QTest::newRow("no digit") << "xyz ghij" << false << QByteArray();
    QTest::newRow("empty") << "" << false << QByteArray();
    // With swap set, each pair's nibbles trade places: 12 becomes 0x21 and f3 becomes 0x3f.
    QTest::newRow("swapped nibbles") << "12f3" << true << QByteArray("\x21\x3f", 2);
    // Characters outside Latin-1 are skipped like any other non-digit, leaving 1 and 2 as one
    // byte.
    QTest::newRow("non-latin junk") << QString::fromUtf8("€1ä2") << false << QByteArray("\x12", 1);
}

void TestBytes::hexText()
{
    QFETCH(QString, text);
    QFETCH(bool, swap);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Latin1Bytes(HexTextToBytes(text, swap)), bytes);
}

void TestBytes::looksLikeHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::newRow("digits and blanks") << " 12 af " << true;
    QTest::newRow("letters a-f only") << "cafe" << true;
    QTest::newRow("text") << "hello" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks only") << "   " << false;
    // Trimming decides emptiness only; a tab inside the text is no space.
    QTest::newRow("tab") << "12\tab" << false;
    // The newline counts against the text like the tab above, since trimming is only used to find
    // empty input.
    QTest::newRow("trailing newline") << "12ab\n" << false;
    // The x in the prefix is not a hex digit, so the whole text is rejected.
    QTest::newRow("0x prefix") << "0x12" << false;
}

void TestBytes::looksLikeHex()
{
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QCOMPARE(LooksLikeHex(text), hex);
}

void TestBytes::searchDataAboveLatin1NeverMatches()
{
    QByteArray bytes;
    // A character above Latin-1 has no single byte, so the whole conversion fails and the search
    // can never match.
    QVERIFY(!SearchDataToBytes(QString::fromUtf8("a€"), bytes));
    QVERIFY(SearchDataToBytes(QString::fromUtf8("aé"), bytes));
    QCOMPARE(bytes, QByteArray("a\xe9"));
    // Ignoring case lower-cases the data one character per character.
    QCOMPARE(PrepareSearchData(QStringLiteral("AbC"), true, true), QStringLiteral("abc"));
    // With ignore-case off, the text comes back unchanged.
    QCOMPARE(PrepareSearchData(QStringLiteral("AbC"), false, true), QStringLiteral("AbC"));
    QCOMPARE(FoldByte('Q'), uchar('q'));
    // FoldByte folds Latin-1 capitals too, not just ASCII: 0xC9 maps to 0xE9.
    QCOMPARE(FoldByte(0xC9), uchar(0xE9));
    // Bytes that are not letters, such as 0x80, are returned as they are.
    QCOMPARE(FoldByte(0x80), uchar(0x80));
}

// Random edits and undos, compared with the same edits on a QByteArray.
void TestBytes::modelAgainstReference()
{
    // A fixed seed makes every run produce the same edits, so a failure can be reproduced.
    QRandomGenerator rng(1234);
    for (int round = 0; round < 20; ++round) {
        // Lengths run from 0 to 2999, so an empty starting value is also covered.
        QByteArray original(int(rng.bounded(0, 3000)), Qt::Uninitialized);
        for (char &c : original)
            c = char(rng.bounded(256));
        TByteModel model;
        model.SetBytes(original);
        QByteArray expected = original;
        std::vector<QByteArray> history;
        for (int step = 0; step < 300; ++step) {
            const qint64 size = expected.size();
            // Positions run from 0 to size inclusive, so edits at the very end are exercised.
            const qint64 at = size ? rng.bounded(qint64(size + 1)) : 0;
            QByteArray bytes(int(rng.bounded(0, 9)), 'x');
            for (char &c : bytes)
                c = char(rng.bounded(256));
            // Op 4 undoes when there is something to undo; with an empty history it falls through
            // to an insert.
            const int op = int(rng.bounded(5));
            if (op == 4 && !history.empty()) {
                model.Undo();
                expected = history.back();
                history.pop_back();
            } else if (op == 0 || op == 4) {
                // Skipping before pushing keeps the reference history in step with the model's
                // undo stack.
                if (bytes.isEmpty())
                    continue; // no edit, no undo step
                history.push_back(expected);
                model.Replace(at, 0, bytes);
                expected.insert(at, bytes);
            } else if (op == 1) {
                // The delete length is clamped to what follows the position, e.g. size 10, at 7, a
                // draw of 15 gives n = 3.
                const qint64 n = qMin<qint64>(rng.bounded(20), size - at);
                if (n == 0)
                    continue;
                history.push_back(expected);
                model.Replace(at, n, {});
                expected.remove(at, n);
            } else if (op == 2) {
                if (bytes.isEmpty())
                    continue;
                history.push_back(expected);
                model.Overwrite(at, bytes);
                // Overwrite may run past the end: with size 10, at 8 and 5 bytes, 2 bytes are
                // replaced and 3 appended, giving size 13.
                expected.replace(at, qMin<qint64>(bytes.size(), size - at), bytes);
            } else {
                const qint64 n = qMin<qint64>(rng.bounded(20), size - at);
                // A zero-length replace with no bytes would be a no-op, so it is skipped like the
                // other empty edits.
                if (n == 0 && bytes.isEmpty())
                    continue;
                history.push_back(expected);
                model.Replace(at, n, bytes);
                expected.replace(at, n, bytes);
            }
            QCOMPARE(model.Size(), expected.size());
            const qint64 from = expected.isEmpty() ? 0 : rng.bounded(qint64(expected.size()));
            // mid clamps at the end, so windows near the tail compare shorter reads too.
            QCOMPARE(model.Read(from, 50), expected.mid(from, 50));
        }
        QCOMPARE(model.Read(0, model.Size()), expected);
        // Undoing every step must restore the original bytes and clear the modified flag, proving
        // each recorded edit is reversible.
        while (model.CanUndo())
            model.Undo();
        QCOMPARE(model.Read(0, model.Size()), original);
        QVERIFY(!model.Modified());
    }
}

void TestBytes::modelReadsInPiecesAndMarksChanges()
{
    const QByteArray original(1 << 20, 'a');
    auto source = std::make_shared<TCountingSource>(original);
    TByteModel model;
    model.SetSource(source);
    // Attaching a source reads nothing; bytes are fetched only when asked for.
    QCOMPARE(source->Reads, 0);
    QCOMPARE(model.ByteAt(original.size() - 1), uchar('a'));
    // One block around the byte, not the value.
    QVERIFY(source->BytesRead <= 64 * 1024);
    const qint64 before = source->BytesRead;
    // The neighbouring byte lies in the block already fetched, so BytesRead must not grow.
    QCOMPARE(model.ByteAt(original.size() - 2), uchar('a'));
    QCOMPARE(source->BytesRead, before);

    model.Overwrite(10, "B");
    model.Replace(20, 0, "CC");
    QVERIFY(model.IsChanged(10));
    QVERIFY(!model.IsChanged(11));
    // Position 22 holds the original byte that was at 20, shifted by the two inserted bytes, so it
    // is not marked.
    QVERIFY(model.IsChanged(20) && model.IsChanged(21) && !model.IsChanged(22));
    // Typing byte after byte stays one piece: undo takes one byte back.
    model.Overwrite(11, "B");
    model.Undo();
    // Byte 10 keeps the earlier B; only the overwrite at 11 was undone.
    QCOMPARE(model.Read(10, 2), QByteArray("Ba"));
}

void TestBytes::snapshotIgnoresLaterEdits()
{
    TByteModel model;
    model.SetBytes("0123456789");
    // "0123456789" with 234 replaced by xy gives "01xy56789", the content the snapshot must keep.
    model.Replace(2, 3, "xy");
    const TByteSourcePtr snap = model.Snapshot();
    model.Replace(0, 4, "ZZZZZZ");
    model.Undo();
    // Two undos take back both edits, so the live model is back to the original while the snapshot
    // is not.
    model.Undo();
    QCOMPARE(ReadAllBytes(*snap), QByteArray("01xy56789"));
    QCOMPARE(model.Read(0, 100), QByteArray("0123456789"));
    // A snapshot outlives the model that made it.
    TByteSourcePtr kept;
    {
        TByteModel other;
        other.SetBytes("abc");
        other.Replace(3, 0, "d");
        // The model is destroyed at the closing brace, after which the snapshot is still read.
        kept = other.Snapshot();
    }
    QCOMPARE(ReadAllBytes(*kept), QByteArray("abcd"));
}

void TestBytes::inPlacePatches()
{
    TByteModel model;
    model.SetBytes("0123456789");
    QList<QPair<qint64, QByteArray>> patches;
    model.Overwrite(3, "ab");
    model.Overwrite(8, "z");
    // Same-size overwrites can be written in place; each patch is an offset plus the bytes to
    // write there, here in offset order.
    QVERIFY(model.InPlacePatches(patches));
    QCOMPARE(patches.size(), 2);
    QCOMPARE(patches[0].first, 3);
    QCOMPARE(patches[0].second, QByteArray("ab"));
    QCOMPARE(patches[1].first, 8);
    // Same size, but bytes moved: not in place.
    model.Replace(0, 1, {});
    model.Replace(9, 0, "!");
    QCOMPARE(model.Size(), 10);
    QVERIFY(!model.InPlacePatches(patches));
}

void TestBytes::findAcrossChunksAndIgnoringCase()
{
    // The scan reads 4 MiB pieces; put matches across the seam.
    QByteArray original(9 * 1024 * 1024, 'x');
    // The match covers offsets 4 MiB-2 to 4 MiB+2: two bytes fall in the first piece and three in
    // the second.
    const qint64 seam = 4 * 1024 * 1024 - 2;
    original.replace(seam, 5, "NeEdL");
    // The value is 9 MiB, so "tail" ends the third, partial piece at the very last byte.
    original.replace(original.size() - 4, 4, "tail");
    TByteModel model;
    model.SetBytes(original);
    QCOMPARE(model.Find("NeEdL", 0, false), seam);
    QCOMPARE(model.Find("needl", 0, true), seam);
    // The third argument turns case folding on; without it the lower-case pattern does not match.
    QCOMPARE(model.Find("needl", 0, false), -1);
    // A match must start at or after the given offset, so starting one past the seam finds
    // nothing.
    QCOMPARE(model.Find("NeEdL", seam + 1, false), -1);
    QCOMPARE(model.Find("tail", 0, false), original.size() - 4);
    QCOMPARE(model.Find("tail", original.size() - 3, false), -1);
    // An empty pattern never matches.
    QCOMPARE(model.Find("", 0, false), -1);
    // Edited content is searched, not the original.
    model.Replace(100, 0, "inserted");
    QCOMPARE(model.Find("inserted", 0, false), 100);
    // The 8 inserted bytes before the seam move the earlier match from seam to seam + 8.
    QCOMPARE(model.Find("NeEdL", 0, false), seam + 8);
}

void TestBytes::replaceAllIsOneUndoStep()
{
    TByteModel model;
    model.SetBytes("aXbXXc");
    // Offsets refer to the text before the call: each one-byte X at 1, 3 and 4 becomes "--",
    // giving "a--b----c".
    model.ReplaceAll({1, 3, 4}, 1, "--");
    QCOMPARE(model.Read(0, 100), QByteArray("a--b----c"));
    // Position 3 in the new text is the untouched b, so only replaced ranges are marked.
    QVERIFY(model.IsChanged(1) && !model.IsChanged(3));
    // Removing two bytes at 1 and at 3 of "a--b----c" drops "--" and "b-", leaving "a---c".
    model.ReplaceAll({1, 3}, 2, {});
    QCOMPARE(model.Read(0, 100), QByteArray("a---c"));
    model.Undo();
    model.Undo();
    // Two undos are enough to restore the start, so each ReplaceAll counted as one step.
    QCOMPARE(model.Read(0, 100), QByteArray("aXbXXc"));
}

void TestBytes::blobSourceReadsRowAndNoticesChange()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.db"));
    Shell(path, QStringLiteral("create table t(id integer primary key, data blob);"
                               // No random filler: it holds "ABC" in about one run of fifty.
                               "insert into t values(7, zeroblob(300000));"
                               "update t set data = data || x'414243' where id = 7;"));
    // A separate connection opened directly on the file supplies the handle the blob location
    // uses.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const TBlobLocation location{db, QStringLiteral("main"), QStringLiteral("t"), QStringLiteral("data"), 7};
    {
        auto source = std::make_shared<TBlobByteSource>(location);
        // 300000 zero bytes plus the three appended ones.
        QCOMPARE(source->Size(), 300003);
        TByteModel model;
        model.SetSource(source);
        QCOMPARE(model.Read(300000, 3), QByteArray("ABC"));
        QCOMPARE(model.Find("ABC", 0, false), 300000);
        // The source is released before Shell rewrites the row; CheckUnchanged can still be called
        // afterwards and must report the change.
        source->Release();
        // Another program writes the row: a different size is refused.
        Shell(path, QStringLiteral("update t set data = x'00' where id = 7;"));
        try {
            source->CheckUnchanged();
            QFAIL("a changed value was not noticed");
        } catch (const TError &e) {
            QCOMPARE(e.Message(), ValueChangedMessage());
        }
        Shell(path, QStringLiteral("delete from t;"));
        // A deleted row is refused too, with the same exception type.
        QVERIFY_THROWS_EXCEPTION(TError, source->CheckUnchanged());
    }
    // Once the row is gone, even building a new source for that location throws.
    QVERIFY_THROWS_EXCEPTION(TError, TBlobByteSource{location});
    // Closed only after the block has destroyed every source that used the handle.
    sqlite3_close(db);
}

void TestBytes::streamHelpers()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // An empty device reads as a null QVariant.
    QVERIFY(StreamToValue(&buffer).isNull());
    ValueToStream(QVariant(QByteArray("\0\1\2", 3)), &buffer);
    // Writing leaves the device positioned at 0, so the next read starts at the written bytes.
    QCOMPARE(buffer.pos(), 0);
    QCOMPARE(buffer.data(), QByteArray("\0\1\2", 3));
    QCOMPARE(StreamToValue(&buffer).toByteArray(), QByteArray("\0\1\2", 3));
    ValueToStream(QVariant(), &buffer);
    // Writing a null value empties the device.
    QCOMPARE(buffer.size(), 0);
    QVERIFY_THROWS_EXCEPTION(TError, StreamToValue(nullptr));
    QVERIFY_THROWS_EXCEPTION(TError, ValueToStream(QVariant(), nullptr));
}

namespace {

// Sets up a temporary database with one row holding 200000 random bytes that start with "ABC",
// opens a connection and a dataset on it, and leaves the dataset on the first row. Members are
// destroyed in reverse order, so the dataset goes before its connection and the directory last.
struct TPostDb
{
    QTemporaryDir Dir;
    QString Path;
    TDBConnection Connection;
    TDataSet Data;
    explicit TPostDb(const QString &schema)
    {
        Path = Dir.filePath(QStringLiteral("p.db"));
        Shell(Path, schema + QStringLiteral(";insert into t(id, name, data) values(1, 'one', randomblob(200000));"
                                            "update t set data = cast(x'414243' || substr(data, 4) as blob) where id = 1;"));
        Connection.Database = Path;
        Connection.Open();
        Data.SetConnection(&Connection);
        Data.SetSQL(QStringLiteral("select id, name, data from t"));
        Data.Open();
        Data.First();
    }
    // Runs SQL on the file through Shell and returns its text output, used for the checks.
    QString Sql(const QString &sql) { return Shell(Path, sql); }
};

} // namespace

void TestBytes::streamedPost_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<bool>("grow");
    QTest::addColumn<QString>("check"); // a query that must give 1 afterwards
    const QString plain = QStringLiteral("create table t(id integer primary key, name text, data blob)");
    // Overwriting keeps the size, so the value may be written where it lies.
    QTest::newRow("overwrite in place") << plain << false << QString();
    QTest::newRow("insert: zero-filled and written") << plain << true << QString();
    QTest::newRow("trigger sees the value")
        << plain + QStringLiteral(";create table log(n);create trigger tr after update on t begin "
                                  "insert into log values(substr(new.data, 1, 3)); end")
        << true << QStringLiteral("select count(*) from log where n = x'5A5A41'");
    // Queried with "indexed by ix" so the lookup must go through the index entry, showing it
    // matches the written bytes.
    QTest::newRow("expression index stays right")
        << plain + QStringLiteral(";create index ix on t(substr(data, 1, 2))") << false
        << QStringLiteral("select count(*) from t indexed by ix where substr(data, 1, 2) = x'5A42'");
    // The post must pass the length check; the check query itself is trivial.
    QTest::newRow("check constraint")
        << QStringLiteral("create table t(id integer primary key, name text, data blob check(length(data) > 2))") << true
        << QStringLiteral("select 1");
}

// A value read in pieces, edited, and posted: the row holds exactly the
// edited bytes, the other columns and what triggers and indexes see agree.
void TestBytes::streamedPost()
{
    QFETCH(QString, schema);
    QFETCH(bool, grow);
    QFETCH(QString, check);
    TPostDb db(schema);
    const int column = db.Data.FieldIndex(QStringLiteral("data"));
    TBlobLocation location;
    QVERIFY(db.Data.LobLocation(0, column, location));
    TByteModel model;
    model.SetSource(std::make_shared<TBlobByteSource>(location));
    if (grow)
        model.Replace(0, 0, "ZZ");
    else
        model.Overwrite(0, "Z");
    // Read before posting, as the full edited value the row must end up holding.
    const QByteArray expected = model.Read(0, model.Size());
    // The field gets the snapshot itself, not a byte array, so the post streams it.
    db.Data.SetFieldValue(column, QVariant::fromValue(model.Snapshot()));
    // Other views read a streamed value of the buffer as bytes.
    QCOMPARE(db.Data.FieldValue(column).toByteArray(), expected);
    db.Data.Post();
    // Shell separates columns with |, so "1|one" means the bytes match and the name column was
    // left untouched.
    QCOMPARE(db.Sql(QStringLiteral("select hex(data) = '%1', name from t").arg(QString::fromLatin1(expected.toHex().toUpper()))),
             QStringLiteral("1|one"));
    QCOMPARE(db.Sql(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    if (!check.isEmpty())
        QCOMPARE(db.Sql(check), QStringLiteral("1"));
    // The dataset reports the new size without rereading the value.
    QCOMPARE(db.Data.ValueSize(0, column), expected.size());
}

void TestBytes::streamedPostRefusesChangedValue()
{
    TPostDb db(QStringLiteral("create table t(id integer primary key, name text, data blob)"));
    const int column = db.Data.FieldIndex(QStringLiteral("data"));
    TBlobLocation location;
    QVERIFY(db.Data.LobLocation(0, column, location));
    auto source = std::make_shared<TBlobByteSource>(location);
    TByteModel model;
    model.SetSource(source);
    // The edit exists only in the model; the row is then shrunk to two bytes behind its back.
    model.Overwrite(5, "!");
    source->Release();
    db.Sql(QStringLiteral("update t set data = x'0102' where id = 1"));
    db.Data.SetFieldValue(column, QVariant::fromValue(model.Snapshot()));
    try {
        db.Data.Post();
        QFAIL("posted over a changed value");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), ValueChangedMessage());
    }
    // The refused post left the outside value in place.
    QCOMPARE(db.Sql(QStringLiteral("select hex(data) from t")), QStringLiteral("0102"));
    // The dataset stays in edit state, so the pending edit is kept.
    QCOMPARE(db.Data.State(), TDataSetState::dsEdit);
}

// A value that grows past the page cache while posted: the cache grows for
// the post and the connection gets its own size back, also when the post fails.
void TestBytes::largeStreamedPostLeavesTheCacheAsFound()
{
    TPostDb db(QStringLiteral("create table t(id integer primary key, name text, data blob)"));
    sqlite3 *h = db.Connection.CheckedHandle();
    const auto cacheSize = [h] {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(h, "pragma cache_size", -1, &stmt, nullptr);
        const int size = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        return size;
    };
    // In SQLite a negative cache size is in KiB, so this sets about 1500 KiB, well below the 5 MiB
    // the edit adds.
    QCOMPARE(sqlite3_exec(h, "pragma cache_size = -1500", nullptr, nullptr, nullptr), SQLITE_OK);
    const int column = db.Data.FieldIndex(QStringLiteral("data"));
    const auto grow = [&](char fill) {
        TBlobLocation location;
        QVERIFY(db.Data.LobLocation(0, column, location));
        TByteModel model;
        model.SetSource(std::make_shared<TBlobByteSource>(location));
        // Inserting 5 MiB + 3 bytes at offset 100 pushes the value past the cache size set above.
        model.Replace(100, 0, QByteArray(5 * 1024 * 1024 + 3, fill));
        db.Data.SetFieldValue(column, QVariant::fromValue(model.Snapshot()));
    };
    const auto sha = [&] { return db.Sql(QStringLiteral("select length(data), lower(hex(sha3(data, 256))) from t")); };
    grow('x');
    // Taken as bytes from the field before posting, to compare with what lands in the row.
    const QByteArray expected = db.Data.FieldValue(column).toByteArray();
    db.Data.Post();
    QCOMPARE(cacheSize(), -1500);
    // The same SHA3-256 hash is computed by SQLite on the stored value and by Qt on the expected
    // bytes, together with the length.
    QCOMPARE(sha(), QStringLiteral("%1|%2").arg(expected.size()).arg(QString::fromLatin1(
                        QCryptographicHash::hash(expected, QCryptographicHash::Sha3_256).toHex())));

    // Kept to prove the failed post below changes nothing.
    const QString before = sha();
    grow('y');
    // Limiting the file to one page makes the next large write fail inside the post.
    QCOMPARE(sqlite3_exec(h, "pragma max_page_count = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY_THROWS_EXCEPTION(TError, db.Data.Post());
    // The cache size is restored even though the post threw.
    QCOMPARE(cacheSize(), -1500);
    // The row still holds the first posted value, and the integrity check below shows the file is
    // consistent.
    QCOMPARE(sha(), before);
    QCOMPARE(db.Sql(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

void TestBytes::onlyStoredBlobsAreLocated()
{
    TPostDb db(QStringLiteral("create table t(id integer primary key, name text, data blob, "
                              "g blob generated always as (data) virtual)"));
    // Reopened with the generated column g selected as column 3.
    db.Data.Close();
    db.Data.SetSQL(QStringLiteral("select id, name, data, g from t"));
    db.Data.Open();
    db.Data.First();
    TBlobLocation location;
    QVERIFY(db.Data.LobLocation(0, 2, location));
    // A virtual generated column is not stored, so it has no location.
    QVERIFY(!db.Data.LobLocation(0, 3, location));
    db.Sql(QStringLiteral("insert into t(id, name, data) values(2, 'text', 'abc'), (3, 'null', null)"));
    db.Data.Close();
    db.Data.Open();
    // Fetching all rows makes rows 1 and 2 available to LobLocation.
    db.Data.FetchAll();
    // Text in a blob column is located for reading only: bytes written over
    // it are posted as a blob, never in place, which would keep it a text.
    TBlobLocation text;
    QVERIFY(db.Data.LobLocation(1, 2, text));
    QVERIFY(text.Text);
    // A NULL value has nothing to locate.
    QVERIFY(!db.Data.LobLocation(2, 2, location));
    db.Data.First();
    // Moves to the second row, the one with id 2 holding the text.
    db.Data.Next();
    TByteModel model;
    model.SetSource(std::make_shared<TBlobByteSource>(text));
    model.Overwrite(0, "X");
    db.Data.SetFieldValue(2, QVariant::fromValue(model.Snapshot()));
    db.Data.Post();
    // The stored type is now blob, holding the edited bytes "Xbc".
    QCOMPARE(db.Sql(QStringLiteral("select typeof(data) || ':' || hex(data) from t where id = 2")),
             QStringLiteral("blob:586263"));
}

// Runs the tests with a non-GUI application object; the moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(TestBytes)
#include "tst_bytes.moc"
