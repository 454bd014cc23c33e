#pragma once

#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbobjectfactory.h"
#include "db/dbquery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace tarnwick {

// A real database file in a temporary folder, reached through a database
// object factory as the converters reach it in the program.
class TLobTestDb
{
public:
    TLobTestDb();

    [[nodiscard]] QString Path() const { return FDir.filePath(QStringLiteral("test.db")); }
    [[nodiscard]] QString Folder(const QString &name) const { return FDir.filePath(name); }
    [[nodiscard]] TDBObjectFactory *Factory() const { return FFactory.get(); }
    [[nodiscard]] TDBConnection *Connection() const { return FFactory->GetConnection(); }

    void Exec(const QString &sql) { Connection()->ExecSql(sql); }
    // Inserts one row with the given values bound by position-named
    // parameters :p0, :p1, ... (QByteArray binds a blob, an invalid QVariant NULL).
    void Insert(const QString &table, const QStringList &columns, const QVariantList &values);
    // The values of a one-column query, in order.
    [[nodiscard]] QVariantList Column(const QString &sql);

private:
    QTemporaryDir FDir;
    std::unique_ptr<TDBObjectFactory> FFactory;
};

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Bytes that differ from one position to the next, so a shifted or
// truncated copy never compares equal.
inline QByteArray Pattern(qsizetype size, int seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Sorted names of the entries of a folder (no "." and "..").
inline QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes a folder refuse new entries, also for root (immutable attribute);
// false when that cannot be done here.
inline bool MakeReadOnly(const QString &folder)
{
    if (::geteuid() != 0)
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
}

inline void MakeWritable(const QString &folder)
{
    if (::geteuid() == 0)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace tarnwick
