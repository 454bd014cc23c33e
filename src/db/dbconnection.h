#pragma once

#include "app/rttiutil.h"
#include "app/tobject.h"

#include <QMap>
#include <QString>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace tarnwick {

struct TSqliteCloser
{
    void operator()(sqlite3 *db) const;
};
struct TStmtFinalizer
{
    void operator()(sqlite3_stmt *stmt) const;
};
using TSqliteHandle = std::unique_ptr<sqlite3, TSqliteCloser>;
using TStmtHandle = std::unique_ptr<sqlite3_stmt, TStmtFinalizer>;

// The connection component: one SQLite database file with its password and
// specific options. All queries, data sets and scripts of a factory run on one
// instance. Errors are raised as TError with SQLite's message.
// The password opens the file, but the file is damaged: a logon that tries
// several ciphers stops at this error, since no other cipher can do better.
class TDamagedDatabase : public TError
{
public:
    using TError::TError;
};

class TDBConnection : public TObject
{
public:
    TDBConnection();
    ~TDBConnection() override;
    TARNWICK_CLASS(TDBConnection)
    TDBConnection(const TDBConnection &) = delete;
    TDBConnection &operator=(const TDBConnection &) = delete;

    // Path of the database file.
    QString Database;
    // Kept for the generic logon; the encryption key is "EncryptionKey".
    QString Password;
    // "SQLite" for this program.
    QString ProviderName;
    // Unused by SQLite; the generic logon key reads them (empty / 0).
    QString Username;
    QString Server;
    int Port = 0;
    bool LoginPrompt = false;
    // How long a statement waits for another process's lock before it fails
    // with "database is locked".
    int BusyTimeoutMs = 3000;

    // "Direct", "ForceCreateDatabase", "UseUnicode", "NativeDate",
    // "EncryptionAlgorithm", "EncryptionKey". Names match without regard to
    // case; an absent option reads as the empty text.
    [[nodiscard]] QString SpecificOption(const QString &name) const;
    void SetSpecificOption(const QString &name, const QString &value);
    [[nodiscard]] const QMap<QString, QString> &SpecificOptions() const { return FOptions; }
    // "UseUnicode" read as a boolean.
    [[nodiscard]] bool UseUnicode() const;

    // Opens the file. A missing file fails unless "ForceCreateDatabase" is
    // "True"; a file that is not a database (or a wrong key) fails too,
    // because opening reads the schema. Does nothing when already open. On
    // failure the connection stays closed and no file is created.
    void Open();
    // Closes; pending statements of queries on this connection are finalised
    // by their owners first (close is deferred by SQLite until then).
    void Close();
    [[nodiscard]] bool Connected() const { return FHandle != nullptr; }
    // The SQLite library version, "3.40.1".
    [[nodiscard]] static QString ServerVersion();

    // The raw handle while connected, else nullptr. Not owned by the caller.
    [[nodiscard]] sqlite3 *Handle() const { return FHandle.get(); }
    // The open handle; raises "Connection is not open." when closed.
    [[nodiscard]] sqlite3 *CheckedHandle() const;

    // Runs one or more statements that return no rows (no parameters).
    void ExecSql(const QString &sql);

    // Opens the handle of an encrypted file ("EncryptionKey" not empty). Set
    // by the encryption layer; without it such an open fails with a clear
    // error. Gets the path, the sqlite3_open_v2 flags and the connection (for
    // "EncryptionAlgorithm" and "EncryptionKey"); returns an open handle or
    // raises TError (TDamagedDatabase when the key is right for the file but
    // the file is damaged).
    using TEncryptedOpener =
        std::function<TSqliteHandle(const QString &path, int flags, const TDBConnection &connection)>;
    static void SetEncryptedOpener(TEncryptedOpener opener);

private:
    [[nodiscard]] TSqliteHandle OpenHandle(const QString &path, int flags) const;

    QMap<QString, QString> FOptions;
    TSqliteHandle FHandle;
};

// SQLite's message of the handle's last error.
// The key that names a logon: user + "@", server + ":", port + ":" for the
// parts that are set, then the database, without a trailing ":".
[[nodiscard]] QString ConnectionLogonKey(const TDBConnection &connection);
[[nodiscard]] QString SqliteErrorMessage(sqlite3 *db);
// Raises TError with the handle's last error message when rc is not OK/ROW/DONE.
void CheckSqlite(sqlite3 *db, int rc);

// Prepares one statement; raises TError with SQLite's message on failure.
// Returns a null handle when the text holds no statement.
[[nodiscard]] TStmtHandle PrepareStatement(sqlite3 *db, const QString &sql);

// A name quoted for SQL as "name" with inner quotes doubled.
[[nodiscard]] QString QuoteIdentifier(const QString &name);

// A text read as a boolean: "true"/"1"/"-1"/"yes" (case ignored) are true.
[[nodiscard]] bool TextToBool(const QString &text);

} // namespace tarnwick
