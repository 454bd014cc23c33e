#pragma once

struct sqlite3_vfs;
struct sqlite3_file;

namespace tarnwick {

// Fills `vfs` as a layer over `real` (SQLite's default VFS): every call that
// does not open a file is passed straight to `real`, which is kept in
// pAppData. `fileSize` is the bytes the layer's own file object takes before
// the real file's storage. The caller registers it.
void InitVfsLayer(sqlite3_vfs &vfs, sqlite3_vfs *real, const char *name, int fileSize,
                  int (*open)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *));

} // namespace tarnwick
