// Builds the sample database that the run script offers in the logon
// dialog: pictures, documents and notes from the fixture files, and views.
//   tarnwick-makesample FIXTURES_DIR OUT.db
//   tarnwick-makesample --register DB    (adds DB to the recent databases)
#include "recentdatabase.h"

#include "app/rttiutil.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {

// Deleter for DbPtr: sqlite3_close runs when the pointer is reset or goes out of scope, which main
// uses to close the file before renaming it.
struct Closer
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
// Deleter for StmtPtr, so the statement prepared in Insert is finalized whichever way Insert
// returns normally.
struct Finalizer
{
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, Closer>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Prints the message with the program's prefix on stderr and ends the process with status 1; being
// noreturn, callers need no value after calling it.
[[noreturn]] void Fail(const QString &message)
{
    std::fprintf(stderr, "tarnwick-makesample: %s\n", qPrintable(message));
    std::exit(1);
}

// Runs one or more semicolon-separated statements; on error the message SQLite allocated is copied
// into a QString before sqlite3_free releases it, and only then does Fail exit.
void Exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        Fail(message);
    }
}

// `relative` is taken from the fixtures folder, e.g. "documents/report.pdf"; a file that cannot be
// opened ends the program.
QByteArray ReadFixture(const QDir &fixtures, const QString &relative)
{
    QFile file(fixtures.filePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + file.fileName());
    return file.readAll();
}

// Inserts one row; `values` are bound in order, a QByteArray as a blob and
// a QString as text.
void Insert(sqlite3 *db, const char *sql, const QList<QVariant> &values)
{
    // A statement that does not prepare, such as one naming a missing table, is fatal.
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        Fail(QString::fromUtf8(sqlite3_errmsg(db)));
    // Ownership passes to the StmtPtr only after a successful prepare, so a null handle is never
    // finalized.
    StmtPtr stmt(raw);
    // SQLite numbers parameters from 1, so the first value binds to the first "?".
    int index = 1;
    for (const QVariant &v : values) {
        // Only a QByteArray is bound as a blob; every other type goes through toString, so a
        // number would be stored as text.
        if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `bytes` is
            // destroyed at the end of this block, before sqlite3_step runs.
            sqlite3_bind_blob64(raw, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        } else {
            // The size passed is the byte length of the UTF-8 form, not the character count.
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text64(raw, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
        }
        ++index;
    }
    // One step runs the INSERT; any result other than SQLITE_DONE, such as a constraint failure,
    // is fatal.
    if (sqlite3_step(raw) != SQLITE_DONE)
        Fail(QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace

// Two modes share the argument count: "--register DB" only records DB as a recent database, while
// any other first argument is read as the fixtures folder.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: tarnwick-makesample FIXTURES_DIR OUT.db | --register DB\n", stderr);
        return 1;
    }
    if (qstrcmp(argv[1], "--register") == 0) {
        try {
            // The path is made absolute so the recent entry does not depend on the working folder.
            tarnwick::AddRecentDatabase(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath());
        } catch (const std::exception &e) {
            Fail(tarnwick::ExceptionMessage(e));
        }
        return 0;
    }
    const QDir fixtures(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    // The database is built under OUT.db.tmp and renamed at the end, so OUT.db is replaced only by
    // a finished file.
    const QString temp = out + QStringLiteral(".tmp");
    QDir().mkpath(QFileInfo(out).absolutePath());
    // A leftover file from an earlier failed run is removed, since otherwise CREATE TABLE would
    // fail on tables that already exist.
    QFile::remove(temp);

    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(temp.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Fail(QStringLiteral("cannot create ") + temp);
    DbPtr db(raw);
    // BEGIN opens one transaction for the schema, every insert and the views; the COMMIT in the
    // last Exec ends it.
    Exec(raw, "BEGIN;"
              "CREATE TABLE pictures (id INTEGER PRIMARY KEY, name VARCHAR(64) NOT NULL, format VARCHAR(8),"
              " picture BLOB);"
              "CREATE TABLE documents (id INTEGER PRIMARY KEY, file_name VARCHAR(64) NOT NULL, extension VARCHAR(8),"
              " content BLOB);"
              "CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, title VARCHAR(80), body TEXT);"
              "CREATE TABLE catalogue (code CHAR(8) PRIMARY KEY, xml XML) WITHOUT ROWID;");

    // Each extension picks the fixture images/sample.EXT, e.g. "pcx" reads images/sample.pcx.
    const QList<std::pair<const char *, const char *>> pictures = {
        {"Gradient (PNG)", "png"}, {"Gradient (JPEG)", "jpg"}, {"Gradient (GIF)", "gif"},
        {"Gradient (BMP)", "bmp"}, {"Gradient (TIFF)", "tif"}, {"Gradient (PCX)", "pcx"},
    };
    for (const auto &[name, ext] : pictures)
        Insert(raw, "INSERT INTO pictures (name, format, picture) VALUES (?, ?, ?)",
               {QString::fromLatin1(name), QString::fromLatin1(ext),
                ReadFixture(fixtures, QStringLiteral("images/sample.") + QLatin1String(ext))});

    // completeBaseName and suffix split each name, e.g. "text-utf8.txt" becomes "text-utf8" and
    // "txt".
    for (const char *file : {"report.pdf", "report.rtf", "picture.rtf", "report.html", "catalogue.xml", "text-utf8.txt"}) {
        const QFileInfo info(QString::fromLatin1(file));
        Insert(raw, "INSERT INTO documents (file_name, extension, content) VALUES (?, ?, ?)",
               {info.completeBaseName(), info.suffix(), ReadFixture(fixtures, QStringLiteral("documents/") + info.fileName())});
    }

    // Notes hold text, so the fixture bytes are decoded as UTF-8 and bound as text, not as a blob.
    Insert(raw, "INSERT INTO notes (title, body) VALUES (?, ?)",
           {QStringLiteral("Text file"), QString::fromUtf8(ReadFixture(fixtures, QStringLiteral("documents/text-utf8.txt")))});
    Insert(raw, "INSERT INTO notes (title, body) VALUES (?, ?)",
           {QStringLiteral("Page source"), QString::fromUtf8(ReadFixture(fixtures, QStringLiteral("documents/report.html")))});
    Insert(raw, "INSERT INTO notes (title, body) VALUES (?, ?)",
           {QStringLiteral("Short note"), QStringLiteral("Tarnwick sample database.\nEvery LOB here comes from tests/fixtures.")});

    // The catalogue table has no rowid and is keyed by its code.
    Insert(raw, "INSERT INTO catalogue (code, xml) VALUES (?, ?)",
           {QStringLiteral("CAT-001"), QString::fromUtf8(ReadFixture(fixtures, QStringLiteral("documents/catalogue.xml")))});

    // document_list rebuilds each file name, e.g. "report" || '.' || "pdf" gives "report.pdf", and
    // its size is the blob's length in bytes.
    Exec(raw, "CREATE VIEW document_list AS SELECT id, file_name || '.' || extension AS file, length(content) AS size"
              " FROM documents;"
              "CREATE VIEW picture_files AS SELECT id, name, picture FROM pictures WHERE format IN ('png', 'jpg');"
              "COMMIT;");
    // The connection is closed before the rename, so the renamed file is complete and no longer
    // held open.
    db.reset();
    // QFile::rename does not overwrite an existing file, so an older OUT.db is removed first.
    QFile::remove(out);
    if (!QFile::rename(temp, out))
        Fail(QStringLiteral("cannot write ") + out);
    return 0;
}
