/*
 * Tests the SQLite table creator end to end. Each test gets a fresh creator wired to the factory's
 * SQL executor and fills a table description through Describe. It then calls Build or Execute and
 * compares the generated create-table and index text, the name checks, or what the dictionary and
 * the sqlite shell read back. initTestCase must run first: it makes a database file in a temporary
 * directory, holding a table named existing, and logs on to it. Every test shares that one
 * database, so tables created by one test stay visible to the later ones.
 */
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dbdictionary.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/dbquery.h"
#include "db/sqlexecutor.h"
#include "db/tablecreator.h"
#include "dbtestutil.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// A description built the way the create-table dialog fills one.
struct TColumn
{
    QString Name;
    QString Type;
    bool NotNull = false;
    bool Key = false;
    bool AutoIncrement = false;
    QString Default;
};

// Fills the keyed lists of a TTableInfo with one entry per column name, turning the booleans into
// text with FlagText, while Columns keeps the given order. Each index is a list of name,
// comma-separated columns and type, read by position 0 to 2.
TTableInfo Describe(const QString &table, const QList<TColumn> &columns, const QList<QStringList> &indexes = {})
{
    TTableInfo info;
    info.TableName = table;
    for (const TColumn &c : columns) {
        info.Columns << c.Name;
        SetListValue(info.FieldTypes, c.Name, c.Type);
        SetListValue(info.NotNulls, c.Name, FlagText(c.NotNull));
        SetListValue(info.PrimaryKeys, c.Name, FlagText(c.Key));
        SetListValue(info.AutoIncrements, c.Name, FlagText(c.AutoIncrement));
        SetListValue(info.DefaultValues, c.Name, c.Default);
    }
    for (const QStringList &index : indexes) { // name, columns, type
        SetListValue(info.IndexColumns, index[0], index[1]);
        SetListValue(info.IndexTypes, index[0], index[2]);
    }
    return info;
}

} // namespace

class TestTableCreator : public QObject
{
    Q_OBJECT
    QTemporaryDir FDir;
    // Reset in cleanupTestCase, while FDir still holds the database file.
    std::unique_ptr<TDBObjectFactory> FFactory;

    // The creator runs its statements through the factory's executor, so Execute acts on the
    // database logged on to in initTestCase.
    std::unique_ptr<TTableCreator> Creator()
    {
        auto creator = TDBObjectFactory::CreateTableCreator(QStringLiteral("SQLite"));
        creator->SetExecutor(FFactory->GetSqlExecutor());
        return creator;
    }

private Q_SLOTS:
    void initTestCase()
    {
        RegisterSqliteClasses();
        FFactory = std::make_unique<TDBObjectFactory>(QStringLiteral("SQLite"));
        const QString path = FDir.filePath(QStringLiteral("create.db"));
        // The table written here before logon is the one that failures later tries to create
        // again.
        Shell(path, QStringLiteral("create table existing (a integer);"));
        QVERIFY(FFactory->GetDBLogon()->LogonFromParams({QStringLiteral("database=") + path}));
    }
    void cleanupTestCase() { FFactory.reset(); }
    void workedExamples();
    void indexNames();
    void nameChecksAndNormalization_data();
    void nameChecksAndNormalization();
    void createdTablesReadBack();
    void failures();
};

void TestTableCreator::workedExamples()
{
    auto creator = Creator();
    // NVARCHAR(255) is also what an empty column type becomes, as the second example shows.
    QCOMPARE(creator->Types().size(), 14);
    QCOMPARE(creator->DefaultFieldType(), QStringLiteral("NVARCHAR(255)"));
    QCOMPARE(creator->LobTypes(), QStringList({"BLOB", "CLOB", "TEXT", "NTEXT"}));
    TTableInfo pictures = Describe(QStringLiteral("pictures"),
                                   {{"id", "INTEGER", false, true, true, ""}, {"name", "NVARCHAR(255)", true, false, false, "x"},
                                    {"data", "BLOB", false, false, false, ""}},
                                   {{"ix_name", "name", "UNIQUE"}});
    creator->SetTableInfo(&pictures);
    creator->Build();
    // Columns are joined by ",\r\n". The single key column gets "not null  PRIMARY KEY
    // AUTOINCREMENT" inline. The default comes before "not null", quoted, and a column with no
    // flags keeps only its type.
    QCOMPARE(creator->Statement(), QStringLiteral("create table [pictures] (\r\n[id] INTEGER not null  PRIMARY KEY AUTOINCREMENT,\r\n"
                                                  "[name] NVARCHAR(255) DEFAULT 'x'  not null ,\r\n[data] BLOB\r\n)"));
    // The table name is appended to the index name after an underscore: ix_name becomes
    // ix_name_pictures.
    QCOMPARE(creator->IndexStatements(), QStringList({"create unique index ix_name_pictures on [pictures] ([name])"}));
    // StatementText is the table statement followed by each index statement, each ending in
    // "\r\n".
    QCOMPARE(creator->StatementText(), creator->Statement() + "\r\n" + creator->IndexStatements().first() + "\r\n");

    // A composite key becomes a constraint; key columns and the single column
    // of a unique index get not null; the type defaults when empty.
    TTableInfo t = Describe(QStringLiteral("t"), {{"a", "INTEGER", false, true}, {"b", "INTEGER", false, true},
                                                  {"c", "", false, false}});
    SetListValue(t.IndexColumns, QStringLiteral("u"), QStringLiteral("c"));
    SetListValue(t.IndexTypes, QStringLiteral("u"), QStringLiteral("UNIQUE"));
    creator->SetTableInfo(&t);
    creator->Build();
    // The constraint is named "pk_" plus the table name, and no column carries PRIMARY KEY inline.
    QCOMPARE(creator->Statement(), QStringLiteral("create table [t] (\r\n[a] INTEGER not null ,\r\n[b] INTEGER not null ,\r\n"
                                                  "[c] NVARCHAR(255) not null ,\r\nCONSTRAINT pk_t PRIMARY KEY([a],[b])\r\n)"));
    // The default is an SQL literal: a quote cannot end it early.
    TTableInfo o = Describe(QStringLiteral("my-tab le"), {{"n", "TEXT", false, true, false, " O'Brien'); drop table existing; -- "}});
    creator->SetTableInfo(&o);
    creator->Build();
    // The bracketed table name stays as given, but the constraint uses the normalized name, with
    // the hyphen made an underscore and the blank dropped. The default loses its outer blanks and
    // has each quote doubled.
    QCOMPARE(creator->Statement(), QStringLiteral("create table [my-tab le] (\r\n[n] TEXT DEFAULT 'O''Brien''); drop table existing; --'  not null ,\r\n"
                                                  "CONSTRAINT pk_my_table PRIMARY KEY([n])\r\n)"));
}

void TestTableCreator::indexNames()
{
    auto creator = Creator();
    TTableInfo info = Describe(QStringLiteral("Docs"), {{"id", "INTEGER", false, true}, {"a", "TEXT"}, {"b c", "TEXT"}},
                               {{"by a", "a", "NON_UNIQUE"},       // blanks dropped, table appended
                                {"bya", "a", "NON_UNIQUE"},        // same name as the first: made distinct
                                {"x", "a", "NON_UNIQUE"},          // "x_Docs"
                                {"x_docs", "a", "NON_UNIQUE"},     // ends with the table name already
                                {"on key", "a,id", "UNIQUE"},      // holds a key column: no statement
                                {"ab.c", " a, b c ", "NON_UNIQUE"}});
    creator->SetTableInfo(&info);
    creator->Build();
    const QStringList s = creator->IndexStatements();
    // Six indexes are described; the one holding the key column id yields no statement, which
    // leaves five.
    QCOMPARE(s.size(), 5);
    QCOMPARE(s[0], QStringLiteral("create index bya_Docs on [Docs] ([a])"));
    // The second bya collides with bya_Docs, so only the form of its replacement is checked:
    // bya_D_ and one or two digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^create index bya_D_\\d{1,2} on \\[Docs\\] \\(\\[a\\]\\)$")).match(s[1]).hasMatch(),
             qPrintable(s[1]));
    QCOMPARE(s[2], QStringLiteral("create index x_Docs on [Docs] ([a])"));
    // x_docs already ends with the table name, ignoring case, so nothing is appended.
    QCOMPARE(s[3], QStringLiteral("create index x_docs on [Docs] ([a])"));
    // The dot in ab.c becomes an underscore before the table name is appended.
    QCOMPARE(s[4], QStringLiteral("create index ab_c_Docs on [Docs] ([a],[ b c])"));
}

// The check column holds the message expected from CheckTableName, which is empty when the name is
// valid.
void TestTableCreator::nameChecksAndNormalization_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("valid") << "Pictures_2" << "" << "Pictures_2";
    // The reported character is dropped by normalization: a(b becomes ab.
    QTest::newRow("parenthesis") << "a(b" << "Table Name can not contain char \" (  \"." << "ab";
    // Each entry found is followed by one blank, a blank entry too.
    QTest::newRow("several") << "a b/c'd" << "Table Name can not contain char \" '   /  \"." << "a_b_cd";
    // Brackets and double quotes are dropped without being reported.
    QTest::newRow("quotes not reported") << "[x]\"y\"" << "" << "xy";
    // Both the slash and the whole break tag are reported, yet normalization only turns the slash
    // into an underscore.
    QTest::newRow("break tags") << "a<br/>b" << "Table Name can not contain char \" / <br/>  \"." << "a<br_>b";
    // Descriptions key their entries by "name=".
    QTest::newRow("equals sign") << "a=b" << "Table Name can not contain char \" =  \"." << "a=b";
    // Full-width parentheses pass the check but are replaced by underscores.
    QTest::newRow("full width") << "a\uFF08b\uFF09" << "" << "a_b_";
    // 256 characters fail the length check; normalization cuts the name to 255.
    QTest::newRow("too long") << QString(256, QLatin1Char('n')) << "Table Name length can not > 255." << QString(255, QLatin1Char('n'));
}

void TestTableCreator::nameChecksAndNormalization()
{
    QFETCH(QString, name);
    QFETCH(QString, check);
    QFETCH(QString, normalized);
    auto creator = Creator();
    QCOMPARE(creator->CheckTableName(name), check);
    QCOMPARE(creator->NormalizeTableName(name), normalized);
    // The same rows drive the field and index checks, whose messages differ only in their first
    // word.
    QCOMPARE(creator->CheckFieldName(name), QString(check).replace(QStringLiteral("Table"), QStringLiteral("Field")));
    QCOMPARE(creator->CheckIndexName(name), QString(check).replace(QStringLiteral("Table"), QStringLiteral("Index")));
}

void TestTableCreator::createdTablesReadBack()
{
    TDBDictionary *dict = FFactory->GetDBDictionary();
    // One table has an auto-increment key, a default with a quote and two indexes. The other has a
    // composite key and names with quotes, brackets, blanks, a keyword and non-Latin letters.
    const QList<TTableInfo> cases = {
        Describe(QStringLiteral("pictures"),
                 {{"id", "INTEGER", false, true, true}, {"name", "NVARCHAR(255)", true, false, false, "O'Brien"},
                  {"data", "BLOB"}},
                 {{"ix_name", "name", "UNIQUE"}, {"ix_both", "name,data", "NON_UNIQUE"}}),
        Describe(QStringLiteral("my \"odd\" [t] \u65e5\u672c"),
                 {{"select", "INTEGER", false, true}, {"a b", "TEXT", false, true}, {"c]d", "REAL", true, false, false, "1.5"}},
                 {{"i", "c]d", "NON_UNIQUE"}}),
    };
    // Taken by value, so SetTableInfo gets the address of a local copy that lives through the loop
    // body.
    for (TTableInfo info : cases) {
        auto creator = Creator();
        creator->SetTableInfo(&info);
        // On failure the generated statements are printed.
        QVERIFY2(creator->Execute(), qPrintable(creator->StatementText()));
        // The dictionary sees an auto-increment key once a row was numbered.
        if (info.TableName == QLatin1String("pictures"))
            FFactory->GetConnection()->ExecSql(QStringLiteral("insert into pictures (data) values (x'00')"));
        // An empty schema reads the table from the logged-on database.
        const std::unique_ptr<TTableInfo> back = dict->GetTableInfo(QString(), info.TableName);
        QCOMPARE(back->Columns, info.Columns);
        for (const QString &column : info.Columns) {
            // Types compare without case, and flags go through FlagValue so that differing flag
            // texts compare by value.
            QCOMPARE(ListValue(back->FieldTypes, column).toUpper(), ListValue(info.FieldTypes, column).toUpper());
            QCOMPARE(FlagValue(ListValue(back->NotNulls, column)), FlagValue(ListValue(info.NotNulls, column)));
            QCOMPARE(FlagValue(ListValue(back->PrimaryKeys, column)), FlagValue(ListValue(info.PrimaryKeys, column)));
            QCOMPARE(FlagValue(ListValue(back->AutoIncrements, column)), FlagValue(ListValue(info.AutoIncrements, column)));
            const QString def = ListValue(info.DefaultValues, column);
            // The dictionary reports a default as an SQL literal: O'Brien comes back as
            // 'O''Brien', and no default comes back empty.
            QCOMPARE(ListValue(back->DefaultValues, column), def.isEmpty() ? QString() : QStringLiteral("'") + QString(def).replace(QStringLiteral("'"), QStringLiteral("''")) + QStringLiteral("'"));
        }
        // SQLite keeps its own index for the second table's composite key, so that read-back holds
        // one more index than the creator issued. The INTEGER key of pictures needs none.
        QCOMPARE(back->IndexColumns.size(), creator->IndexStatements().size() + (info.TableName == QLatin1String("pictures") ? 0 : 1));
    }
    // The insert gave only data, so name holds the stored default.
    QCOMPARE(Shell(FFactory->GetConnection()->Database, QStringLiteral("select name from pictures;")), QStringLiteral("O'Brien"));
    QCOMPARE(Shell(FFactory->GetConnection()->Database, QStringLiteral("pragma integrity_check;")), QStringLiteral("ok"));
}

void TestTableCreator::failures()
{
    // An existing name: SQLite's message, nothing changed.
    auto creator = Creator();
    // existing was made in initTestCase with the single column a.
    TTableInfo existing = Describe(QStringLiteral("existing"), {{"z", "TEXT"}});
    creator->SetTableInfo(&existing);
    try {
        creator->Execute();
        QFAIL("creating an existing table must fail");
    } catch (const TError &e) {
        // The SQLite error arrives as a TError carrying the database's message.
        QVERIFY2(e.Message().contains(QStringLiteral("already exists")), qPrintable(e.Message()));
    }
    QCOMPARE(Shell(FFactory->GetConnection()->Database, QStringLiteral("select group_concat(name) from pragma_table_info('existing');")),
             QStringLiteral("a"));
    // An index that cannot be made (its name is taken by a table): the table
    // stays, and the error says so; dropping it again is the caller's choice.
    Shell(FFactory->GetConnection()->Database, QStringLiteral("create table ix_withindex (q);"));
    // The index name becomes ix_withindex, already taken by a table, so the index fails after the
    // table is made.
    TTableInfo info = Describe(QStringLiteral("withindex"), {{"v", "TEXT"}}, {{"ix", "v", "NON_UNIQUE"}});
    creator->SetTableInfo(&info);
    try {
        creator->Execute();
        QFAIL("the failing index must be reported");
    } catch (const TIndexCreateError &e) {
        // The message names each missing index with its own error after the colon.
        QVERIFY2(e.Message().startsWith(QStringLiteral("The table withindex was created, but without these indexes:\r\nix_withindex: ")),
                 qPrintable(e.Message()));
    }
    const QString count = QStringLiteral("select count(*) from sqlite_master where name = 'withindex';");
    QCOMPARE(Shell(FFactory->GetConnection()->Database, count), QStringLiteral("1"));
    // Removes only the table the last Execute created; the table ix_withindex stays, still empty.
    creator->DropCreatedTable();
    QCOMPARE(Shell(FFactory->GetConnection()->Database, count), QStringLiteral("0"));
    QCOMPARE(Shell(FFactory->GetConnection()->Database, QStringLiteral("select count(*) from ix_withindex;")), QStringLiteral("0"));

    // A temporary table of the same name on the connection takes unqualified
    // names: dropping again must still hit the table just created.
    FFactory->GetConnection()->ExecSql(QStringLiteral("create temp table tempdup (other)"));
    TTableInfo shadowed = Describe(QStringLiteral("tempdup"), {{"v", "TEXT"}}, {{"ix", "v", "NON_UNIQUE"}});
    creator->SetTableInfo(&shadowed);
    // The unqualified index statement resolves to the temp table, which has no column v, so the
    // index fails after the main table is created.
    QVERIFY_THROWS_EXCEPTION(TIndexCreateError, creator->Execute());
    creator->DropCreatedTable();
    const QString created = QStringLiteral("select count(*) from sqlite_master where name = 'tempdup';");
    // The main copy is gone.
    QCOMPARE(Shell(FFactory->GetConnection()->Database, created), QStringLiteral("0"));
    TDBQuery q(FFactory->GetConnection());
    q.SetSQL(QStringLiteral("select count(*) from sqlite_temp_master where name = 'tempdup'"));
    q.Open();
    // The temp table is private to this connection, so the query runs through the connection
    // rather than the shell.
    QCOMPARE(q.Field(0).AsInteger(), 1);
}

QTEST_GUILESS_MAIN(TestTableCreator)
#include "tst_tablecreator.moc"
