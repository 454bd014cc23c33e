/*
 * Tests TLobMerger, which writes the values of one LOB column of the docs table into a single
 * output file. The Merge helper sets table, field, where clause and output file on a fresh merger,
 * runs it and copies the three counters out of its status, so each test can check both the file
 * bytes and the counts. The cases cover null and empty values, the forms a where clause may take,
 * an empty result, errors from the statement, the output path or the disk, and values over 4 MiB
 * or in a text column.
 */
#include "lobtestutil.h"

#include "lob/lobmerger.h"

using namespace tarnwick;

namespace {

// Plain copy of the merger's counters, so they outlive the merger built inside Merge.
struct TRunResult
{
    int total = 0;
    int converted = 0;
    int errors = 0;
};

// Failures reach the caller only as a thrown TError or in these counters; field defaults to the
// blob column data.
TRunResult Merge(TLobTestDb &db, const QString &where, const QString &output, const QString &field = QStringLiteral("data"))
{
    TLobMerger merger(db.Factory());
    merger.SetTable(QStringLiteral("docs"));
    merger.SetLobField(field);
    merger.SetWhere(where);
    merger.SetOutputFile(output);
    merger.Execute();
    return {merger.Status().TotalCount, merger.Status().ConvertedCount, merger.Status().ErrorCount};
}

} // namespace

class TestMerger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesNullsAndEmpties();
    void whereForms();
    void emptyTableAndReplacedFile();
    void statementAndFileErrors();
    void largeAndTextValues();
};

void TestMerger::valuesNullsAndEmpties()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, data blob)"));
    // Five rows: "A", null, "B", an empty value and four bytes holding CR LF, a NUL and z.
    for (const QVariant &v : {QVariant(QByteArray("A")), QVariant(), QVariant(QByteArray("B")), QVariant(QByteArray()),
                              QVariant(QByteArray("\r\n\0z", 4))})
        db.Insert(QStringLiteral("docs"), {QStringLiteral("data")}, {v});
    const QString out = db.Folder(QStringLiteral("merged.bin"));
    const TRunResult r = Merge(db, QString(), out);
    QCOMPARE(r.errors, 0);
    // Null and empty values both count as converted.
    QCOMPARE(r.converted, 5);
    // A null writes nothing while an empty value still writes its CR LF: 3 + 0 + 3 + 2 + 6 = 14
    // bytes.
    QCOMPARE(ReadAll(out), QByteArray("A\r\nB\r\n\r\n\r\n\0z\r\n", 14));
}

void TestMerger::whereForms()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, data blob)"));
    for (int i = 1; i <= 12; ++i)
        db.Insert(QStringLiteral("docs"), {QStringLiteral("id"), QStringLiteral("data")}, {i, QByteArray::number(i)});
    const QString a = db.Folder(QStringLiteral("a.txt"));
    const QString b = db.Folder(QStringLiteral("b.txt"));
    // A leading where keyword with spaces before it, and a bare condition, give the same file.
    Merge(db, QStringLiteral("  where id < 10"), a);
    Merge(db, QStringLiteral("id < 10"), b);
    // Rows 1 to 9 come out in id order, each ended by CR LF.
    QCOMPARE(ReadAll(a), QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n"));
    QCOMPARE(ReadAll(b), ReadAll(a));
    // The keyword is matched in any case, and the rerun replaces a.txt instead of appending.
    Merge(db, QStringLiteral("WHERE id > 10"), a);
    QCOMPARE(ReadAll(a), QByteArray("11\r\n12\r\n"));
}

void TestMerger::emptyTableAndReplacedFile()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, data blob)"));
    const QString out = db.Folder(QStringLiteral("merged.bin"));
    // The old content must vanish even though no row is written.
    WriteAll(out, "old content");
    const TRunResult r = Merge(db, QString(), out);
    QCOMPARE(r.converted, 0);
    QVERIFY(QFile::exists(out));
    // A run with no rows still creates the file, empty.
    QCOMPARE(ReadAll(out), QByteArray());
}

void TestMerger::statementAndFileErrors()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, data blob)"));
    db.Insert(QStringLiteral("docs"), {QStringLiteral("data")}, {QByteArray("x")});
    const QString out = db.Folder(QStringLiteral("merged.bin"));
    // A leading "limit" is not recognised: " where limit 1" fails, and no
    // output file is created.
    QVERIFY_THROWS_EXCEPTION(TError, Merge(db, QStringLiteral("limit 1"), out));
    // The statement fails before the output file is opened.
    QVERIFY(!QFile::exists(out));
    // An unknown field also fails before any file is made.
    QVERIFY_THROWS_EXCEPTION(TError, Merge(db, QString(), out, QStringLiteral("nosuch")));
    QVERIFY(!QFile::exists(out));
    // An output file that cannot be created ends the run before the first row.
    try {
        Merge(db, QString(), db.Folder(QStringLiteral("missing/merged.bin")));
        QFAIL("the run should fail");
    } catch (const TError &e) {
        // The error message names the path that could not be created.
        QVERIFY2(e.Message().contains(QStringLiteral("missing/merged.bin")), qPrintable(e.Message()));
    }
    // A full disk fails the rows and leaves the run to end normally.
    const TRunResult r = Merge(db, QString(), QStringLiteral("/dev/full"));
    QCOMPARE(r.converted, 0);
    // The one row is counted as an error, not as converted.
    QCOMPARE(r.errors, 1);
}

void TestMerger::largeAndTextValues()
{
    TLobTestDb db;
    db.Exec(QStringLiteral("create table docs (id integer primary key, data blob, body text)"));
    // One byte past 4 MiB, to check that a large value comes through whole.
    const QByteArray big = Pattern(4 * 1024 * 1024 + 1, 2);
    db.Insert(QStringLiteral("docs"), {QStringLiteral("data"), QStringLiteral("body")},
              {big, QStringLiteral("\u00e9t\u00e9")});
    db.Insert(QStringLiteral("docs"), {QStringLiteral("data"), QStringLiteral("body")},
              {QByteArray("small"), QStringLiteral("line")});
    const QString out = db.Folder(QStringLiteral("merged.bin"));
    Merge(db, QString(), out);
    // The big value and "small" each end with CR LF.
    QCOMPARE(ReadAll(out), big + "\r\nsmall\r\n");
    Merge(db, QString(), out, QStringLiteral("body"));
    // Values of a text column are written as UTF-8 bytes.
    QCOMPARE(ReadAll(out), QStringLiteral("\u00e9t\u00e9\r\nline\r\n").toUtf8());
}

// Gives the test program a main that runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestMerger)
#include "test_merger.moc"
