/*
 * Routes connections that carry an encryption key through OpenCipherDatabase. A damaged file
 * becomes TDamagedDatabase, and any other failure becomes TError. When the last listed algorithm
 * fails, the Version4 format is tried once more.
 */
#include "db/cipherconnection.h"

#include "app/rttiutil.h"
#include "db/cipherkey.h"
#include "db/ciphervfs.h"

#include <sqlite3.h>


namespace tarnwick {

void InstallCipherOpener()
{
    // The OpenSSL providers load on the first encrypted open or password, so
    // runs on plain databases (and --version) never pay for them.
    TDBConnection::SetEncryptedOpener(OpenEncryptedConnection);
}

TSqliteHandle OpenEncryptedConnection(const QString &path, int flags, const TDBConnection &connection)
{
    const QString algorithm = connection.SpecificOption(QStringLiteral("EncryptionAlgorithm"));
    const QString key = connection.SpecificOption(QStringLiteral("EncryptionKey"));
    QString error;
    bool damaged = false;
    TSqliteHandle handle(OpenCipherDatabase(path, algorithm, key, flags, &error, connection.BusyTimeoutMs,
                                            &damaged));
    if (damaged)
        throw TDamagedDatabase(error);
    const TCipherSpec &last = CipherSpecs().back();
    // Only after the last spec in CipherSpecs() fails is the Version4 format tried. Its own error
    // text goes to `ignored`, so a final TError still reports the first attempt's message.
    if (!handle && algorithm.compare(QLatin1String(last.AlgorithmName), Qt::CaseInsensitive) == 0) {
        QString ignored;
        handle.reset(OpenCipherDatabase(path, QLatin1String(CipherVersion4Algorithm), key, flags,
                                        &ignored, connection.BusyTimeoutMs, &damaged));
        if (damaged)
            throw TDamagedDatabase(ignored);
    }
    if (!handle)
        throw TError(error);
    return handle;
}

} // namespace tarnwick
