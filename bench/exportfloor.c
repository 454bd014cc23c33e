/* The floor of an export that writes as safely as ours: the rows of
 * t(name, data) go to FOLDER/name.bin, each written as an unnamed file in
 * its folder and linked under its name once complete, with no program
 * around it. Values up to 1 MiB come with their row, larger ones are read
 * from it in 1 MiB pieces, as our exporter does.
 *   exportfloor DATABASE FOLDER */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { Piece = 1 << 20 };

static void Fail(const char *what)
{
    perror(what);
    exit(1);
}

static void WriteAll(int fd, const char *bytes, long size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, (size_t)size);
        if (n <= 0)
            Fail("write");
        bytes += n;
        size -= n;
    }
}

static void Link(int fd, int dir, const char *name)
{
    char self[64];
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
        return;
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0)
        Fail("linkat");
}

int main(int argc, char **argv)
{
    sqlite3 *db = NULL;
    sqlite3_stmt *stmt = NULL;
    sqlite3_blob *blob = NULL;
    static char buffer[Piece];
    char name[4096];
    if (argc != 3) {
        fputs("usage: exportfloor DATABASE FOLDER\n", stderr);
        return 2;
    }
    const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        Fail(argv[2]);
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK
        || sqlite3_prepare_v2(db, "select name, rowid, case when length(data) <= 1048576 then data end from t", -1,
                              &stmt, NULL) != SQLITE_OK) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        snprintf(name, sizeof name, "%s.bin", (const char *)sqlite3_column_text(stmt, 0));
        const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            Fail("openat");
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
            WriteAll(fd, sqlite3_column_blob(stmt, 2), sqlite3_column_bytes(stmt, 2));
        } else {
            const sqlite3_int64 rowid = sqlite3_column_int64(stmt, 1);
            const int rc = blob ? sqlite3_blob_reopen(blob, rowid) : sqlite3_blob_open(db, "main", "t", "data", rowid, 0, &blob);
            if (rc != SQLITE_OK) {
                fprintf(stderr, "%s\n", sqlite3_errmsg(db));
                return 1;
            }
            const int size = sqlite3_blob_bytes(blob);
            for (int offset = 0; offset < size; offset += Piece) {
                const int n = size - offset < Piece ? size - offset : Piece;
                if (sqlite3_blob_read(blob, buffer, n, offset) != SQLITE_OK)
                    return 1;
                WriteAll(fd, buffer, n);
            }
        }
        Link(fd, dir, name);
        if (close(fd) != 0)
            Fail("close");
    }
    sqlite3_blob_close(blob);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return 0;
}
