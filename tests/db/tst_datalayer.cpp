/*
 * Tests the SQLite data layer end to end. Each test builds a real database file with the sqlite3
 * shell, opens it through TDBConnection, TDBQuery, TDBScript or TDBMetaData, and checks the result
 * against what the shell or a bare sqlite3 handle reads back. Connect is the usual entry: it
 * deletes any file of that name, runs the schema and opens with the chosen UseUnicode option. The
 * read-ahead tests count read system calls from /proc/self/io, so they rely on a proc file system
 * that provides it.
 */
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbmetadata.h"
#include "db/dbquery.h"
#include "db/dbscript.h"
#include "db/fieldtypes.h"
#include "db/readaheadvfs.h"
#include "dbtestutil.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

using namespace tarnwick;

// QTest runs the private slots below in declaration order on this one object, so every test shares
// FDir and must pick its own file names unless it means to reuse one.
class TestDataLayer : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Every database and input file lives under FDir, which QTemporaryDir removes when the test
    // object goes away.
    QString Path(const QString &name) const { return FDir.filePath(name); }

    // An open connection to a new database built by the sqlite3 shell.
    std::unique_ptr<TDBConnection> Connect(const QString &name, const QString &sql, bool unicode = false)
    {
        const QString path = Path(name);
        // Removing first makes the shell build a new file; otherwise the schema script would run
        // against tables left by an earlier row using the same name.
        QFile::remove(path);
        Shell(path, sql);
        auto c = std::make_unique<TDBConnection>();
        c->Database = path;
        // The option is set before Open, since fieldTypeTable expects it to decide between plain
        // and wide field types, e.g. ftString against ftWideString.
        c->SetSpecificOption(QStringLiteral("UseUnicode"), unicode ? QStringLiteral("True") : QStringLiteral("False"));
        // A failed Open throws TError out of this helper, so the calling test fails at once.
        c->Open();
        return c;
    }

private Q_SLOTS:
    // Each _data slot feeds rows to the slot of the same name without the suffix, and QTest runs
    // that slot once per row.
    void fieldTypeTable_data();
    void fieldTypeTable();
    void expressionTypesFollowFirstRow();
    void openFailures();
    void openCreatesOnlyWhenAsked();
    void corruptPagesGiveErrors();
    void lockedDatabaseFailsAfterBusyTimeout();
    void readOnlyFile();
    void queryParamsAndOddNames();
    void queryRefusesSecondStatement();
    void lobStreamingAndFileParams();
    void scriptSplitting();
    void scriptErrorActions();
    void metadataRows();
    void readAheadServesWhatTheFileHolds_data();
    void readAheadServesWhatTheFileHolds();
    void readAheadNeverServesAnOldPage_data();
    void readAheadNeverServesAnOldPage();
};

void TestDataLayer::fieldTypeTable_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("plain");
    QTest::addColumn<int>("unicode");
    QTest::addColumn<bool>("lob");
    // Columns: the declared type text, the expected type with UseUnicode off and on, and whether
    // the field is a LOB.
    QTest::newRow("blob") << "BLOB" << int(ftBlob) << int(ftBlob) << true;
    QTest::newRow("image") << "image" << int(ftBlob) << int(ftBlob) << true;
    QTest::newRow("bytea") << "ByteA" << int(ftBlob) << int(ftBlob) << true;
    QTest::newRow("graphic") << "GRAPHIC" << int(ftGraphic) << int(ftGraphic) << true;
    QTest::newRow("vargraphic") << "VARGRAPHIC(10)" << int(ftGraphic) << int(ftGraphic) << true;
    // Text-like types differ only in the Unicode setting: ftMemo when it is off, ftWideMemo when
    // it is on.
    QTest::newRow("clob") << "CLOB" << int(ftMemo) << int(ftWideMemo) << true;
    QTest::newRow("text") << "text" << int(ftMemo) << int(ftWideMemo) << true;
    QTest::newRow("memo") << "MEMO" << int(ftMemo) << int(ftWideMemo) << true;
    QTest::newRow("json") << "JSON" << int(ftMemo) << int(ftWideMemo) << true;
    QTest::newRow("xml") << "xml" << int(ftMemo) << int(ftWideMemo) << true;
    // VARBINARY and BINARY are kept apart: variable-length bytes against fixed-length bytes,
    // neither a LOB.
    QTest::newRow("varbinary") << "VARBINARY(16)" << int(ftVarBytes) << int(ftVarBytes) << false;
    QTest::newRow("binary") << "BINARY(16)" << int(ftBytes) << int(ftBytes) << false;
    QTest::newRow("varchar") << "VARCHAR(20)" << int(ftString) << int(ftWideString) << false;
    QTest::newRow("nvarchar") << "NVARCHAR(20)" << int(ftString) << int(ftWideString) << false;
    QTest::newRow("varying") << "CHARACTER VARYING(5)" << int(ftString) << int(ftWideString) << false;
    QTest::newRow("string") << "STRING" << int(ftString) << int(ftWideString) << false;
    // Fixed-length character types lose their fixed form with UseUnicode on and become
    // ftWideString like VARCHAR.
    QTest::newRow("char") << "CHAR(3)" << int(ftFixedChar) << int(ftWideString) << false;
    QTest::newRow("nchar") << "NCHAR" << int(ftFixedChar) << int(ftWideString) << false;
    QTest::newRow("character") << "character" << int(ftFixedChar) << int(ftWideString) << false;
    QTest::newRow("boolean") << "BOOLEAN" << int(ftBoolean) << int(ftBoolean) << false;
    QTest::newRow("smallint") << "SMALLINT" << int(ftSmallint) << int(ftSmallint) << false;
    QTest::newRow("tinyint") << "tinyint" << int(ftSmallint) << int(ftSmallint) << false;
    QTest::newRow("integer") << "INTEGER" << int(ftLargeint) << int(ftLargeint) << false;
    // A declaration of several words is expected to map by the INT it contains.
    QTest::newRow("bigint") << "UNSIGNED BIG INT" << int(ftLargeint) << int(ftLargeint) << false;
    // POINT is expected as ftLargeint because its letters include INT, which shows that a name
    // containing INT anywhere is expected to map as an integer.
    QTest::newRow("point contains int") << "POINT" << int(ftLargeint) << int(ftLargeint) << false;
    QTest::newRow("real") << "REAL" << int(ftFloat) << int(ftFloat) << false;
    QTest::newRow("float") << "FLOAT" << int(ftFloat) << int(ftFloat) << false;
    QTest::newRow("double") << "DOUBLE PRECISION" << int(ftFloat) << int(ftFloat) << false;
    QTest::newRow("money") << "MONEY" << int(ftCurrency) << int(ftCurrency) << false;
    QTest::newRow("currency") << "currency" << int(ftCurrency) << int(ftCurrency) << false;
    QTest::newRow("decimal") << "DECIMAL(10,2)" << int(ftBCD) << int(ftBCD) << false;
    QTest::newRow("numeric") << "NUMERIC" << int(ftBCD) << int(ftBCD) << false;
    QTest::newRow("datetime") << "DATETIME" << int(ftDateTime) << int(ftDateTime) << false;
    QTest::newRow("timestamp") << "TIMESTAMP" << int(ftDateTime) << int(ftDateTime) << false;
    QTest::newRow("date") << "DATE" << int(ftDate) << int(ftDate) << false;
    QTest::newRow("time") << "TIME" << int(ftTime) << int(ftTime) << false;
    // A name that matches none of the rows above is expected to fall back to the string types.
    QTest::newRow("other") << "WHATEVER" << int(ftString) << int(ftWideString) << false;
}

// The mapping is checked through real columns of a real file, so that the
// declared types reach the layer the way SQLite reports them.
void TestDataLayer::fieldTypeTable()
{
    QFETCH(QString, declared);
    QFETCH(int, plain);
    QFETCH(int, unicode);
    QFETCH(bool, lob);
    // Each row is checked twice, UseUnicode off and then on, each time on a new file because
    // Connect removes types.db first.
    for (const bool u : {false, true}) {
        auto c = Connect(QStringLiteral("types.db"), QStringLiteral("create table t(c ") + declared + QStringLiteral(");"), u);
        TDBQuery q(c.get());
        q.SetSQL(QStringLiteral("select c from t"));
        q.Open();
        // Comparing FieldTypeName strings rather than ints makes a failure print readable type
        // names.
        QCOMPARE(FieldTypeName(q.Field(0).DataType()), FieldTypeName(TFieldType(u ? unicode : plain)));
        QCOMPARE(q.Field(0).IsLob(), lob);
        // Compared in upper case, so the check does not depend on the case in which the
        // declaration comes back.
        QCOMPARE(q.Field(0).Def.DeclaredType.toUpper(), declared.toUpper());
    }
}

void TestDataLayer::expressionTypesFollowFirstRow()
{
    // The table only gives the file a schema; the query below has no FROM clause.
    auto c = Connect(QStringLiteral("expr.db"), QStringLiteral("create table t(a);"));
    TDBQuery q(c.get());
    // Expression columns have no declared type, so the expected types follow the values of the
    // first row: blob literal, text, integer, real and NULL.
    q.SetSQL(QStringLiteral("select x'00ff', 'txt', 1, 2.5, null"));
    q.Open();
    // With UseUnicode off, text is expected as ftMemo, a LOB type, and NULL as ftString.
    const QList<TFieldType> expected = {ftBlob, ftMemo, ftLargeint, ftFloat, ftString};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(FieldTypeName(q.Field(i).DataType()), FieldTypeName(expected[i]));
    QVERIFY(q.Field(0).IsLob() && q.Field(1).IsLob() && !q.Field(2).IsLob());
    QCOMPARE(q.Field(0).AsBytes(), QByteArray("\x00\xff", 2));
    QVERIFY(q.Field(4).IsNull());

    // The option name is given in lower case here, so option names are expected to match
    // regardless of case.
    c->SetSpecificOption(QStringLiteral("useunicode"), QStringLiteral("True"));
    // Opening an already open query again must pick up the new option: text becomes ftWideMemo and
    // NULL becomes ftWideString.
    q.Open();
    QCOMPARE(FieldTypeName(q.Field(1).DataType()), FieldTypeName(ftWideMemo));
    QCOMPARE(FieldTypeName(q.Field(4).DataType()), FieldTypeName(ftWideString));
}

void TestDataLayer::openFailures()
{
    TDBConnection c;
    // No Database is set at all.
    QVERIFY_THROWS_EXCEPTION(TError, c.Open()); // no path

    // The missing directory means the file cannot exist; the expected message quotes the full
    // path.
    c.Database = Path(QStringLiteral("missing/nothing.db"));
    try {
        c.Open();
        QFAIL("missing file opened");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Database file ") + c.Database + QStringLiteral(" does not exist."));
    }

    const QString text = Path(QStringLiteral("notes.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("This is just some text that is longer than a header of a database file would be, "
                       "so SQLite reads it as a page and rejects it.\n").repeated(20));
    f.close();
    // Taken before the open so the test can prove that a failed open leaves the file unchanged,
    // byte for byte.
    const QByteArray before = [&] { QFile r(text); r.open(QIODevice::ReadOnly); return r.readAll(); }();
    c.Database = text;
    try {
        c.Open();
        QFAIL("a text file opened as a database");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("file is not a database"));
    }
    // After a failed open the connection must not report itself as connected.
    QVERIFY(!c.Connected());
    QFile r(text);
    QVERIFY(r.open(QIODevice::ReadOnly));
    QCOMPARE(r.readAll(), before);

    // Encryption is provided by a separate layer; without it the open says so.
    Shell(Path(QStringLiteral("plain.db")), QStringLiteral("create table t(a);"));
    c.Database = Path(QStringLiteral("plain.db"));
    // plain.db is a valid database, so only these options can make this Open fail. They stay on
    // the object for any later Open.
    c.SetSpecificOption(QStringLiteral("EncryptionAlgorithm"), QStringLiteral("leAES256"));
    c.SetSpecificOption(QStringLiteral("EncryptionKey"), QStringLiteral("pw"));
    try {
        c.Open();
        QFAIL("encrypted open without the encryption layer");
    } catch (const TError &e) {
        // Only the algorithm name is required in the message, not its exact wording.
        QVERIFY2(e.Message().contains(QStringLiteral("leAES256")), qPrintable(e.Message()));
    }
    QVERIFY(!c.Connected());
    // ServerVersion is static and is called here on an unconnected object. The library's version
    // string begins with "3.".
    QVERIFY(!TDBConnection::ServerVersion().isEmpty());
    QVERIFY(TDBConnection::ServerVersion().startsWith(QStringLiteral("3.")));
}

void TestDataLayer::openCreatesOnlyWhenAsked()
{
    const QString path = Path(QStringLiteral("new.db"));
    TDBConnection c;
    c.Database = path;
    // Without ForceCreateDatabase a missing file is an error, and the next check shows no empty
    // file is left behind.
    QVERIFY_THROWS_EXCEPTION(TError, c.Open());
    QVERIFY(!QFile::exists(path));
    c.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    c.Open();
    QVERIFY(c.Connected());
    // ExecSql runs both statements of one string here, unlike TDBQuery::ExecSQL in
    // queryRefusesSecondStatement.
    c.ExecSql(QStringLiteral("create table t(a); insert into t values (42);"));
    c.Close();
    QVERIFY(!c.Connected());
    // The shell reads 42 after Close, which shows the insert was committed to the file.
    QCOMPARE(Shell(path, QStringLiteral("select a from t;")), QStringLiteral("42"));
}

void TestDataLayer::corruptPagesGiveErrors()
{
    const QString path = Path(QStringLiteral("corrupt.db"));
    // With 1024-byte pages and 3000-byte blobs, each of the three rows overflows into further
    // pages, so the file holds more than a root page after the schema.
    Shell(path, QStringLiteral("pragma page_size = 1024; create table t(a, b blob);"
                               "insert into t select 'row', zeroblob(3000) from (select 1 union select 2 union select 3);"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(1024)); // page 2: the table's root page
    // Overwrites the whole root page with one repeated byte and leaves page 1 and the overflow
    // pages as they were.
    f.write(QByteArray(1024, '\xee'));
    f.close();
    // Snapshot of the damaged file, used to prove that reading it writes nothing.
    const QByteArray before = [&] { QFile r(path); r.open(QIODevice::ReadOnly); return r.readAll(); }();

    TDBConnection c;
    c.Database = path;
    c.Open(); // the schema on page 1 is intact
    TDBQuery q(&c);
    q.SetSQL(QStringLiteral("select * from t"));
    try {
        // The error may come from Open or from any Next; both paths land in the catch.
        q.Open();
        while (!q.Eof())
            q.Next();
        QFAIL("a corrupt page was read without error");
    } catch (const TError &e) {
        QVERIFY2(e.Message().contains(QStringLiteral("malformed")), qPrintable(e.Message()));
    }
    // After the error the query is expected to be closed, not left half open.
    QVERIFY(!q.Active());
    c.Close();
    QFile r(path);
    QVERIFY(r.open(QIODevice::ReadOnly));
    // Neither the failed read nor Close may change the damaged file.
    QCOMPARE(r.readAll(), before);
}

void TestDataLayer::lockedDatabaseFailsAfterBusyTimeout()
{
    const QString path = Path(QStringLiteral("locked.db"));
    Shell(path, QStringLiteral("create table t(a);"));
    // Another process holds the write lock while we try to write.
    QProcess holder;
    // Started without -batch and kept running, so the shell keeps its transaction open between
    // writes to its stdin.
    holder.start(QStringLiteral("sqlite3"), {path});
    QVERIFY(holder.waitForStarted());
    // The select prints its marker only after the exclusive transaction has begun, so reading it
    // shows the lock is held before the connection tries.
    holder.write("begin exclusive; insert into t values (1); select 'locked';\n");
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));

    TDBConnection c;
    c.Database = path;
    // A 300 ms busy timeout bounds how long Open and ExecSql wait on the lock before raising
    // "database is locked".
    c.BusyTimeoutMs = 300;
    // An exclusive lock keeps readers out too, so even opening (which reads
    // the schema) reports the lock rather than hanging.
    try {
        c.Open();
        c.ExecSql(QStringLiteral("insert into t values (2)"));
        QFAIL("wrote through another process's lock");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("database is locked"));
    }
    // The rollback drops value 1, so after the retry below the table holds only 2.
    holder.write("rollback;\n.quit\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    // The same object is opened again; this time it succeeds because the holder has quit.
    c.Open();
    c.ExecSql(QStringLiteral("insert into t values (2)"));
    QCOMPARE(Shell(path, QStringLiteral("select group_concat(a) from t;")), QStringLiteral("2"));
}

void TestDataLayer::readOnlyFile()
{
    if (geteuid() == 0)
        QSKIP("file permissions do not bind root");
    const QString path = Path(QStringLiteral("ro.db"));
    Shell(path, QStringLiteral("create table t(a); insert into t values (1);"));
    // Owner read only: the open and the read below succeed, and only the write must fail.
    QFile::setPermissions(path, QFile::ReadOwner);
    TDBConnection c;
    c.Database = path;
    c.Open();
    TDBQuery q(&c);
    q.SetSQL(QStringLiteral("select a from t"));
    q.Open();
    QCOMPARE(q.Field(0).AsInteger(), 1);
    q.Close();
    // The write to the read-only file must raise TError rather than fail silently.
    QVERIFY_THROWS_EXCEPTION(TError, c.ExecSql(QStringLiteral("insert into t values (2)")));
    c.Close();
    // Write permission is restored before the count; the count of 1 shows the refused insert left
    // nothing.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(Shell(path, QStringLiteral("select count(*) from t;")), QStringLiteral("1"));
}

void TestDataLayer::queryParamsAndOddNames()
{
    // The names mix a single quote, doubled double quotes, brackets, a space and non-ASCII
    // letters, and one value holds a semicolon, to test quoting throughout.
    auto c = Connect(QStringLiteral("odd.db"),
                     QStringLiteral("create table \"O'Brien \"\"x\"\" [y]\"(\"my col\" text, \"Название\" integer, b blob, n);"
                                    "insert into \"O'Brien \"\"x\"\" [y]\" values ('a;b', 1, x'0001', null);"
                                    "insert into \"O'Brien \"\"x\"\" [y]\" values (null, null, null, null);"));
    TDBQuery q(c.get());
    q.SetSQL(QStringLiteral("select * from \"O'Brien \"\"x\"\" [y]\" where \"Название\" = :id or :all = 1"));
    // ParamNames lists the names in order of appearance, without the colon.
    QCOMPARE(q.ParamNames(), (QStringList{QStringLiteral("id"), QStringLiteral("all")}));
    // "ID" binds :id, so parameter names are expected to match regardless of case. :all stays
    // unbound, and NULL = 1 is not true, so only the row with 1 matches.
    q.SetParamInteger(QStringLiteral("ID"), 1);
    q.Open();
    QCOMPARE(q.FieldCount(), 4);
    QCOMPARE(q.Field(0).Name(), QStringLiteral("my col"));
    QCOMPARE(q.FieldByName(QStringLiteral("Название")).AsInteger(), 1);
    QCOMPARE(q.Field(0).AsString(), QStringLiteral("a;b"));
    QCOMPARE(q.Field(2).AsBytes(), QByteArray("\x00\x01", 2));
    QVERIFY(q.Field(3).IsNull());
    // TableName comes back unquoted: the doubled quotes collapse, giving O'Brien "x" [y].
    QCOMPARE(q.Field(0).Def.TableName, QStringLiteral("O'Brien \"x\" [y]"));
    q.Next();
    QVERIFY(q.Eof());
    // RecordCount is 1 once the only row has been passed. After a failed Open it is -1, as checked
    // at the end.
    QCOMPARE(q.RecordCount(), 1);
    QVERIFY_THROWS_EXCEPTION(TError, (void)q.FieldByName(QStringLiteral("nope")));

    q.SetParamInteger(QStringLiteral("all"), 1); // unset :id stays NULL
    // With :all bound to 1 the where clause holds for every row, including the all-NULL one,
    // giving 2.
    q.Open();
    int rows = 0;
    for (; !q.Eof(); q.Next())
        ++rows;
    QCOMPARE(rows, 2);
    QCOMPARE(q.RecordCount(), 2);

    TDBQuery ins(c.get());
    ins.SetSQL(QStringLiteral("insert into \"O'Brien \"\"x\"\" [y]\" (\"my col\", b, n) values (:t, :b, :f)"));
    // A quote, a semicolon and a comment marker are stored literally because they travel as a
    // bound value, not as SQL text.
    ins.SetParamText(QStringLiteral("t"), QStringLiteral("Grüße ' ; --"));
    ins.SetParamBytes(QStringLiteral("b"), QByteArray("\x00\x02\x00", 3));
    // A float bound to the untyped column n; the shell prints it back as 1.5.
    ins.SetParamFloat(QStringLiteral("f"), 1.5);
    QCOMPARE(ins.ExecSQL(), 1);
    // rowid 3 is the new row, after the two inserted by Connect.
    QCOMPARE(Shell(c->Database, QStringLiteral("select \"my col\", hex(b), n, typeof(b) from \"O'Brien \"\"x\"\" [y]\" where rowid = 3;")),
             QStringLiteral("Grüße ' ; --|000200|1.5|blob"));

    // The same query object is reused after its earlier results; a failing Open must leave it
    // inactive.
    q.SetSQL(QStringLiteral("select * from no_such_table"));
    try {
        q.Open();
        QFAIL("opened a missing table");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("no such table: no_such_table"));
    }
    QVERIFY(!q.Active());
    q.SetSQL(QStringLiteral("select missing_column from \"O'Brien \"\"x\"\" [y]\""));
    QVERIFY_THROWS_EXCEPTION(TError, q.Open());
    // A failed Open resets RecordCount to -1 instead of keeping the earlier result's count.
    QCOMPARE(q.RecordCount(), -1);
}

void TestDataLayer::queryRefusesSecondStatement()
{
    auto c = Connect(QStringLiteral("two.db"), QStringLiteral("create table t(a);"));
    TDBQuery q(c.get());
    q.SetSQL(QStringLiteral("insert into t values (1); insert into t values (2)"));
    // Two statements in one ExecSQL are refused before either runs, so the count stays 0.
    QVERIFY_THROWS_EXCEPTION(TError, q.ExecSQL());
    QCOMPARE(Shell(c->Database, QStringLiteral("select count(*) from t;")), QStringLiteral("0"));
    // A trailing comment after the only statement is not a second statement, so this runs and
    // returns 1 row affected.
    q.SetSQL(QStringLiteral("insert into t values (1); -- done"));
    QCOMPARE(q.ExecSQL(), 1);
}

void TestDataLayer::lobStreamingAndFileParams()
{
    auto c = Connect(QStringLiteral("lob.db"), QStringLiteral("create table t(id integer primary key, name text, data blob);"
                                                              "create table plain(k text, data blob);"));
    // 300 KiB plus 17 bytes, so the value spans many pages and its length is not a round number:
    // 307200 + 17 = 307217, the length checked below.
    QByteArray big(300 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 31 + i / 7) & 0xff);
    const QString file = Path(QStringLiteral("big.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
    }
    TDBQuery ins(c.get());
    ins.SetSQL(QStringLiteral("insert into t (name, data) values (:n, :d)"));
    ins.SetParamText(QStringLiteral("n"), QStringLiteral("streamed"));
    // SetParamFile binds the file's content rather than its path, as the shell's length and typeof
    // checks show.
    ins.SetParamFile(QStringLiteral("d"), file);
    QCOMPARE(ins.ExecSQL(), 1);
    // The plain table has no integer primary key, so its rows can only be found by the hidden
    // rowid.
    ins.SetSQL(QStringLiteral("insert into plain values ('k', :d)"));
    ins.SetParamFile(QStringLiteral("d"), file);
    ins.ExecSQL();
    QCOMPARE(Shell(c->Database, QStringLiteral("select length(data), typeof(data) from t;")),
             QStringLiteral("307217|blob"));

    // Streamed by rowid (the id column), and from the step's copy when the
    // row cannot be identified (no rowid column in the result).
    for (const QString &sql : {QStringLiteral("select id, data from t"), QStringLiteral("select data from plain"),
                               QStringLiteral("select rowid, data from plain")}) {
        TDBQuery q(c.get());
        // With LOBs deferred the value is read on demand. The three queries cover the id column,
        // no rowid column in the result, and an explicit rowid.
        q.SetDeferLobs(true);
        q.SetSQL(sql);
        q.Open();
        // Looked up by name because data is column 0 or 1 depending on the query.
        const int col = q.FieldIndex(QStringLiteral("data"));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The returned count must equal the whole value, and the stream must hold every byte.
        QCOMPARE(q.SaveLobToStream(col, &out), qint64(big.size()));
        QVERIFY2(out.data() == big, qPrintable(sql));
        // Reading the same LOB a second time must still give the whole value, so streaming does
        // not consume it.
        QCOMPARE(q.LobBytes(col), big);
    }

    // An update binds a file into a known row.
    const QString small = Path(QStringLiteral("small.bin"));
    {
        QFile f(small);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("tiny");
    }
    TDBQuery upd(c.get());
    upd.SetSQL(QStringLiteral("update t set data = :d where id = :id"));
    upd.SetParamInteger(QStringLiteral("id"), 1);
    upd.SetParamFile(QStringLiteral("d"), small);
    QCOMPARE(upd.ExecSQL(), 1);
    // The file's four bytes replace the 300 KiB value; the shell prints them as text.
    QCOMPARE(Shell(c->Database, QStringLiteral("select data from t where id = 1;")), QStringLiteral("tiny"));

    // A missing file must make ExecSQL throw, and the row keeps "tiny", so the failed bind writes
    // nothing.
    upd.SetParamFile(QStringLiteral("d"), Path(QStringLiteral("gone.bin")));
    upd.SetParamInteger(QStringLiteral("id"), 1);
    QVERIFY_THROWS_EXCEPTION(TError, upd.ExecSQL());
    QCOMPARE(Shell(c->Database, QStringLiteral("select data from t where id = 1;")), QStringLiteral("tiny"));
}

void TestDataLayer::scriptSplitting()
{
    auto c = Connect(QStringLiteral("script.db"), QStringLiteral("create table log(m text);"));
    TDBScript script(c.get());
    // Semicolons appear in a line comment, a string literal, a block comment and a trigger body;
    // only the ones that end statements may split.
    script.SQL = QStringLiteral(
        "create table t(a text); -- a comment; with a semicolon\n"
        "insert into t values ('x;y');\n"
        "/* block; comment */\n"
        "create trigger tr after insert on t begin\n"
        "  insert into log values ('got ' || new.a || ';');\n"
        "end;\n"
        "insert into t values ('z');\n"
        "select * from t;\n");
    // Execute returns true here. It returns false only when an OnError handler aborts, as
    // scriptErrorActions shows.
    QVERIFY(script.Execute());
    // The trigger fired only for 'z', inserted after it was created, and the ';' in its string
    // survived.
    QCOMPARE(Shell(c->Database, QStringLiteral("select group_concat(a, '|') from t; select m from log;")),
             QStringLiteral("x;y|z\ngot z;"));
    const QStringList parts = TDBScript::SplitStatements(script.SQL);
    // Five parts: create, insert, trigger, insert and select. The block comment starts the
    // trigger's part, and the semicolon inside the trigger body does not split it.
    QCOMPARE(parts.size(), 5);
    QVERIFY(parts[2].startsWith(QStringLiteral("/* block; comment */\ncreate trigger")));
    QVERIFY(parts[2].endsWith(QStringLiteral("end;")));
}

void TestDataLayer::scriptErrorActions()
{
    auto c = Connect(QStringLiteral("errors.db"), QStringLiteral("create table t(a unique);"));
    TDBScript script(c.get());
    // With no OnError set, the failing second insert throws and stops the script, so the third
    // never runs.
    script.SQL = QStringLiteral("insert into t values (1); insert into t values (1); insert into t values (3);");
    try {
        script.Execute();
        QFAIL("a failing statement did not raise");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("UNIQUE constraint failed: t.a"));
    }
    // The first insert is kept, not rolled back, and 3 was never inserted.
    QCOMPARE(Shell(c->Database, QStringLiteral("select group_concat(a) from t;")), QStringLiteral("1"));

    QStringList seen;
    // The handler gets the failing statement text, semicolon included, and the message; Ignore
    // moves on to the next statement.
    script.OnError = [&](const QString &statement, const QString &) {
        seen << statement;
        return TErrorAction::Ignore;
    };
    script.SQL = QStringLiteral("insert into t values (1); selec broken; insert into t values (4);");
    QVERIFY(script.Execute());
    // The duplicate 1 and the syntax error both reach the handler, and 4 is still inserted after
    // them.
    QCOMPARE(seen, (QStringList{QStringLiteral("insert into t values (1);"), QStringLiteral("selec broken;")}));
    QCOMPARE(Shell(c->Database, QStringLiteral("select group_concat(a) from t;")), QStringLiteral("1,4"));

    // Abort stops at the first failure and makes Execute return false instead of throwing.
    script.OnError = [](const QString &, const QString &) { return TErrorAction::Abort; };
    script.SQL = QStringLiteral("insert into t values (1); insert into t values (5);");
    QVERIFY(!script.Execute());
    // 5 is never inserted because the script stopped at the duplicate 1.
    QCOMPARE(Shell(c->Database, QStringLiteral("select group_concat(a) from t;")), QStringLiteral("1,4"));

    c->Close();
    // On a closed connection Execute throws even with a handler set.
    QVERIFY_THROWS_EXCEPTION(TError, script.Execute());
}

void TestDataLayer::metadataRows()
{
    auto c = Connect(QStringLiteral("meta.db"),
                     QStringLiteral("create table [O'Brien](id integer primary key autoincrement, name varchar(20) not null default 'x',"
                                    " price decimal(10,2), code char(3), body text);"
                                    "create unique index ix_name on [O'Brien](name, code);"
                                    "create index ix_price on [O'Brien](price);"
                                    "create view v as select id from [O'Brien];"
                                    "insert into [O'Brien](name) values ('a');"));
    // The restriction gives the table name unquoted, although the schema wrote it in brackets.
    const QMap<QString, QString> table{{QStringLiteral("TABLE_NAME"), QStringLiteral("O'Brien")}};
    const QList<TMetaRow> cols = TDBMetaData::GetMetaData(c.get(), QStringLiteral("Columns"), table);
    // One row per column, in declaration order.
    QCOMPARE(cols.size(), 5);
    QCOMPARE(cols[1][QStringLiteral("COLUMN_NAME")], QStringLiteral("name"));
    QCOMPARE(cols[1][QStringLiteral("DATA_TYPE")], QStringLiteral("varchar"));
    // varchar(20) is split into DATA_TYPE varchar and DATA_LENGTH 20. decimal(10,2) likewise gives
    // precision 10 and scale 2.
    QCOMPARE(cols[1][QStringLiteral("DATA_LENGTH")], QStringLiteral("20"));
    QCOMPARE(cols[1][QStringLiteral("NULLABLE")], QStringLiteral("0"));
    // The default comes back as written in the schema, quotes included.
    QCOMPARE(cols[1][QStringLiteral("DEFAULT_VALUE")], QStringLiteral("'x'"));
    QCOMPARE(cols[2][QStringLiteral("DATA_PRECISION")], QStringLiteral("10"));
    QCOMPARE(cols[2][QStringLiteral("DATA_SCALE")], QStringLiteral("2"));
    QCOMPARE(cols[2][QStringLiteral("NULLABLE")], QStringLiteral("1"));
    QCOMPARE(cols[4][QStringLiteral("DATA_TYPE")].toLower(), QStringLiteral("text"));
    // A type with no size gives an empty length, not "0".
    QCOMPARE(cols[4][QStringLiteral("DATA_LENGTH")], QString());

    const QList<TMetaRow> indexes = TDBMetaData::GetMetaData(c.get(), QStringLiteral("Indexes"), table);
    // Two rows; ix_name, the unique one, is expected first.
    QCOMPARE(indexes.size(), 2);
    QCOMPARE(indexes[0][QStringLiteral("INDEX_NAME")], QStringLiteral("ix_name"));
    QCOMPARE(indexes[0][QStringLiteral("UNIQUE")], QStringLiteral("True"));
    QCOMPARE(indexes[1][QStringLiteral("UNIQUE")], QStringLiteral("False"));
    const QList<TMetaRow> parts = TDBMetaData::GetMetaData(c.get(), QStringLiteral("IndexColumns"), table);
    QStringList joined;
    for (const TMetaRow &row : parts)
        joined << row[QStringLiteral("INDEX_NAME")] + QLatin1Char('.') + row[QStringLiteral("COLUMN_NAME")];
    // One row per indexed column: ix_name's two columns in their index order, then ix_price.
    QCOMPARE(joined, (QStringList{QStringLiteral("ix_name.name"), QStringLiteral("ix_name.code"), QStringLiteral("ix_price.price")}));

    QStringList names;
    for (const TMetaRow &row : TDBMetaData::GetMetaData(c.get(), QStringLiteral("Tables"), {}))
        names << row[QStringLiteral("TABLE_NAME")] + QLatin1Char(':') + row[QStringLiteral("TABLE_TYPE")];
    // sqlite_sequence, which SQLite creates for AUTOINCREMENT, is listed as a table, and the view
    // has type VIEW; the order is fixed by this check.
    QCOMPARE(names, (QStringList{QStringLiteral("O'Brien:TABLE"), QStringLiteral("sqlite_sequence:TABLE"), QStringLiteral("v:VIEW")}));
    const QList<TMetaRow> views = TDBMetaData::GetMetaData(c.get(), QStringLiteral("Tables"), {{QStringLiteral("TABLE_TYPE"), QStringLiteral("VIEW")}});
    QCOMPARE(views.size(), 1);
    // TABLE_CATALOG holds the database file path.
    QCOMPARE(views[0][QStringLiteral("TABLE_CATALOG")], c->Database);

    // An unknown table gives no rows rather than an error. An unsupported kind such as Procedures
    // throws.
    QVERIFY(TDBMetaData::GetMetaData(c.get(), QStringLiteral("Columns"), {{QStringLiteral("TABLE_NAME"), QStringLiteral("nothing")}}).isEmpty());
    QVERIFY_THROWS_EXCEPTION(TError, TDBMetaData::GetMetaData(c.get(), QStringLiteral("Procedures"), {}));
}

namespace {

// The first 40 values of t in id order, read by a plain connection of SQLite's own.
QList<QByteArray> ValuesOnDisk(const QString &path)
{
    QList<QByteArray> values;
    sqlite3 *db = nullptr;
    // A separate read-only handle opened straight through the SQLite C API, outside TDBConnection,
    // supplies the reference values.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select data from t where id <= 40 order by id", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        values << QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return values;
}

QList<QByteArray> Values(TDBQuery &q, int count = -1)
{
    QList<QByteArray> values;
    // Opens only when inactive, so a caller can continue a read it began, as round 2 of
    // readAheadServesWhatTheFileHolds does.
    if (!q.Active())
        q.Open();
    // count -1 never reaches 0, so it reads to the end. A positive count stops after that many
    // rows: 39 leaves the cursor on row 40, unread.
    for (; !q.Eof() && count != 0; q.Next(), --count)
        values << q.LobBytes(0);
    return values;
}

// Read system calls of this process so far.
qint64 ReadCalls()
{
    // The syscr line of /proc/self/io counts the process's read system calls. -1 is returned when
    // the file or the line is missing.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

void TestDataLayer::readAheadServesWhatTheFileHolds_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("rollback journal") << QStringLiteral("delete");
    QTest::newRow("WAL") << QStringLiteral("wal");
}

void TestDataLayer::readAheadServesWhatTheFileHolds()
{
    QFETCH(QString, journal);
    // Values of many pages each, changed by another process and by the
    // connection itself while reading ahead is on; the rows read are not
    // the last of the file, so what was read ahead goes beyond them.
    const QString name = QStringLiteral("readahead-%1.db").arg(journal);
    // 50 values of 50001 to 50050 random bytes each, so every value spans many overflow pages and
    // ids 1 to 40 are not the last of the file.
    std::unique_ptr<TDBConnection> c = Connect(
        name, QStringLiteral("pragma journal_mode=%1; create table t (id integer primary key, data blob);"
                             "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50) "
                             "insert into t select i, randomblob(50000 + i) from n;")
                  .arg(journal));
    const QString path = Path(name);
    // Values written one after the other lie in consecutive pages, which it
    // reads ahead: far fewer read calls than pages.
    const auto countReads = [&](bool on) {
        // A new connection for each count, so pages cached by an earlier read cannot lower the
        // count.
        TDBConnection fresh;
        fresh.Database = path;
        fresh.Open();
        SetReadAhead(fresh.CheckedHandle(), on);
        TDBQuery r(&fresh);
        r.SetDeferLobs(true);
        r.SetSQL(QStringLiteral("select data from t where id <= 40 order by id"));
        const qint64 before = ReadCalls();
        const QList<QByteArray> values = Values(r);
        const qint64 calls = ReadCalls() - before;
        r.Close();
        // -1 marks wrong values and fails the check below through ahead >= 0 or plain > 400.
        return values == ValuesOnDisk(path) ? calls : -1;
    };
    const qint64 plain = countReads(false);
    const qint64 ahead = countReads(true);
    // Plain reading must make over 400 calls for 40 values of about 50 KB, and reading ahead fewer
    // than a quarter of that. With plain at 500, ahead may be at most 124.
    QVERIFY2(plain > 400 && ahead >= 0 && ahead * 4 < plain, qPrintable(QStringLiteral("%1 / %2").arg(ahead).arg(plain)));
    // Changed values are read back new, and a read under way keeps its
    // snapshot. SQLite writes a changed overflow value to other pages than
    // the old one's, so this cannot catch an old page served from what was
    // read ahead: readAheadNeverServesAnOldPage changes pages in place.
    const QString change = QStringLiteral("update t set data = randomblob(length(data)) where id between 38 and 40;"
                                          "pragma wal_checkpoint(truncate);");
    // The change rewrites ids 38 to 40 with new random bytes of the same length. The checkpoint
    // truncates the WAL so the change lands in the main file.
    SetReadAhead(c->CheckedHandle(), true);
    TDBQuery all(c.get());
    all.SetDeferLobs(true);
    all.SetSQL(QStringLiteral("select data from t where id <= 40 order by id"));
    // A second query covers only the changed rows, so its read must start within the range the
    // first query read ahead.
    TDBQuery last(c.get());
    last.SetDeferLobs(true);
    last.SetSQL(QStringLiteral("select data from t where id between 38 and 40 order by id"));
    for (int round = 0; round < 3; ++round) {
        // Another process, then the connection itself, then another process
        // while a read is under way (WAL only: a rollback journal waits for
        // the reader).
        if (round == 2 && journal != QLatin1String("wal"))
            break;
        // The reference values before this round's change.
        const QList<QByteArray> before = ValuesOnDisk(path);
        QCOMPARE(before.size(), 40);
        // Round 2 stops after 39 rows, so the read is still open on row 40 while the shell
        // commits.
        QList<QByteArray> seen = Values(all, round == 2 ? 39 : -1);
        if (round < 2)
            all.Close();
        if (round == 1)
            c->ExecSql(change.section(QLatin1Char(';'), 0, 0));
        else
            Shell(path, change);
        // The 40th row is read after the other process committed; under WAL it must still come
        // from the old snapshot.
        if (round == 2) {
            seen += Values(all);
            all.Close();
        }
        // A read under way keeps its snapshot.
        QVERIFY(seen == before);
        const QList<QByteArray> after = ValuesOnDisk(path);
        // mid(37) is ids 38 to 40, the rows just changed.
        QVERIFY(after.mid(37) != before.mid(37));
        // A new read of ids 38 to 40 must see the new values, not bytes read ahead before the
        // change.
        QVERIFY2(Values(last) == after.mid(37), qPrintable(QStringLiteral("round %1").arg(round)));
        last.Close();
    }
}

namespace {

// Every row of `sql` on `db`, one line each, columns joined by "|".
QStringList Rows(sqlite3 *db, const char *sql)
{
    QStringList rows;
    sqlite3_stmt *st = nullptr;
    // A prepare error becomes the only row, so a QCOMPARE on the result prints the message.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        rows << QString::fromUtf8(sqlite3_errmsg(db));
        return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
        rows << columns.join(QLatin1Char('|'));
    }
    // An error from stepping is reported by finalize and appended as a last row.
    if (sqlite3_finalize(st) != SQLITE_OK)
        rows << QString::fromUtf8(sqlite3_errmsg(db));
    return rows;
}

} // namespace

void TestDataLayer::readAheadNeverServesAnOldPage_data()
{
    // Who changes the pages after they were read ahead: another process
    // between two read transactions (rollback journal: the file's lock
    // comes and goes between them; WAL: only the WAL-index locks do), or
    // the connection itself inside one write transaction, whose changed
    // pages it writes out and forgets mid-transaction.
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("ownWrite");
    QTest::newRow("rollback journal, another process") << QStringLiteral("delete") << false;
    QTest::newRow("WAL, another process") << QStringLiteral("wal") << false;
    // The own-write row uses a rollback journal only.
    QTest::newRow("rollback journal, own write") << QStringLiteral("delete") << true;
}

// Small rows are changed in place, so the changed leaf pages keep their
// place in the file, inside what the last scan read ahead. The tail is then
// read through a seek: page 1 and the table's root are read on their own
// (a filler value lies between them), and the next read lands in the middle
// of what was read ahead, where an old buffer would answer. SQLite's own page
// cache does not hide such a read: another process's commit changes the
// counter on page 1, which empties the cache; the connection's own flushed
// pages are released from the cache by hand.
void TestDataLayer::readAheadNeverServesAnOldPage()
{
    QFETCH(QString, journal);
    QFETCH(bool, ownWrite);
    const QString path = Path(QStringLiteral("stale-%1-%2.db").arg(journal).arg(ownWrite));
    QFile::remove(path);
    // The 20000-byte filler is written before t, so its overflow pages lie between page 1 and t's
    // root. Each value is 200 digits: printf('%0200d', 7) is 199 zeros and then 7.
    Shell(path, QStringLiteral("pragma journal_mode=%1; create table filler (x); insert into filler values (randomblob(20000));"
                               "create table t (id integer primary key, v text);"
                               "with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
                               "insert into t select i, printf('%0200d', i) from n;")
                    .arg(journal));
    TDBConnection c;
    c.Database = path;
    c.Open();
    // The raw sqlite3 handle, used for C API calls alongside the connection.
    sqlite3 *db = c.CheckedHandle();
    // ids 300 to 400 inclusive are 101 rows, the count checked below.
    const char *tail = "select id, v from t where id >= 300";
    // Replacing '0' with 'x' keeps every value at 200 characters, so the rows change in place on
    // their leaf pages.
    const char *change = "update t set v = replace(v, '0', 'x') where id >= 300";
    SetReadAhead(db, true);
    if (ownWrite) {
        // The exclusive lock is taken and a first change flushed before the
        // scan, so that no lock call and no growth of the file comes between
        // the scan and the next flush. (A change must change bytes: SQLite
        // writes no page for an update to the same value.)
        c.ExecSql(QStringLiteral("begin; update t set v = replace(v, '0', 'y') where id = 1"));
        // Writes the dirty pages to the file mid-transaction, then releases cached memory so later
        // reads must go to the file.
        QCOMPARE(sqlite3_db_cacheflush(db), SQLITE_OK);
        sqlite3_db_release_memory(db);
    }
    // Taken before the scan, to compare against the number of read calls it makes.
    const int pages = Rows(db, "pragma page_count").value(0).toInt();
    const qint64 before = ReadCalls();
    // A full scan reads every leaf of t: 400 rows of 200 characters sum to 80000.
    const QStringList scanned = Rows(db, "select count(*), sum(length(v)) from t");
    const qint64 calls = ReadCalls() - before;
    QCOMPARE(scanned, QStringList{QStringLiteral("400|80000")});
    // Read ahead it was: far fewer read calls than the table has pages.
    QVERIFY2(calls * 2 < pages, qPrintable(QStringLiteral("%1 reads, %2 pages").arg(calls).arg(pages)));
    if (ownWrite) {
        // Inside the open transaction the change is flushed to the file and dropped from the
        // cache, so the tail query must read those pages from disk.
        c.ExecSql(QString::fromUtf8(change));
        QCOMPARE(sqlite3_db_cacheflush(db), SQLITE_OK);
        sqlite3_db_release_memory(db);
    } else {
        // Another process commits, and the checkpoint truncate moves WAL pages into the main file.
        Shell(path, QString::fromUtf8(change) + QStringLiteral("; pragma wal_checkpoint(truncate);"));
    }
    // For the own write this read happens before commit, inside the same transaction.
    const QStringList seen = Rows(db, tail);
    if (ownWrite)
        c.ExecSql(QStringLiteral("commit"));
    QCOMPARE(seen.size(), 101);
    // Compared with a fresh read by the shell, which for the own write runs after the commit.
    QCOMPARE(seen, Shell(path, QString::fromUtf8(tail) + QLatin1Char(';')).split(QLatin1Char('\n')));
    // The last row must show the 'x' of the change, not the page read ahead before it.
    QVERIFY(seen.last().contains(QLatin1Char('x')));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDataLayer)
#include "tst_datalayer.moc"
