// The encrypted database files against the sqlcipher shell as the peer, in
// both directions, with live journals and WAL files, and against bad input.

#include "app/rttiutil.h"
#include "db/ciphercodec.h"
#include "db/cipherconnection.h"
#include "db/cipherkey.h"
#include "db/ciphervfs.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/sqlitedblogonoption.h"
#include "db/sqliteconnect.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

using namespace tarnwick;

namespace {

// Password of the fixtures, and of each file the slots create unless a data row gives another.
const QString Password = QStringLiteral("open sesame");
// ReadWrite needs an existing file; Create may also make a new one.
const int ReadWrite = SQLITE_OPEN_READWRITE;
const int Create = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// TARNWICK_FIXTURES must be a string literal macro given by the build, since it is joined to "/"
// at compile time.
QString Fixture(const QString &name)
{
    return QStringLiteral(TARNWICK_FIXTURES "/") + name;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SHA-256 of the file's bytes, with an unreadable file hashing like an empty one; slots compare a
// file before and after an operation through it.
QByteArray FileHash(const QString &path)
{
    return QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Sha256);
}

// On failure QVERIFY and QCOMPARE return only from this helper; the caller carries on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Owns the handle from OpenCipherDatabase: Handle is null when the open fails, with the reason in
// Error, and the destructor closes it and requires SQLITE_OK, so a statement left unfinalized
// fails the test.
struct TDb
{
    QString Error; // before Handle: the open writes it
    sqlite3 *Handle = nullptr;
    TDb(const QString &path, const QString &algorithm, const QString &password, int flags,
        int busyMs = 0)
        : Handle(OpenCipherDatabase(path, algorithm, password, flags, &Error, busyMs))
    {
    }
    ~TDb() { Close(); }
    void Close()
    {
        if (Handle)
            QCOMPARE(sqlite3_close(Handle), SQLITE_OK);
        Handle = nullptr;
    }
};

// Rows as the shell prints them in list mode: columns joined by "|".
QString Query(sqlite3 *db, const QString &sql, QString *error = nullptr)
{
    sqlite3_stmt *stmt = nullptr;
    QStringList lines;
    // The SQL goes in as UTF-8 with length -1, so SQLite reads up to the terminating zero.
    int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    // The loop ends on the first result that is not a row; rc is reset to SQLITE_OK after each row
    // so the condition steps again.
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
        lines << columns.join(QLatin1Char('|'));
        rc = SQLITE_OK;
    }
    // Any final result other than SQLITE_DONE, a failed prepare included, sets the error; a clean
    // run leaves *error untouched.
    if (rc != SQLITE_DONE && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    // sqlite3_finalize on a null statement does nothing, so a failed prepare needs no separate
    // branch.
    sqlite3_finalize(stmt);
    // Rows are joined by LF, so the result compares directly with the shell's output in list mode.
    return lines.join(QLatin1Char('\n'));
}

bool Exec(sqlite3 *db, const QString &sql, QString *error = nullptr)
{
    char *message = nullptr;
    // sqlite3_exec runs each statement of the text in turn and stops at the first error, whose
    // message it allocates.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message);
    // sqlite3_free accepts null, so this also runs after success.
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

QString KeyPragma(const QString &password)
{
    // A raw key is given in double quotes, as the shell expects it.
    if (password.startsWith(QLatin1String("x'")))
        return QStringLiteral("PRAGMA key = \"%1\";\n").arg(password);
    // A text passphrase goes in single quotes with each quote doubled: " it's  " becomes ' it''s
    // '.
    QString quoted = password;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("PRAGMA key = '%1';\n").arg(quoted);
}

// Keys the shell first, then picks the cipher by the OpenSSL name in the data row.
QString ShellPrologue(const QString &password, const QString &cipher)
{
    return KeyPragma(password) + QStringLiteral("PRAGMA cipher = '%1';\n").arg(cipher);
}

// What a shell run left: ExitCode is -1 when the shell crashed or was killed.
struct TShell
{
    int ExitCode = -1;
    QString Out;
    QString Err;
    // The output after the line "#begin".
    [[nodiscard]] QString Result() const
    {
        const qsizetype at = Out.indexOf(QLatin1String("#begin\n"));
        // A missing marker gives an empty result, which fails any comparison with expected rows.
        return at < 0 ? QString() : Out.mid(at + 7).trimmed();
    }
};

void PrepareShell(QProcess &process, const QString &db)
{
    // OPENSSL_CONF points the shell at the fixtures' OpenSSL configuration, and -batch keeps it
    // from prompting.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OPENSSL_CONF"), Fixture(QStringLiteral("encrypted/openssl-legacy.cnf")));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), db});
}

TShell RunShell(const QString &db, const QString &script)
{
    QProcess process;
    PrepareShell(process, db);
    // The script goes in on stdin, which is then closed so the shell ends after the last
    // statement.
    process.write(script.toUtf8());
    process.closeWriteChannel();
    TShell result;
    // A shell still running after 120 s is killed.
    if (!process.waitForFinished(120000))
        process.kill();
    // A crash or kill gives -1, which no check mistakes for a clean exit.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Runs the script until it prints "#ready", then kills the shell the hard
// way, leaving whatever journal or WAL it had.
QString RunShellAndKill(const QString &db, const QString &script)
{
    QProcess process;
    PrepareShell(process, db);
    process.write(script.toUtf8());
    QByteArray out;
    // Output is gathered until the marker or until 60 s pass with nothing new; stdin stays open,
    // so the shell waits in its open transaction instead of ending it.
    while (!out.contains("#ready\n") && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    // On Unix QProcess::kill sends SIGKILL, so the shell cannot commit, roll back or remove its
    // journal.
    process.kill();
    process.waitForFinished();
    return QString::fromUtf8(out);
}

QString Between(const QString &text, const QString &from, const QString &to)
{
    const qsizetype start = text.indexOf(from);
    // The end marker is searched from the start marker onwards, so an earlier occurrence of it is
    // not matched.
    const qsizetype end = text.indexOf(to, start);
    if (start < 0 || end < 0)
        return QString();
    return text.mid(start + from.size(), end - start - from.size()).trimmed();
}

// One line per row with id, name, BLOB length and BLOB as hex, in id order, so two sides' outputs
// match only when every byte agrees.
const QString Summary = QStringLiteral(
    "SELECT id, name, length(data), hex(data) FROM t ORDER BY id");

// %1 rows numbered from 1, named "row i", each with %2 random bytes: FillRows.arg(60).arg(1700)
// gives 60 rows of 1700 bytes. Since the bytes are random, expected rows must always be read back,
// not written down.
const QString FillRows = QStringLiteral(
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);\n"
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1)\n"
    "  INSERT INTO t SELECT i, 'row ' || i, randomblob(%2) FROM c;\n");

struct TOpenRow
{
    QString Algorithm;
    QString Cipher;
};

// One row per entry of CipherSpecs, in its order.
QList<TOpenRow> Algorithms()
{
    QList<TOpenRow> rows;
    for (const TCipherSpec &spec : CipherSpecs())
        rows << TOpenRow{QLatin1String(spec.AlgorithmName), QLatin1String(spec.CipherName)};
    return rows;
}

void AddAlgorithmColumns()
{
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QString>("cipher");
}

// The page layout of an encrypted file, read back with the codec itself.
std::pair<int, int> Layout(const QString &path, const QString &algorithm, const QString &password,
                           TCipherKdf kdf = TCipherKdf::Version3)
{
    // At most the first 65536 bytes are handed to the codec, with the full file size given
    // separately.
    const QByteArray bytes = FileBytes(path);
    TCipherPassword secret;
    const QByteArray utf8 = password.toUtf8();
    secret.Text = TSecretBytes(utf8.constData(), size_t(utf8.size()));
    LoadCryptoProviders();
    // FindCipherSpec is dereferenced without a check, so algorithm must be a known name.
    TCipherCodec codec(*FindCipherSpec(algorithm), kdf, secret);
    // {0, 0} stands for a file that the codec cannot attach with this algorithm, key format and
    // password; slots compare the pair with an expected one, so this shows as a mismatch.
    if (!codec.Initialise(nullptr)
        || !codec.AttachExisting(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                 size_t(std::min<qsizetype>(bytes.size(), 65536)), bytes.size()))
        return {0, 0};
    // The page size and the bytes reserved at the end of each page.
    return {codec.PageSize(), codec.Reserve()};
}

// The logon's encrypted connect: the winner, or the error it raised.
struct TLogon
{
    // Winner is the EncryptionAlgorithm option after a successful connect and stays empty on
    // failure, when Error holds the message.
    QString Winner;
    QString Error;
};

TLogon EncryptedConnect(TDBConnection &connection, const QString &path, const QString &password)
{
    TLogon result;
    // Only Database is set here, so options set on the connection beforehand, such as
    // ForceCreateDatabase, stay in effect.
    connection.Database = path;
    try {
        // SqliteConnect throws TError on failure; the message is kept instead of failing the slot,
        // so callers can check it.
        SqliteConnect(&connection, password);
        result.Winner = connection.SpecificOption(QStringLiteral("EncryptionAlgorithm"));
    } catch (const TError &e) {
        result.Error = e.Message();
    }
    return result;
}

// Journals and WAL files do not depend on the cipher beyond the page
// layout: one cipher of each IV size stands for its family.
void LayoutFamiliesData()
{
    AddAlgorithmColumns();
    for (const TOpenRow &row : Algorithms()) {
        // Algorithms not named here give no row; if CipherSpecs held none of the three, the slot
        // would run with no data rows.
        if (row.Algorithm == QLatin1String("leTripleDES") || row.Algorithm == QLatin1String("leAES256")
            || row.Algorithm == QLatin1String("leRC4"))
            QTest::newRow(qPrintable(row.Algorithm)) << row.Algorithm << row.Cipher;
    }
}

} // namespace

// Each slot works in FDir on a file of its own from NewPath, so no two slots share a database
// file.
class TestCipher : public QObject
{
    Q_OBJECT

private:
    // Removed with the test object, together with every file the slots made in it.
    QTemporaryDir FDir;
    int FCount = 0;
    QString NewPath(const QString &stem)
    {
        // The counter runs across all stems, so each path is new: NewPath("leRC4") gives
        // leRC4-1.db, and the next call, whatever its stem, ends in -2.db.
        return FDir.filePath(QStringLiteral("%1-%2.db").arg(stem).arg(++FCount));
    }
    QString CopyFixture(const QString &name)
    {
        const QString path = NewPath(name);
        QFile::copy(Fixture(QStringLiteral("encrypted/%1.db").arg(name)), path);
        // Owner read and write are set on the copy, which slots then open for writing and damage.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // Installed once, before any slot opens a database.
        InstallCipherOpener();
        // Most slots run the sqlcipher shell, so its absence fails here instead of in each slot.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty(),
                 "the sqlcipher shell is needed (scripts/setup-deps.sh installs it)");
    }

    void keyDerivationKnownAnswers_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<bool>("version4");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("hmacKey");
        // 16 bytes of salt for the password rows; the raw-key row brings its own salt.
        const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        QTest::newRow("v3 32") << "password" << salt << 32 << false
            << QByteArray("f1508388605eedaf015da99f216e1362ac620f3711962ee7f536a1dc26c15639")
            << QByteArray("83e5782198e44fbb41914c350cbecdc5d3101dc918b03ec58493c2016006bdbd");
        QTest::newRow("v3 24") << "password" << salt << 24 << false
            << QByteArray("f1508388605eedaf015da99f216e1362ac620f3711962ee7")
            << QByteArray("e4123dd743f5b09f36cf5de99109639a7038b0e1c9fee060");
        QTest::newRow("v3 16") << "password" << salt << 16 << false
            << QByteArray("f1508388605eedaf015da99f216e1362")
            << QByteArray("718157b94712a382411d5db6bc7a1fe3");
        QTest::newRow("v4") << "password" << salt << 32 << true
            << QByteArray("f1dbedd27b9bf994e77a761b2036013a9afffee39393117a94360af8902e1f7e")
            << QByteArray("fd9816f8812890529ac513d4afe7eff1d7813650552a264fa78c50fa4bda19d3");
        // A key text x'…' of 64 hex digits is used as the key itself, so the expected key equals
        // those digits and only the HMAC key is derived.
        QTest::newRow("raw key")
            << "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'"
            << QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f") << 32 << false
            << QByteArray("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
            << QByteArray("9ae18254e036212192f085312e201f254d9ed059060fbe5d4da44528e5f09097");
    }

    void keyDerivationKnownAnswers()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, keyLength);
        QFETCH(bool, version4);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, hmacKey);
        // The cache is cleared so no earlier row's keys are reused.
        ClearCipherKeyCache();
        TCipherPassword secret;
        // toLatin1 with size() as the length gives one byte per character, which holds for these
        // ASCII passwords.
        secret.Text = TSecretBytes(password.toLatin1().constData(), size_t(password.size()));
        const TCipherKeys keys = DeriveCipherKeys(
            secret, salt, keyLength, version4 ? TCipherKdf::Version4 : TCipherKdf::Version3);
        // Compared as lowercase hex, as toHex produces it.
        auto hex = [](const TSecretBytes &bytes) {
            return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex();
        };
        QCOMPARE(hex(keys.Key), key);
        QCOMPARE(hex(keys.HmacKey), hmacKey);
    }

    void fixturesOpenWithTheirAlgorithm_data()
    {
        AddAlgorithmColumns();
        for (const TOpenRow &row : Algorithms())
            QTest::newRow(qPrintable(row.Algorithm)) << row.Algorithm << row.Cipher;
    }

    // Each fixture yields its three rows byte for byte through the
    // connection, only with its own cipher; the encrypted connect finds it
    // with one key derivation, and the failed trials leave the file as it was.
    void fixturesOpenWithTheirAlgorithm()
    {
        QFETCH(QString, algorithm);
        // Each algorithm has a fixture named after it in the fixtures' encrypted folder.
        const QString path = CopyFixture(algorithm);
        const QByteArray before = FileHash(path);
        ClearCipherKeyCache();
        // Read after clearing the cache, so the difference below counts only the connect's own
        // derivations.
        const int derivations = CipherKeyDerivationCount();
        TDBConnection connection;
        const TLogon logon = EncryptedConnect(connection, path, Password);
        // On failure the connect's error is printed.
        QVERIFY2(logon.Winner == algorithm, qPrintable(logon.Error));
        QCOMPARE(CipherKeyDerivationCount() - derivations, 1);
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(connection.Handle(), "SELECT id, name, data FROM docs ORDER BY id",
                                    -1, &stmt, nullptr), SQLITE_OK);
        // Rows 1 to 3: a short text, the bytes of the PNG fixture, and a NULL data column.
        const QList<std::pair<QString, QByteArray>> expected = {
            {QStringLiteral("hello.txt"), QByteArray("hello")},
            {QStringLiteral("pixel.png"), FileBytes(Fixture(QStringLiteral("images/sample.png")))},
            {QStringLiteral("nothing.bin"), QByteArray()}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
            QCOMPARE(sqlite3_column_int(stmt, 0), i + 1);
            QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))),
                     expected[i].first);
            // sqlite3_column_blob gives null for NULL and the size is 0, so the third row's data
            // is an empty array.
            const QByteArray data(static_cast<const char *>(sqlite3_column_blob(stmt, 2)),
                                  sqlite3_column_bytes(stmt, 2));
            QCOMPARE(data, expected[i].second);
            // Only the third row's data is NULL, not an empty BLOB.
            QCOMPARE(sqlite3_column_type(stmt, 2) == SQLITE_NULL, i == 2);
        }
        QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        // Closed before the hash, so the comparison covers everything the connection did to the
        // file.
        connection.Close();
        QCOMPARE(FileHash(path), before);

    }

    // A new file with a password becomes a database of the first algorithm
    // tried; an unencrypted one opens with "leDefault" and no key.
    void connectionCreatesAndOpensPlain()
    {
        const QString path = NewPath(QStringLiteral("created"));
        TDBConnection connection;
        // ForceCreateDatabase lets the connect create the missing file.
        connection.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
        QCOMPARE(EncryptedConnect(connection, path, Password).Winner, QStringLiteral("leTripleDES"));
        connection.ExecSql(QStringLiteral("CREATE TABLE t(a); INSERT INTO t VALUES (42);"));
        connection.Close();
        // Checked after Close, so the file holds all the connection wrote.
        QCOMPARE(Layout(path, QStringLiteral("leTripleDES"), Password), std::make_pair(1024, 48));
        // Reopened without create, the existing file is found again under the same algorithm.
        connection.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("False"));
        QCOMPARE(EncryptedConnect(connection, path, Password).Winner, QStringLiteral("leTripleDES"));
        connection.Close();

        const QString plain = NewPath(QStringLiteral("plain"));
        TDBConnection unencrypted;
        unencrypted.Database = plain;
        unencrypted.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
        unencrypted.SetSpecificOption(QStringLiteral("EncryptionAlgorithm"), QStringLiteral("leDefault"));
        unencrypted.SetSpecificOption(QStringLiteral("EncryptionKey"), QString());
        unencrypted.Open();
        unencrypted.ExecSql(QStringLiteral("CREATE TABLE t(a)"));
        unencrypted.Close();
        // A plain database starts with the standard SQLite header text, which
        // newFileIsEncryptedAtOnce requires an encrypted file not to show.
        QVERIFY(FileBytes(plain).startsWith("SQLite format 3"));
        // With the same connection object, the encrypted connect refuses the plain file with a
        // message of its own instead of the wrong-password one.
        QCOMPARE(EncryptedConnect(unencrypted, plain, Password).Error,
                 QStringLiteral("The file is not encrypted: it is a plain SQLite database"));
    }

    // The logons from parameters and from a task file's section run the
    // encrypted connect on real files; a wrong password reports the last
    // algorithm's error in the logon's message.
    void logonPathsOpenEncryptedFiles()
    {
        RegisterSqliteClasses();
        TDBObjectFactory factory(QStringLiteral("SQLite"));
        TDBLogon *logon = factory.GetDBLogon();
        const QString path = CopyFixture(QStringLiteral("leCast128"));
        // Evaluated at call time through the factory's connection, so it follows each logon below.
        auto rows = [&] { return Query(factory.GetConnection()->Handle(), QStringLiteral("SELECT count(*) FROM docs")); };

        // Parameters in the sqlite_database= and sqlite_password= forms; the logon must find the
        // fixture's leCast128.
        QVERIFY(logon->LogonFromParams({QStringLiteral("sqlite_database=") + path,
                                        QStringLiteral("sqlite_password=") + Password}));
        QCOMPARE(factory.GetConnection()->SpecificOption(QStringLiteral("EncryptionAlgorithm")), QStringLiteral("leCast128"));
        QCOMPARE(rows(), QStringLiteral("3"));
        // Logged off between the logons so each starts disconnected.
        logon->Logoff();

        const QString ini = FDir.filePath(QStringLiteral("encrypted.elt"));
        TSqliteDBLogonOption option;
        option.Database = path;
        option.Password = Password;
        // Writes the logon options to section SourceDB of an INI-style task file, which
        // LogonFromIni reads back.
        option.SaveToIni(ini, QStringLiteral("SourceDB"));
        QVERIFY(logon->LogonFromIni(ini, QStringLiteral("SourceDB")));
        QCOMPARE(rows(), QStringLiteral("3"));
        logon->Logoff();

        const QByteArray before = FileHash(path);
        try {
            // Password "sesame" is wrong; the throw must carry the command-line logon's prefix,
            // the path and the leRC4 message.
            logon->LogonFromParams({QStringLiteral("sqlite_database=") + path, QStringLiteral("sqlite_password=sesame")});
            QFAIL("a wrong password logged on");
        } catch (const TError &e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("Can not via cmd login database ") + path
                                            + QStringLiteral(". Wrong password, or the file is not a database encrypted with leRC4")),
                     qPrintable(e.Message()));
        }
        // After the failed logon no connection is open and the file is unchanged.
        QVERIFY(!logon->IsConnected());
        QCOMPARE(FileHash(path), before);
    }

    void shellReadsOurDatabase_data()
    {
        AddAlgorithmColumns();
        QTest::addColumn<QString>("journalMode");
        for (const TOpenRow &row : Algorithms()) {
            // Each algorithm twice, with a rollback journal and with WAL, named like "leAES256
            // wal".
            for (const char *mode : {"delete", "wal"})
                QTest::addRow("%s %s", qPrintable(row.Algorithm), mode)
                    << row.Algorithm << row.Cipher << QString::fromLatin1(mode);
        }
    }

    // A database written here (several pages, BLOBs of some hundred KiB,
    // rows deleted and updated) passes the shell's integrity check and
    // reads there exactly as here.
    void shellReadsOurDatabase()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, cipher);
        QFETCH(QString, journalMode);
        const QString path = NewPath(algorithm);
        QString expected;
        {
            // The handle lives in this block and is closed at its end, before the shell opens the
            // file.
            TDb db(path, algorithm, Password, Create);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QString error;
            // 60 rows of 1700 bytes, each larger than a 1024-byte page, so every row spills onto
            // overflow pages.
            QVERIFY2(Exec(db.Handle, QStringLiteral("PRAGMA journal_mode = %1;").arg(journalMode)
                                         + FillRows.arg(60).arg(1700), &error),
                     qPrintable(error));
            // Large BLOBs, updates, deletes and an explicit transaction exercise overflow chains,
            // freed pages and reused ids.
            for (const char *sql : {
                     "INSERT INTO t VALUES (100, 'big', randomblob(300000)), (101, 'big too', randomblob(180000))",
                     "UPDATE t SET data = randomblob(5000), name = name || ' updated' WHERE id % 3 = 0",
                     "DELETE FROM t WHERE id % 5 = 0",
                     "UPDATE t SET data = zeroblob(150000) || randomblob(10) WHERE id = 101",
                     "BEGIN; DELETE FROM t WHERE id = 7; INSERT INTO t VALUES (7, 'again', x'00ff'); COMMIT"})
                QVERIFY2(Exec(db.Handle, QString::fromLatin1(sql), &error), qPrintable(error));
            // The expected rows are read back through our own connection, since randomblob differs
            // on each run.
            expected = Query(db.Handle, Summary, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(Query(db.Handle, QStringLiteral("PRAGMA journal_mode")), journalMode);
        }
        // The file must have 1024-byte pages with 48 reserved bytes.
        QCOMPARE(Layout(path, algorithm, Password), std::make_pair(1024, 48));
        const TShell shell = RunShell(path, ShellPrologue(Password, cipher)
                                                + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n")
                                                + Summary + QStringLiteral(";\n"));
        // The integrity check's "ok" line comes first; on failure the shell's stderr and the start
        // of its stdout are printed.
        QVERIFY2(shell.Result().startsWith(QLatin1String("ok\n")), qPrintable(shell.Err + shell.Out.left(300)));
        // mid(3) skips "ok" and its line end.
        QVERIFY(shell.Result().mid(3) == expected);
    }

    void otherLayoutsOpen_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("reserve");
        // Each row: the shell settings that change the layout, and the page size and reserve the
        // codec must then read back.
        QTest::newRow("4096-byte pages") << "leAES256" << "PRAGMA cipher_page_size = 4096;" << 4096 << 48;
        QTest::newRow("HMAC set after a 8-byte block cipher")
            << "leTripleDES" << "PRAGMA cipher_use_hmac = ON;" << 1024 << 40;
        QTest::newRow("HMAC set after rc4") << "leRC4" << "PRAGMA cipher_use_hmac = ON;" << 1024 << 36;
        QTest::newRow("no HMAC") << "leAES128" << "PRAGMA cipher_use_hmac = OFF;" << 1024 << 16;
        QTest::newRow("8192-byte pages, HMAC after the cipher")
            << "leBlowfish" << "PRAGMA cipher_page_size = 8192; PRAGMA cipher_use_hmac = ON;" << 8192 << 40;
    }

    // Files the shell writes with other page sizes and reserves open through
    // the encrypted connect, take writes, and stay readable there.
    void otherLayoutsOpen()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, settings);
        QFETCH(int, pageSize);
        QFETCH(int, reserve);
        // The shell needs the cipher's own name, looked up from the algorithm.
        const QString cipher = QLatin1String(FindCipherSpec(algorithm)->CipherName);
        const QString path = NewPath(QStringLiteral("layout"));
        const QString prologue = ShellPrologue(Password, cipher) + settings + QLatin1Char('\n');
        // The shell creates 30 rows of 2000 bytes under the row's settings.
        QCOMPARE(RunShell(path, prologue + FillRows.arg(30).arg(2000)).ExitCode, 0);
        QCOMPARE(Layout(path, algorithm, Password), std::make_pair(pageSize, reserve));
        {
            // In its own block so the connection goes away before the shell opens the file.
            TDBConnection connection;
            const TLogon logon = EncryptedConnect(connection, path, Password);
            QVERIFY2(logon.Winner == algorithm, qPrintable(logon.Error));
            // Row 31 is added and rows 1 to 9 renamed, so the shell must count 31 rows, 9 of them
            // "changed".
            connection.ExecSql(QStringLiteral("INSERT INTO t VALUES (31, 'ours', randomblob(5000));"
                                              "UPDATE t SET name = 'changed' WHERE id < 10;"));
        }
        const TShell shell = RunShell(path, prologue + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n"
                                                                      "SELECT count(*), sum(name = 'changed') FROM t;\n"));
        QVERIFY2(shell.Result() == QLatin1String("ok\n31|9"), qPrintable(shell.Err + shell.Out));
    }

    void olderFormatsOpenForReading_data()
    {
        QTest::addColumn<QString>("settings");
        // kdf_iter 4000 for the shell; the second row also turns HMAC off.
        QTest::newRow("version 2") << "PRAGMA kdf_iter = 4000;";
        QTest::newRow("version 1") << "PRAGMA kdf_iter = 4000; PRAGMA cipher_use_hmac = OFF;";
    }

    // Files of the older formats (4000 iterations) open through the
    // encrypted connect and read, but are never written.
    void olderFormatsOpenForReading()
    {
        QFETCH(QString, settings);
        const QString path = NewPath(QStringLiteral("older"));
        QCOMPARE(RunShell(path, KeyPragma(Password) + settings + QLatin1Char('\n') + FillRows.arg(30).arg(2000)).ExitCode, 0);
        const QByteArray before = FileHash(path);
        TDBConnection connection;
        const TLogon logon = EncryptedConnect(connection, path, Password);
        QVERIFY2(logon.Winner == QLatin1String("leAES256"), qPrintable(logon.Error));
        QString error;
        // 30 rows of 2000 bytes sum to 60000.
        QCOMPARE(Query(connection.Handle(), QStringLiteral("SELECT count(*), sum(length(data)) FROM t"), &error),
                 QStringLiteral("30|60000"));
        // ExecSql throws TError, whose message must mention "readonly".
        try {
            connection.ExecSql(QStringLiteral("INSERT INTO t VALUES (31, 'new', x'00')"));
            QFAIL("wrote to a file of the older format");
        } catch (const TError &e) {
            QVERIFY2(e.Message().contains(QLatin1String("readonly")), qPrintable(e.Message()));
        }
        connection.Close();
        // Neither the refused write nor the close changed the file or left a journal.
        QCOMPARE(FileHash(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }

    void shellHotJournalRollsBackHere_data() { LayoutFamiliesData(); }

    // The shell dies in the middle of a transaction whose pages already
    // reached the file: its journal must roll back here.
    void shellHotJournalRollsBackHere()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, cipher);
        const QString path = NewPath(algorithm);
        // 80 rows of 1500 bytes and a cache of only 30 pages, so the update's pages reach the file
        // before any commit; the shell is killed inside that transaction.
        const QString out = RunShellAndKill(
            path, ShellPrologue(Password, cipher) + FillRows.arg(80).arg(1500)
                      + QStringLiteral("SELECT '#before';\n") + Summary
                      + QStringLiteral(";\nSELECT '#after';\nPRAGMA cache_size = 30;\nBEGIN;\n"
                                       "UPDATE t SET data = randomblob(1400), name = 'changed';\n"
                                       "SELECT '#ready';\n"));
        // The rows printed before the transaction are the state a rollback must restore.
        const QString before = Between(out, QStringLiteral("#before\n"), QStringLiteral("#after"));
        QVERIFY2(!before.isEmpty(), qPrintable(out.left(300)));
        // The journal left by the killed shell is what makes the database hot.
        QVERIFY(QFile::exists(path + QStringLiteral("-journal")));
        // Opened read-write, so the hot journal can be rolled back on first access.
        TDb db(path, algorithm, Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QString error;
        QCOMPARE(Query(db.Handle, QStringLiteral("PRAGMA integrity_check"), &error), QStringLiteral("ok"));
        QVERIFY(Query(db.Handle, Summary, &error) == before);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void ourHotJournalRollsBackInShell_data() { LayoutFamiliesData(); }

    // A crash copy of our database in mid-transaction (file plus journal)
    // rolls back in the shell, and here.
    void ourHotJournalRollsBackInShell()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, cipher);
        const QString path = NewPath(algorithm);
        // Two crash copies, one for the shell and one for our own open, since the first rollback
        // changes the copy it runs on.
        const QString crash = NewPath(algorithm + QStringLiteral("-crash"));
        const QString crash2 = NewPath(algorithm + QStringLiteral("-crash"));
        QString before;
        QByteArray committedFile;
        {
            TDb db(path, algorithm, Password, Create);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QString error;
            QVERIFY2(Exec(db.Handle, FillRows.arg(80).arg(1500), &error), qPrintable(error));
            before = Query(db.Handle, Summary);
            // The committed bytes, against which the check below shows that the open transaction
            // already changed the file.
            committedFile = FileBytes(path);
            // The transaction stays open while the copies are taken.
            QVERIFY2(Exec(db.Handle, QStringLiteral("PRAGMA cache_size = 30; BEGIN;"
                                                    "UPDATE t SET data = randomblob(1400), name = 'changed';"), &error),
                     qPrintable(error));
            QVERIFY(QFile::exists(path + QStringLiteral("-journal")));
            QVERIFY(FileBytes(path) != committedFile); // pages spilled into the file
            // File and journal are copied together while the transaction is live, as a crash would
            // leave them.
            for (const QString &target : {crash, crash2}) {
                QVERIFY(QFile::copy(path, target));
                QVERIFY(QFile::copy(path + QStringLiteral("-journal"), target + QStringLiteral("-journal")));
            }
            // The original rolls back normally; only the copies carry the hot journal.
            QVERIFY(Exec(db.Handle, QStringLiteral("ROLLBACK")));
        }
        const TShell shell = RunShell(crash, ShellPrologue(Password, cipher)
                                                 + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n")
                                                 + Summary + QStringLiteral(";\n"));
        QVERIFY2(shell.Result().startsWith(QLatin1String("ok\n")), qPrintable(shell.Err + shell.Out.left(300)));
        // The shell's rollback must restore the rows as committed before the update; our own open
        // of the second copy must do the same.
        QVERIFY(shell.Result().mid(3) == before);
        TDb db(crash2, algorithm, Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QVERIFY(Query(db.Handle, Summary) == before);
    }

    void shellWalReplaysHere_data() { LayoutFamiliesData(); }

    // The shell dies with committed frames in its WAL and no usable index:
    // recovery here must accept its checksums and replay the frames.
    void shellWalReplaysHere()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, cipher);
        const QString path = NewPath(algorithm);
        // 120 rows of 1500 bytes and an update, all in WAL mode; the shell is killed with its
        // frames in the WAL.
        const QString out = RunShellAndKill(
            path, ShellPrologue(Password, cipher) + QStringLiteral("PRAGMA journal_mode = WAL;\n")
                      + FillRows.arg(120).arg(1500)
                      + QStringLiteral("UPDATE t SET name = 'second' WHERE id % 2 = 0;\n"
                                       "SELECT '#before';\n") + Summary
                      + QStringLiteral(";\nSELECT '#after';\nSELECT '#ready';\n"));
        const QString before = Between(out, QStringLiteral("#before\n"), QStringLiteral("#after"));
        QVERIFY2(!before.isEmpty(), qPrintable(out.left(300)));
        // Over 100000 bytes of WAL shows the frames are still there.
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 100000);
        // Without the shared-memory index, the open must rebuild it from the WAL, checking each
        // frame's checksum.
        QFile::remove(path + QStringLiteral("-shm"));
        TDb db(path, algorithm, Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QString error;
        QVERIFY(Query(db.Handle, Summary, &error) == before);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(Query(db.Handle, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    void ourWalReplaysInShell_data() { LayoutFamiliesData(); }

    // A crash copy of our database with committed frames only in the WAL
    // replays in the shell.
    void ourWalReplaysInShell()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, cipher);
        const QString path = NewPath(algorithm);
        const QString crash = NewPath(algorithm + QStringLiteral("-crash"));
        QString expected;
        {
            TDb db(path, algorithm, Password, Create);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QString error;
            // WAL mode, the fill, an update and a delete, all committed into the WAL.
            QVERIFY2(Exec(db.Handle, QStringLiteral("PRAGMA journal_mode = WAL;") + FillRows.arg(120).arg(1500)
                                         + QStringLiteral("UPDATE t SET name = 'second' WHERE id % 2 = 0;"
                                                          "DELETE FROM t WHERE id % 7 = 0;"), &error),
                     qPrintable(error));
            expected = Query(db.Handle, Summary);
            QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 100000);
            // File and WAL are copied while the connection is still open, so no checkpoint on
            // close has touched them; no -shm is copied, so the shell must rebuild the index.
            QVERIFY(QFile::copy(path, crash));
            QVERIFY(QFile::copy(path + QStringLiteral("-wal"), crash + QStringLiteral("-wal")));
        }
        const TShell shell = RunShell(crash, ShellPrologue(Password, cipher)
                                                 + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n")
                                                 + Summary + QStringLiteral(";\n"));
        QVERIFY2(shell.Result().startsWith(QLatin1String("ok\n")), qPrintable(shell.Err + shell.Out.left(300)));
        QVERIFY(shell.Result().mid(3) == expected);
    }

    // Both write to one live WAL in turn; a crash copy then recovers all
    // the frames of both, so each continued the other's checksum chain.
    void sharedLiveWal()
    {
        const QString path = NewPath(QStringLiteral("shared"));
        const QString crash = NewPath(QStringLiteral("shared-crash"));
        TDb db(path, QStringLiteral("leAES256"), Password, Create);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        // 20 rows in WAL mode; our handle stays open for the whole slot.
        QVERIFY(Exec(db.Handle, QStringLiteral("PRAGMA journal_mode = WAL;") + FillRows.arg(20).arg(1500)));
        const QString prologue = ShellPrologue(Password, QStringLiteral("aes-256-cbc"));
        // The shell and our connection take turns: rows 21 and 23 come from the shell, 22 from us.
        TShell shell = RunShell(path, prologue + QStringLiteral("INSERT INTO t VALUES (21, 'shell', randomblob(3000));\n"));
        QVERIFY2(shell.ExitCode == 0, qPrintable(shell.Err));
        QVERIFY(Exec(db.Handle, QStringLiteral("INSERT INTO t VALUES (22, 'ours', randomblob(3000));")));
        shell = RunShell(path, prologue + QStringLiteral("INSERT INTO t VALUES (23, 'shell', randomblob(3000));\n"));
        QVERIFY2(shell.ExitCode == 0, qPrintable(shell.Err));
        // Our connection sees all 23 rows, its own and the shell's.
        QCOMPARE(Query(db.Handle, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("23"));
        // Our handle is still open, so each shell exit left a connection behind and the WAL was
        // not checkpointed away before the copy.
        QVERIFY(QFile::copy(path, crash));
        QVERIFY(QFile::copy(path + QStringLiteral("-wal"), crash + QStringLiteral("-wal")));
        TDb copy(crash, QStringLiteral("leAES256"), Password, ReadWrite);
        QVERIFY2(copy.Handle, qPrintable(copy.Error));
        // Rows 21 to 23 must all come back from the copy, whichever side wrote their frames.
        QCOMPARE(Query(copy.Handle, QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM t WHERE id > 20 ORDER BY id)")),
                 QStringLiteral("21,22,23"));
        shell = RunShell(crash, prologue + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\nSELECT count(*) FROM t;\n"));
        QVERIFY2(shell.Result() == QLatin1String("ok\n23"), qPrintable(shell.Err + shell.Out));
    }

    void noPlaintextOnDisk_data()
    {
        QTest::addColumn<QString>("journalMode");
        QTest::newRow("rollback journal") << "delete";
        QTest::newRow("WAL") << "wal";
    }

    // Neither the database nor its live journal or WAL ever holds a
    // plaintext page: a marker written into many rows shows up nowhere.
    void noPlaintextOnDisk()
    {
        QFETCH(QString, journalMode);
        const QByteArray marker("PLAINTEXT-MARKER");
        const QString path = NewPath(QStringLiteral("marker"));
        TDb db(path, QStringLiteral("leAES128"), Password, Create);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QString error;
        // A cache of 10 pages forces pages out early; each row's data is 900 bytes of 'x' followed
        // by the marker, and the open transaction appends the marker to every name.
        QVERIFY2(Exec(db.Handle, QStringLiteral("PRAGMA journal_mode = %1; PRAGMA cache_size = 10;"
                                                "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
                                                "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200)"
                                                "  INSERT INTO t SELECT i, '%2', CAST(printf('%.*c', 900, 'x') || '%2' AS BLOB) FROM c;"
                                                "BEGIN; UPDATE t SET name = name || '%2';")
                                     .arg(journalMode, QLatin1String(marker)), &error),
                 qPrintable(error));
        // The live file is the WAL or the rollback journal, after the journal mode.
        const QString live = path + (journalMode == QLatin1String("wal") ? QStringLiteral("-wal") : QStringLiteral("-journal"));
        // More than 50000 bytes shows the transaction's pages really reached it.
        QVERIFY(QFileInfo(live).size() > 50000);
        QVERIFY(!FileBytes(path).contains(marker));
        QVERIFY(!FileBytes(live).contains(marker));
        // After the commit the journal may be gone, so it is checked only while it exists.
        QVERIFY(Exec(db.Handle, QStringLiteral("COMMIT")));
        QVERIFY(!FileBytes(path).contains(marker));
        if (QFile::exists(live))
            QVERIFY(!FileBytes(live).contains(marker));
        // Through the connection every row still holds the marker, so its absence on disk comes
        // from encryption, not from missing data.
        QCOMPARE(Query(db.Handle, QStringLiteral("SELECT count(*) FROM t WHERE instr(data, '%1') > 0").arg(QLatin1String(marker))),
                 QStringLiteral("200"));
    }

    void passwordsAsTheShellTakesThem_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("non-ASCII") << QStringLiteral("Schlüssel €uro ключ");
        // Leading and trailing blanks and a quote, which KeyPragma doubles for the shell.
        QTest::newRow("quote and blanks") << QStringLiteral(" it's  ");
        // 96 hex digits: a 32-byte key followed by a 16-byte salt.
        QTest::newRow("raw key with salt")
            << QStringLiteral("x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                              "f0e1d2c3b4a5968778695a4b3c2d1e0f'");
    }

    // Key texts reach the key derivation as the shell's PRAGMA key gives
    // them, in both directions.
    void passwordsAsTheShellTakesThem()
    {
        QFETCH(QString, password);
        const QString ours = NewPath(QStringLiteral("key"));
        {
            TDb db(ours, QStringLiteral("leAES256"), password, Create);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QVERIFY(Exec(db.Handle, FillRows.arg(3).arg(10)));
        }
        // A raw key with salt puts that salt in the file's first 16 bytes, the key text's last 32
        // hex digits.
        if (password.startsWith(QLatin1String("x'")))
            QCOMPARE(FileBytes(ours).left(16).toHex(), QByteArray("f0e1d2c3b4a5968778695a4b3c2d1e0f"));
        // Written here, read by the shell; the second half below goes the other way.
        TShell shell = RunShell(ours, ShellPrologue(password, QStringLiteral("aes-256-cbc"))
                                          + QStringLiteral("SELECT '#begin';\nSELECT count(*) FROM t;\n"));
        QVERIFY2(shell.Result() == QLatin1String("3"), qPrintable(shell.Err));

        const QString theirs = NewPath(QStringLiteral("key"));
        shell = RunShell(theirs, ShellPrologue(password, QStringLiteral("aes-256-cbc")) + FillRows.arg(4).arg(10));
        QCOMPARE(shell.ExitCode, 0);
        TDb db(theirs, QStringLiteral("leAES256"), password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QCOMPARE(Query(db.Handle, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("4"));
        // One more character makes another key, so the open must fail.
        TDb wrong(theirs, QStringLiteral("leAES256"), password + QStringLiteral("x"), ReadWrite);
        QVERIFY(!wrong.Handle);
    }

    // A new file, or the empty file that creating a database leaves, becomes
    // an encrypted database of its algorithm at once, in the shell's layout.
    void newFileIsEncryptedAtOnce()
    {
        const QString fresh = NewPath(QStringLiteral("new"));
        const QString empty = NewPath(QStringLiteral("empty"));
        // An existing empty file, as creating a database can leave behind.
        WriteFile(empty, QByteArray());
        for (const QString &path : {fresh, empty}) {
            {
                // Only opened and closed, with no table made, yet the file must hold one encrypted
                // page.
                TDb db(path, QStringLiteral("leTripleDES"), Password, Create);
                QVERIFY2(db.Handle, qPrintable(db.Error));
            }
            // Exactly one page of 1024 bytes.
            QCOMPARE(QFileInfo(path).size(), 1024);
            QVERIFY(!FileBytes(path).startsWith("SQLite format 3"));
            QCOMPARE(Layout(path, QStringLiteral("leTripleDES"), Password), std::make_pair(1024, 48));
            // The same password under another algorithm cannot open it, so the page was written
            // with leTripleDES.
            TDb other(path, QStringLiteral("leAES128"), Password, ReadWrite);
            QVERIFY(!other.Handle);
            // The shell finds the page intact and can write a table into it.
            const TShell shell = RunShell(path, ShellPrologue(Password, QStringLiteral("des-ede3-cbc"))
                                                    + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n"
                                                                     "CREATE TABLE x(a);\n"));
            QVERIFY2(shell.Result() == QLatin1String("ok"), qPrintable(shell.Err));
        }
        // Read-only opening of an empty file writes nothing.
        const QString readOnly = NewPath(QStringLiteral("empty"));
        WriteFile(readOnly, QByteArray());
        // A read-only open of an empty file succeeds but writes no page.
        TDb db(readOnly, QStringLiteral("leTripleDES"), Password, SQLITE_OPEN_READONLY);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QCOMPARE(QFileInfo(readOnly).size(), 0);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("openError");  // part of the message when the open fails
        QTest::addColumn<QString>("readError");  // ... when reading the rows fails instead
        // The message of an open whose key does not verify page 1.
        const QString wrong = QStringLiteral("Wrong password, or the file is not a database encrypted with leAES256");
        QTest::newRow("wrong password") << "" << "open sesame!" << wrong << "";
        QTest::newRow("truncated in page 1") << "truncate:600" << Password << "not a whole number of pages" << "";
        QTest::newRow("shorter than a page") << "truncate:300" << Password << "too short" << "";
        // Damage beyond the first page lets the open succeed and shows up as a malformed read.
        QTest::newRow("truncated in page 3") << "truncate:2500" << Password << "" << "malformed";
        QTest::newRow("flipped byte in page 1") << "flip:700" << Password << wrong << "";
        QTest::newRow("flipped byte in page 2") << "flip:1500" << Password << "" << "malformed";
        QTest::newRow("flipped tag byte in page 3") << "flip:3045" << Password << "" << "malformed";
        QTest::newRow("plain database") << "plain" << Password << "not encrypted" << "";
        QTest::newRow("not a database") << "text" << Password << wrong << "";
        // An empty password is refused by the open.
        QTest::newRow("no password") << "" << "" << "needs a password" << "";
    }

    // Clear errors, never a crash, and the file stays as it was.
    void badInput()
    {
        QFETCH(QString, damage);
        QFETCH(QString, password);
        QFETCH(QString, openError);
        QFETCH(QString, readError);
        const QString path = CopyFixture(QStringLiteral("leAES256"));
        QByteArray bytes = FileBytes(path);
        // damage is "kind:offset": "flip:700" gives kind "flip" and at 700; a kind without ':'
        // gives at 0.
        const QString kind = damage.section(QLatin1Char(':'), 0, 0);
        const int at = damage.section(QLatin1Char(':'), 1).toInt();
        if (kind == QLatin1String("truncate")) {
            bytes.truncate(at);
        } else if (kind == QLatin1String("flip")) {
            // XOR with 0x10 changes one bit of the byte at that offset.
            bytes[at] = char(bytes[at] ^ 0x10);
        } else if (kind == QLatin1String("text")) {
            // 39 bytes of text repeated 60 times give 2340 bytes that are no database.
            bytes = QByteArray("Just some text, not a database at all.\n").repeated(60);
        } else if (kind == QLatin1String("plain")) {
            // The fixture is replaced by a plain SQLite database with a docs table, whose bytes
            // are then written back below.
            QFile::remove(path);
            sqlite3 *plain = nullptr;
            sqlite3_open(path.toUtf8().constData(), &plain);
            QVERIFY(Exec(plain, QStringLiteral("CREATE TABLE docs(id, name, data)")));
            sqlite3_close(plain);
            bytes = FileBytes(path);
        }
        // Every row writes the file, even with no damage, so the hash before is taken from the
        // exact bytes on disk.
        WriteFile(path, bytes);
        const QByteArray before = FileHash(path);
        {
            // Scoped so the handle closes before the final hash and journal checks.
            TDb db(path, QStringLiteral("leAES256"), password, ReadWrite);
            if (!openError.isEmpty()) {
                QVERIFY(!db.Handle);
                QVERIFY2(db.Error.contains(openError), qPrintable(db.Error));
            } else {
                QVERIFY2(db.Handle, qPrintable(db.Error));
                QString error;
                Query(db.Handle, QStringLiteral("SELECT * FROM docs"), &error);
                QVERIFY2(error.contains(readError), qPrintable(error));
                // A write is tried too, its result ignored: it must not change the file either.
                Exec(db.Handle, QStringLiteral("UPDATE docs SET name = 'x'"));
            }
        }
        QCOMPARE(FileHash(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }

    // A wrong password must not roll back the hot journal of the real one.
    void wrongPasswordLeavesHotJournal()
    {
        const QString path = NewPath(QStringLiteral("hot"));
        // The shell is killed inside a transaction whose pages spilled into the file, which leaves
        // a hot journal.
        RunShellAndKill(path, ShellPrologue(Password, QStringLiteral("aes-256-cbc"))
                                  + FillRows.arg(100).arg(1500)
                                  + QStringLiteral("PRAGMA cache_size = 10;\nBEGIN;\n"
                                                   "UPDATE t SET data = randomblob(1400);\nSELECT '#ready';\n"));
        const QString journal = path + QStringLiteral("-journal");
        QVERIFY(QFile::exists(journal));
        const QByteArray file = FileHash(path);
        const QByteArray journalBytes = FileHash(journal);
        // Each algorithm with a wrong password must fail to open; an open that rolled the journal
        // back would change both hashes.
        for (const TOpenRow &row : Algorithms()) {
            TDb db(path, row.Algorithm, QStringLiteral("not the password"), ReadWrite);
            QVERIFY(!db.Handle);
        }
        QCOMPARE(FileHash(path), file);
        QCOMPARE(FileHash(journal), journalBytes);
        // With the right password the journal is rolled back and the database checks out.
        TDb db(path, QStringLiteral("leAES256"), Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QCOMPARE(Query(db.Handle, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    // Another process holds the database: a clear "locked" error, no change.
    void lockedByAnotherProcess()
    {
        const QString path = CopyFixture(QStringLiteral("leAES192"));
        const QByteArray before = FileHash(path);
        QProcess shell;
        PrepareShell(shell, path);
        // BEGIN EXCLUSIVE holds the lock until the shell gets ROLLBACK below; its stdin stays open
        // meanwhile.
        shell.write((ShellPrologue(Password, QStringLiteral("aes-192-cbc"))
                     + QStringLiteral("BEGIN EXCLUSIVE;\nSELECT '#ready';\n")).toUtf8());
        QByteArray out;
        while (!out.contains("#ready") && shell.waitForReadyRead(30000))
            out += shell.readAllStandardOutput();
        QVERIFY(out.contains("#ready"));
        {
            // A busy timeout of 100 ms keeps the failing open short.
            TDb db(path, QStringLiteral("leAES192"), Password, ReadWrite, 100);
            QVERIFY(!db.Handle);
            QVERIFY2(db.Error.contains(QLatin1String("locked")), qPrintable(db.Error));
        }
        // The rollback releases the lock, .quit ends the shell, and closing stdin lets it finish.
        shell.write("ROLLBACK;\n.quit\n");
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(30000));
        // Neither the locked open nor the shell's rolled-back transaction changed the file.
        QCOMPARE(FileHash(path), before);
        TDb db(path, QStringLiteral("leAES192"), Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
    }

    // No temporary file of an encrypted connection reaches the disk: large
    // sorts and temporary tables stay in memory, and file-backed temporary
    // storage is refused rather than written in plaintext.
    void temporaryDataStaysInMemory()
    {
        const QString path = NewPath(QStringLiteral("temp"));
        TDb db(path, QStringLiteral("leAES128"), Password, Create);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QString error;
        // 3000 rows of 300 bytes, copied into a temporary table and indexed on the BLOB column, so
        // temporary storage is needed.
        QVERIFY2(Exec(db.Handle, FillRows.arg(3000).arg(300)
                                     + QStringLiteral("CREATE TEMP TABLE scratch AS SELECT * FROM t;"
                                                      "CREATE INDEX ti ON t(data);"), &error),
                 qPrintable(error));
        // DISTINCT and ORDER BY over 3000 BLOBs sort in temporary storage.
        QCOMPARE(Query(db.Handle, QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT data FROM scratch ORDER BY data)")),
                 QStringLiteral("3000"));
        // temp_store = FILE with a 10-page temporary cache would send the next temporary table to
        // a file.
        QVERIFY(Exec(db.Handle, QStringLiteral("DROP TABLE temp.scratch; PRAGMA temp_store = FILE;"
                                               "PRAGMA temp.cache_size = 10;")));
        // That file-backed temporary table must fail with "unable to open".
        QVERIFY(!Exec(db.Handle, QStringLiteral("CREATE TEMP TABLE leak AS SELECT * FROM t"), &error));
        QVERIFY2(error.contains(QLatin1String("unable to open")), qPrintable(error));
        // Back in memory, VACUUM, which builds a temporary copy, succeeds.
        QVERIFY(Exec(db.Handle, QStringLiteral("PRAGMA temp_store = MEMORY; VACUUM;"), &error));
        QCOMPARE(Query(db.Handle, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    }

    // The later generation's default format is one more trial after the
    // seven, with its own layout.
    void version4Format()
    {
        const QString path = NewPath(QStringLiteral("v4"));
        {
            // Created under the later generation's algorithm name.
            TDb db(path, QLatin1String(CipherVersion4Algorithm), Password, Create);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QVERIFY(Exec(db.Handle, FillRows.arg(50).arg(3000)));
        }
        // Read with the Version4 key format, the file has 4096-byte pages and 80 reserved bytes.
        QCOMPARE(Layout(path, QStringLiteral("leAES256"), Password, TCipherKdf::Version4),
                 std::make_pair(4096, 80));
        // No algorithm from CipherSpecs opens it directly.
        for (const TOpenRow &row : Algorithms()) {
            TDb db(path, row.Algorithm, Password, ReadWrite);
            QVERIFY(!db.Handle);
        }
        // The connection's last trial falls back on it; a wrong password
        // still reports the last of the seven.
        TDBConnection connection;
        QCOMPARE(EncryptedConnect(connection, path, Password).Winner, QStringLiteral("leRC4"));
        connection.Close();
        TDBConnection wrong;
        // The error names leRC4 with its cipher name in parentheses.
        QVERIFY(EncryptedConnect(wrong, path, QStringLiteral("nope")).Error.contains(QLatin1String("leRC4 (rc4)")));
        TDb db(path, QLatin1String(CipherVersion4Algorithm), Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        // 50 rows of 3000 bytes sum to 150000.
        QCOMPARE(Query(db.Handle, QStringLiteral("SELECT count(*), sum(length(data)) FROM t")),
                 QStringLiteral("50|150000"));
    }

    void pageSizeChangeIsRefused_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("otherSize");
        QTest::newRow("1024 to 4096") << 1024 << 4096;
        QTest::newRow("4096 to 1024") << 4096 << 1024;
    }

    // SQLite would copy a rebuilt file back in the old page size, each piece
    // encrypted as a page of its own. The change is refused, by VACUUM and by
    // a backup into the file alike, and the file stays as it was for both.
    void pageSizeChangeIsRefused()
    {
        QFETCH(int, pageSize);
        QFETCH(int, otherSize);
        const QString path = NewPath(QStringLiteral("pagesize"));
        const QString prologue = ShellPrologue(Password, QStringLiteral("aes-256-cbc"))
            + QStringLiteral("PRAGMA cipher_page_size = %1;\n").arg(pageSize);
        // The shell creates 40 rows under the row's page size and prints them as the expected
        // state.
        TShell shell = RunShell(path, prologue + FillRows.arg(40).arg(1500)
                                          + QStringLiteral("SELECT '#begin';\n") + Summary + QStringLiteral(";\n"));
        const QString before = shell.Result();
        QVERIFY2(!before.isEmpty(), qPrintable(shell.Err));
        QCOMPARE(Layout(path, QStringLiteral("leAES256"), Password).first, pageSize);
        {
            TDb db(path, QStringLiteral("leAES256"), Password, ReadWrite);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QString error;
            // VACUUM after another page_size must fail, naming the page size that stays.
            QVERIFY(!Exec(db.Handle, QStringLiteral("PRAGMA page_size = %1; VACUUM;").arg(otherSize), &error));
            QVERIFY2(error.contains(QStringLiteral("can not be changed: it stays %1 bytes").arg(pageSize)),
                     qPrintable(error));
            // With the same page size, and rows past 40 deleted (there are none), VACUUM must
            // still work.
            QVERIFY2(Exec(db.Handle, QStringLiteral("PRAGMA page_size = %1; DELETE FROM t WHERE id > 40; VACUUM;")
                                         .arg(pageSize), &error), qPrintable(error));

            // A backup copies pages the same way; it fails and rolls back.
            sqlite3 *plain = nullptr;
            // An in-memory database with the other page size as the backup source.
            QCOMPARE(sqlite3_open(":memory:", &plain), SQLITE_OK);
            QVERIFY(Exec(plain, QStringLiteral("PRAGMA page_size = %1; CREATE TABLE x(a); INSERT INTO x VALUES (1);")
                                    .arg(otherSize)));
            sqlite3_backup *backup = sqlite3_backup_init(db.Handle, "main", plain, "main");
            QVERIFY(backup);
            // The backup must not complete; sqlite3_backup_finish then releases it.
            QVERIFY(sqlite3_backup_step(backup, -1) != SQLITE_DONE);
            sqlite3_backup_finish(backup);
            sqlite3_close(plain);
            // Our connection still sees the shell's rows unchanged.
            QCOMPARE(Query(db.Handle, Summary), before);
        }
        // No journal is left after the refused VACUUM and backup.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
        QCOMPARE(Layout(path, QStringLiteral("leAES256"), Password).first, pageSize);
        shell = RunShell(path, prologue + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n") + Summary
                                   + QStringLiteral(";\n"));
        // The shell still reads the file as it wrote it.
        QVERIFY2(shell.Result() == QStringLiteral("ok\n") + before, qPrintable(shell.Err + shell.Out.left(300)));
    }

    void walWriterKilledMidCommit_data()
    {
        QTest::addColumn<int>("point");
        // Each row names a TCipherWalPoint at which the child stops; its number reaches the child
        // through the environment.
        QTest::newRow("between the index header copies") << int(TCipherWalPoint::IndexBarrier);
        QTest::newRow("before the write lock is released") << int(TCipherWalPoint::BeforeWriteUnlock);
    }

    // Our writer is stopped at a point of its commit and killed there, while
    // a shell keeps the database open, so the WAL index lives on as the
    // writer left it. The shell then writes; a crash copy of file and WAL
    // (no index) must recover every commit of both, so the shell continued
    // a checksum chain that matches the frames on disk.
    void walWriterKilledMidCommit()
    {
        QFETCH(int, point);
        const QString path = NewPath(QStringLiteral("walkill"));
        // Collects output until the marker appears or 60 s pass with nothing new.
        auto waitFor = [](QProcess &process, const QByteArray &mark) {
            QByteArray out;
            while (!out.contains(mark) && process.waitForReadyRead(60000))
                out += process.readAllStandardOutput();
            return out;
        };
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TARNWICK_WAL_CHILD as "point|path" makes the child run RunWalChild instead of the tests.
        env.insert(QStringLiteral("TARNWICK_WAL_CHILD"), QString::number(point) + QLatin1Char('|') + path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // "#created": the child has made the 20-row WAL database and waits for a line.
        QByteArray out = waitFor(child, "#created\n");
        QVERIFY2(out.contains("#created\n"), out.constData());

        QProcess shell;
        PrepareShell(shell, path);
        // The shell must see all 20 rows before the child starts its commit.
        shell.write((ShellPrologue(Password, QStringLiteral("aes-256-cbc"))
                     + QStringLiteral("SELECT count(*) FROM t;\nSELECT '#open';\n")).toUtf8());
        out = waitFor(shell, "#open\n");
        QVERIFY2(out.contains("20\n#open\n"), out.constData());

        // Any line starts the child's commit; it prints "#stopping" just before SIGSTOP.
        child.write("go\n");
        out = waitFor(child, "#stopping\n");
        QVERIFY2(out.contains("#stopping\n"), out.constData());
        // Wait until it is really stopped at the hook, then kill it there.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child.processId()));
        QString state;
        // Polls /proc/<pid>/stat every 10 ms, up to 3000 times (30 s), until the state reads T.
        for (int i = 0; i < 3000 && state != QLatin1String("T"); ++i) {
            QThread::msleep(10);
            if (stat.open(QIODevice::ReadOnly)) {
                // The state is the first field after the command name's closing parenthesis.
                state = QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), 1).trimmed().section(QLatin1Char(' '), 0, 0);
                stat.close();
            }
        }
        QCOMPARE(state, QStringLiteral("T"));
        // Killed while stopped, so the child never returns from the hook.
        child.kill();
        QVERIFY(child.waitForFinished(30000));

        // The shell writes row 22 on top of what the dead writer left; changes() must report 1.
        shell.write("INSERT INTO t VALUES (22, 'shell', randomblob(3000));\nSELECT changes();\nSELECT '#ready';\n");
        out = waitFor(shell, "#ready\n");
        QVERIFY2(out.contains("1\n#ready\n"), out.constData());
        // The crash copy takes file and WAL without -shm while the shell still holds the database.
        const QString crash = NewPath(QStringLiteral("walkill-crash"));
        QVERIFY(QFile::copy(path, crash));
        QVERIFY(QFile::copy(path + QStringLiteral("-wal"), crash + QStringLiteral("-wal")));
        shell.kill();
        shell.waitForFinished();

        const TShell check = RunShell(crash, ShellPrologue(Password, QStringLiteral("aes-256-cbc"))
                                                 + QStringLiteral("SELECT '#begin';\nPRAGMA integrity_check;\n"
                                                                  "SELECT group_concat(id) FROM (SELECT id FROM t WHERE id > 19 ORDER BY id);\n"));
        // Rows 20, 21 and 22 must all survive: the child's commit and the shell's.
        QVERIFY2(check.Result() == QLatin1String("ok\n20,21,22"), qPrintable(check.Err + check.Out));
        // The original, opened after the shell is gone, holds all 22 rows.
        TDb db(path, QStringLiteral("leAES256"), Password, ReadWrite);
        QVERIFY2(db.Handle, qPrintable(db.Error));
        QCOMPARE(Query(db.Handle, QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("22"));
    }

    void damagedFileIsNotAWrongPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("right password") << Password
                                        << "The database file is damaged: the password is right for leAES256 (aes-256-cbc), but page ";
        QTest::newRow("wrong password") << "open sesame!"
                                        << "Wrong password, or the file is not a database encrypted with leRC4 (rc4)";
    }

    // Page 1 verifies with the key but the schema's other pages do not: the
    // logon, which tries every cipher, says the file is damaged.
    void damagedFileIsNotAWrongPassword()
    {
        QFETCH(QString, password);
        QFETCH(QString, error);
        const QString path = NewPath(QStringLiteral("damaged"));
        {
            TDb db(path, QStringLiteral("leAES256"), Password, Create);
            QVERIFY2(db.Handle, qPrintable(db.Error));
            QString sql;
            // 40 tables with long names make the schema span several pages.
            for (int i = 0; i < 40; ++i)
                sql += QStringLiteral("CREATE TABLE table_with_a_long_name_%1(id INTEGER PRIMARY KEY, data BLOB);").arg(i);
            QVERIFY(Exec(db.Handle, sql));
        }
        QByteArray bytes = FileBytes(path);
        // More than three 1024-byte pages, so there is damage beyond the first page.
        QVERIFY(bytes.size() > 3 * 1024);
        // One bit flipped at offset 100 of every page from the second on, leaving the first page
        // intact.
        for (qsizetype page = 1024; page < bytes.size(); page += 1024)
            bytes[page + 100] = char(bytes[page + 100] ^ 0x01);
        WriteFile(path, bytes);
        const QByteArray before = FileHash(path);
        TDBConnection connection;
        const TLogon logon = EncryptedConnect(connection, path, password);
        QVERIFY(logon.Winner.isEmpty());
        // The right password gives the damaged-file message; a wrong one still gives the
        // wrong-password message of leRC4.
        QVERIFY2(logon.Error.startsWith(error), qPrintable(logon.Error));
        QCOMPARE(FileHash(path), before);
    }

    // Without OpenSSL's legacy provider the ciphers it holds fail loudly,
    // and nothing is written.
    void missingLegacyProviderFailsLoudly()
    {
        const QString path = NewPath(QStringLiteral("legacy"));
        // An empty file, so a child that succeeds writes its first page and leaves 1024 bytes.
        WriteFile(path, QByteArray());
        for (const char *algorithm : {"leBlowfish", "leCast128", "leRC4", "leAES256"}) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // OPENSSL_MODULES points at a folder that does not exist and OPENSSL_CONF at
            // /dev/null, so no module outside OpenSSL's built-in providers can load.
            env.insert(QStringLiteral("OPENSSL_MODULES"), FDir.filePath(QStringLiteral("no-modules")));
            env.insert(QStringLiteral("OPENSSL_CONF"), QStringLiteral("/dev/null"));
            // TARNWICK_CIPHER_CHILD as "algorithm|path" makes the child create the database and
            // exit.
            env.insert(QStringLiteral("TARNWICK_CIPHER_CHILD"), QLatin1String(algorithm) + QLatin1Char('|') + path);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(30000));
            const QString out = QString::fromUtf8(child.readAllStandardOutput());
            // leAES256 must still work; the other three must exit with 3, report "can not be
            // initialised" and leave the file empty.
            if (QLatin1String(algorithm) == QLatin1String("leAES256")) {
                QVERIFY2(child.exitCode() == 0, qPrintable(out));
                QCOMPARE(QFileInfo(path).size(), 1024);
            } else {
                QVERIFY2(child.exitCode() == 3, qPrintable(out));
                QVERIFY2(out.contains(QLatin1String("can not be initialised")), qPrintable(out));
                QCOMPARE(QFileInfo(path).size(), 0);
            }
        }
    }
};

namespace {

void StopHere(TCipherWalPoint point)
{
    // Only the point named in TARNWICK_WAL_CHILD stops; any other hook call returns at once.
    if (int(point) != qEnvironmentVariable("TARNWICK_WAL_CHILD").section(QLatin1Char('|'), 0, 0).toInt())
        return;
    std::fputs("#stopping\n", stdout);
    // Flushed first, so the parent sees "#stopping" while the child is frozen.
    std::fflush(stdout);
    // SIGSTOP cannot be caught or ignored; the process stays stopped until the parent kills it.
    std::raise(SIGSTOP);
}

// Child-process mode of walWriterKilledMidCommit: a WAL database with 20
// rows, then, on a line of input, a commit of row 21 that stops at the
// hook's point.
int RunWalChild(const QString &path)
{
    QString error;
    sqlite3 *db = OpenCipherDatabase(path, QStringLiteral("leAES256"), Password, Create, &error);
    // wal_autocheckpoint = 0 keeps every frame in the WAL.
    if (!db || !Exec(db, QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;")
                             + FillRows.arg(20).arg(1500))) {
        std::printf("%s\n", error.toUtf8().constData());
        // Exit 3 tells the parent the setup failed.
        return 3;
    }
    std::puts("#created");
    std::fflush(stdout);
    char line[16];
    // Blocks until the parent writes a line; end of input gives exit 5.
    if (!std::fgets(line, sizeof line, stdin))
        return 5;
    // The hook is installed only now, so the setup commits above are never stopped.
    SetCipherWalTestHook(StopHere);
    Exec(db, QStringLiteral("INSERT INTO t VALUES (21, 'ours', randomblob(3000))"));
    // Reached only when the hook never stopped the commit; exit 4 tells the parent.
    std::puts("#not stopped");
    return 4;
}

} // namespace

int main(int argc, char **argv)
{
    // The two child modes are picked by environment variables, before any QCoreApplication exists.
    const QString walChild = qEnvironmentVariable("TARNWICK_WAL_CHILD");
    if (!walChild.isEmpty())
        return RunWalChild(walChild.section(QLatin1Char('|'), 1));
    const QString child = qEnvironmentVariable("TARNWICK_CIPHER_CHILD");
    if (!child.isEmpty()) {
        QString error;
        // Creates the database under the named algorithm and prints the open's error: exit 0 on
        // success, 3 on failure.
        sqlite3 *db = OpenCipherDatabase(child.section(QLatin1Char('|'), 1), child.section(QLatin1Char('|'), 0, 0),
                                         Password, Create, &error);
        printf("%s\n", error.toUtf8().constData());
        // sqlite3_close accepts a null handle, so a failed open needs no branch.
        sqlite3_close(db);
        return db ? 0 : 3;
    }
    QCoreApplication app(argc, argv);
    TestCipher test;
    return QTest::qExec(&test, argc, argv);
}

#include "db_cipher_test.moc"
