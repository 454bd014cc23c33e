#pragma once

#include "db/dbconnection.h"

namespace tarnwick {

// Makes connections with an "EncryptionKey" open through the cipher VFS;
// OpenSSL is loaded by the first such open. Called once at start-up.
void InstallCipherOpener();

// Opens `path` as the connection's options say: "EncryptionAlgorithm" names
// the cipher, "EncryptionKey" is the password. The last of the seven
// algorithms also tries the later generation's default format before it
// gives up, so that the encrypted connect, which tries the seven in order,
// opens such files too; its error stays that of the last algorithm. Raises
// TError; the file is unchanged then.
TSqliteHandle OpenEncryptedConnection(const QString &path, int flags, const TDBConnection &connection);

} // namespace tarnwick
