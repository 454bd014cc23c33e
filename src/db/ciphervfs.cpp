#include "db/ciphervfs.h"
#include "db/vfsshim.h"

#include "db/ciphercodec.h"
#include "db/cryptolibs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace tarnwick {

namespace {

// What SQLite opened. Only the main database, its rollback journal and its
// WAL carry pages; every page-sized region in them is encrypted.
enum class TFileKind { Passthrough, MainDb, Journal, Wal };

constexpr int WalHeaderSize = 32;
constexpr int WalFrameHeaderSize = 24;
constexpr uint8_t JournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

uint32_t GetBe32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void PutBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t GetLe32(const uint8_t *p)
{
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The rollback journal's record checksum without its random start value.
uint32_t JournalSum(const uint8_t *page, int pageSize)
{
    uint32_t sum = 0;
    for (int i = pageSize - 200; i > 0; i -= 200)
        sum += page[i];
    return sum;
}

// The WAL's running checksum over pairs of 32-bit words.
void WalChecksum(bool bigEndian, const uint8_t *data, int length, uint32_t &s1, uint32_t &s2)
{
    for (int i = 0; i < length; i += 8) {
        const uint32_t a = bigEndian ? GetBe32(data + i) : GetLe32(data + i);
        const uint32_t b = bigEndian ? GetBe32(data + i + 4) : GetLe32(data + i + 4);
        s1 += a + s2;
        s2 += b + s1;
    }
}

struct TCipherFile
{
    sqlite3_file Base;
    sqlite3_file *Real = nullptr;
    TFileKind Kind = TFileKind::Passthrough;
    std::shared_ptr<TCipherCodec> Codec;
    TCipherFile *Main = nullptr; // the database of a journal or WAL
    int Lock = SQLITE_LOCK_NONE;
    std::vector<uint8_t> Scratch;
    std::vector<uint8_t> Plain;

    // Rollback journal: the page number written or read just before a page,
    // and the correction of the checksum that follows it, because SQLite
    // sums the plaintext while the file format sums the ciphertext.
    sqlite3_int64 WritePgnoOffset = -1;
    uint32_t WritePgno = 0;
    sqlite3_int64 WriteSumOffset = -1;
    uint32_t WriteSumDelta = 0;
    sqlite3_int64 ReadPgnoOffset = -1;
    uint32_t ReadPgno = 0;
    sqlite3_int64 ReadSumOffset = -1;
    uint32_t ReadSumDelta = 0;
    bool ReadSumForced = false;
    sqlite3_int64 JournalHeaderOffset = -1;
    bool SumInitKnown = false;
    uint32_t SumInit = 0;

    // WAL: the last frame header written, and the checksum byte order.
    sqlite3_int64 FrameHeaderOffset = -1;
    uint8_t FrameHeader[WalFrameHeaderSize] = {};
    int WalBigEndian = -1;

    // Main database in WAL mode: its open WAL file and the first region of
    // the shared WAL index.
    TCipherFile *WalFile = nullptr;
    volatile void *ShmRegion = nullptr;
    bool WriteLocked = false; // holds the WAL write lock
    uint32_t BadPage = 0;     // the first page that failed its check

    ~TCipherFile()
    {
        if (!Plain.empty())
            OPENSSL_cleanse(Plain.data(), Plain.size());
    }

    uint8_t *ScratchOf(size_t size)
    {
        if (Scratch.size() < size)
            Scratch.resize(size);
        return Scratch.data();
    }
    uint8_t *PlainOf(size_t size)
    {
        if (Plain.size() < size)
            Plain.resize(size);
        return Plain.data();
    }
    int ReadReal(void *buffer, int amount, sqlite3_int64 offset)
    {
        return Real->pMethods->xRead(Real, buffer, amount, offset);
    }
    int WriteReal(const void *buffer, int amount, sqlite3_int64 offset)
    {
        return Real->pMethods->xWrite(Real, buffer, amount, offset);
    }
};

constexpr size_t RealOffset = (sizeof(TCipherFile) + 15) & ~size_t(15);

// Handed from OpenCipherDatabase to the xOpen of the same thread.
thread_local std::shared_ptr<TCipherCodec> PendingCodec;

TCipherFile *AsCipher(sqlite3_file *file)
{
    return reinterpret_cast<TCipherFile *>(file);
}

// ---- attaching the codec to the main database file ----

enum class TAttach { Ok, Soft, Failed };

// Makes sure the codec knows salt, page size and reserve. A failure while
// SQLite holds no lock may be a page 1 caught mid-write by another process,
// so it is tried again later; under a lock it is final.
TAttach EnsureAttached(TCipherFile *main)
{
    TCipherCodec &codec = *main->Codec;
    if (codec.State() == TCipherCodec::TState::Ready)
        return TAttach::Ok;
    if (codec.State() == TCipherCodec::TState::Failed)
        return TAttach::Failed;
    sqlite3_int64 size = 0;
    if (main->Real->pMethods->xFileSize(main->Real, &size) != SQLITE_OK)
        return TAttach::Soft;
    if (codec.State() == TCipherCodec::TState::New) {
        if (size == 0)
            return TAttach::Ok;
        codec.Detach(); // someone else has written the file since
    }
    if (size == 0)
        return codec.AttachNew() ? TAttach::Ok : TAttach::Failed;
    const int length = int(std::min<sqlite3_int64>(size, 65536));
    uint8_t *head = main->ScratchOf(size_t(length));
    const int rc = main->ReadReal(head, length, 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return TAttach::Soft;
    if (codec.AttachExisting(head, size_t(length), size))
        return TAttach::Ok;
    if (main->Lock == SQLITE_LOCK_NONE) {
        codec.Detach();
        return TAttach::Soft;
    }
    return TAttach::Failed;
}

// A journal or WAL is only read or written once its database's layout is
// known; otherwise its pages could not be told from the rest.
int EnsureMainAttached(TCipherFile *f)
{
    if (f->Codec->State() != TCipherCodec::TState::Unattached)
        return f->Codec->State() == TCipherCodec::TState::Failed ? SQLITE_NOTADB : SQLITE_OK;
    switch (EnsureAttached(f->Main)) {
    case TAttach::Ok:
        return SQLITE_OK;
    case TAttach::Soft:
        return SQLITE_BUSY;
    case TAttach::Failed:
        break;
    }
    return SQLITE_NOTADB;
}

// ---- main database ----

int MainRead(TCipherFile *f, void *buffer, int amount, sqlite3_int64 offset)
{
    const TAttach attach = EnsureAttached(f);
    if (attach == TAttach::Failed)
        return SQLITE_NOTADB;
    TCipherCodec &codec = *f->Codec;
    if (attach == TAttach::Soft || codec.State() == TCipherCodec::TState::New) {
        std::memset(buffer, 0, size_t(amount));
        return SQLITE_IOERR_SHORT_READ;
    }
    const int pageSize = codec.PageSize();
    uint8_t *out = static_cast<uint8_t *>(buffer);
    bool shortRead = false;
    // Usually one whole page; the header reads and a page-size change ask
    // for parts of a page or several pages.
    for (sqlite3_int64 pos = offset; pos < offset + amount;) {
        const sqlite3_int64 pageStart = pos / pageSize * pageSize;
        const uint32_t pgno = uint32_t(pageStart / pageSize + 1);
        const int from = int(pos - pageStart);
        const int count = int(std::min<sqlite3_int64>(pageSize - from, offset + amount - pos));
        const bool whole = from == 0 && count == pageSize;
        uint8_t *raw = f->ScratchOf(size_t(pageSize));
        int rc = f->ReadReal(raw, pageSize, pageStart);
        if (rc == SQLITE_IOERR_SHORT_READ)
            shortRead = true;
        else if (rc != SQLITE_OK)
            return rc;
        uint8_t *plain = whole ? out + (pos - offset) : f->PlainOf(size_t(pageSize));
        const auto result = codec.DecryptPage(pgno, raw, plain);
        if (result == TCipherCodec::TReadResult::BadTag) {
            sqlite3_log(SQLITE_CORRUPT, "page %u of an encrypted database fails its check", pgno);
            if (!f->BadPage)
                f->BadPage = pgno;
            return SQLITE_CORRUPT;
        }
        if (!whole)
            std::memcpy(out + (pos - offset), plain + from, size_t(count));
        pos += count;
    }
    return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

bool ValidPageSize(int size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The page size that the database header on page 1 declares.
int HeaderPageSize(const uint8_t *page1)
{
    const int size = page1[16] << 8 | page1[17];
    return size == 1 ? 65536 : size;
}

int MainWrite(TCipherFile *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (EnsureAttached(f) != TAttach::Ok)
        return SQLITE_NOTADB;
    TCipherCodec &codec = *f->Codec;
    if (codec.ReadOnlyFormat())
        return SQLITE_READONLY;
    const uint8_t *plain = static_cast<const uint8_t *>(buffer);
    // A page size change copied back in the old page size (VACUUM or a
    // backup into this file in a rollback journal mode) would encrypt each
    // piece as a page of its own: a file no one could open again. Refusing
    // the first page ends the transaction, and the journal restores the file.
    if (offset == 0 && amount >= 100 && HeaderPageSize(plain) != amount) {
        sqlite3_log(SQLITE_IOERR_WRITE, "encrypted database: the page size cannot change");
        return SQLITE_IOERR_WRITE;
    }
    // Page 1 carries page size and reserve: a new file takes its layout from
    // it, and VACUUM may change the reserve.
    if (offset == 0 && amount >= 100
        && (codec.State() == TCipherCodec::TState::New || amount != codec.PageSize()
            || plain[20] != codec.Reserve())) {
        if (!ValidPageSize(amount) || !codec.SetLayout(amount, plain[20])) {
            sqlite3_log(SQLITE_IOERR_WRITE, "encrypted database: %s",
                        codec.LastError().toUtf8().constData());
            return SQLITE_IOERR_WRITE;
        }
    }
    const int pageSize = codec.PageSize();
    if (codec.State() != TCipherCodec::TState::Ready || amount != pageSize
        || offset % pageSize != 0) {
        sqlite3_log(SQLITE_IOERR_WRITE, "encrypted database: refused a write that is not a page");
        return SQLITE_IOERR_WRITE;
    }
    uint8_t *cipher = f->ScratchOf(size_t(pageSize));
    if (!codec.EncryptPage(uint32_t(offset / pageSize + 1), plain, cipher)) {
        sqlite3_log(SQLITE_IOERR_WRITE, "encrypted database: a page could not be encrypted");
        return SQLITE_IOERR_WRITE;
    }
    return f->WriteReal(cipher, pageSize, offset);
}

// ---- rollback journal ----

bool IsJournalPage(const TCipherCodec &codec, int amount, sqlite3_int64 offset)
{
    // Records are page number, page, checksum after a sector-aligned header;
    // so a page image always starts 4 bytes past a multiple of 8, where no
    // header chunk can.
    return codec.State() == TCipherCodec::TState::Ready && amount == codec.PageSize()
        && offset % 8 == 4;
}

uint32_t PgnoBefore(TCipherFile *f, sqlite3_int64 offset, sqlite3_int64 knownOffset,
                    uint32_t known, int *rc)
{
    if (knownOffset == offset - 4)
        return known;
    uint8_t bytes[4];
    *rc = f->ReadReal(bytes, 4, offset - 4);
    return GetBe32(bytes);
}

int JournalWrite(TCipherFile *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = EnsureMainAttached(f); rc != SQLITE_OK)
        return rc;
    TCipherCodec &codec = *f->Codec;
    const uint8_t *data = static_cast<const uint8_t *>(buffer);
    if (amount == 4) {
        if (offset == f->WriteSumOffset) {
            uint8_t sum[4];
            PutBe32(sum, GetBe32(data) + f->WriteSumDelta);
            f->WriteSumOffset = -1;
            return f->WriteReal(sum, 4, offset);
        }
        f->WritePgnoOffset = offset;
        f->WritePgno = GetBe32(data);
        return f->WriteReal(buffer, amount, offset);
    }
    if (!IsJournalPage(codec, amount, offset))
        return f->WriteReal(buffer, amount, offset);
    int rc = SQLITE_OK;
    const uint32_t pgno = PgnoBefore(f, offset, f->WritePgnoOffset, f->WritePgno, &rc);
    if (rc != SQLITE_OK)
        return rc;
    uint8_t *cipher = f->ScratchOf(size_t(amount));
    if (!codec.EncryptPage(pgno, data, cipher))
        return SQLITE_IOERR_WRITE;
    f->WriteSumOffset = offset + amount;
    f->WriteSumDelta = JournalSum(cipher, amount) - JournalSum(data, amount);
    return f->WriteReal(cipher, amount, offset);
}

int JournalRead(TCipherFile *f, void *buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = EnsureMainAttached(f); rc != SQLITE_OK)
        return rc;
    TCipherCodec &codec = *f->Codec;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!IsJournalPage(codec, amount, offset)) {
        const int rc = f->ReadReal(buffer, amount, offset);
        if (rc != SQLITE_OK)
            return rc;
        if (amount == 8 && std::memcmp(out, JournalMagic, 8) == 0) {
            f->JournalHeaderOffset = offset;
        } else if (amount == 4 && offset == f->ReadSumOffset) {
            const uint32_t stored = GetBe32(out);
            PutBe32(out, f->ReadSumForced ? f->SumInit + 1 : stored + f->ReadSumDelta);
            f->ReadSumOffset = -1;
        } else if (amount == 4) {
            f->ReadPgnoOffset = offset;
            f->ReadPgno = GetBe32(out);
            if (offset == f->JournalHeaderOffset + 12) {
                f->SumInit = f->ReadPgno;
                f->SumInitKnown = true;
            }
        }
        return rc;
    }
    int rc = SQLITE_OK;
    const uint32_t pgno = PgnoBefore(f, offset, f->ReadPgnoOffset, f->ReadPgno, &rc);
    if (rc != SQLITE_OK)
        return rc;
    uint8_t *raw = f->ScratchOf(size_t(amount));
    rc = f->ReadReal(raw, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    const auto result = codec.DecryptPage(pgno, raw, out);
    f->ReadSumOffset = offset + amount;
    f->ReadSumForced = false;
    if (result == TCipherCodec::TReadResult::BadTag) {
        // A record torn by a crash: like a checksum mismatch, it ends the
        // playback, so the zeros given here are never written anywhere.
        if (!f->SumInitKnown)
            return SQLITE_CORRUPT;
        std::memset(out, 0, size_t(amount));
        f->ReadSumForced = true;
        return SQLITE_OK;
    }
    f->ReadSumDelta = JournalSum(out, amount) - JournalSum(raw, amount);
    return rc;
}

// ---- WAL ----

bool IsWalPage(const TCipherCodec &codec, int amount, sqlite3_int64 offset)
{
    if (codec.State() != TCipherCodec::TState::Ready || amount != codec.PageSize())
        return false;
    const sqlite3_int64 first = WalHeaderSize + WalFrameHeaderSize;
    return offset >= first && (offset - first) % (amount + WalFrameHeaderSize) == 0;
}

bool WalBigEndian(TCipherFile *f, int *rc)
{
    if (f->WalBigEndian < 0) {
        uint8_t magic[4];
        *rc = f->ReadReal(magic, 4, 0);
        f->WalBigEndian = GetBe32(magic) & 1;
    }
    return f->WalBigEndian == 1;
}

int WalWrite(TCipherFile *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = EnsureMainAttached(f); rc != SQLITE_OK)
        return rc;
    TCipherCodec &codec = *f->Codec;
    const uint8_t *data = static_cast<const uint8_t *>(buffer);
    if (offset == 0 && amount >= WalHeaderSize)
        f->WalBigEndian = int(GetBe32(data) & 1);
    if (amount == WalFrameHeaderSize) {
        f->FrameHeaderOffset = offset;
        std::memcpy(f->FrameHeader, data, WalFrameHeaderSize);
    }
    if (!IsWalPage(codec, amount, offset))
        return f->WriteReal(buffer, amount, offset);

    const sqlite3_int64 frame = offset - WalFrameHeaderSize;
    int rc = SQLITE_OK;
    uint8_t header[WalFrameHeaderSize];
    if (f->FrameHeaderOffset == frame)
        std::memcpy(header, f->FrameHeader, WalFrameHeaderSize);
    else if ((rc = f->ReadReal(header, WalFrameHeaderSize, frame)) != SQLITE_OK)
        return rc;
    uint8_t *cipher = f->ScratchOf(size_t(amount));
    if (!codec.EncryptPage(GetBe32(header), data, cipher))
        return SQLITE_IOERR_WRITE;

    // The frame checksum continues the chain of the previous frame (or of
    // the WAL header) as it stands on disk, over the ciphertext.
    uint8_t previous[8];
    const sqlite3_int64 previousAt = frame == WalHeaderSize
        ? 24
        : frame - (amount + WalFrameHeaderSize) + 16;
    if ((rc = f->ReadReal(previous, 8, previousAt)) != SQLITE_OK)
        return rc;
    const bool bigEndian = WalBigEndian(f, &rc);
    if (rc != SQLITE_OK)
        return rc;
    uint32_t s1 = GetBe32(previous);
    uint32_t s2 = GetBe32(previous + 4);
    WalChecksum(bigEndian, header, 8, s1, s2);
    WalChecksum(bigEndian, cipher, amount, s1, s2);
    PutBe32(header + 16, s1);
    PutBe32(header + 20, s2);
    if ((rc = f->WriteReal(header, WalFrameHeaderSize, frame)) != SQLITE_OK)
        return rc;
    f->FrameHeaderOffset = -1;
    return f->WriteReal(cipher, amount, offset);
}

int WalRead(TCipherFile *f, void *buffer, int amount, sqlite3_int64 offset)
{
    if (const int rc = EnsureMainAttached(f); rc != SQLITE_OK)
        return rc;
    TCipherCodec &codec = *f->Codec;
    if (!IsWalPage(codec, amount, offset)) {
        // Whole frames (recovery, checksum rewrites) stay ciphertext: their
        // checksums are over it.
        const int rc = f->ReadReal(buffer, amount, offset);
        if (rc == SQLITE_OK && offset == 0 && amount >= WalHeaderSize)
            f->WalBigEndian = int(GetBe32(static_cast<uint8_t *>(buffer)) & 1);
        return rc;
    }
    uint8_t *raw = f->ScratchOf(size_t(amount + WalFrameHeaderSize));
    const int rc = f->ReadReal(raw, amount + WalFrameHeaderSize, offset - WalFrameHeaderSize);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    const auto result = codec.DecryptPage(GetBe32(raw), raw + WalFrameHeaderSize,
                                          static_cast<uint8_t *>(buffer));
    if (result == TCipherCodec::TReadResult::BadTag) {
        sqlite3_log(SQLITE_CORRUPT, "a WAL frame of an encrypted database fails its check");
        if (!f->Main->BadPage)
            f->Main->BadPage = GetBe32(raw);
        return SQLITE_CORRUPT;
    }
    return rc;
}

// SQLite keeps the running frame checksum of the WAL in the header of the
// shared WAL index, and every writer continues the chain from there. Ours is
// summed over the plaintext, so it must never stand in the index where
// another process could take it up, even if this process dies at any point
// between a commit and the release of the write lock. SQLite writes the
// header's second copy, calls the barrier, then writes the first copy; a
// reader that finds the copies different runs recovery, which rebuilds the
// chain from the frames on disk. So at that barrier the second copy gets the
// chain as it stands on disk (the copies now differ until the write lock is
// released), and before the write lock is released both copies get it.
enum class TIndexCopies { Second, Both };

void FixWalIndexChecksum(TCipherFile *main, TIndexCopies copies)
{
    if (main->Kind != TFileKind::MainDb || !main->ShmRegion || !main->WalFile
        || main->Codec->State() != TCipherCodec::TState::Ready)
        return;
    // Two copies of the 48-byte header in native byte order: iVersion,
    // unused, iChange, isInit, bigEndCksum, szPage, mxFrame, nPage,
    // aFrameCksum[2], aSalt[2], aCksum[2].
    constexpr int HeaderSize = 48;
    auto *shm = static_cast<volatile uint8_t *>(const_cast<void *>(main->ShmRegion));
    volatile uint8_t *source = copies == TIndexCopies::Second ? shm + HeaderSize : shm;
    uint32_t header[HeaderSize / 4];
    for (int i = 0; i < HeaderSize; ++i)
        reinterpret_cast<uint8_t *>(header)[i] = source[i];
    const uint32_t mxFrame = header[4];
    if (mxFrame == 0)
        return;
    const sqlite3_int64 frameSize = main->Codec->PageSize() + WalFrameHeaderSize;
    uint8_t onDisk[8];
    if (main->WalFile->ReadReal(onDisk, 8, WalHeaderSize + (mxFrame - 1) * frameSize + 16) != SQLITE_OK)
        return;
    const uint32_t s1 = GetBe32(onDisk);
    const uint32_t s2 = GetBe32(onDisk + 4);
    if (header[6] == s1 && header[7] == s2 && copies == TIndexCopies::Second)
        return;
    header[6] = s1;
    header[7] = s2;
    uint32_t c1 = 0;
    uint32_t c2 = 0;
    for (int i = 0; i < 10; i += 2) {
        c1 += header[i] + c2;
        c2 += header[i + 1] + c1;
    }
    header[10] = c1;
    header[11] = c2;
    bool same = true;
    for (int i = 0; i < 2 * HeaderSize && same; ++i)
        same = shm[i] == reinterpret_cast<const uint8_t *>(header)[i % HeaderSize];
    if (same)
        return;
    // The same order as SQLite: second copy, barrier, first copy.
    for (int i = 0; i < HeaderSize; ++i)
        shm[HeaderSize + i] = reinterpret_cast<const uint8_t *>(header)[i];
    if (copies == TIndexCopies::Second)
        return;
    sqlite3_file *real = main->Real;
    real->pMethods->xShmBarrier(real);
    for (int i = 0; i < HeaderSize; ++i)
        shm[i] = reinterpret_cast<const uint8_t *>(header)[i];
}

void (*WalTestHook)(TCipherWalPoint) = nullptr;

// ---- io methods ----

int FileClose(sqlite3_file *file)
{
    TCipherFile *f = AsCipher(file);
    if (f->Main && f->Main->WalFile == f)
        f->Main->WalFile = nullptr;
    int rc = SQLITE_OK;
    if (f->Real->pMethods)
        rc = f->Real->pMethods->xClose(f->Real);
    f->~TCipherFile();
    return rc;
}

int FileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    TCipherFile *f = AsCipher(file);
    switch (f->Kind) {
    case TFileKind::MainDb:
        return MainRead(f, buffer, amount, offset);
    case TFileKind::Journal:
        return JournalRead(f, buffer, amount, offset);
    case TFileKind::Wal:
        return WalRead(f, buffer, amount, offset);
    case TFileKind::Passthrough:
        break;
    }
    return f->ReadReal(buffer, amount, offset);
}

int FileWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    TCipherFile *f = AsCipher(file);
    switch (f->Kind) {
    case TFileKind::MainDb:
        return MainWrite(f, buffer, amount, offset);
    case TFileKind::Journal:
        return JournalWrite(f, buffer, amount, offset);
    case TFileKind::Wal:
        return WalWrite(f, buffer, amount, offset);
    case TFileKind::Passthrough:
        break;
    }
    return f->WriteReal(buffer, amount, offset);
}

int FileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    TCipherFile *f = AsCipher(file);
    // A trial with the wrong key must not even roll back a hot journal.
    if (f->Kind == TFileKind::MainDb && EnsureAttached(f) != TAttach::Ok)
        return SQLITE_NOTADB;
    return f->Real->pMethods->xTruncate(f->Real, size);
}

int FileSync(sqlite3_file *file, int flags)
{
    sqlite3_file *real = AsCipher(file)->Real;
    return real->pMethods->xSync(real, flags);
}

int FileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    sqlite3_file *real = AsCipher(file)->Real;
    return real->pMethods->xFileSize(real, size);
}

int FileLock(sqlite3_file *file, int level)
{
    TCipherFile *f = AsCipher(file);
    // Files of the older format are read only: refusing the write lock ends
    // a write before anything reaches the journal.
    if (level >= SQLITE_LOCK_RESERVED && f->Kind == TFileKind::MainDb && f->Codec->ReadOnlyFormat())
        return SQLITE_READONLY;
    const int rc = f->Real->pMethods->xLock(f->Real, level);
    if (rc == SQLITE_OK)
        f->Lock = level;
    return rc;
}

int FileUnlock(sqlite3_file *file, int level)
{
    TCipherFile *f = AsCipher(file);
    const int rc = f->Real->pMethods->xUnlock(f->Real, level);
    if (rc == SQLITE_OK)
        f->Lock = level;
    return rc;
}

int FileCheckReservedLock(sqlite3_file *file, int *result)
{
    sqlite3_file *real = AsCipher(file)->Real;
    return real->pMethods->xCheckReservedLock(real, result);
}

// "PRAGMA page_size" with a new size for an existing encrypted database:
// the next VACUUM could not apply it (see MainWrite), so it is refused here
// with a message that says why, before anything runs.
int RefusePageSizeChange(TCipherFile *f, char **args)
{
    if (!args[1] || !args[2] || sqlite3_stricmp(args[1], "page_size") != 0
        || f->Codec->State() != TCipherCodec::TState::Ready)
        return SQLITE_NOTFOUND;
    const long size = std::strtol(args[2], nullptr, 10);
    if (!ValidPageSize(int(std::clamp(size, 0L, 1L << 20))) || size == f->Codec->PageSize())
        return SQLITE_NOTFOUND; // SQLite ignores such values itself
    args[0] = sqlite3_mprintf("The page size of an encrypted database can not be changed: "
                              "it stays %d bytes", f->Codec->PageSize());
    return SQLITE_ERROR;
}

int FileControl(sqlite3_file *file, int op, void *arg)
{
    TCipherFile *f = AsCipher(file);
    if (op == SQLITE_FCNTL_PRAGMA && f->Kind == TFileKind::MainDb) {
        if (const int rc = RefusePageSizeChange(f, static_cast<char **>(arg)); rc != SQLITE_NOTFOUND)
            return rc;
    }
    return f->Real->pMethods->xFileControl(f->Real, op, arg);
}

int FileSectorSize(sqlite3_file *file)
{
    sqlite3_file *real = AsCipher(file)->Real;
    return real->pMethods->xSectorSize(real);
}

int FileDeviceCharacteristics(sqlite3_file *file)
{
    sqlite3_file *real = AsCipher(file)->Real;
    return real->pMethods->xDeviceCharacteristics(real);
}

int FileShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    TCipherFile *f = AsCipher(file);
    const int rc = f->Real->pMethods->xShmMap(f->Real, page, size, extend, out);
    if (rc == SQLITE_OK && page == 0)
        f->ShmRegion = *out;
    return rc;
}

int FileShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    TCipherFile *f = AsCipher(file);
    constexpr int WalWriteLock = 0;
    const bool writeLock = offset == WalWriteLock && n == 1 && (flags & SQLITE_SHM_EXCLUSIVE);
    if (writeLock && (flags & SQLITE_SHM_UNLOCK)) {
        if (WalTestHook)
            WalTestHook(TCipherWalPoint::BeforeWriteUnlock);
        FixWalIndexChecksum(f, TIndexCopies::Both);
    }
    const int rc = f->Real->pMethods->xShmLock(f->Real, offset, n, flags);
    if (writeLock && rc == SQLITE_OK)
        f->WriteLocked = (flags & SQLITE_SHM_LOCK) != 0;
    return rc;
}

void FileShmBarrier(sqlite3_file *file)
{
    TCipherFile *f = AsCipher(file);
    if (f->WriteLocked) {
        FixWalIndexChecksum(f, TIndexCopies::Second);
        if (WalTestHook)
            WalTestHook(TCipherWalPoint::IndexBarrier);
    }
    f->Real->pMethods->xShmBarrier(f->Real);
}

int FileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    TCipherFile *f = AsCipher(file);
    f->ShmRegion = nullptr;
    return f->Real->pMethods->xShmUnmap(f->Real, deleteFlag);
}

// Version 2: without xFetch SQLite never maps the file, so every page passes
// through FileRead.
const sqlite3_io_methods CipherMethods = {
    2,
    FileClose,
    FileRead,
    FileWrite,
    FileTruncate,
    FileSync,
    FileSize,
    FileLock,
    FileUnlock,
    FileCheckReservedLock,
    FileControl,
    FileSectorSize,
    FileDeviceCharacteristics,
    FileShmMap,
    FileShmLock,
    FileShmBarrier,
    FileShmUnmap,
    nullptr,
    nullptr,
};

// ---- the VFS ----

int VfsOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *real = static_cast<sqlite3_vfs *>(vfs->pAppData);
    file->pMethods = nullptr;
    std::shared_ptr<TCipherCodec> codec;
    TCipherFile *main = nullptr;
    TFileKind kind = TFileKind::Passthrough;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        codec = std::move(PendingCodec);
        PendingCodec.reset();
        if (!codec) // never a database without its key, so never plaintext
            return SQLITE_CANTOPEN;
        kind = TFileKind::MainDb;
    } else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) {
        sqlite3_file *database = sqlite3_database_file_object(name);
        if (!database || database->pMethods != &CipherMethods || !AsCipher(database)->Codec)
            return SQLITE_CANTOPEN;
        main = AsCipher(database);
        codec = main->Codec;
        kind = (flags & SQLITE_OPEN_WAL) ? TFileKind::Wal : TFileKind::Journal;
    } else if (!(flags & SQLITE_OPEN_SUPER_JOURNAL)) {
        // Temporary databases, statement journals and sort files: the
        // connection keeps them in memory, and none may reach the disk.
        sqlite3_log(SQLITE_CANTOPEN, "encrypted database: temporary files are not allowed");
        return SQLITE_CANTOPEN;
    }
    auto *f = new (file) TCipherFile;
    f->Real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + RealOffset);
    f->Kind = kind;
    f->Codec = std::move(codec);
    f->Main = main;
    const int rc = real->xOpen(real, name, f->Real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (f->Real->pMethods)
            f->Real->pMethods->xClose(f->Real);
        f->~TCipherFile();
        file->pMethods = nullptr;
        return rc;
    }
    file->pMethods = &CipherMethods;
    if (kind == TFileKind::Wal)
        main->WalFile = f;
    return SQLITE_OK;
}

sqlite3_vfs *RegisterCipherVfs()
{
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *real = sqlite3_vfs_find(nullptr);
        InitVfsLayer(vfs, real, CipherVfsName(), int(RealOffset), VfsOpen);
        sqlite3_vfs_register(&vfs, 0);
    });
    return &vfs;
}

struct TDbCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using TDbHandle = std::unique_ptr<sqlite3, TDbCloser>;

QString ErrorText(sqlite3 *db, int rc, const TCipherCodec &codec)
{
    const int primary = rc & 0xff;
    const QString reason = codec.LastError();
    if (!reason.isEmpty() && primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
        return reason;
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

int Exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

const char *CipherVfsName()
{
    return "tarnwick-cipher";
}

void SetCipherWalTestHook(void (*hook)(TCipherWalPoint))
{
    WalTestHook = hook;
}

sqlite3 *OpenCipherDatabase(const QString &path, const QString &algorithmName,
                            const QString &password, int flags, QString *error,
                            int busyTimeoutMs, bool *damaged)
{
    if (damaged)
        *damaged = false;
    auto fail = [error](const QString &text) -> sqlite3 * {
        if (error)
            *error = text;
        return nullptr;
    };
    const bool version4 = algorithmName.compare(QLatin1String(CipherVersion4Algorithm),
                                                Qt::CaseInsensitive) == 0;
    const TCipherSpec *spec = FindCipherSpec(version4 ? QStringLiteral("aes-256-cbc")
                                                      : algorithmName);
    if (!spec)
        return fail(QStringLiteral("Unknown encryption algorithm \"%1\"").arg(algorithmName));
    if (password.isEmpty())
        return fail(QStringLiteral("An encrypted database needs a password"));

    QString providerError;
    LoadCryptoProviders(&providerError);
    TCipherPassword secret;
    {
        QByteArray utf8 = password.toUtf8();
        secret.Text = TSecretBytes(utf8.constData(), size_t(utf8.size()));
        OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    }
    auto codec = std::make_shared<TCipherCodec>(
        *spec, version4 ? TCipherKdf::Version4 : TCipherKdf::Version3, std::move(secret));
    QString reason;
    if (!codec->Initialise(&reason))
        return fail(providerError.isEmpty() ? reason : reason + QStringLiteral(". ") + providerError);

    RegisterCipherVfs();
    sqlite3 *raw = nullptr;
    PendingCodec = codec;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags, CipherVfsName());
    PendingCodec.reset();
    TDbHandle db(raw);
    if (rc != SQLITE_OK)
        return fail(ErrorText(db.get(), rc, *codec));
    if (busyTimeoutMs > 0)
        sqlite3_busy_timeout(db.get(), busyTimeoutMs);

    rc = Exec(db.get(), "SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK && codec->State() == TCipherCodec::TState::Ready
        && ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)) {
        // Page 1 verified with this key, so the password is right and the
        // rest of the file is what is wrong.
        if (damaged)
            *damaged = true;
        sqlite3_file *file = nullptr;
        sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
        const uint32_t page = file && file->pMethods == &CipherMethods ? AsCipher(file)->BadPage : 0;
        const QString reason = page ? QStringLiteral("page %1 fails its check").arg(page)
                                    : QString::fromUtf8(sqlite3_errmsg(db.get()));
        return fail(QStringLiteral("The database file is damaged: the password is right for %1 (%2), but %3")
                        .arg(QLatin1String(version4 ? CipherVersion4Algorithm : spec->AlgorithmName),
                             QLatin1String(spec->CipherName), reason));
    }
    if (rc != SQLITE_OK)
        return fail(ErrorText(db.get(), rc, *codec));
    rc = Exec(db.get(), "PRAGMA temp_store = MEMORY");
    if (rc == SQLITE_OK && codec->State() == TCipherCodec::TState::New
        && !(flags & SQLITE_OPEN_READONLY)) {
        // The layout the other tools write by default; writing page 1 now
        // makes the file an encrypted database even if nothing else follows.
        int reserve = codec->DefaultReserve();
        rc = Exec(db.get(), QStringLiteral("PRAGMA page_size = %1").arg(codec->DefaultPageSize()).toUtf8().constData());
        if (rc == SQLITE_OK)
            rc = sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
        if (rc == SQLITE_OK)
            rc = Exec(db.get(), "PRAGMA user_version = 0");
    }
    if (rc != SQLITE_OK)
        return fail(ErrorText(db.get(), rc, *codec));
    return db.release();
}

} // namespace tarnwick
