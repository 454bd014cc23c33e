/*
 * Tests the task session files of TLobExportSession and TLobImportSession: INI-style text with one
 * section for each task type. Cases cover byte-exact round trips that keep the file's own line
 * ends, multi-line SQL joined onto one line without changing the rows it selects, other sections
 * and unknown keys kept on save, the backup made on each save, file modes, fallback to an older
 * sub-folder key, tolerant value parsing, the modified and empty states, descriptions and names,
 * and the per-type recent lists in the registry. QtTest makes one object for all test functions,
 * so every test shares the single temporary directory FDir, and init checks it before each one.
 */
#include "app/registry.h"
#include "app/rttiutil.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace tarnwick;

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY or QCOMPARE here returns from this helper only; the calling test goes on and
// fails later on the file's contents.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The example export task, as a program on the other platform writes it.
const QByteArray ExampleExport = "[Export]\r\n"
                                 "FromType=0\r\n"
                                 "Schema=main\r\n"
                                 "Table=docs\r\n"
                                 "Where=where kind='pdf'\r\n"
                                 "Query=\r\n"
                                 "LobField=content\r\n"
                                 "NameType=0\r\n"
                                 "NameField=title\r\n"
                                 "ExtType=1\r\n"
                                 "ExtField=\r\n"
                                 "Ext=pdf\r\n"
                                 "UnloadFolder=C:\\export\r\n"
                                 "SubFolderCreateType=1\r\n"
                                 "SubCount=100\r\n"
                                 "SubField=\r\n";

// Sets every import key away from its default so a lost key shows up. The table name has brackets,
// blanks and accented letters to test how text is written as UTF-8.
TLobImportSession FullImport()
{
    TLobImportSession s;
    s.Schema = QStringLiteral("main");
    s.Table = QStringLiteral("Fotos [alt] \u00e9t\u00e9");
    s.LobField = QStringLiteral("data");
    s.LoadFolder = QStringLiteral("/home/u/in box");
    s.IncludeSubFolder = true;
    s.NameField = QStringLiteral("id");
    s.HasFolderField = true;
    s.FolderField = QStringLiteral("path");
    s.IncludeNameExt = true;
    s.ImportType = 1;
    s.ExtType = 1;
    s.Ext = QStringLiteral("jpg");
    return s;
}

} // namespace

class TestTaskSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(FDir.isValid()); }
    void exampleExportLoadsAndRoundTrips();
    void importFileLayout();
    void exportMultiLineWhere();
    void sqlCommentsSurviveJoinedLines_data();
    void sqlCommentsSurviveJoinedLines();
    void backupAndOtherSections();
    void subFolderCompatibility_data();
    void subFolderCompatibility();
    void valueEncodings();
    void commitCountKey();
    void modifiedAndEmpty();
    void descriptionsAndNames();
    void recentLists();
    void unreadableFile();

private:
    QString Path(const QString &name) const { return FDir.filePath(name); }
    // Shared by all test functions, so tests use different file names or rewrite the file first.
    QTemporaryDir FDir;
};

void TestTaskSession::exampleExportLoadsAndRoundTrips()
{
    const QString path = Path(QStringLiteral("example.elt"));
    WriteAll(path, ExampleExport);
    TLobExportSession s;
    // Loading also sets FileName to the path it was read from.
    s.LoadFromFile(path);
    QCOMPARE(s.FileName, path);
    QCOMPARE(s.FromType, 0);
    QCOMPARE(s.Schema, QStringLiteral("main"));
    QCOMPARE(s.Table, QStringLiteral("docs"));
    QCOMPARE(s.Where, QStringLiteral("where kind='pdf'"));
    QVERIFY(s.Query.isEmpty());
    QCOMPARE(s.LobField, QStringLiteral("content"));
    QCOMPARE(s.NameType, 0);
    QCOMPARE(s.NameField, QStringLiteral("title"));
    QCOMPARE(s.ExtType, 1);
    QCOMPARE(s.Ext, QStringLiteral("pdf"));
    QCOMPARE(s.UnloadFolder, QStringLiteral("C:\\export"));
    QCOMPARE(s.SubFolderCreateType, 1);
    QCOMPARE(s.SubCount, 100);
    QVERIFY(s.SubField.isEmpty());
    // A session loaded from its file matches that file, so it is not modified.
    QVERIFY(!s.IsModified());

    // Saving it unchanged gives the same bytes, line ends included.
    s.SaveToFile(path);
    // The existing file is first copied to ".bak", which here holds the same bytes.
    QCOMPARE(ReadAll(path), ExampleExport);
    QCOMPARE(ReadAll(path + QStringLiteral(".bak")), ExampleExport);
}

void TestTaskSession::importFileLayout()
{
    const QString path = Path(QStringLiteral("full.ilt"));
    TLobImportSession s = FullImport();
    s.SaveToFile(path);
    // A file the session creates uses LF line ends and a fixed key order. CommitCount is absent
    // because it is left at 1, as in commitCountKey.
    const QByteArray expected = "[Import]\n"
                                "Schema=main\n"
                                "Table=Fotos [alt] \xc3\xa9t\xc3\xa9\n"
                                "LobField=data\n"
                                "LoadFolder=/home/u/in box\n"
                                "IncludeSubFolder=1\n"
                                "NameField=id\n"
                                "HasFolderField=1\n"
                                "FolderField=path\n"
                                "IncludeNameExt=1\n"
                                "ImportType=1\n"
                                "ExtType=1\n"
                                "Ext=jpg\n";
    QCOMPARE(ReadAll(path), expected);
    TLobImportSession loaded;
    loaded.LoadFromFile(path);
    // Checked both ways because either session's class could compare differently.
    QVERIFY(loaded.SameAs(s));
    QVERIFY(s.SameAs(loaded));
    loaded.SaveToFile(path);
    QCOMPARE(ReadAll(path), expected);
    // A session of the other class is never the same.
    TLobExportSession other;
    QVERIFY(!loaded.SameAs(other));
}

void TestTaskSession::exportMultiLineWhere()
{
    const QString path = Path(QStringLiteral("where.elt"));
    TLobExportSession s;
    // Where and Query are stored on single key lines, so each CR LF or LF becomes one blank: "id >
    // 5\r\nand" loads as "id > 5 and".
    s.Where = QStringLiteral("id > 5\r\nand kind = 'x'");
    s.Query = QStringLiteral("select a\r\nfrom t\nwhere 1");
    s.SaveToFile(path);
    TLobExportSession loaded;
    loaded.LoadFromFile(path);
    QCOMPARE(loaded.Where, QStringLiteral("id > 5 and kind = 'x'"));
    QCOMPARE(loaded.Query, QStringLiteral("select a from t where 1"));
    QVERIFY(ReadAll(path).contains("\nWhere=id > 5 and kind = 'x'\nQuery=select a from t where 1\n"));
}

namespace {

// The rows of `sql` on a table t(x) holding 1, 2 and 3, one text per row.
QStringList Rows(const QString &sql)
{
    // Each call opens a new in-memory database. A prepare error becomes a row starting "error: "
    // so a failed query shows in the comparison. st is then null, so the loop does not run, and
    // finalizing a null statement does nothing.
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table t(x); insert into t values (1), (2), (3);", nullptr, nullptr, nullptr);
    QStringList rows;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

} // namespace

void TestTaskSession::sqlCommentsSurviveJoinedLines_data()
{
    QTest::addColumn<QString>("sql");
    // Each row mixes line breaks with comments or quotes. Joining with plain blanks would let a
    // "--" comment swallow the lines after it, while "--" inside quotes, brackets or a block
    // comment must stay as it is.
    QTest::newRow("comment before a condition") << "select x from t -- every row\nwhere x = 2";
    QTest::newRow("CR LF and comment lines") << "select x from t -- a\r\n-- b\r\nwhere x >= 2\r\nand x < 3";
    QTest::newRow("dashes in text and names") << "select '--' || x as [a--b] from t\nwhere x = 2";
    QTest::newRow("quotes inside quotes") << "select 'it''s -- ' || x from t\nwhere x = 2";
    QTest::newRow("end of block comment in a comment") << "select x from t -- a */ b\nwhere x = 2";
    QTest::newRow("dashes inside a block comment") << "select x from t /* a\n-- b */ where x = 2";
    // A comment on the last line must also end, or the closing parenthesis added in the wrapped
    // query below would be commented out.
    QTest::newRow("comment on the last line") << "select x from t\nwhere x = 2 -- only two";
}

void TestTaskSession::sqlCommentsSurviveJoinedLines()
{
    QFETCH(QString, sql);
    const QString joined = SqlOneLine(sql);
    QVERIFY(!joined.contains(QLatin1Char('\n')) && !joined.contains(QLatin1Char('\r')));
    const QStringList expected = Rows(sql);
    // Checks that the original SQL gives exactly one row and no error, so the comparisons below
    // have something real to compare.
    QVERIFY2(expected.size() == 1 && !expected[0].startsWith(QStringLiteral("error")), qPrintable(expected.join('|')));
    QCOMPARE(Rows(joined), expected);
    // Also after the wrapping the exporter gives a query.
    QCOMPARE(Rows(QStringLiteral("select * from (") + joined + QStringLiteral(")")), expected);

    // Saved and loaded, the task still selects the same rows.
    const QString path = Path(QStringLiteral("comment.elt"));
    TLobExportSession s;
    s.Query = sql;
    // The same query goes through a save and a load, where the join happens on writing.
    s.SaveToFile(path);
    TLobExportSession loaded;
    loaded.LoadFromFile(path);
    QCOMPARE(Rows(loaded.Query), expected);
}

void TestTaskSession::backupAndOtherSections()
{
    const QString path = Path(QStringLiteral("kept.elt"));
    const QString bak = path + QStringLiteral(".bak");
    // The SourceDB section and the unknown Extra key must survive a save, with their order and CR
    // LF line ends.
    const QByteArray original = "[SourceDB]\r\nDatabase=/data/x.db\r\n\r\n[Export]\r\nTable=old\r\nExtra=keep me\r\n";
    WriteAll(path, original);
    TLobExportSession s;
    s.LoadFromFile(path);
    s.Table = QStringLiteral("first");
    s.SaveToFile(path);
    // The backup holds the bytes from just before the save that made it.
    QCOMPARE(ReadAll(bak), original);
    const QByteArray first = ReadAll(path);
    QVERIFY(first.startsWith("[SourceDB]\r\nDatabase=/data/x.db\r\n\r\n[Export]\r\nTable=first\r\nExtra=keep me\r\n"));
    // Keys the file lacked are added, here ending with SubField.
    QVERIFY(first.contains("\r\nSubField=\r\n"));
    s.Table = QStringLiteral("second");
    s.SaveToFile(path);
    // The second save backs up the first save's result, not the original.
    QCOMPARE(ReadAll(bak), first);
    QVERIFY(ReadAll(path).contains("Table=second\r\n"));

    // Task files hold stored passwords: a new one, and its backup, are for
    // the owner only; one the user made keeps the mode the user gave it.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString fresh = Path(QStringLiteral("fresh.elt"));
    // The first save creates the file. The second save creates its backup, which is checked next.
    s.SaveToFile(fresh);
    QCOMPARE(QFile::permissions(fresh) & QFileDevice::Permissions(0x7077), ownerOnly);
    s.SaveToFile(fresh);
    QCOMPARE(QFile::permissions(fresh + QStringLiteral(".bak")) & QFileDevice::Permissions(0x7077), ownerOnly);
    const QFileDevice::Permissions shared = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // A mode the user widened stays after a later save.
    QVERIFY(QFile::setPermissions(path, shared));
    s.SaveToFile(path);
    QCOMPARE(QFile::permissions(path) & QFileDevice::Permissions(0x7077), shared);
}

void TestTaskSession::subFolderCompatibility_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("type");
    // SubFolderCreateType takes precedence. When it is missing or -1, the older CreateSubFolder
    // flag decides, as 1 or 0. 7 is not accepted and reads as 0, and an explicit 0 wins over the
    // old flag.
    QTest::newRow("old key true") << QByteArray("CreateSubFolder=1\n") << 1;
    QTest::newRow("old key false") << QByteArray("CreateSubFolder=0\n") << 0;
    QTest::newRow("neither") << QByteArray() << 0;
    QTest::newRow("minus one defers") << QByteArray("SubFolderCreateType=-1\nCreateSubFolder=1\n") << 1;
    QTest::newRow("new key wins") << QByteArray("SubFolderCreateType=2\nCreateSubFolder=1\n") << 2;
    QTest::newRow("out of range") << QByteArray("SubFolderCreateType=7\n") << 0;
    QTest::newRow("zero") << QByteArray("SubFolderCreateType=0\nCreateSubFolder=1\n") << 0;
}

void TestTaskSession::subFolderCompatibility()
{
    QFETCH(QByteArray, keys);
    QFETCH(int, type);
    const QString path = Path(QStringLiteral("compat.elt"));
    // A section header with LF line ends and only the keys under test; each row rewrites the same
    // file.
    WriteAll(path, "[Export]\n" + keys);
    TLobExportSession s;
    s.LoadFromFile(path);
    QCOMPARE(s.SubFolderCreateType, type);
}

void TestTaskSession::valueEncodings()
{
    const QString path = Path(QStringLiteral("values.ilt"));
    // Section and key names match in any case. Blanks around keys and values are trimmed. Only the
    // first "=" splits a line, so "Ext=jpg=jpeg" keeps "jpg=jpeg".
    WriteAll(path, "[import]\nincludesubfolder = 5\nHasFolderField=yes\nImportType=x\nExtType= 1 \n"
                   "Table =  padded name  \nExt=jpg=jpeg\n");
    TLobImportSession s;
    // Set before loading to show that a key missing from the file resets the field to its default
    // instead of keeping the old value.
    s.IncludeNameExt = true;
    s.LoadFromFile(path);
    QVERIFY(s.IncludeSubFolder);       // any non-zero number is true
    QVERIFY(!s.HasFolderField);        // not a number: the default
    QVERIFY(!s.IncludeNameExt);        // missing: the default
    // "x" is not a number, so ImportType takes its default, 0.
    QCOMPARE(s.ImportType, 0);
    QCOMPARE(s.ExtType, 1);
    QCOMPARE(s.Table, QStringLiteral("padded name"));
    QCOMPARE(s.Ext, QStringLiteral("jpg=jpeg"));
}

void TestTaskSession::commitCountKey()
{
    const QString path = Path(QStringLiteral("commit.ilt"));
    TLobImportSession s = FullImport();
    s.CommitCount = 500;
    s.SaveToFile(path);
    // CommitCount is written last, after Ext, and only when it is not 1.
    QVERIFY(ReadAll(path).endsWith("Ext=jpg\nCommitCount=500\n"));
    TLobImportSession loaded;
    loaded.LoadFromFile(path);
    QCOMPARE(loaded.CommitCount, 500);
    QVERIFY(loaded.SameAs(s));
    s.CommitCount = 1;
    s.SaveToFile(path);
    QVERIFY(!ReadAll(path).contains("CommitCount"));
    WriteAll(path, "[Import]\nCommitCount=0\n");
    loaded.LoadFromFile(path);
    // A stored 0 loads as 1.
    QCOMPARE(loaded.CommitCount, 1);
}

void TestTaskSession::modifiedAndEmpty()
{
    TLobExportSession s;
    // A session that was never saved counts as modified.
    QVERIFY(s.IsModified());
    QVERIFY(s.IsEmpty());
    // This placeholder text counts as no folder, so the session is still empty.
    s.UnloadFolder = QStringLiteral("select a directory");
    QVERIFY(s.IsEmpty());
    s.UnloadFolder = QStringLiteral("/out");
    QVERIFY(!s.IsEmpty());

    const QString path = Path(QStringLiteral("mod.elt"));
    s.SaveToFile(path);
    QVERIFY(!s.IsModified());
    s.Table = QStringLiteral("t");
    QVERIFY(s.IsModified());
    s.Table.clear();
    // Modified is judged against the saved file's values, not a change flag, so undoing the change
    // clears it.
    QVERIFY(!s.IsModified());
    s.UnloadFolder.clear();
    // Having a file name is enough, even with no folder.
    QVERIFY(!s.IsEmpty()); // a saved session is never empty

    // A texts compare exactly, blanks and case included.
    TLobImportSession i;
    i.LoadFolder = QStringLiteral("/in");
    const QString ipath = Path(QStringLiteral("mod.ilt"));
    i.SaveToFile(ipath);
    i.LoadFolder = QStringLiteral("/IN");
    QVERIFY(i.IsModified());
    // A task file that vanished: offer to save rather than lose the settings.
    i.LoadFolder = QStringLiteral("/in");
    // With its file gone, the session counts as modified again.
    QFile::remove(ipath);
    QVERIFY(i.IsModified());
}

void TestTaskSession::descriptionsAndNames()
{
    TLobImportSession i;
    i.LoadFolder = QStringLiteral("/in");
    i.Table = QStringLiteral("docs");
    // An import goes from the load folder to the table, on two lines joined by CR LF. Before any
    // save, GetName is the description.
    QCOMPARE(i.GetDescription(), QStringLiteral("From : /in\r\nTo : docs"));
    QCOMPARE(i.GetName(), i.GetDescription());
    TLobExportSession e;
    e.Table = QStringLiteral("docs");
    e.Query = QStringLiteral("select 1");
    e.UnloadFolder = QStringLiteral("/out");
    QCOMPARE(e.GetDescription(), QStringLiteral("From : docs\r\nTo : /out"));
    e.FromType = 1;
    // FromType 0 shows the table, 1 shows the query, and other values show an empty From part with
    // no label.
    QCOMPARE(e.GetDescription(), QStringLiteral("From : select 1\r\nTo : /out"));
    e.FromType = 5;
    QCOMPARE(e.GetDescription(), QStringLiteral("\r\nTo : /out"));
    e.SaveToFile(Path(QStringLiteral("n.elt")));
    // Once saved, GetName is the file name.
    QCOMPARE(e.GetName(), Path(QStringLiteral("n.elt")));
    QCOMPARE(e.DefaultExt(), QStringLiteral("elt"));
    QCOMPARE(e.FileFilter(), QStringLiteral("Export Lob Task (*.elt)|*.elt"));
    QCOMPARE(i.FileFilter(), QStringLiteral("Import Lob Task (*.ilt)|*.ilt"));
}

void TestTaskSession::recentLists()
{
    TRegistry reg;
    // The registry keeps the list between runs, so it is cleared to start from a known state.
    reg.DeleteKey(QStringLiteral("Software\\Corveth\\Tarnwick\\ImportLobTasks"));
    TLobImportSession s;
    for (int n = 1; n <= 12; ++n)
        s.SaveToFile(Path(QStringLiteral("t%1.ilt").arg(n)));
    QStringList items = s.RecentList().Items();
    // Twelve saves keep the ten newest, newest first, so t1 and t2 are dropped.
    QCOMPARE(items.size(), 10);
    QCOMPARE(items.first(), Path(QStringLiteral("t12.ilt")));
    QCOMPARE(items.last(), Path(QStringLiteral("t3.ilt")));
    // Opening an entry moves it to the top without duplicating it.
    s.LoadFromFile(Path(QStringLiteral("t5.ilt")));
    items = s.RecentList().Items();
    QCOMPARE(items.size(), 10);
    QCOMPARE(items.first(), Path(QStringLiteral("t5.ilt")));
    QCOMPARE(items.count(Path(QStringLiteral("t5.ilt"))), 1);
    // Stored under the documented key, apart from the export list.
    QVERIFY(reg.OpenKey(QStringLiteral("Software\\Corveth\\Tarnwick\\ImportLobTasks"), false));
    // Value "0" holds the top entry.
    QCOMPARE(reg.ReadString(QStringLiteral("0")), Path(QStringLiteral("t5.ilt")));
    // The export type has its own list, which the import entries never reach.
    QVERIFY(!TLobExportSession().RecentList().Items().contains(Path(QStringLiteral("t5.ilt"))));
}

void TestTaskSession::unreadableFile()
{
    // A folder in place of the file cannot be read: an error, not defaults.
    const QString path = Path(QStringLiteral("dir.elt"));
    QVERIFY(QDir().mkpath(path));
    TLobExportSession s;
    // Both reading and writing report the failure as TError instead of going on.
    QVERIFY_THROWS_EXCEPTION(TError, s.LoadFromFile(path));
    QVERIFY_THROWS_EXCEPTION(TError, s.SaveToFile(path));
    // A missing file reads as the defaults.
    TLobExportSession m;
    m.Table = QStringLiteral("x");
    // A missing file is no error. Every field is reset to its default, so the Table set above is
    // cleared.
    m.LoadFromFile(Path(QStringLiteral("missing.elt")));
    QVERIFY(m.Table.isEmpty());
}

QTEST_GUILESS_MAIN(TestTaskSession)
#include "test_tasksession.moc"
