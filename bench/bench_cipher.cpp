// Reads every row of an encrypted database of about 100 MB through the data
// layer and through the sqlcipher shell, side by side, for aes-256-cbc and
// des-ede3-cbc; then times the encrypted connect to a database of the first
// and of the last algorithm tried.
//
// bench_cipher [work folder] [megabytes]
// The databases are made once by the shell in the work folder (default: a
// folder in the temporary folder) and kept for later runs.

#include "app/rttiutil.h"
#include "db/cipherconnection.h"
#include "db/cipherkey.h"
#include "db/dbconnection.h"
#include "db/dbquery.h"
#include "db/sqliteconnect.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace tarnwick;

namespace {

const QString Password = QStringLiteral("bench password");
const int Rounds = 3;
const double Target = 1.3;

QProcessEnvironment ShellEnvironment()
{
    // bf, cast5 and rc4 live in OpenSSL's legacy provider.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString conf = QDir::temp().filePath(QStringLiteral("tarnwick-bench-openssl.cnf"));
    QFile file(conf);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
                   "[provider_sect]\ndefault = default_sect\nlegacy = legacy_sect\n"
                   "[default_sect]\nactivate = 1\n[legacy_sect]\nactivate = 1\n");
    env.insert(QStringLiteral("OPENSSL_CONF"), conf);
    return env;
}

// Runs the shell on `db` with `script`; returns the elapsed milliseconds,
// or -1 when it failed.
double RunShell(const QString &db, const QString &script, QString *out = nullptr)
{
    QProcess shell;
    shell.setProcessEnvironment(ShellEnvironment());
    QElapsedTimer timer;
    timer.start();
    shell.start(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), db});
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "sqlcipher failed: %s\n", shell.readAllStandardError().constData());
        return -1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (out) // the last line: the shell may print notices before it
        *out = QString::fromUtf8(shell.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), -1);
    return ms;
}

QString Prologue(const QString &cipher)
{
    return QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher = '%2';\n").arg(Password, cipher);
}

bool MakeDatabase(const QString &path, const QString &cipher, int megabytes)
{
    if (QFileInfo(path).size() >= qint64(megabytes) * 1000 * 1000)
        return true;
    QFile::remove(path);
    std::printf("making %s (%d MB) with the shell ...\n", qPrintable(path), megabytes);
    std::fflush(stdout);
    const int rows = megabytes * 1024 / 32;
    return RunShell(path, Prologue(cipher)
                              + QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);\n"
                                               "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1)\n"
                                               "  INSERT INTO t SELECT i, 'file-' || i || '.bin', randomblob(32768) FROM c;\n")
                                    .arg(rows))
        >= 0;
}

// The full read through the data layer: the logon's encrypted connect,
// then every field of every row.
double ReadWithDataLayer(const QString &path, qint64 *rows, qint64 *bytes)
{
    // The shell derives its key in every run: so do we.
    ClearCipherKeyCache();
    QElapsedTimer timer;
    timer.start();
    TDBConnection connection;
    connection.Database = path;
    SqliteConnect(&connection, Password);
    TDBQuery query(&connection);
    query.SetSQL(QStringLiteral("SELECT * FROM t"));
    *rows = 0;
    *bytes = 0;
    for (query.Open(); !query.Eof(); query.Next()) {
        ++*rows;
        for (int i = 0; i < query.FieldCount(); ++i)
            *bytes += query.Field(i).AsBytes().size();
    }
    query.Close();
    connection.Close();
    return double(timer.nsecsElapsed()) / 1e6;
}

double Best(const QList<double> &times)
{
    return *std::min_element(times.begin(), times.end());
}

bool BenchRead(const QString &folder, const QString &cipher, int megabytes)
{
    const QString path = QDir(folder).filePath(QStringLiteral("bench-%1.db").arg(cipher));
    if (!MakeDatabase(path, cipher, megabytes))
        return false;
    const QString shellScript = Prologue(cipher) + QStringLiteral(".output /dev/null\nSELECT * FROM t;\n");
    QString shellCount;
    RunShell(path, Prologue(cipher) + QStringLiteral("SELECT count(*) FROM t;\n"), &shellCount);

    QList<double> ours;
    QList<double> shell;
    qint64 rows = 0;
    qint64 bytes = 0;
    for (int round = 0; round <= Rounds; ++round) {
        const double a = ReadWithDataLayer(path, &rows, &bytes);
        const double b = RunShell(path, shellScript);
        if (b < 0)
            return false;
        if (round > 0) { // the first round only warms the file cache
            ours << a;
            shell << b;
        }
    }
    const double ratio = Best(ours) / Best(shell);
    std::printf("%-13s %6.1f MB  %lld rows (shell counts %s)  data layer %8.1f ms  sqlcipher shell %8.1f ms"
                "  ratio %.2f  (target <= %.2f) %s\n",
                qPrintable(cipher), double(QFileInfo(path).size()) / 1e6, rows, qPrintable(shellCount),
                Best(ours), Best(shell), ratio, Target, ratio <= Target ? "ok" : "SLOWER");
    Q_UNUSED(bytes);
    return true;
}

// The encrypted connect tries the seven algorithms in order; with one key
// derivation for all of them the last costs little more than the first.
void BenchConnect(const QString &folder)
{
    QList<std::pair<QString, double>> results;
    for (const TCipherSpec *spec : {&CipherSpecs().front(), &CipherSpecs().back()}) {
        const QString path = QDir(folder).filePath(QStringLiteral("connect-%1.db").arg(QLatin1String(spec->AlgorithmName)));
        if (!QFileInfo::exists(path))
            RunShell(path, Prologue(QLatin1String(spec->CipherName)) + QStringLiteral("CREATE TABLE t(a);\n"));
        QList<double> times;
        for (int round = 0; round < 5; ++round) {
            ClearCipherKeyCache();
            TDBConnection connection;
            connection.Database = path;
            QElapsedTimer timer;
            timer.start();
            SqliteConnect(&connection, Password);
            times << double(timer.nsecsElapsed()) / 1e6;
            if (connection.SpecificOption(QStringLiteral("EncryptionAlgorithm")) != QLatin1String(spec->AlgorithmName))
                std::printf("unexpected algorithm for %s\n", spec->AlgorithmName);
        }
        results << std::make_pair(QLatin1String(spec->AlgorithmName), Best(times));
    }
    const double ratio = results[1].second / results[0].second;
    std::printf("connect: %s (first tried) %.1f ms, %s (last tried) %.1f ms, ratio %.2f (target < 2) %s\n",
                qPrintable(results[0].first), results[0].second, qPrintable(results[1].first),
                results[1].second, ratio, ratio < 2 ? "ok" : "SLOWER");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args[1] : QDir::temp().filePath(QStringLiteral("tarnwick-bench-cipher"));
    const int megabytes = args.size() > 2 ? args[2].toInt() : 100;
    QDir().mkpath(folder);
    InstallCipherOpener();
    try {
        for (const char *cipher : {"aes-256-cbc", "des-ede3-cbc"}) {
            if (!BenchRead(folder, QLatin1String(cipher), megabytes))
                return 1;
        }
        BenchConnect(folder);
    } catch (const TError &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
