#pragma once

struct sqlite3;

namespace tarnwick {

// The VFS of plain (unencrypted) database files: SQLite's own, passed
// through, plus reading ahead that a connection turns on for the length of
// one long sequential read such as an export. SQLite reads a value page by
// page, one system call per page; with reading ahead on, a run of
// consecutive page reads of a database file is served from one larger read.
//
// What was read ahead is dropped whenever the file may have changed: at
// every write, truncation, lock or unlock of the file, every WAL-index lock
// and every file control. Another process can write the file only under a
// lock that a reader's lock excludes, and within one read transaction the
// pages read from the database file (not the WAL) stay as they are, so no
// page is ever served older than SQLite would read it.
//
// Registered with SQLite on first use, not as the default VFS.
[[nodiscard]] const char *ReadAheadVfsName();

// Turns reading ahead on or off for the files of every database open on
// `db` that use this VFS (others, such as encrypted ones, are left alone).
void SetReadAhead(sqlite3 *db, bool on);

// Reading ahead on `db` for the lifetime of the object.
class TReadAheadScope
{
public:
    explicit TReadAheadScope(sqlite3 *db) : FDb(db) { SetReadAhead(FDb, true); }
    ~TReadAheadScope() { SetReadAhead(FDb, false); }
    TReadAheadScope(const TReadAheadScope &) = delete;
    TReadAheadScope &operator=(const TReadAheadScope &) = delete;

private:
    sqlite3 *FDb;
};

} // namespace tarnwick
