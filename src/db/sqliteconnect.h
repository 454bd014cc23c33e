#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

class TDBConnection;

// The encryption algorithm names, in the order a connect tries them.
inline const QStringList SqliteEncryptionAlgorithms = {
    QStringLiteral("leTripleDES"), QStringLiteral("leBlowfish"), QStringLiteral("leAES128"), QStringLiteral("leAES192"),
    QStringLiteral("leAES256"),    QStringLiteral("leCast128"),  QStringLiteral("leRC4")};

// Opens a SQLite connection with a password as typed. A password that is
// blank after trimming opens unencrypted ("EncryptionAlgorithm" "leDefault",
// no key); otherwise each algorithm is tried in order with the password as
// "EncryptionKey" until one opens the file. When none does, raises the
// message of the last failure. The connection is closed on failure.
void SqliteConnect(TDBConnection *connection, const QString &password);

// Creates an empty database file: "ForceCreateDatabase" and "Direct" set,
// opened and closed again. The connection's database becomes `fileName`.
void CreateSqliteDatabase(TDBConnection *connection, const QString &fileName);

// "  Sqlite file: " + the file name, appended to a failed connect's message.
[[nodiscard]] QString SqliteDescribeConnection(const QString &fileName);

} // namespace tarnwick
