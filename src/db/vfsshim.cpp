/*
 * Builds a SQLite VFS that sits on top of another VFS. The caller supplies only the open function,
 * and every other VFS call is passed to the underlying VFS, which is kept in pAppData. Each
 * forwarder gets the layer VFS from SQLite, fetches the underlying one with Real, and calls the
 * same method on it. It passes the underlying VFS as the first argument so that VFS sees its own
 * pAppData.
 */
#include "db/vfsshim.h"

#include <sqlite3.h>

namespace tarnwick {

namespace {

// This holds only for a structure filled by InitVfsLayer, which stores the underlying VFS in
// pAppData.
sqlite3_vfs *Real(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

int VfsDelete(sqlite3_vfs *vfs, const char *name, int syncDir)
{
    return Real(vfs)->xDelete(Real(vfs), name, syncDir);
}

int VfsAccess(sqlite3_vfs *vfs, const char *name, int flags, int *result)
{
    return Real(vfs)->xAccess(Real(vfs), name, flags, result);
}

int VfsFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return Real(vfs)->xFullPathname(Real(vfs), name, size, out);
}

void *VfsDlOpen(sqlite3_vfs *vfs, const char *name)
{
    return Real(vfs)->xDlOpen(Real(vfs), name);
}

void VfsDlError(sqlite3_vfs *vfs, int size, char *out)
{
    Real(vfs)->xDlError(Real(vfs), size, out);
}

void (*VfsDlSym(sqlite3_vfs *vfs, void *handle, const char *symbol))(void)
{
    return Real(vfs)->xDlSym(Real(vfs), handle, symbol);
}

void VfsDlClose(sqlite3_vfs *vfs, void *handle)
{
    Real(vfs)->xDlClose(Real(vfs), handle);
}

int VfsRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    return Real(vfs)->xRandomness(Real(vfs), size, out);
}

int VfsSleep(sqlite3_vfs *vfs, int microseconds)
{
    return Real(vfs)->xSleep(Real(vfs), microseconds);
}

int VfsCurrentTime(sqlite3_vfs *vfs, double *out)
{
    return Real(vfs)->xCurrentTime(Real(vfs), out);
}

// This is the one forwarder that checks for a missing method; when there is none it returns 0.
int VfsGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return Real(vfs)->xGetLastError ? Real(vfs)->xGetLastError(Real(vfs), size, out) : 0;
}

int VfsCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *out)
{
    return Real(vfs)->xCurrentTimeInt64(Real(vfs), out);
}

} // namespace

void InitVfsLayer(sqlite3_vfs &vfs, sqlite3_vfs *real, const char *name, int fileSize,
                  int (*open)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *))
{
    // Version 2 tells SQLite that the structure ends at xCurrentTimeInt64, so the later
    // system-call members are never read.
    vfs.iVersion = 2;
    // SQLite allocates this many bytes for each open file. For example, fileSize 16 and a real
    // szOsFile of 120 give 136: the layer's own object comes first and the real file's storage
    // follows.
    vfs.szOsFile = fileSize + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    // Only the pointer is stored, so the name text must stay valid for as long as the VFS is
    // registered.
    vfs.zName = name;
    vfs.pAppData = real;
    vfs.xOpen = open;
    vfs.xDelete = VfsDelete;
    vfs.xAccess = VfsAccess;
    vfs.xFullPathname = VfsFullPathname;
    vfs.xDlOpen = VfsDlOpen;
    vfs.xDlError = VfsDlError;
    vfs.xDlSym = VfsDlSym;
    vfs.xDlClose = VfsDlClose;
    vfs.xRandomness = VfsRandomness;
    vfs.xSleep = VfsSleep;
    vfs.xCurrentTime = VfsCurrentTime;
    vfs.xGetLastError = VfsGetLastError;
    vfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
}

} // namespace tarnwick
