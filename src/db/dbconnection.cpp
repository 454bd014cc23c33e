/*
 * Wraps one SQLite database handle: options are stored by lower-cased name, and Open checks the
 * file, opens it through OpenHandle, proves it with a schema query and only then keeps the handle,
 * which ExecSql and CheckedHandle use. When the EncryptionKey option is set, OpenHandle hands off
 * to a process-wide opener installed by SetEncryptedOpener; otherwise it opens through the
 * read-ahead VFS. Free helpers supply deleters for handles and statements, turn SQLite result
 * codes into TError, quote identifiers, read boolean option text and build a logon key from the
 * connection's fields.
 */
#include "db/dbconnection.h"

#include "app/rttiutil.h"
#include "db/readaheadvfs.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace tarnwick {

namespace {

TDBConnection::TEncryptedOpener &EncryptedOpener()
{
    // One opener for the whole process; while it is empty, encrypted files cannot be opened.
    static TDBConnection::TEncryptedOpener opener;
    return opener;
}

} // namespace

void TSqliteCloser::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

void TStmtFinalizer::operator()(sqlite3_stmt *stmt) const
{
    sqlite3_finalize(stmt);
}

QString SqliteErrorMessage(sqlite3 *db)
{
    // sqlite3_open_v2 leaves the handle null only when it cannot allocate one, hence this message.
    if (!db)
        return QStringLiteral("out of memory");
    return QString::fromUtf8(sqlite3_errmsg(db));
}

void CheckSqlite(sqlite3 *db, int rc)
{
    // SQLITE_ROW and SQLITE_DONE count as success, so step results can be checked with this too.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw TError(SqliteErrorMessage(db));
}

TStmtHandle PrepareStatement(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    // The statement is owned before the check, so a failed prepare still finalizes whatever was
    // returned.
    TStmtHandle handle(stmt);
    CheckSqlite(db, rc);
    return handle;
}

QString QuoteIdentifier(const QString &name)
{
    QString quoted = name;
    // Embedded double quotes are doubled: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool TextToBool(const QString &text)
{
    const QString t = text.trimmed().toLower();
    // Any other text, including empty text, is false.
    return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("-1")
        || t == QLatin1String("yes");
}

TDBConnection::TDBConnection() = default;

TDBConnection::~TDBConnection() = default;

QString TDBConnection::SpecificOption(const QString &name) const
{
    // Names are lower-cased on both read and write, so "UseUnicode" and "useunicode" name one
    // option.
    return FOptions.value(name.toLower());
}

void TDBConnection::SetSpecificOption(const QString &name, const QString &value)
{
    FOptions.insert(name.toLower(), value);
}

bool TDBConnection::UseUnicode() const
{
    return TextToBool(SpecificOption(QStringLiteral("UseUnicode")));
}

void TDBConnection::SetEncryptedOpener(TEncryptedOpener opener)
{
    EncryptedOpener() = std::move(opener);
}

// The one place where a sqlite3 handle comes to life; the encryption layer
// plugs in here through SetEncryptedOpener.
TSqliteHandle TDBConnection::OpenHandle(const QString &path, int flags) const
{
    if (!SpecificOption(QStringLiteral("EncryptionKey")).isEmpty()) {
        if (!EncryptedOpener())
            throw TError(QStringLiteral("Encrypted databases are not supported by this build (algorithm ")
                         + SpecificOption(QStringLiteral("EncryptionAlgorithm")) + QStringLiteral(")."));
        return EncryptedOpener()(path, flags, *this);
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, ReadAheadVfsName());
    // Owned before the check, since SQLite can return a handle that needs closing even when
    // opening fails.
    TSqliteHandle handle(db);
    if (rc != SQLITE_OK)
        throw TError(SqliteErrorMessage(db));
    return handle;
}

void TDBConnection::Open()
{
    // Opening again keeps the existing handle.
    if (FHandle)
        return;
    if (Database.trimmed().isEmpty())
        throw TError(QStringLiteral("No database file given."));
    const bool create = TextToBool(SpecificOption(QStringLiteral("ForceCreateDatabase")));
    if (!create && !QFileInfo::exists(Database))
        throw TError(QStringLiteral("Database file ") + Database + QStringLiteral(" does not exist."));
    if (QFileInfo(Database).isDir())
        throw TError(QStringLiteral("Database file ") + Database + QStringLiteral(" is a folder."));
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    TSqliteHandle handle = OpenHandle(Database, flags);
    sqlite3_busy_timeout(handle.get(), BusyTimeoutMs);
    // Errors report primary result codes only, such as SQLITE_BUSY, not their extended variants.
    sqlite3_extended_result_codes(handle.get(), 0);
    // Reading the schema proves the file is a database (and the key right);
    // SQLite itself would only notice at the first statement.
    const int rc = sqlite3_exec(handle.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw TError(SqliteErrorMessage(handle.get()));
    // The handle is kept only after every check has passed; on a throw its deleter closes it.
    FHandle = std::move(handle);
}

void TDBConnection::Close()
{
    FHandle.reset();
}

QString TDBConnection::ServerVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

sqlite3 *TDBConnection::CheckedHandle() const
{
    if (!FHandle)
        throw TError(QStringLiteral("Connection is not open."));
    return FHandle.get();
}

void TDBConnection::ExecSql(const QString &sql)
{
    sqlite3 *db = CheckedHandle();
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The text sqlite3_exec allocated is copied and freed before throwing; without it the
        // handle's message is used.
        const QString message = error ? QString::fromUtf8(error) : SqliteErrorMessage(db);
        sqlite3_free(error);
        throw TError(message);
    }
}

QString ConnectionLogonKey(const TDBConnection &connection)
{
    QString key;
    if (!connection.Username.isEmpty())
        key += connection.Username + QLatin1Char('@');
    if (!connection.Server.isEmpty())
        key += connection.Server + QLatin1Char(':');
    if (connection.Port > 0)
        key += QString::number(connection.Port) + QLatin1Char(':');
    key += connection.Database;
    // The trailing ':' is dropped: Server "srv", Port 5432 and Database "main.db" give
    // "srv:5432:main.db", and an empty Database leaves "srv:5432".
    if (key.endsWith(QLatin1Char(':')))
        key.chop(1);
    return key;
}

} // namespace tarnwick
