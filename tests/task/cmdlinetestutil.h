// Helpers of the end-to-end tests: the built executable run as a separate
// process with no display, on real databases and folders.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

namespace tarnwick::test {

// Result of one child run; exitCode stays -1 on a timeout or a crash.
struct TRun
{
    int exitCode = -1;
    QString err;
};

// Copies the caller's environment and drops the variables that would let the child reach an X,
// Wayland or other chosen display.
inline QProcessEnvironment NoDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Runs `program` (the executable by default) with `input` on its standard
// input.
inline TRun RunTarnwick(const QStringList &args, const QByteArray &input = {},
                        const QProcessEnvironment &env = NoDisplay(),
                        const QString &program = QStringLiteral(TARNWICK_EXE))
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A start timeout of 60 s returns the default result, exit code -1 and no output.
    if (!p.waitForStarted(60000))
        return {};
    p.write(input);
    // Closing stdin after the input lets a child that reads it see end of file.
    p.closeWriteChannel();
    // A run over 120 s also returns the default result.
    if (!p.waitForFinished(120000))
        return {};
    // A crash reports -1; standard error is decoded as UTF-8 and standard output is not kept.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure QVERIFY returns from this helper only and records the failure; the calling test
    // goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline void Exec(const QString &db, const QString &sql)
{
    sqlite3 *h = nullptr;
    // sqlite3_open creates the file when it is missing.
    QCOMPARE(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
    char *msg = nullptr;
    // sqlite3_exec runs every semicolon-separated statement in sql.
    const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    QVERIFY2(rc == SQLITE_OK, msg);
    sqlite3_close(h);
}

inline QString Scalar(const QString &db, const QString &sql)
{
    sqlite3 *h = nullptr;
    // Opened read-only, so a missing database is never created here.
    sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
    QString result;
    // Only the first column of the first row is read; no row gives an empty string.
    if (sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return result;
}

inline QStringList LogLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(ReadBytes(path)).split(QStringLiteral("\r\n"));
    // A log ending in CR LF would otherwise yield a trailing empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Text of a log line after its time stamp.
inline QString Body(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] "));
    const auto m = stamp.match(line);
    // Lines without a stamp are marked, so comparisons with them fail visibly.
    return m.hasMatch() ? line.mid(m.capturedLength()) : QStringLiteral("<no stamp> ") + line;
}

inline QStringList Bodies(const QString &path)
{
    QStringList result;
    for (const QString &l : LogLines(path))
        result.append(Body(l));
    return result;
}

// Every file under a folder as "relative/path:size", sorted.
inline QStringList Tree(const QString &folder)
{
    QStringList result;
    // Hidden files are included, and subfolders are walked.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        result.append(QDir(folder).relativeFilePath(it.filePath()) + QLatin1Char(':') +
                      QString::number(it.fileInfo().size()));
    }
    // Sorting makes the list independent of directory listing order.
    result.sort();
    return result;
}

} // namespace tarnwick::test
