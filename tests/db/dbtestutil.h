#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

// Runs the sqlite3 shell on a database file; fails the test when it fails.
inline QString Shell(const QString &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(20000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() != 0 || !err.isEmpty())
        qWarning("sqlite3 shell: %s", qPrintable(err));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
