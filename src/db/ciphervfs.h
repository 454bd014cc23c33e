#pragma once

#include <QString>

struct sqlite3;

namespace tarnwick {

// The name of the VFS that stores encrypted databases, registered with
// SQLite on first use. It opens only files handed to it by
// OpenCipherDatabase (the key never travels in a file name or URI) and
// refuses temporary files, so that nothing of such a connection reaches the
// disk unencrypted.
const char *CipherVfsName();

// For tests that kill a writer where the WAL index is half updated: the
// hook runs at these points of a WAL commit.
enum class TCipherWalPoint {
    IndexBarrier,     // between the two copies of the index header
    BeforeWriteUnlock // after the commit, before the write lock is released
};
void SetCipherWalTestHook(void (*hook)(TCipherWalPoint));

// The extra format tried after the seven ciphers: aes-256-cbc with the
// later generation's defaults (PBKDF2-HMAC-SHA512, 4096-byte pages,
// reserve 80, HMAC-SHA512).
inline constexpr char CipherVersion4Algorithm[] = "leSqlCipher4";

// Opens the database `path` encrypted with `algorithmName` (one of the seven
// "EncryptionAlgorithm" names, an OpenSSL cipher name, or
// CipherVersion4Algorithm) and `password` (its UTF-8 bytes are the key
// material). `flags` are those of sqlite3_open_v2; `busyTimeoutMs` is set on
// the handle before the schema is read.
//
// Succeeds only when the schema can be read: returns the open handle, owned
// by the caller (sqlite3_close_v2). On failure returns nullptr with the
// reason in `error`, and the file has not been changed; `damaged` is then
// set when the key fitted page 1 but the rest of the file is unreadable. A new, empty file is
// given page size 1024 and reserve 48 and its first page is written at once,
// so it is an encrypted database of this algorithm from then on (unless the
// flags open it read-only).
sqlite3 *OpenCipherDatabase(const QString &path, const QString &algorithmName,
                            const QString &password, int flags, QString *error,
                            int busyTimeoutMs = 0, bool *damaged = nullptr);

} // namespace tarnwick
