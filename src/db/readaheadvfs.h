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

// Turns on or off, for the database `schema` on `db` if it uses this VFS,
// what helps while a large value is streamed in (stored zero-filled, then
// filled in piece by piece; returns whether it is on):
// - The pages of zeros SQLite writes past the end of the file, when its page
//   cache overflows, are kept in memory (a few bytes each) instead of being
//   written and read back; they reach the file, still as zeros, when SQLite
//   syncs it or at the latest when it unlocks it. Only under an exclusive
//   lock, so no other connection sees the file meanwhile; the caller turns
//   this on only where SQLite syncs the file before a commit is final.
// - The kernel is asked to start writing out after every MiB written, so
//   that the disk works while the value is written and the commit waits less.
bool SetStreamedWrites(sqlite3 *db, const char *schema, bool on);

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
