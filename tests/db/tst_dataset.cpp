/*
 * Exercises TDataSet, which walks, reads and edits SQLite query results row by row, along with its
 * key container TRowKeyList. Each slot rebuilds one database file with Reset, opens a TDataSet on
 * the shared FConn, moves and posts through it, and then checks the file separately with Sh.
 * QSignalSpy records the data set's signals, and failures that must be reported are expected as
 * thrown TError. Data-driven slots pair a _data slot, which lists named rows, with a slot that
 * QFETCHes them. Several expectations come from the shell running the same SQL, so the data set's
 * rows must match the shell's answer line for line.
 */
#include "app/rttiutil.h"
#include "db/dataset.h"
#include "dbtestutil.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <set>
#include <random>

using namespace tarnwick;

// QTest runs the private slots in declaration order; every slot but the TRowKeyList one starts
// from Reset, so no slot depends on data left by another.
class TestDataSet : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Shared by all slots and reopened by each Reset; every TDataSet below is built on it.
    TDBConnection FConn;

    // Rebuilds the database from scratch: the shell runs the script on a new file, and only then
    // does FConn open it, so the data set never sees a half-built schema.
    void Reset(const QString &sql)
    {
        // Closing first keeps the old file from being held open while it is removed and recreated
        // at the same path.
        FConn.Close();
        const QString path = FDir.filePath(QStringLiteral("ds.db"));
        QFile::remove(path);
        Shell(path, sql);
        FConn.Database = path;
        FConn.Open();
    }
    // Runs SQL on the same file outside the data set and returns the shell's text, with '|'
    // between columns and a newline between rows. Slots use it to see what was really written and
    // to change rows behind the data set's back.
    QString Sh(const QString &sql) { return Shell(FConn.Database, sql); }

private Q_SLOTS:
    void fetchesOnDemand();
    void rowidTableEditPaths();
    void lobsReadWhenAsked();
    void withoutRowidTable();
    void readOnlyResults_data();
    void readOnlyResults();
    void failedPostKeepsBuffer();
    void oddNamesAndRowidColumn();
    void orderAliasesAndMixedLobValues();
    void textLobsLeftInTheDatabase_data();
    void textLobsLeftInTheDatabase();
    void rowKeyListMatchesAPlainList();
    void largeTableHoldsKeysOnly();
    void keyedRowsFollowTheQuerysOrder_data();
    void keyedRowsFollowTheQuerysOrder();
    void backgroundFetchCountsEveryRow();
    void keysCompletedWithoutSweeping_data();
    void keysCompletedWithoutSweeping();
    void editsWhileKeysAreRead();
};

void TestDataSet::fetchesOnDemand()
{
    // Builds 40 rows with ids 1..40 and v equal to 'row 1' .. 'row 40'.
    Reset(QStringLiteral("create table t(id integer primary key, v text);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40)"
                         " insert into t select i, 'row ' || i from n;"));
    TDataSet ds(&FConn);
    QSignalSpy fetched(&ds, &TDataSet::RowsFetched);
    ds.SetSQL(QStringLiteral("select * from t order by id"));
    ds.Open();
    // Open reads only the first 15 rows; CanFetchMore says more are waiting.
    QCOMPARE(ds.RowCount(), 15);
    QVERIFY(ds.CanFetchMore());
    QCOMPARE(ds.RecNo(), 0);
    QVERIFY(ds.Bof());
    // Starts at 1 because Open already made row 0 current. Each Next past the rows held reads the
    // next batch, so the count reaches all 40.
    int seen = 1;
    for (ds.Next(); !ds.Eof(); ds.Next())
        ++seen;
    QCOMPARE(seen, 40);
    QCOMPARE(ds.RowCount(), 40);
    QVERIFY(!ds.CanFetchMore());
    // Reaching Eof leaves the last row current, so v reads 'row 40' and Prior below lands on 38.
    QCOMPARE(ds.FieldValue(QStringLiteral("v")).toString(), QStringLiteral("row 40"));
    // Three RowsFetched signals for 40 rows, and the second one carries 15.
    QCOMPARE(fetched.size(), 3);
    QCOMPARE(fetched[1].at(0).toInt(), 15);
    ds.Prior();
    QCOMPARE(ds.RecNo(), 38);
    ds.First();
    QCOMPARE(ds.FieldValue(0).toLongLong(), 1);
    // Close leaves the object reusable: new SQL and Open follow on the same instance.
    ds.Close();
    QVERIFY(!ds.Active());

    ds.SetSQL(QStringLiteral("select * from t where id > 100"));
    ds.Open();
    // An empty result is both Eof and Bof, and RecNo is -1 because there is no current row.
    QVERIFY(ds.IsEmpty());
    QVERIFY(ds.Eof() && ds.Bof());
    QCOMPARE(ds.RecNo(), -1);
}

void TestDataSet::rowidTableEditPaths()
{
    // qty has a default of 7, which the insert below relies on without setting it.
    Reset(QStringLiteral("create table t(id integer primary key, name text not null, qty int default 7);"
                         "insert into t values (1, 'one', 1), (2, 'two', 2), (3, 'three', 3);"));
    TDataSet ds(&FConn);
    // The key id is not selected and :min is bound by name before Open, yet the result must still
    // be editable.
    ds.SetSQL(QStringLiteral("select name, qty from t where id >= :min order by id"));
    ds.SetParamValue(QStringLiteral("min"), 1);
    ds.Open();
    QVERIFY2(ds.CanModify(), qPrintable(ds.ReadOnlyReason()));
    QCOMPARE(ds.FieldCount(), 2); // the key is read but hidden
    // Spies are attached after Open, so they count only the edit's signals.
    QSignalSpy states(&ds, &TDataSet::StateChanged);
    QSignalSpy changed(&ds, &TDataSet::RowChanged);

    // Next makes row 1 (id 2) current before Edit.
    ds.Next();
    ds.Edit();
    QCOMPARE(ds.State(), TDataSetState::dsEdit);
    ds.SetFieldValue(QStringLiteral("name"), QStringLiteral("TWO"));
    QCOMPARE(ds.FieldValue(QStringLiteral("name")).toString(), QStringLiteral("TWO"));
    // Post writes the row and returns to browse, which is why two StateChanged signals are seen:
    // into edit and back. RowChanged fires once, with row index 1.
    ds.Post();
    QCOMPARE(ds.State(), TDataSetState::dsBrowse);
    QCOMPARE(Sh(QStringLiteral("select group_concat(name) from t;")), QStringLiteral("one,TWO,three"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0].at(0).toInt(), 1);
    QCOMPARE(states.size(), 2);

    // Cancel drops the buffer.
    ds.SetFieldValue(0, QStringLiteral("lost"));
    // The value set just above, in browse state, is discarded: the buffer and the file both still
    // read TWO.
    ds.Cancel();
    QCOMPARE(ds.FieldValue(0).toString(), QStringLiteral("TWO"));
    QCOMPARE(Sh(QStringLiteral("select name from t where id = 2;")), QStringLiteral("TWO"));

    // Insert reads the new row back, defaults included.
    QSignalSpy inserted(&ds, &TDataSet::RowInserted);
    // Only name is set. Post reads the row back, which is why qty shows the table default 7 and
    // the row sits at RecNo 3 with id 4.
    ds.Append();
    ds.SetFieldValue(QStringLiteral("name"), QStringLiteral("four"));
    ds.Post();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(ds.FieldValue(QStringLiteral("qty")).toLongLong(), 7);
    QCOMPARE(Sh(QStringLiteral("select id, name, qty from t where id = 4;")), QStringLiteral("4|four|7"));

    // Delete removes exactly the current row.
    QSignalSpy removed(&ds, &TDataSet::RowRemoved);
    // Deleting row 0 (id 1) drops RowCount from 4 to 3. The row that followed becomes current at
    // the same index.
    ds.MoveTo(0);
    ds.Delete();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(ds.RowCount(), 3);
    QCOMPARE(ds.FieldValue(0).toString(), QStringLiteral("TWO"));
    QCOMPARE(Sh(QStringLiteral("select group_concat(id) from t;")), QStringLiteral("2,3,4"));

    // Insert before the current row, then cancel: nothing written.
    ds.Insert();
    // A cancelled Insert leaves neither a held row nor a table row.
    ds.SetFieldValue(0, QStringLiteral("never"));
    ds.Cancel();
    QCOMPARE(ds.RowCount(), 3);
    QCOMPARE(Sh(QStringLiteral("select count(*) from t;")), QStringLiteral("3"));

    // A row deleted behind the data set's back is reported, not silently lost.
    Sh(QStringLiteral("delete from t where id = 2;"));
    // SetFieldValue without Edit opens an edit on the row the shell just deleted. Post throws
    // because no row matches its key, and the state stays dsEdit so the buffer can be fixed or
    // cancelled.
    ds.SetFieldValue(0, QStringLiteral("ghost"));
    QVERIFY_THROWS_EXCEPTION(TError, ds.Post());
    QCOMPARE(ds.State(), TDataSetState::dsEdit);
    ds.Cancel();
}

void TestDataSet::lobsReadWhenAsked()
{
    // Row 1 holds a UTF-8 text and a 2,000,000-byte zero blob; row 2 is null in both columns.
    Reset(QStringLiteral("create table t(id integer primary key, body text, data blob);"
                         "insert into t values (1, 'Grüße', zeroblob(2000000)), (2, null, null);"));
    TDataSet ds(&FConn);
    ds.SetSQL(QStringLiteral("select * from t"));
    ds.Open();
    QVERIFY(ds.FieldDef(2).IsLob);
    // ValueSize gives byte lengths without reading the value: 7 for the text, since G, r and e
    // take one byte each and the two non-ASCII letters take two each.
    QCOMPARE(ds.ValueSize(0, 2), 2000000);
    QCOMPARE(ds.ValueSize(0, 1), 7);
    // A zero-filled blob is not null; only row 2's SQL NULL is.
    QVERIFY(!ds.IsNull(0, 2));
    QVERIFY(ds.IsNull(1, 2));
    QCOMPARE(ds.Value(0, 1).toString(), QStringLiteral("Grüße"));
    QCOMPARE(ds.Value(0, 2).toByteArray(), QByteArray(2000000, '\0'));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // SaveLobToStream copies the blob into the QBuffer and returns the number of bytes written.
    QCOMPARE(ds.SaveLobToStream(0, 2, &out), 2000000);
    // A null LOB reads as an empty QByteArray.
    QCOMPARE(ds.LobBytes(1, 2), QByteArray());

    // A value changed by someone else after the fetch is read fresh.
    Sh(QStringLiteral("update t set data = x'414243' where id = 1;"));
    // LobBytes reads the database at call time, so it sees the shell's 'ABC' and not the zeros
    // held since the fetch.
    QCOMPARE(ds.LobBytes(0, 2), QByteArray("ABC"));

    // Bytes set into a memo column are stored as text.
    ds.SetFieldValue(1, QByteArray("plain text"));
    ds.SetFieldValue(2, QByteArray("\x00\x01\x02", 3));
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select typeof(body), body, hex(data) from t where id = 1;")),
             QStringLiteral("text|plain text|000102"));
    // ValueSize follows the posted value, 3 bytes, and not the old 2,000,000.
    QCOMPARE(ds.ValueSize(0, 2), 3);
}

void TestDataSet::withoutRowidTable()
{
    // Composite key (a, b) with no rowid, and the select leaves a out.
    Reset(QStringLiteral("create table w(a text, b int, data blob, primary key (a, b)) without rowid;"
                         "insert into w values ('x', 1, x'01'), ('x', 2, x'02'), ('y', 1, null);"));
    TDataSet ds(&FConn);
    ds.SetSQL(QStringLiteral("select data, b from w order by a, b"));
    ds.Open();
    QVERIFY2(ds.CanModify(), qPrintable(ds.ReadOnlyReason()));
    // Next makes row 1 current, the ('x', 2) row, whose blob is x'02'.
    ds.Next();
    QCOMPARE(ds.LobBytes(1, 0), QByteArray("\x02"));
    ds.SetFieldValue(QStringLiteral("data"), QByteArray("new"));
    ds.SetFieldValue(QStringLiteral("b"), 5); // a key column changes too
    // Post updates both data and key column b: the row that was ('x', 2) now reads ('x', 5) in the
    // file and in the data set.
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select a, b, data from w order by a, b;")), QStringLiteral("x|1|\x01\nx|5|new\ny|1|"));
    QCOMPARE(ds.FieldValue(QStringLiteral("b")).toLongLong(), 5);
    QCOMPARE(ds.Value(1, 0).toByteArray(), QByteArray("new"));
    // Delete removes the ('x', 5) row, leaving one 'x' row.
    ds.Delete();
    QCOMPARE(Sh(QStringLiteral("select count(*) from w where a = 'x';")), QStringLiteral("1"));

    // Inserting needs every key column in the result: column a is missing.
    ds.Append();
    ds.SetFieldValue(QStringLiteral("b"), 9);
    // Post throws, and Cancel leaves the table at two rows.
    QVERIFY_THROWS_EXCEPTION(TError, ds.Post());
    ds.Cancel();
    QCOMPARE(Sh(QStringLiteral("select count(*) from w;")), QStringLiteral("2"));

    // Open with new SQL on the already open data set; with a selected too, an insert succeeds.
    ds.SetSQL(QStringLiteral("select * from w"));
    ds.Open();
    ds.Append();
    ds.SetFieldValue(QStringLiteral("a"), QStringLiteral("z"));
    ds.SetFieldValue(QStringLiteral("b"), 3);
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select a || b from w where a = 'z';")), QStringLiteral("z3"));
}

void TestDataSet::readOnlyResults_data()
{
    // Each row is a query the data set must refuse to edit.
    QTest::addColumn<QString>("sql");
    QTest::newRow("expression") << "select id, name || '!' from t";
    QTest::newRow("aggregate") << "select count(*) from t";
    QTest::newRow("join") << "select t.name, u.x from t join u on u.id = t.id";
    // Only t's columns are selected, yet the join result still counts as read-only.
    QTest::newRow("join, one table's columns") << "select t.name from t join u on u.id = t.id";
    QTest::newRow("group by") << "select name from t group by name";
    QTest::newRow("distinct") << "select distinct name from t";
    QTest::newRow("union") << "select name from t union all select name from t";
    QTest::newRow("view") << "select * from v";
    QTest::newRow("subquery") << "select * from (select name from t)";
    QTest::newRow("cte") << "with c as (select name from t) select name from c";
    QTest::newRow("pragma") << "pragma table_info(t)";
}

void TestDataSet::readOnlyResults()
{
    QFETCH(QString, sql);
    // t, u and view v each have one row, so every query above returns data.
    Reset(QStringLiteral("create table t(id integer primary key, name text); create table u(id integer primary key, x);"
                         "create view v as select name from t;"
                         "insert into t values (1, 'a'); insert into u values (1, 'b');"));
    TDataSet ds(&FConn);
    ds.SetSQL(sql);
    ds.Open();
    QVERIFY(ds.Active());
    // A non-empty result shows the refusal does not come from an empty result.
    QVERIFY(ds.RowCount() > 0);
    QVERIFY(!ds.CanModify());
    QVERIFY(!ds.ReadOnlyReason().isEmpty());
    QVERIFY_THROWS_EXCEPTION(TError, ds.Edit());
    QVERIFY_THROWS_EXCEPTION(TError, ds.Delete());
    QVERIFY_THROWS_EXCEPTION(TError, ds.Append());
    QCOMPARE(Sh(QStringLiteral("select id || name from t;")), QStringLiteral("1a"));
}

void TestDataSet::failedPostKeepsBuffer()
{
    // name is both NOT NULL and UNIQUE, which gives the two failures below.
    Reset(QStringLiteral("create table t(id integer primary key, name text not null unique);"
                         "insert into t values (1, 'a'), (2, 'b');"));
    TDataSet ds(&FConn);
    ds.SetSQL(QStringLiteral("select * from t"));
    ds.Open();
    // Row 0 is set to 'b', which collides with row id 2.
    ds.SetFieldValue(1, QStringLiteral("b"));
    try {
        ds.Post();
        QFAIL("a duplicate was posted");
    } catch (const TError &e) {
        // The message is SQLite's own constraint text, unchanged.
        QCOMPARE(e.Message(), QStringLiteral("UNIQUE constraint failed: t.name"));
    }
    // After the failure the edit and its buffer survive. Retrying with 'c' succeeds, and the file
    // reads c,b.
    QCOMPARE(ds.State(), TDataSetState::dsEdit);
    QCOMPARE(ds.FieldValue(1).toString(), QStringLiteral("b"));
    ds.SetFieldValue(1, QStringLiteral("c"));
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select group_concat(name) from t;")), QStringLiteral("c,b"));

    // Append with nothing set fails on NOT NULL, the state stays dsInsert, and Cancel drops the
    // pending row, leaving RowCount at 2.
    ds.Append();
    QVERIFY_THROWS_EXCEPTION(TError, ds.Post()); // name is NOT NULL
    QCOMPARE(ds.State(), TDataSetState::dsInsert);
    ds.Cancel();
    QCOMPARE(ds.RowCount(), 2);
}

void TestDataSet::oddNamesAndRowidColumn()
{
    // A real column named rowid: the key falls back to another rowid name.
    Reset(QStringLiteral("create table \"O'Brien [x]\"(rowid text, \"Имя\" text);"
                         "insert into \"O'Brien [x]\" values ('r1', 'один'), ('r2', 'два');"));
    TDataSet ds(&FConn);
    ds.SetSQL(QStringLiteral("select * from \"O'Brien [x]\""));
    ds.Open();
    // Editable although the column named rowid is ordinary text and not the key.
    QVERIFY2(ds.CanModify(), qPrintable(ds.ReadOnlyReason()));
    // UpdateTable gives the bare table name, with no quoting.
    QCOMPARE(ds.UpdateTable(), QStringLiteral("O'Brien [x]"));
    ds.Next();
    // Row 1 is current. Both the column name and the value (with a single quote) must survive the
    // written statement.
    ds.SetFieldValue(QStringLiteral("Имя"), QStringLiteral("два'два"));
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select group_concat(\"Имя\", '|') from \"O'Brien [x]\";")), QStringLiteral("один|два'два"));
}

void TestDataSet::orderAliasesAndMixedLobValues()
{
    // The blob column holds an integer, a blob and a text, one per row.
    Reset(QStringLiteral("create table t(id integer primary key, name text, data blob);"
                         "insert into t values (1, 'b', 42), (2, 'a', x'ff'), (3, 'c', 'text in a blob column');"));
    TDataSet ds(&FConn);
    // order by 2 desc sorts by n: c (id 3), b (id 1), a (id 2), which are rows 0, 1 and 2 below.
    ds.SetSQL(QStringLiteral("select data, name as n from t order by 2 desc"));
    ds.Open();
    QVERIFY2(ds.CanModify(), qPrintable(ds.ReadOnlyReason()));
    // FieldDef carries the alias n, not the column name.
    QCOMPARE(ds.FieldDef(1).Name, QStringLiteral("n"));
    QCOMPARE(ds.Value(0, 1).toString(), QStringLiteral("c"));
    QCOMPARE(ds.Value(1, 1).toString(), QStringLiteral("b"));
    // Values of any storage class in a LOB column come back as stored.
    QCOMPARE(ds.Value(0, 0).toString(), QStringLiteral("text in a blob column"));
    // 21 is the byte length of the stored text.
    QCOMPARE(ds.ValueSize(0, 0), 21);
    QCOMPARE(ds.Value(1, 0).toLongLong(), 42);
    QCOMPARE(ds.Value(2, 0).toByteArray(), QByteArray("\xff"));
    // Ordering by an alias ascending puts 'a' first and stays editable.
    ds.SetSQL(QStringLiteral("select name as n from t order by n"));
    ds.Open();
    QVERIFY(ds.CanModify());
    QCOMPARE(ds.Value(0, 0).toString(), QStringLiteral("a"));
}

void TestDataSet::textLobsLeftInTheDatabase_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected");
    // v has a generated column g equal to v followed by '!'.
    const QString rowid = QStringLiteral("create table t(id integer primary key, v text, g text generated always as (v || '!'));");
    const QString without = QStringLiteral("create table t(id integer primary key, v text, g text generated always as (v || '!')) without rowid;");
    // The same rowid table, but the database stores text as UTF-16le.
    const QString utf16 = QStringLiteral("pragma encoding = 'UTF-16le';") + rowid;
    // Entries read "v|g", sorted by v.
    const QStringList sorted = {QStringLiteral("a\u00e9|a\u00e9!"), QStringLiteral("b\u4e2d|b\u4e2d!"), QStringLiteral("c|c!")};
    // Ids 1, 2 and 3 hold sorted entries 2, 0 and 1, which gives the query's plain order.
    const QStringList byId = {sorted[2], sorted[0], sorted[1]};
    // Each of the three schemas gets the same six queries.
    for (const auto &[name, schema] : {std::pair{"rowid", rowid}, std::pair{"without rowid", without}, std::pair{"utf-16", utf16}}) {
        const QString n = QString::fromLatin1(name);
        QTest::newRow(qPrintable(n + QStringLiteral(" plain"))) << schema << QStringLiteral("select v, g from t") << byId;
        QTest::newRow(qPrintable(n + QStringLiteral(" order by name"))) << schema << QStringLiteral("select v, g from t order by v") << sorted;
        QTest::newRow(qPrintable(n + QStringLiteral(" order by alias"))) << schema << QStringLiteral("select v as s, g from t order by s") << sorted;
        QTest::newRow(qPrintable(n + QStringLiteral(" order by position"))) << schema << QStringLiteral("select v, g from t order by 1") << sorted;
        QTest::newRow(qPrintable(n + QStringLiteral(" quoted name"))) << schema << QStringLiteral("select v, g from t order by \"v\" desc")
                                                                      << QStringList{sorted[2], sorted[1], sorted[0]};
        // s > 'b' keeps 'c' and the value that starts with 'b' and has more after it, and drops
        // the one starting with 'a'.
        QTest::newRow(qPrintable(n + QStringLiteral(" alias in where"))) << schema << QStringLiteral("select v as s, g from t where s > 'b'")
                                                                         << QStringList{sorted[2], sorted[1]};
    }
}

// Text LOBs are read when asked, not with the row: the rows still come in
// the query's order and filtered by its WHERE, and every value reads back
// as stored, also from generated columns and UTF-16 databases.
void TestDataSet::textLobsLeftInTheDatabase()
{
    QFETCH(QString, schema);
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    // Only id and v are inserted; SQLite computes g.
    Reset(schema + QStringLiteral("insert into t(id, v) values (1, 'c'), (2, 'a\u00e9'), (3, 'b\u4e2d');"));
    TDataSet ds(&FConn);
    ds.SetSQL(sql);
    ds.Open();
    QVERIFY2(ds.CanModify(), qPrintable(ds.ReadOnlyReason()));
    // All rows are read before the loop, so RowCount is final.
    ds.FetchAll();
    QStringList rows;
    for (int row = 0; row < ds.RowCount(); ++row) {
        rows << ds.Value(row, 0).toString() + QLatin1Char('|') + ds.Value(row, 1).toString();
        // ValueSize counts UTF-8 bytes, even in the UTF-16 database.
        QCOMPARE(ds.ValueSize(row, 0), ds.Value(row, 0).toString().toUtf8().size());
        QCOMPARE(ds.LobBytes(row, 1), ds.Value(row, 1).toString().toUtf8());
        // Reading from byte 1 with 10 as the last argument must return every UTF-8 byte after the
        // first; each value here is shorter than 10 bytes.
        QCOMPARE(ds.LobRange(row, 0, 1, 10), ds.Value(row, 0).toString().toUtf8().mid(1));
    }
    QCOMPARE(rows, expected);
}

void TestDataSet::rowKeyListMatchesAPlainList()
{
    // Random edits against a plain list, with runs, jumps both ways and the
    // ends of the rowid range, across many blocks.
    TRowKeyList keys;
    // A plain vector gets every same operation and serves as the reference.
    std::vector<qint64> plain;
    // A fixed seed makes each run repeat the same sequence.
    std::mt19937_64 random(7);
    const qint64 extremes[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0, -1};
    for (int i = 0; i < 5000; ++i) {
        // Every 97th key is an extreme, other keys not divisible by 3 are i, and the rest are
        // random. So i=0 gives the minimum, i=1 gives 1, i=3 is random and i=97 gives the maximum.
        const qint64 key = i % 97 == 0 ? extremes[i % 4] : i % 3 ? i : qint64(random());
        keys.Append(key);
        plain.push_back(key);
    }
    // i % 3 cycles insert, remove and set. Position may equal the size, so inserts can append,
    // while remove and set skip that position.
    for (int i = 0; i < 3000; ++i) {
        const qint64 position = qint64(random() % (plain.size() + 1));
        // Every 50th key is an extreme; the rest fall below 1,000,000.
        const qint64 key = i % 50 == 0 ? extremes[i % 4] : qint64(random() % 1000000);
        switch (i % 3) {
        case 0:
            keys.Insert(position, key);
            plain.insert(plain.begin() + position, key);
            break;
        case 1:
            if (position < qint64(plain.size())) {
                keys.Remove(position);
                plain.erase(plain.begin() + position);
            }
            break;
        default:
            if (position < qint64(plain.size())) {
                keys.Set(position, key);
                plain[size_t(position)] = key;
            }
        }
    }
    QCOMPARE(keys.Count(), qint64(plain.size()));
    std::vector<qint64> all;
    // Read with start 0 and count Count must give back the whole list.
    keys.Read(0, keys.Count(), all);
    QVERIFY(all == plain);
    // At is checked on its own at both ends and at positions 511 and 512.
    for (qint64 p : {qint64(0), qint64(511), qint64(512), keys.Count() - 1})
        QCOMPARE(keys.At(p), plain[size_t(p)]);
    std::vector<qint64> middle;
    // Read(1000, 700) must yield exactly plain[1000..1700).
    keys.Read(1000, 700, middle);
    QVERIFY(std::equal(middle.begin(), middle.end(), plain.begin() + 1000) && middle.size() == 700);

    // Consecutive rowids take about a byte each.
    TRowKeyList run;
    for (qint64 i = 1; i <= 1000000; ++i)
        run.Append(i);
    // Under 1,200,000 bytes for 1,000,000 keys means under 1.2 bytes a key, against 8 bytes for a
    // raw qint64.
    QVERIFY2(run.HeldBytes() < 1200000, qPrintable(QString::number(run.HeldBytes())));
    // Keys start at 1, so position 999999 holds 1000000.
    QCOMPARE(run.At(999999), 1000000);
}

void TestDataSet::largeTableHoldsKeysOnly()
{
    // More rows than the data set keeps read at any time.
    const int rows = TDataSet::CachedPageRows * TDataSet::CachedPages * 2 + 77;
    // Row r in id order has id 2(r+1), name 'name r+1' and a blob of (r+1) % 5 bytes; row 14, for
    // example, is 'name 15'.
    Reset(QStringLiteral("create table t(id integer primary key, name text, data blob);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                         " insert into t select i * 2, 'name ' || i, zeroblob(i % 5) from n;")
              .arg(rows));
    TDataSet ds(&FConn);
    ds.SetSQL(QStringLiteral("select * from t"));
    ds.Open();
    QVERIFY(ds.HoldsKeysOnly());
    QCOMPARE(ds.Value(14, 1).toString(), QStringLiteral("name 15")); // the first page, read while short
    // Last reads every key. The last row's id is then rows * 2.
    ds.Last();
    QCOMPARE(ds.RowCount(), rows);
    QCOMPARE(ds.Value(255, 1).toString(), QStringLiteral("name 256"));
    QCOMPARE(ds.FieldValue(0).toLongLong(), rows * 2);
    // Far pages and back again: each row is read back by its key.
    for (int row : {0, rows - 1, rows / 2, 1, rows - 300, 0})
        QCOMPARE(ds.Value(row, 1).toString(), QStringLiteral("name %1").arg(row + 1));
    // Row rows - 2 is i = rows - 1, so its blob is (rows - 1) % 5 bytes.
    QCOMPARE(ds.ValueSize(rows - 2, 2), (rows - 1) % 5);

    // Editing, deleting and inserting far from the first rows hit their own row.
    ds.MoveTo(rows - 10);
    ds.SetFieldValue(1, QStringLiteral("edited"));
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select name from t where id = %1;").arg((rows - 9) * 2)), QStringLiteral("edited"));
    // Row 5000 is i 5001 with id 10002. After Delete, RecNo stays 5000 and now shows id 10004.
    ds.MoveTo(5000);
    ds.Delete();
    QCOMPARE(Sh(QStringLiteral("select count(*) from t where id = 10002;")), QStringLiteral("0"));
    QCOMPARE(ds.RecNo(), 5000);
    QCOMPARE(ds.FieldValue(0).toLongLong(), 10004);
    ds.Delete(); // delete again: the row that followed
    QCOMPARE(Sh(QStringLiteral("select count(*) from t where id in (10002, 10004);")), QStringLiteral("0"));
    QCOMPARE(ds.FieldValue(0).toLongLong(), 10006);
    QCOMPARE(ds.RowCount(), rows - 2);
    // A changed key moves the row's key, not another row's.
    ds.MoveTo(7000);
    ds.SetFieldValue(0, -5);
    ds.Post();
    QCOMPARE(ds.Value(7000, 0).toLongLong(), -5);
    QCOMPARE(ds.Value(7000, 1).toString(), QStringLiteral("name 7003"));
    QCOMPARE(ds.Value(7001, 1).toString(), QStringLiteral("name 7004"));
    ds.MoveTo(6000);
    // Row 6000 is i 6003 before the insert. The new row takes index 6000 and pushes 'name 6003' to
    // 6001.
    ds.Insert();
    ds.SetFieldValue(1, QStringLiteral("inserted"));
    ds.Post();
    QCOMPARE(ds.RecNo(), 6000);
    QCOMPARE(ds.FieldValue(1).toString(), QStringLiteral("inserted"));
    QCOMPARE(ds.Value(6001, 1).toString(), QStringLiteral("name 6003"));
    QCOMPARE(ds.RowCount(), rows - 1);

    // A row deleted by another program shows empty and cannot be posted.
    ds.Close();
    // Reopening rereads in rowid order: the -5 row is row 0, so row k (from 1 up to the deleted
    // ids) is 'name k', and row 3000 is 'name 3000'.
    ds.Open();
    ds.Last();
    // (the row whose key became -5 now comes first)
    Sh(QStringLiteral("delete from t where name = 'name 3000';"));
    // The deleted row keeps its place and key, but its values read null; its neighbour is
    // unaffected.
    QVERIFY(ds.IsNull(3000, 1));
    QCOMPARE(ds.Value(3001, 1).toString(), QStringLiteral("name 3001"));
    ds.MoveTo(3000);
    ds.SetFieldValue(1, QStringLiteral("ghost"));
    QVERIFY_THROWS_EXCEPTION(TError, ds.Post());
    ds.Cancel();

    // Results that cannot be read back by rowid keep their rows.
    for (const QString &sql : {QStringLiteral("select name from t group by name"), QStringLiteral("select id + 1 from t")}) {
        ds.SetSQL(sql);
        ds.Open();
        QVERIFY(!ds.HoldsKeysOnly());
    }
}

void TestDataSet::keyedRowsFollowTheQuerysOrder_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("names");
    // Without an order of the query's own, rows come in rowid order, as the
    // shell shows "select *"; an empty expectation is the shell's own answer.
    QTest::newRow("select *") << QStringLiteral("select * from t") << QString();
    // Ids 1..4 hold c, a, d, b, so rowid order is c,a,d,b, while the t_name index would give
    // a,b,c,d.
    QTest::newRow("no order: rowid order, not the index's") << QStringLiteral("select name from t") << QStringLiteral("c,a,d,b");
    // Filtering on the indexed column still keeps rowid order: c,d,b.
    QTest::newRow("where on the indexed column") << QStringLiteral("select * from t where name > 'a'") << QStringLiteral("c,d,b");
    QTest::newRow("order by a result position") << QStringLiteral("select id, name from t order by 2 desc") << QString();
    QTest::newRow("order by an alias") << QStringLiteral("select name as n from t order by n") << QString();
    QTest::newRow("limit and offset") << QStringLiteral("select name from t limit 2 offset 1") << QString();
    QTest::newRow("order and limit") << QStringLiteral("select * from t order by name desc limit 3") << QString();
    // The query ends in a line comment, yet rows are still expected in rowid order.
    QTest::newRow("trailing comment") << QStringLiteral("select name from t -- all of them") << QStringLiteral("c,a,d,b");
    // :min is bound to 3 below, so ids 3 and 4 give d,b.
    QTest::newRow("parameter") << QStringLiteral("select name from t where id >= :min") << QStringLiteral("d,b");
    // The subquery picks ids 2 and 4 (names a and b), and the outer rows come in rowid order.
    QTest::newRow("subquery with its own order") << QStringLiteral("select name from t where id in (select id from t order by name limit 2)")
                                                 << QStringLiteral("a,b");
}

void TestDataSet::keyedRowsFollowTheQuerysOrder()
{
    QFETCH(QString, sql);
    QFETCH(QString, names);
    // An index the planner would scan for the rowid alone.
    Reset(QStringLiteral("create table t(id integer primary key, name text);"
                         "create index t_name on t(name);"
                         "insert into t values (1, 'c'), (2, 'a'), (3, 'd'), (4, 'b');"));
    TDataSet ds(&FConn);
    ds.SetSQL(sql);
    // Bound for every row; only the parameter row's SQL uses it.
    ds.SetParamValue(QStringLiteral("min"), 3);
    ds.Open();
    // Every row here must be held as keys only.
    QVERIFY2(ds.HoldsKeysOnly(), qPrintable(ds.ReadOnlyReason()));
    ds.FetchAll();
    QStringList seen;
    // Queries put name at different positions; "select name as n" has no field called name, so
    // column 0 is used.
    const int column = ds.FieldIndex(QStringLiteral("name")) >= 0 ? ds.FieldIndex(QStringLiteral("name")) : 0;
    for (int row = 0; row < ds.RowCount(); ++row)
        seen << ds.Value(row, column).toString();
    if (names.isEmpty())
        names = Sh(QStringLiteral(".mode list\n") + ds.SQL() + QStringLiteral(";")).split(QLatin1Char('\n')).join(QLatin1Char(','));
    // Multi-column shell lines such as "1|c" are cut to everything after the first '|', leaving
    // "c".
    if (names.contains(QLatin1Char('|'))) {
        QStringList withoutIds;
        for (const QString &line : names.split(QLatin1Char(',')))
            withoutIds << line.section(QLatin1Char('|'), 1);
        names = withoutIds.join(QLatin1Char(','));
    }
    QCOMPARE(seen.join(QLatin1Char(',')), names);
}

void TestDataSet::backgroundFetchCountsEveryRow()
{
    Reset(QStringLiteral("create table t(a, b);" // untyped: types come from the first row
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000)"
                         " insert into t select i, x'00ff' from n;"));
    TDataSet ds(&FConn);
    // Set before Open so the rest of the rows are read in the background.
    ds.FetchInBackground = true;
    QSignalSpy finished(&ds, &TDataSet::FetchFinished);
    ds.SetSQL(QStringLiteral("select * from t"));
    ds.Open();
    QVERIFY(ds.HoldsKeysOnly());
    // Column a becomes ftLargeint from the first row's integer, and b becomes a LOB from its blob.
    QCOMPARE(ds.FieldDef(0).DataType, ftLargeint);
    QVERIFY(ds.FieldDef(1).IsLob);
    // Right after Open the background reading has not yet counted all 50,000 rows.
    QVERIFY(ds.RowCount() < 50000);
    // QTRY_COMPARE runs the event loop until FetchFinished arrives once, carrying the full count
    // 50000.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0].at(0).toInt(), 50000);
    QCOMPARE(ds.RowCount(), 50000);
    QCOMPARE(ds.LobBytes(49999, 1), QByteArray("\x00\xff", 2));
    // Done reading: another program can write at once.
    QCOMPARE(Sh(QStringLiteral("insert into t values (0, 0); select count(*) from t;")),
             QStringLiteral("50001"));
}

void TestDataSet::keysCompletedWithoutSweeping_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("budgetMs");
    QTest::addColumn<bool>("quick");
    // Keys 1..3000 with one gap at 2000 in table g; u has two rows.
    QTest::newRow("gap-free table") << QStringLiteral("select * from t") << 1000 << true;
    // With :min 100 the ids 101..3000 form one run without gaps.
    QTest::newRow("filter keeping a gap-free run") << QStringLiteral("select name, id from t where id > :min") << 1000 << true;
    QTest::newRow("gap after the rows read") << QStringLiteral("select * from g") << 1000 << false;
    QTest::newRow("filter leaving gaps") << QStringLiteral("select * from t where id % 7 <> 0") << 1000 << false;
    QTest::newRow("query's own order") << QStringLiteral("select * from t order by id") << 1000 << false;
    // The cross join with u's two rows repeats each t row, giving 6000 rows.
    QTest::newRow("join repeating rows") << QStringLiteral("select t.* from t, u") << 1000 << false;
    QTest::newRow("join in other words") << QStringLiteral("select t.* from t join u on 1") << 1000 << false;
    QTest::newRow("WITHOUT ROWID") << QStringLiteral("select * from w") << 1000 << false;
    // A budget of 0 gives up before counting.
    QTest::newRow("count given up") << QStringLiteral("select * from t where name like 'n%'") << 0 << false;
}

void TestDataSet::keysCompletedWithoutSweeping()
{
    QFETCH(QString, sql);
    QFETCH(int, budgetMs);
    QFETCH(bool, quick);
    Reset(QStringLiteral("create table t(id integer primary key, name text);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
                         " insert into t select i, 'name ' || i from n;"
                         "create table g as select * from t; delete from g where id = 2000;"
                         "create table u(x); insert into u values (1), (2);"
                         "create table w(id integer primary key, name text) without rowid; insert into w select * from t;"));
    // The shell cannot bind parameters, so :min is replaced by 100 in the text, the same value
    // bound below.
    const QString shellSql = QString(sql).replace(QStringLiteral(":min"), QStringLiteral("100"));
    // One line per expected row, with '|' between values.
    const QStringList expected = Sh(QStringLiteral(".mode list\n") + shellSql + QLatin1Char(';')).split(QLatin1Char('\n'));
    TDataSet ds(&FConn);
    QSignalSpy finished(&ds, &TDataSet::FetchFinished);
    QSignalSpy fetched(&ds, &TDataSet::RowsFetched);
    ds.SetSQL(sql);
    ds.SetParamValue(QStringLiteral("min"), 100);
    ds.Open();
    QCOMPARE(ds.RowCount(), 15);
    // After the first page of 15 rows, CompleteKeysQuickly is tried with the row's budget.
    QCOMPARE(ds.CompleteKeysQuickly(budgetMs), quick);
    if (quick) {
        // A quick completion reports FetchFinished once with the full row count, while the last
        // RowsFetched still carries 15.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0].at(0).toInt(), int(expected.size()));
        QCOMPARE(fetched.constLast().at(0).toInt(), 15);
    } else {
        // Nothing changed: the rows are still read as before.
        QCOMPARE(ds.RowCount(), 15);
        QVERIFY(ds.CanFetchMore());
        QVERIFY(finished.isEmpty());
    }
    // Last reads to the end either way. The held rows must then equal the shell's lines, each
    // value rendered as text and joined with '|'.
    ds.Last();
    QVERIFY(!ds.CanFetchMore());
    QCOMPARE(ds.RowCount(), int(expected.size()));
    QCOMPARE(ds.RecNo(), ds.RowCount() - 1);
    QStringList shown;
    for (int row = 0; row < ds.RowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < ds.FieldCount(); ++column)
            values << ds.Value(row, column).toString();
        shown << values.join(QLatin1Char('|'));
    }
    QCOMPARE(shown, expected);
}

void TestDataSet::editsWhileKeysAreRead()
{
    Reset(QStringLiteral("create table t(id integer primary key, name text);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
                         " insert into t select i, 'name ' || i from n;"));
    TDataSet ds(&FConn);
    ds.SetSQL(QStringLiteral("select * from t"));
    // Open reads only the first page, so most rows are still unread when the edits below happen.
    ds.Open();
    // A row inserted among the first rows while the rest are unread takes
    // the next rowid: the rest must neither skip nor repeat it.
    ds.MoveTo(5);
    ds.Insert();
    ds.SetFieldValue(1, QStringLiteral("inserted"));
    ds.Post();
    // and a key moved past the rows read so far
    ds.MoveTo(8);
    ds.SetFieldValue(0, 5000);
    ds.Post();
    QVERIFY(!ds.CompleteKeysQuickly()); // the held rows no longer fit a gap-free run
    ds.Last();
    // 3000 rows plus the insert: the rows read later must neither repeat the new rowid nor key
    // 5000, nor bring back key 8.
    QCOMPARE(ds.RowCount(), 3001);
    QCOMPARE(Sh(QStringLiteral("select count(*) from t;")), QStringLiteral("3001"));
    QCOMPARE(ds.Value(5, 1).toString(), QStringLiteral("inserted"));
    QCOMPARE(ds.Value(8, 0).toLongLong(), 5000);
    // The last row is id 3000, not one of the keys already held.
    QCOMPARE(ds.FieldValue(1).toString(), QStringLiteral("name 3000"));
    std::set<qint64> keys;
    for (int row = 0; row < ds.RowCount(); ++row)
        keys.insert(ds.Value(row, 0).toLongLong());
    // 3001 distinct keys confirm that no key was read twice.
    QCOMPARE(int(keys.size()), 3001);

    // After a quick completion, edits and deletes at the far end hit their rows.
    ds.Close();
    Sh(QStringLiteral("update t set id = 8 where id = 5000;")); // gap-free again: 1..3001
    ds.Open();
    // Ids 1..3001 are again free of gaps, so completion succeeds.
    QVERIFY(ds.CompleteKeysQuickly());
    QCOMPARE(ds.RowCount(), 3001);
    ds.MoveTo(2999);
    // The key at row 2999 is saved, so the shell can look it up after the edit and the delete.
    const qint64 id = ds.FieldValue(0).toLongLong();
    ds.SetFieldValue(1, QStringLiteral("far edit"));
    ds.Post();
    QCOMPARE(Sh(QStringLiteral("select name from t where id = %1;").arg(id)), QStringLiteral("far edit"));
    const qint64 next = ds.Value(3000, 0).toLongLong();
    // Delete makes the following row current, and that row is deleted next; RowCount falls from
    // 3001 to 2999.
    ds.Delete();
    QCOMPARE(Sh(QStringLiteral("select count(*) from t where id = %1;").arg(id)), QStringLiteral("0"));
    QCOMPARE(ds.FieldValue(0).toLongLong(), next);
    ds.Delete();
    QCOMPARE(Sh(QStringLiteral("select count(*) from t where id in (%1, %2);").arg(id).arg(next)), QStringLiteral("0"));
    QCOMPARE(ds.RowCount(), 2999);
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
