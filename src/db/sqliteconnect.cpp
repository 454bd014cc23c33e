/*
 * Opens and creates SQLite database files through a TDBConnection by setting its specific options.
 * SqliteConnect tries the typed password against each name in SqliteEncryptionAlgorithms in turn
 * and keeps the last failure's message to raise when none of them opens the file.
 * CreateSqliteDatabase forces creation of an empty unencrypted file and then puts the connection's
 * ForceCreateDatabase option back as it found it. SqliteDescribeConnection only builds a message
 * suffix.
 */
#include "db/sqliteconnect.h"

#include "app/rttiutil.h"
#include "db/dbconnection.h"

namespace tarnwick {

void SqliteConnect(TDBConnection *connection, const QString &password)
{
    // A whitespace-only password counts as none, so "  " opens the file unencrypted instead of
    // trying every algorithm with a key of spaces.
    if (password.trimmed().isEmpty()) {
        connection->SetSpecificOption(QStringLiteral("EncryptionAlgorithm"), QStringLiteral("leDefault"));
        connection->SetSpecificOption(QStringLiteral("EncryptionKey"), QString());
        connection->Open();
        return;
    }
    QString lastError;
    // The first algorithm whose open succeeds wins. The key is set again on every pass along with
    // the algorithm.
    for (const QString &algorithm : SqliteEncryptionAlgorithms) {
        connection->SetSpecificOption(QStringLiteral("EncryptionAlgorithm"), algorithm);
        connection->SetSpecificOption(QStringLiteral("EncryptionKey"), password);
        try {
            connection->Open();
            return;
        } catch (const TDamagedDatabase &) {
            connection->Close();
            throw;
        } catch (const TError &e) {
            // Closing before the next pass gives each try the same starting state; only the
            // message of the latest failure is kept.
            connection->Close();
            lastError = e.Message();
        }
    }
    // Every algorithm failed. The text is that of the last one tried, leRC4, not the first.
    throw TError(lastError);
}

QString SqliteDescribeConnection(const QString &fileName)
{
    return QStringLiteral("  Sqlite file: ") + fileName;
}

void CreateSqliteDatabase(TDBConnection *connection, const QString &fileName)
{
    connection->Close();
    connection->Database = fileName;
    // Creation is asked for this file only: a later open of a mistyped path
    // must fail rather than leave a stray empty database behind.
    const QString force = connection->SpecificOption(QStringLiteral("ForceCreateDatabase"));
    connection->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    connection->SetSpecificOption(QStringLiteral("Direct"), QStringLiteral("True"));
    // The empty file is written plain; the first keyed open encrypts it.
    connection->SetSpecificOption(QStringLiteral("EncryptionKey"), QString());
    try {
        connection->Open();
    } catch (...) {
        connection->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), force);
        throw;
    }
    connection->Close();
    connection->SetSpecificOption(QStringLiteral("ForceCreateDatabase"), force);
}

} // namespace tarnwick
