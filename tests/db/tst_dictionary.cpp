/*
 * Runs the SQLite data dictionary, its helper and the SQL executor against real database files
 * built in a temporary folder. Each test starts with Use, which rebuilds a named file from an SQL
 * script through Shell and moves the shared factory's logon onto it, so the dictionary reads the
 * file that test just made. The one factory is built in initTestCase after the SQLite classes are
 * registered and is used through its dictionary, logon and executor until cleanupTestCase. Where
 * the code logs a problem instead of raising it, a memory appender on the global log captures the
 * text for checking.
 */
#include "app/log.h"
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/sqlexecutor.h"
#include "dbtestutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

class TestDictionary : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Built once in initTestCase and shared by every test, so each Use has to log off the previous
    // file before logging on to the next.
    std::unique_ptr<TDBObjectFactory> FFactory;
    TDBDictionary *Dict() const { return FFactory->GetDBDictionary(); }

    // The old file is removed first so the script always runs against an empty database; a rerun
    // would otherwise meet tables that already exist and the create statements would fail. Logoff
    // comes before the logon so the shared connection really moves to the new file.
    void Use(const QString &name, const QString &sql)
    {
        const QString path = FDir.filePath(name);
        QFile::remove(path);
        Shell(path, sql);
        FFactory->GetDBLogon()->Logoff();
        QVERIFY(FFactory->GetDBLogon()->LogonFromParams({QStringLiteral("database=") + path}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registration has to come before the factory, which looks up the SQLite classes by name
        // while it is being built.
        RegisterSqliteClasses();
        FFactory = std::make_unique<TDBObjectFactory>(QStringLiteral("SQLite"));
    }
    // Releases the factory and its open connection while the temporary folder still exists.
    void cleanupTestCase() { FFactory.reset(); }

    void namesAndSqlPieces();
    void tablesAndViews();
    void tableInfoTypesAndIndexes();
    void constraints();
    void recordCount();
    void executorStopsAtFirstFailure();
};

void TestDictionary::namesAndSqlPieces()
{
    Use(QStringLiteral("names.db"), QStringLiteral("create table t(a);"));
    // Names are put in brackets, and a name that already has them is left alone, so quoting twice
    // does no harm.
    QCOMPARE(Dict()->QuoteName(QStringLiteral("my table")), QStringLiteral("[my table]"));
    QCOMPARE(Dict()->QuoteName(QStringLiteral("[x]")), QStringLiteral("[x]"));
    // An empty or blank schema gives the bare quoted name, and "main" gives two quoted parts
    // joined by a dot.
    QCOMPARE(Dict()->QualifiedName(QString(), QStringLiteral("my table")), QStringLiteral("[my table]"));
    QCOMPARE(Dict()->QualifiedName(QStringLiteral("  "), QStringLiteral("t")), QStringLiteral("[t]"));
    QCOMPARE(Dict()->QualifiedName(QStringLiteral("main"), QStringLiteral("t")), QStringLiteral("[main].[t]"));
    // A single quote needs no escaping inside brackets: "O'Brien" becomes "[O'Brien]".
    QCOMPARE(Dict()->GetSelectAllSql(QString(), QStringLiteral("O'Brien")), QStringLiteral("select * from [O'Brien]"));
    // A "]" cannot be escaped inside brackets: such a name must not end the
    // quote early and change the statement.
    QCOMPARE(Dict()->QuoteName(QStringLiteral("a] union select 1 --")), QStringLiteral("\"a] union select 1 --\""));
    // SQLite reports no schemas, so the list is empty and the default schema is an empty string.
    QVERIFY(!Dict()->HasSchemas());
    QCOMPARE(Dict()->GetProviderName(), QStringLiteral("SQLite"));
    // The database name and the connection description are both the file path given in the logon
    // parameter.
    QCOMPARE(Dict()->GetDatabaseName(), FDir.filePath(QStringLiteral("names.db")));
    QCOMPARE(Dict()->GetConnectionDescription(), FDir.filePath(QStringLiteral("names.db")));
    QVERIFY(Dict()->GetSchemas().isEmpty());
    QCOMPARE(Dict()->GetDefaultSchema(), QString());
    // LimitQuery appends a limit clause, so "select 1" with 5 becomes "select 1 limit 5";
    // QuoteText doubles single quotes and wraps the text in them.
    QCOMPARE(Dict()->DBHelper()->LimitQuery(QStringLiteral("select 1"), 5), QStringLiteral("select 1 limit 5"));
    QCOMPARE(Dict()->DBHelper()->QuoteText(QStringLiteral("O'B")), QStringLiteral("'O''B'"));
    // The SQLite helper has no string-to-date function, and asking for one throws a TError that
    // names the helper class.
    try {
        (void)Dict()->DBHelper()->GetStringToDateFunction(QStringLiteral("x"));
        QFAIL("no error");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Class: TSqliteDBHelper Should implement GetStringToDateFunction"));
    }
}

void TestDictionary::tablesAndViews()
{
    // The tables cover a name with a blank and one with non-ASCII letters. The AUTOINCREMENT
    // column makes SQLite create its sqlite_sequence table.
    Use(QStringLiteral("tables.db"), QStringLiteral("create table b(id integer primary key autoincrement);"
                                                   "create table \"a b\"(x); create table \"Ünïcode\"(y);"
                                                   "create view v1 as select * from b; insert into b default values;"));
    // The expected list is sorted rather than in creation order, since b was made first. It leaves
    // out both sqlite_sequence and the view, which come only from GetViews.
    QCOMPARE(Dict()->GetTables(QString()), (QStringList{QStringLiteral("a b"), QStringLiteral("b"), QStringLiteral("Ünïcode")}));
    QCOMPARE(Dict()->GetViews(QString()), QStringList{QStringLiteral("v1")});
}

void TestDictionary::tableInfoTypesAndIndexes()
{
    // The quote in the table name puts the dictionary's own quoting to the test, and the columns
    // mix declared types with and without sizes.
    Use(QStringLiteral("info.db"),
        QStringLiteral("create table \"O'Brien\"(id integer not null, name varchar(20) not null default 'x', price decimal(10,2),"
                       " code char(3), body text, n numeric, v varchar, data blob);"
                       "create unique index ix_name on \"O'Brien\"(name, code); create index ix_price on \"O'Brien\"(price);"));
    const auto info = Dict()->GetTableInfo(QString(), QStringLiteral("O'Brien"));
    QCOMPARE(info->TableName, QStringLiteral("O'Brien"));
    QCOMPARE(info->Columns, (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price"),
                                         QStringLiteral("code"), QStringLiteral("body"), QStringLiteral("n"),
                                         QStringLiteral("v"), QStringLiteral("data")}));
    // FieldTypes holds "column=declared type" pairs, keeping size and precision as they were
    // declared.
    QCOMPARE(info->FieldTypes, (QStringList{QStringLiteral("id=integer"), QStringLiteral("name=varchar(20)"),
                                            QStringLiteral("price=decimal(10,2)"), QStringLiteral("code=char(3)"),
                                            QStringLiteral("body=text"), QStringLiteral("n=numeric"),
                                            QStringLiteral("v=varchar"), QStringLiteral("data=blob")}));
    // NotNulls holds name=value pairs with -1 for true and 0 for false. DefaultValues keeps the
    // literal with its quotes.
    QCOMPARE(ListValue(info->NotNulls, QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(ListValue(info->NotNulls, QStringLiteral("price")), QStringLiteral("0"));
    QCOMPARE(ListValue(info->DefaultValues, QStringLiteral("name")), QStringLiteral("'x'"));
    // Index types are UNIQUE or NON_UNIQUE, and index columns are joined by commas in index order,
    // so ix_name on (name, code) gives "name,code".
    QCOMPARE(ListValue(info->IndexTypes, QStringLiteral("ix_name")), QStringLiteral("UNIQUE"));
    QCOMPARE(ListValue(info->IndexTypes, QStringLiteral("ix_price")), QStringLiteral("NON_UNIQUE"));
    QCOMPARE(ListValue(info->IndexColumns, QStringLiteral("ix_name")), QStringLiteral("name,code"));
    // id is "integer not null" but never declared a primary key, so PrimaryKeys stays empty.
    QVERIFY(info->PrimaryKeys.isEmpty());

    // GetDBFieldTypes returns the same pairs as FieldTypes; only the first four are compared.
    QCOMPARE(Dict()->GetDBFieldTypes(QString(), QStringLiteral("O'Brien")).mid(0, 4),
             (QStringList{QStringLiteral("id=integer"), QStringLiteral("name=varchar(20)"),
                          QStringLiteral("price=decimal(10,2)"), QStringLiteral("code=char(3)")}));

    // LoadFrom picks a single column's entries out of the table info and turns them into flags and
    // a type.
    TFieldInfo field;
    field.LoadFrom(*info, QStringLiteral("name"));
    QVERIFY(field.NotNull && !field.PrimaryKey);
    QCOMPARE(field.FieldType, QStringLiteral("varchar(20)"));

    // An unknown table gives an info object with no columns instead of an error.
    const auto missing = Dict()->GetTableInfo(QString(), QStringLiteral("no such table"));
    QVERIFY(missing->Columns.isEmpty());
}

void TestDictionary::constraints()
{
    Use(QStringLiteral("keys.db"),
        QStringLiteral("create table auto(id integer primary key autoincrement, v);"
                       "create table pair(a int, b int, c, primary key (a, b));"
                       "create table \"O'Brien\"(id integer primary key autoincrement);"
                       "insert into \"O'Brien\" default values;"));
    auto info = Dict()->GetTableInfo(QString(), QStringLiteral("auto"));
    // PrimaryKeys entries are column=position, counting from 1.
    QCOMPARE(info->PrimaryKeys, QStringList{QStringLiteral("id=1")});
    QVERIFY(info->AutoIncrements.isEmpty()); // no row yet

    // After the first insert, sqlite_sequence has a row for "auto", and its counter column is then
    // reported with -1.
    FFactory->GetSqlExecutor()->ExecuteSql(QStringLiteral("insert into auto(v) values (1)"));
    info = Dict()->GetTableInfo(QString(), QStringLiteral("auto"));
    QCOMPARE(info->AutoIncrements, QStringList{QStringLiteral("id=-1")});

    // The script already inserted a row into this table, so its counter shows at once, and the
    // quote in its name does not upset the sequence lookup.
    info = Dict()->GetTableInfo(QString(), QStringLiteral("O'Brien"));
    QCOMPARE(info->AutoIncrements, QStringList{QStringLiteral("id=-1")});

    info = Dict()->GetTableInfo(QString(), QStringLiteral("pair"));
    // A composite key lists its columns in key order. No counter is reported while sqlite_sequence
    // has no row naming the table.
    QCOMPARE(info->PrimaryKeys, (QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")}));
    QVERIFY(info->AutoIncrements.isEmpty());
    // With a sequence row the last key column counts as the counter.
    FFactory->GetSqlExecutor()->ExecuteSql(QStringLiteral("insert into sqlite_sequence(name, seq) values ('pair', 1)"));
    info = Dict()->GetTableInfo(QString(), QStringLiteral("pair"));
    // pair's key is (a, b), so b is the last key column and is reported as "b=-1".
    QCOMPARE(info->AutoIncrements, QStringList{QStringLiteral("b=-1")});

    // A database without any AUTOINCREMENT table has no sqlite_sequence: logged, not raised.
    Use(QStringLiteral("noseq.db"), QStringLiteral("create table k(id integer primary key);"));
    // The appender lives on the stack, so it has to be removed from the global log before the test
    // function returns.
    TMemoryLogAppender log;
    TLog::Global()->AddAppender(&log);
    info = Dict()->GetTableInfo(QString(), QStringLiteral("k"));
    TLog::Global()->RemoveAppender(&log);
    // The key is still reported although the sequence lookup failed.
    QCOMPARE(info->PrimaryKeys, QStringList{QStringLiteral("id=1")});
    // The logged call names the schema and table as ".k" because the schema is empty; the second
    // line carries SQLite's own error.
    QVERIFY(log.GetText().contains(QStringLiteral("TDBDictionary.GetTableInfo: .k")));
    QVERIFY2(log.GetText().contains(QStringLiteral("TSqliteDBDictionary.GetConstraints: no such table")), qPrintable(log.GetText()));
}

void TestDictionary::recordCount()
{
    Use(QStringLiteral("count.db"), QStringLiteral("create table t(a); insert into t values (1), (2), (null);"));
    // Rows are counted whatever their values, so the null row counts too: 3 in all, and 1 where a
    // > 1.
    QCOMPARE(Dict()->GetRecordCount(QStringLiteral("select * from t")), 3);
    QCOMPARE(Dict()->GetRecordCount(QStringLiteral("select * from t where a > 1")), 1);
    // A missing table or text that is not SQL gives 0 rather than an exception.
    QCOMPARE(Dict()->GetRecordCount(QStringLiteral("select * from nothing")), 0);
    QCOMPARE(Dict()->GetRecordCount(QStringLiteral("this is not sql")), 0);
}

void TestDictionary::executorStopsAtFirstFailure()
{
    Use(QStringLiteral("exec.db"), QStringLiteral("create table t(a);"));
    TMemoryLogAppender log;
    TLog::Global()->AddAppender(&log);
    // Three statements, of which only the second names a table that does not exist.
    const QString text = QStringLiteral("insert into t values (1);\ninsert into missing values (2);\ninsert into t values (3);");
    try {
        FFactory->GetSqlExecutor()->ExecuteSql(text);
        QFAIL("a failing script succeeded");
    } catch (const TError &e) {
        // The raised message is SQLite's text for the failing statement.
        QCOMPARE(e.Message(), QStringLiteral("no such table: missing"));
    }
    TLog::Global()->RemoveAppender(&log);
    // The whole script text is logged, and the first log line is at debug level.
    QVERIFY(log.GetText().contains(text));
    QVERIFY(log.Lines.first().contains(QStringLiteral("[debug]")));
    // Only the first insert stays in the table: it was not undone by the later failure, and the
    // third statement never ran. So group_concat gives "1".
    QCOMPARE(Shell(FDir.filePath(QStringLiteral("exec.db")), QStringLiteral("select group_concat(a) from t;")), QStringLiteral("1"));
    // The cast depends on the SQLite factory supplying a TUniSqlExecutor. Succeeded reports the
    // last run and stays false after the failed script.
    auto *executor = static_cast<TUniSqlExecutor *>(FFactory->GetSqlExecutor());
    QVERIFY(!executor->Succeeded());
    // A semicolon inside a string literal and inside a trigger body must not split the statement.
    // The script succeeds and Succeeded turns true again.
    QVERIFY(executor->ExecuteSql(QStringLiteral("insert into t values ('a;b'); create trigger tr after insert on t begin select 1; end;")));
    QVERIFY(executor->Succeeded());

    // An executor built without a connection throws when asked to run anything.
    TUniSqlExecutor unbound;
    QVERIFY_THROWS_EXCEPTION(TError, unbound.ExecuteSql(QStringLiteral("select 1")));
}

QTEST_GUILESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"
