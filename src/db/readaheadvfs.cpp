#include "db/readaheadvfs.h"
#include "db/vfsshim.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <vector>

namespace tarnwick {

namespace {

// A file-control opcode of our own ("tarn"); the argument points to an int,
// non-zero for on. SQLite hands unknown opcodes to the VFS.
constexpr int ReadAheadControl = 0x7461726e;
constexpr int StreamedWriteControl = 0x7461726f;
// A run of consecutive reads starts reading ahead this far and doubles the
// distance with every further refill up to the largest.
constexpr int FirstWindow = 16 * 1024;
constexpr int LargestWindow = 256 * 1024;
// While a value is streamed in, the kernel is asked to start writing the
// database file out after every this many bytes written.
constexpr sqlite3_int64 WriteBehindBytes = 1 << 20;
// A deferred page may begin with this many bytes that are not zero: the
// next-page number at the head of an overflow page.
constexpr int HeadBytes = 8;

// Pages of zeros that SQLite writes past the end of the database file while
// a value is streamed in (a zero-filled value is stored first and filled in
// piece by piece): they are kept here instead of being written, and read
// back from here, until each is written with its real bytes. What is still
// kept is written out before the file is synced or unlocked.
struct TDeferredPages
{
    sqlite3_int64 RealSize = -1; // of the file on disk while known
    sqlite3_int64 Size = -1;     // with the pages kept here; -1 when none are
    int PageSize = 0;
    sqlite3_int64 FirstPage = 0;
    // The head of each page from FirstPage on; zero for a page of zeros or
    // one written to the file since.
    std::vector<std::uint64_t> Heads;
};

struct TFile
{
    sqlite3_file Base;
    sqlite3_file *Real;
    bool Database;
    char *Buffer; // LargestWindow bytes while reading ahead is on
    sqlite3_int64 BufferOffset;
    int BufferLength;
    sqlite3_int64 NextOffset; // where a read would continue the run
    int Window;
    int Lock;
    int Fd;        // the real file's descriptor where it is known, else -1
    bool Streamed; // a value is being streamed in
    sqlite3_int64 WrittenFrom, WrittenTo, Written; // since the last write-behind
    TDeferredPages *Deferred;
};

// The real file's storage follows ours, aligned for any type.
constexpr size_t RealOffset = (sizeof(TFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t)
    * alignof(std::max_align_t);

sqlite3_vfs *RealVfs(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

TFile *Of(sqlite3_file *file)
{
    return reinterpret_cast<TFile *>(file);
}

sqlite3_file *Real(sqlite3_file *file)
{
    return Of(file)->Real;
}

const sqlite3_io_methods *RealMethods(sqlite3_file *file)
{
    return Real(file)->pMethods;
}

// Whatever was read ahead may no longer be what the file holds.
void Drop(sqlite3_file *file)
{
    TFile *f = Of(file);
    f->BufferLength = 0;
    f->NextOffset = -1;
    f->Window = FirstWindow;
}

void TurnOn(TFile *f, bool on)
{
    if (on && !f->Buffer)
        f->Buffer = static_cast<char *>(sqlite3_malloc(LargestWindow));
    if (!on) {
        sqlite3_free(f->Buffer);
        f->Buffer = nullptr;
    }
    Drop(&f->Base);
}

// ---------------------------------------------------------------- deferred pages

bool ZeroBeyondHead(const void *data, int amount)
{
    const auto *p = static_cast<const unsigned char *>(data);
    return amount > HeadBytes && p[HeadBytes] == 0
        && std::memcmp(p + HeadBytes, p + HeadBytes + 1, size_t(amount - HeadBytes - 1)) == 0;
}

bool HasDeferred(const TFile *f)
{
    return f->Deferred && f->Deferred->Size >= 0;
}

sqlite3_int64 KnownRealSize(sqlite3_file *file)
{
    TDeferredPages &d = *Of(file)->Deferred;
    sqlite3_int64 size = 0;
    if (d.RealSize < 0 && RealMethods(file)->xFileSize(Real(file), &size) == SQLITE_OK)
        d.RealSize = size;
    return d.RealSize;
}

// Keeps a page of zeros written past the end of the file, if it is one and
// nobody else can look at the file meanwhile (an exclusive lock: SQLite
// writes a database file under one outside WAL mode).
bool Defer(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    TFile *f = Of(file);
    if (!f->Streamed || f->Lock < SQLITE_LOCK_EXCLUSIVE || amount < 512 || (amount & (amount - 1)) != 0
        || offset % amount != 0 || !ZeroBeyondHead(data, amount))
        return false;
    if (!f->Deferred)
        f->Deferred = new TDeferredPages;
    TDeferredPages &d = *f->Deferred;
    const sqlite3_int64 realSize = KnownRealSize(file);
    if (realSize < 0 || offset < realSize || (d.PageSize != 0 && d.PageSize != amount))
        return false;
    if (d.Size < 0) {
        d.PageSize = amount;
        d.FirstPage = realSize / amount;
        d.Heads.clear();
        d.Size = realSize;
    }
    const size_t index = size_t(offset / amount - d.FirstPage);
    if (index >= d.Heads.size())
        d.Heads.resize(index + 1, 0);
    std::memcpy(&d.Heads[index], data, HeadBytes);
    d.Size = std::max(d.Size, offset + amount);
    return true;
}

// Calls `visit(head, page)` for every kept page with a head that [offset,
// offset + amount) reaches, `page` being where it starts in the file, until
// one returns other than SQLITE_OK.
template <typename Pages, typename Visit>
int ForEachKeptHead(Pages &d, int amount, sqlite3_int64 offset, Visit visit)
{
    const sqlite3_int64 first = std::max<sqlite3_int64>(offset / d.PageSize - d.FirstPage, 0);
    const sqlite3_int64 last = std::min<sqlite3_int64>((offset + amount - 1) / d.PageSize - d.FirstPage,
                                                       sqlite3_int64(d.Heads.size()) - 1);
    for (sqlite3_int64 i = first; i <= last; ++i) {
        if (d.Heads[size_t(i)] == 0)
            continue;
        if (const int rc = visit(d.Heads[size_t(i)], (d.FirstPage + i) * d.PageSize); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// Puts the heads of kept pages that [offset, offset + amount) reaches into
// `data`, which holds that range as the file on disk has it.
void OverlayHeads(const TDeferredPages &d, void *data, int amount, sqlite3_int64 offset)
{
    ForEachKeptHead(d, amount, offset, [&](const std::uint64_t &head, sqlite3_int64 page) {
        const sqlite3_int64 from = std::max(page, offset);
        const sqlite3_int64 to = std::min(page + HeadBytes, offset + amount);
        if (from < to)
            std::memcpy(static_cast<char *>(data) + (from - offset), reinterpret_cast<const char *>(&head) + (from - page),
                        size_t(to - from));
        return SQLITE_OK;
    });
}

// Writes what is kept to the file: the heads of pages never written since,
// then the file's full length. Kept as it was should that fail.
int WriteDeferred(sqlite3_file *file)
{
    TFile *f = Of(file);
    if (!HasDeferred(f))
        return SQLITE_OK;
    TDeferredPages &d = *f->Deferred;
    for (size_t i = 0; i < d.Heads.size(); ++i) {
        if (d.Heads[i] == 0)
            continue;
        const int rc = RealMethods(file)->xWrite(Real(file), &d.Heads[i], HeadBytes,
                                                  (d.FirstPage + sqlite3_int64(i)) * d.PageSize);
        if (rc != SQLITE_OK)
            return rc;
        d.Heads[i] = 0;
    }
    sqlite3_int64 size = 0;
    int rc = RealMethods(file)->xFileSize(Real(file), &size);
    if (rc == SQLITE_OK && size < d.Size)
        rc = RealMethods(file)->xTruncate(Real(file), d.Size);
    if (rc != SQLITE_OK)
        return rc;
    std::vector<std::uint64_t>().swap(d.Heads);
    d.Size = -1;
    d.RealSize = -1;
    return SQLITE_OK;
}

// Before a write that covers part of a kept page, that page's head goes to
// the file; a page written whole is kept no longer.
int BeforeWrite(sqlite3_file *file, int amount, sqlite3_int64 offset)
{
    TDeferredPages &d = *Of(file)->Deferred;
    return ForEachKeptHead(d, amount, offset, [&](std::uint64_t &head, sqlite3_int64 page) {
        if (offset > page || offset + amount < page + d.PageSize) {
            if (const int rc = RealMethods(file)->xWrite(Real(file), &head, HeadBytes, page); rc != SQLITE_OK)
                return rc;
            d.RealSize = -1;
        }
        head = 0;
        return SQLITE_OK;
    });
}

// Asks the kernel to start writing out what was written so far, so that the
// disk works while the value is still being written and the commit's sync
// waits for little. It only starts the writing; syncing stays SQLite's.
void WriteBehind(TFile *f, int amount, sqlite3_int64 offset)
{
    if (f->Written == 0) {
        f->WrittenFrom = offset;
        f->WrittenTo = offset + amount;
    }
    f->WrittenFrom = std::min(f->WrittenFrom, offset);
    f->WrittenTo = std::max(f->WrittenTo, offset + amount);
    f->Written += amount;
    if (f->Written >= WriteBehindBytes) {
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range(f->Fd, f->WrittenFrom, f->WrittenTo - f->WrittenFrom, SYNC_FILE_RANGE_WRITE);
#endif
        f->Written = 0;
    }
}

// ---------------------------------------------------------------- methods

int FileClose(sqlite3_file *file)
{
    TFile *f = Of(file);
    TurnOn(f, false);
    (void)WriteDeferred(file);
    delete f->Deferred;
    f->Deferred = nullptr;
    return RealMethods(file)->xClose(Real(file));
}

int ReadDeferred(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    const TDeferredPages &d = *Of(file)->Deferred;
    const sqlite3_int64 realSize = KnownRealSize(file);
    // A page with a head is kept, wherever the file on disk ends by now.
    const sqlite3_int64 index = offset / d.PageSize - d.FirstPage;
    const bool keptWithHead = amount == d.PageSize && offset % d.PageSize == 0 && index >= 0
        && index < sqlite3_int64(d.Heads.size()) && d.Heads[size_t(index)] != 0;
    int rc = SQLITE_OK;
    if (keptWithHead || (realSize >= 0 && offset >= realSize && offset + amount <= d.Size)) {
        std::memset(data, 0, size_t(amount));
    } else {
        // A short read fills the rest with zeros, which is what was kept.
        rc = RealMethods(file)->xRead(Real(file), data, amount, offset);
        if (rc == SQLITE_IOERR_SHORT_READ && offset + amount <= d.Size)
            rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ)
        OverlayHeads(d, data, amount, offset);
    return rc;
}

int FileRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    TFile *f = Of(file);
    if (HasDeferred(f))
        return ReadDeferred(file, data, amount, offset);
    if (f->Buffer && amount > 0 && amount <= LargestWindow) {
        const bool inBuffer = offset >= f->BufferOffset && offset + amount <= f->BufferOffset + f->BufferLength;
        if (!inBuffer) {
            // A run goes on past what was read ahead: read further ahead, up
            // to the end of the file. A read elsewhere starts a new run with
            // the smallest window: a row's page is mostly followed by its
            // value's. Should that fail (the file shrank), the request is
            // read on its own below.
            if (offset != f->NextOffset)
                f->Window = FirstWindow;
            int window = std::max(f->Window, amount);
            f->BufferLength = 0;
            int rc = RealMethods(file)->xRead(Real(file), f->Buffer, window, offset);
            sqlite3_int64 size = 0;
            if (rc == SQLITE_IOERR_SHORT_READ && RealMethods(file)->xFileSize(Real(file), &size) == SQLITE_OK
                && size - offset >= amount && size - offset < window) {
                window = int(size - offset);
                rc = RealMethods(file)->xRead(Real(file), f->Buffer, window, offset);
            }
            if (rc == SQLITE_OK) {
                f->BufferOffset = offset;
                f->BufferLength = window;
                f->Window = std::min(window * 2, LargestWindow);
            } else {
                f->Window = FirstWindow;
            }
        }
        if (offset >= f->BufferOffset && offset + amount <= f->BufferOffset + f->BufferLength) {
            std::memcpy(data, f->Buffer + (offset - f->BufferOffset), size_t(amount));
            f->NextOffset = offset + amount;
            return SQLITE_OK;
        }
        f->NextOffset = offset + amount;
    }
    return RealMethods(file)->xRead(Real(file), data, amount, offset);
}

int FileWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    TFile *f = Of(file);
    Drop(file);
    if (Defer(file, data, amount, offset))
        return SQLITE_OK;
    if (HasDeferred(f)) {
        if (const int rc = BeforeWrite(file, amount, offset); rc != SQLITE_OK)
            return rc;
    }
    const int rc = RealMethods(file)->xWrite(Real(file), data, amount, offset);
    if (rc != SQLITE_OK)
        return rc;
    if (f->Deferred && f->Deferred->RealSize >= 0)
        f->Deferred->RealSize = std::max(f->Deferred->RealSize, offset + amount);
    if (f->Streamed && f->Fd >= 0)
        WriteBehind(f, amount, offset);
    return SQLITE_OK;
}

int FileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    TFile *f = Of(file);
    Drop(file);
    const int rc = RealMethods(file)->xTruncate(Real(file), size);
    if (f->Deferred) {
        TDeferredPages &d = *f->Deferred;
        d.RealSize = -1;
        if (rc == SQLITE_OK && HasDeferred(f)) {
            // Pages from `size` on are gone, kept or not.
            const sqlite3_int64 keep = (size + d.PageSize - 1) / d.PageSize - d.FirstPage;
            d.Heads.resize(size_t(std::clamp<sqlite3_int64>(keep, 0, sqlite3_int64(d.Heads.size()))));
            d.Size = std::min(d.Size, size);
        }
    }
    return rc;
}

int FileSync(sqlite3_file *file, int flags)
{
    if (const int rc = WriteDeferred(file); rc != SQLITE_OK)
        return rc;
    return RealMethods(file)->xSync(Real(file), flags);
}

int FileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    const int rc = RealMethods(file)->xFileSize(Real(file), size);
    if (rc == SQLITE_OK && HasDeferred(Of(file)))
        *size = std::max(*size, Of(file)->Deferred->Size);
    return rc;
}

int FileLock(sqlite3_file *file, int lock)
{
    TFile *f = Of(file);
    Drop(file);
    const int rc = RealMethods(file)->xLock(Real(file), lock);
    if (rc == SQLITE_OK)
        f->Lock = std::max(f->Lock, lock);
    if (f->Deferred)
        f->Deferred->RealSize = -1;
    return rc;
}

int FileUnlock(sqlite3_file *file, int lock)
{
    TFile *f = Of(file);
    Drop(file);
    // Nothing may stay kept once another connection can look at the file.
    // SQLite syncs the file before a commit is final, which has written it
    // all out already; this is for a sync that was skipped.
    const int kept = WriteDeferred(file);
    const int rc = RealMethods(file)->xUnlock(Real(file), lock);
    if (rc == SQLITE_OK)
        f->Lock = lock;
    if (f->Deferred)
        f->Deferred->RealSize = -1;
    return kept != SQLITE_OK ? kept : rc;
}

int FileCheckReservedLock(sqlite3_file *file, int *out)
{
    return RealMethods(file)->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file *file, int op, void *arg)
{
    TFile *f = Of(file);
    if (op == ReadAheadControl) {
        if (!f->Database)
            return SQLITE_NOTFOUND;
        TurnOn(f, *static_cast<int *>(arg) != 0);
        return SQLITE_OK;
    }
    if (op == StreamedWriteControl) {
        if (!f->Database)
            return SQLITE_NOTFOUND;
        f->Streamed = *static_cast<int *>(arg) != 0;
        f->Written = 0;
        return SQLITE_OK;
    }
    Drop(file);
    // A size hint may grow the file.
    if (f->Deferred)
        f->Deferred->RealSize = -1;
    return RealMethods(file)->xFileControl(Real(file), op, arg);
}

int FileSectorSize(sqlite3_file *file)
{
    return RealMethods(file)->xSectorSize(Real(file));
}

int FileDeviceCharacteristics(sqlite3_file *file)
{
    return RealMethods(file)->xDeviceCharacteristics(Real(file));
}

int FileShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return RealMethods(file)->iVersion >= 2 ? RealMethods(file)->xShmMap(Real(file), region, size, extend, out)
                                            : SQLITE_IOERR_SHMMAP;
}

int FileShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    // A WAL reader's snapshot begins and ends with these locks.
    Drop(file);
    return RealMethods(file)->iVersion >= 2 ? RealMethods(file)->xShmLock(Real(file), offset, n, flags)
                                            : SQLITE_IOERR_SHMLOCK;
}

void FileShmBarrier(sqlite3_file *file)
{
    if (RealMethods(file)->iVersion >= 2)
        RealMethods(file)->xShmBarrier(Real(file));
}

int FileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return RealMethods(file)->iVersion >= 2 ? RealMethods(file)->xShmUnmap(Real(file), deleteFlag) : SQLITE_OK;
}

int FileFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    // A mapping shows the file as it is on disk, without the kept pages.
    if (RealMethods(file)->iVersion >= 3 && !HasDeferred(Of(file)))
        return RealMethods(file)->xFetch(Real(file), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}

int FileUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return RealMethods(file)->iVersion >= 3 ? RealMethods(file)->xUnfetch(Real(file), offset, page) : SQLITE_OK;
}

const sqlite3_io_methods FileMethods = {
    3,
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
    FileFetch,
    FileUnfetch,
};

// The descriptor of a file of SQLite's unix VFS, whose file object begins
// with its methods, its VFS, its inode record and its descriptor. Taken only
// where that descriptor is the named file itself, else -1.
int Descriptor(sqlite3_vfs *realVfs, const sqlite3_file *real, const char *name)
{
    struct TUnixFileHead
    {
        const sqlite3_io_methods *Methods;
        sqlite3_vfs *Vfs;
        void *Inode;
        int Fd;
    };
    if (!name || std::strncmp(realVfs->zName, "unix", 4) != 0 || size_t(realVfs->szOsFile) < sizeof(TUnixFileHead))
        return -1;
    const auto *head = reinterpret_cast<const TUnixFileHead *>(real);
    struct stat opened = {};
    struct stat named = {};
    if (head->Vfs != realVfs || head->Fd < 0 || ::fstat(head->Fd, &opened) != 0 || ::stat(name, &named) != 0
        || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return -1;
    return head->Fd;
}

int VfsOpen(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    TFile *f = Of(file);
    std::memset(f, 0, sizeof(TFile));
    f->Real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + RealOffset);
    std::memset(f->Real, 0, size_t(RealVfs(vfs)->szOsFile));
    const int rc = RealVfs(vfs)->xOpen(RealVfs(vfs), name, f->Real, flags, outFlags);
    // Without methods SQLite never calls xClose on the file.
    if (!f->Real->pMethods) {
        f->Base.pMethods = nullptr;
        return rc;
    }
    f->Base.pMethods = &FileMethods;
    f->Database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->Fd = f->Database ? Descriptor(RealVfs(vfs), f->Real, name) : -1;
    Drop(file);
    return rc;
}

} // namespace

const char *ReadAheadVfsName()
{
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *real = sqlite3_vfs_find(nullptr);
        InitVfsLayer(vfs, real, "tarnwick-readahead", int(RealOffset), VfsOpen);
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

bool SetStreamedWrites(sqlite3 *db, const char *schema, bool on)
{
    int arg = on ? 1 : 0;
    return db && sqlite3_file_control(db, schema, StreamedWriteControl, &arg) == SQLITE_OK;
}

void SetReadAhead(sqlite3 *db, bool on)
{
    if (!db)
        return;
    for (int i = 0; const char *schema = sqlite3_db_name(db, i); ++i) {
        int arg = on ? 1 : 0;
        // Databases of other VFSs answer "not found"; that is all right.
        (void)sqlite3_file_control(db, schema, ReadAheadControl, &arg);
    }
}

} // namespace tarnwick
