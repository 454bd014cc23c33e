#include "db/readaheadvfs.h"
#include "db/vfsshim.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace tarnwick {

namespace {

// A file-control opcode of our own ("tarn"); the argument points to an int,
// non-zero for on. SQLite hands unknown opcodes to the VFS.
constexpr int ReadAheadControl = 0x7461726e;
// A run of consecutive reads starts reading ahead this far and doubles the
// distance with every further refill up to the largest.
constexpr int FirstWindow = 16 * 1024;
constexpr int LargestWindow = 256 * 1024;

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

int FileClose(sqlite3_file *file)
{
    TurnOn(Of(file), false);
    return RealMethods(file)->xClose(Real(file));
}

int FileRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    TFile *f = Of(file);
    if (f->Buffer && amount > 0 && amount <= LargestWindow) {
        const bool inBuffer = offset >= f->BufferOffset && offset + amount <= f->BufferOffset + f->BufferLength;
        if (!inBuffer && offset == f->NextOffset) {
            // A run goes on past what was read ahead: read further ahead, up
            // to the end of the file. Should that fail (the file shrank), the
            // request is read on its own below.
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
        if (offset != f->NextOffset)
            f->Window = FirstWindow;
        f->NextOffset = offset + amount;
    }
    return RealMethods(file)->xRead(Real(file), data, amount, offset);
}

int FileWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    Drop(file);
    return RealMethods(file)->xWrite(Real(file), data, amount, offset);
}

int FileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    Drop(file);
    return RealMethods(file)->xTruncate(Real(file), size);
}

int FileSync(sqlite3_file *file, int flags)
{
    return RealMethods(file)->xSync(Real(file), flags);
}

int FileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return RealMethods(file)->xFileSize(Real(file), size);
}

int FileLock(sqlite3_file *file, int lock)
{
    Drop(file);
    return RealMethods(file)->xLock(Real(file), lock);
}

int FileUnlock(sqlite3_file *file, int lock)
{
    Drop(file);
    return RealMethods(file)->xUnlock(Real(file), lock);
}

int FileCheckReservedLock(sqlite3_file *file, int *out)
{
    return RealMethods(file)->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file *file, int op, void *arg)
{
    if (op == ReadAheadControl) {
        if (!Of(file)->Database)
            return SQLITE_NOTFOUND;
        TurnOn(Of(file), *static_cast<int *>(arg) != 0);
        return SQLITE_OK;
    }
    Drop(file);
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
    if (RealMethods(file)->iVersion >= 3)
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
