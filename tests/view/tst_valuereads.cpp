#include "../ui/uitestutil.h"
#include "viewtestutil.h"

#include "db/cipherconnection.h"
#include "db/datasetmodel.h"
#include "db/sqliteconnect.h"
#include "db/vfsshim.h"
#include "ui/lobtooltip.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/memodbviewform.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTabWidget>

#include <sqlite3.h>

#include <cmath>

using namespace tarnwick;

// How often the editor reads a large value from the database, counted where
// SQLite reads its files: a VFS registered as the default before any
// connection opens, so the plain, read-ahead and cipher layers all read
// through it. Mapped reads are refused (version 2 file methods), so every
// page SQLite reads passes xRead.
namespace {

qint64 BytesRead = 0;
sqlite3_vfs *RealVfs = nullptr;

struct TCountingFile
{
    sqlite3_file Base;
    bool MainDb;
    [[nodiscard]] sqlite3_file *Real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};
static_assert(sizeof(TCountingFile) % 8 == 0);

sqlite3_file *Real(sqlite3_file *file)
{
    return reinterpret_cast<TCountingFile *>(file)->Real();
}

int CountClose(sqlite3_file *f)
{
    return Real(f)->pMethods->xClose(Real(f));
}
int CountRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<TCountingFile *>(f)->MainDb)
        BytesRead += amount;
    return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
}
int CountWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
{
    return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int CountTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int CountSync(sqlite3_file *f, int flags)
{
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int CountFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int CountLock(sqlite3_file *f, int level)
{
    return Real(f)->pMethods->xLock(Real(f), level);
}
int CountUnlock(sqlite3_file *f, int level)
{
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CountCheckReserved(sqlite3_file *f, int *out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int CountFileControl(sqlite3_file *f, int op, void *arg)
{
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int CountSectorSize(sqlite3_file *f)
{
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int CountDeviceCharacteristics(sqlite3_file *f)
{
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int CountShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int CountShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void CountShmBarrier(sqlite3_file *f)
{
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int CountShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}

const sqlite3_io_methods CountingMethods = {
    2, CountClose, CountRead, CountWrite, CountTruncate, CountSync, CountFileSize, CountLock, CountUnlock,
    CountCheckReserved, CountFileControl, CountSectorSize, CountDeviceCharacteristics, CountShmMap, CountShmLock,
    CountShmBarrier, CountShmUnmap, nullptr, nullptr};

int CountOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *f = reinterpret_cast<TCountingFile *>(file);
    f->MainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->Real()->pMethods = nullptr;
    const int rc = RealVfs->xOpen(RealVfs, name, f->Real(), flags, outFlags);
    file->pMethods = f->Real()->pMethods ? &CountingMethods : nullptr;
    return rc;
}

void RegisterCountingVfs()
{
    static sqlite3_vfs vfs;
    if (RealVfs)
        return;
    RealVfs = sqlite3_vfs_find(nullptr);
    InitVfsLayer(vfs, RealVfs, "counting", int(sizeof(TCountingFile)), CountOpen);
    sqlite3_vfs_register(&vfs, 1);
}

// TARNWICK_READS_VALUE_BYTES sets another size, for figures on large values.
qint64 ValueBytes()
{
    const qint64 set = qEnvironmentVariableIntValue("TARNWICK_READS_VALUE_BYTES");
    return set > 0 ? set : qint64(1) << 20;
}
const QString Password = QStringLiteral("read once");

// Text that every view takes in: it holds no RTF, PDF or image signature,
// and reads as XML, HTML and plain text.
QByteArray LargeTextValue(qint64 size)
{
    QByteArray line("<p>The quick brown fox jumps over the lazy dog, line ");
    QByteArray out("<doc>\n");
    out.reserve(size + 128);
    for (int i = 0; out.size() < size - 16; ++i)
        out += line + QByteArray::number(i) + "</p>\n";
    out += "</doc>\n";
    return out;
}

// An uncompressed picture, so decoding it reads the whole value.
QByteArray LargeBmpValue(qint64 size)
{
    const int side = int(std::sqrt(double(size) / 3));
    QImage image(side, side, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// One database (plain or encrypted) with the same large value in a table of
// each kind; SQLite's page cache is kept small, so a second read of the
// value reaches the file again and is counted.
class TReadsDb
{
public:
    TReadsDb(bool encrypted, const QByteArray &value, bool asText)
    {
        Conn.Database = Dir.filePath(QStringLiteral("reads.db"));
        Conn.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
        if (encrypted)
            SqliteConnect(&Conn, Password);
        else
            Conn.Open();
        const QString type = asText ? QStringLiteral("text") : QStringLiteral("blob");
        Conn.ExecSql(QStringLiteral("create table r(id integer primary key, v %1);"
                                    "create table w(id integer primary key, v %1) without rowid;"
                                    "create view vr as select id, v from r;")
                         .arg(type));
        for (const QString &table : {QStringLiteral("r"), QStringLiteral("w")}) {
            TDBQuery q(&Conn);
            q.SetSQL(QStringLiteral("insert into ") + table + QStringLiteral("(id, v) values(:id, :v)"));
            for (int id = 1; id <= 2; ++id) {
                q.SetParamValue(QStringLiteral("id"), id);
                q.SetParamValue(QStringLiteral("v"), asText ? QVariant(QString::fromUtf8(value)) : QVariant(value));
                q.ExecSQL();
            }
        }
        Conn.ExecSql(QStringLiteral("pragma cache_size = 16"));
    }
    void Open(const QString &sql)
    {
        DataSet = std::make_unique<TDataSet>(&Conn);
        DataSet->SetSQL(sql);
        DataSet->Open();
        Source.SetDataSet(DataSet.get());
    }

    QTemporaryDir Dir;
    TDBConnection Conn;
    std::unique_ptr<TDataSet> DataSet;
    TDataSource Source;
};

// The statements of the result kinds: a rowid table, a WITHOUT ROWID table,
// a view and a free query (read-only) over the rowid table.
QString KindSql(const QString &kind)
{
    if (kind == QLatin1String("rowid"))
        return QStringLiteral("select id, v from r");
    if (kind == QLatin1String("without rowid"))
        return QStringLiteral("select id, v from w");
    if (kind == QLatin1String("view"))
        return QStringLiteral("select id, v from vr");
    return QStringLiteral("select id, v from r where id > 0 group by id");
}

const QStringList Kinds = {QStringLiteral("rowid"), QStringLiteral("without rowid"), QStringLiteral("view"),
                           QStringLiteral("query")};

// Opens the editor on the current row, runs `inside` on the window and
// closes it; the large text is read to its end before `inside` runs.
void WithEditor(TReadsDb &db, const std::function<void(TFieldEditForm *)> &inside)
{
    TMossbank editor;
    editor.SetDataSource(&db.Source);
    editor.SetDataField(QStringLiteral("v"));
    OnNextModal([&inside](QWidget *w) {
        auto *form = qobject_cast<TFieldEditForm *>(w);
        QVERIFY(form);
        inside(form);
        form->reject();
    });
    editor.Execute();
}

int TabIndex(TFieldEditForm *form, const QString &caption)
{
    for (int i = 0; i < form->pgcData->count(); ++i) {
        if (form->pgcData->tabText(i) == caption && form->pgcData->isTabVisible(i))
            return i;
    }
    return -1;
}

void ShowTab(TFieldEditForm *form, const QString &caption)
{
    const int index = TabIndex(form, caption);
    QVERIFY2(index >= 0, qPrintable(caption));
    form->pgcData->setCurrentIndex(index);
    if (auto *memo = qobject_cast<TMemoDBViewForm *>(form->Selector()->ActiveView()))
        memo->FinishLoading();
}

// `reads` reads of the value as SQLite stores it in pages, with room for
// the b-tree pages on the way to the row; one more read is far above it.
bool ReadsAtMost(int reads, qint64 read, qint64 value)
{
    return read <= reads * (value + value / 8) + (64 << 10);
}

// Results that cannot read a row back by key read each row's values with
// the row: the fetch reads both rows of the test's tables.
bool HoldsValues(const QString &kind)
{
    return kind == QLatin1String("view") || kind == QLatin1String("query");
}

} // namespace

class TestValueReads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        RegisterCountingVfs();
        InstallCipherOpener();
    }
    void eachTabReadsTheValueAtMostOnce_data();
    void eachTabReadsTheValueAtMostOnce();
    void allTabsSaveAndHexShareOneRead_data();
    void allTabsSaveAndHexShareOneRead();
    void gridReadsNoValue_data();
    void gridReadsNoValue();
};

void TestValueReads::eachTabReadsTheValueAtMostOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<qint64>("size");
    const QStringList tabs = {QStringLiteral("Text"), QStringLiteral("Rich"), QStringLiteral("Xml"),
                              QStringLiteral("Html"), QStringLiteral("Image"), QStringLiteral("PDF"),
                              QStringLiteral("Hex"), QStringLiteral("Open With")};
    for (const QString &kind : Kinds) {
        // Results that hold their values give the views nothing to read.
        const QStringList shown = HoldsValues(kind) ? QStringList{QStringLiteral("Text"), QStringLiteral("Hex")} : tabs;
        for (const bool asText : {false, true}) {
            for (const QString &tab : shown) {
                // A picture is a binary value.
                if (asText && tab == QLatin1String("Image"))
                    continue;
                const QString name = kind + (asText ? QStringLiteral(" text ") : QStringLiteral(" blob ")) + tab;
                QTest::newRow(qPrintable(name)) << kind << asText << false << tab << ValueBytes();
            }
        }
    }
    // A text too large for the text editor is read in pieces.
    const qint64 large = TMemoDBViewForm::LargeTextBytes + (qint64(1) << 20);
    for (const QString &kind : {QStringLiteral("rowid"), QStringLiteral("without rowid")}) {
        QTest::newRow(qPrintable(kind + QStringLiteral(" large text Text"))) << kind << true << false
                                                                             << QStringLiteral("Text") << large;
        QTest::newRow(qPrintable(QStringLiteral("encrypted ") + kind + QStringLiteral(" text Text")))
            << kind << true << true << QStringLiteral("Text") << ValueBytes();
        QTest::newRow(qPrintable(QStringLiteral("encrypted ") + kind + QStringLiteral(" blob Image")))
            << kind << false << true << QStringLiteral("Image") << ValueBytes();
    }
}

// From the query's fetch to the closed window, on the tab named.
void TestValueReads::eachTabReadsTheValueAtMostOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, asText);
    QFETCH(bool, encrypted);
    QFETCH(QString, tab);
    QFETCH(qint64, size);
    const QByteArray value = tab == QLatin1String("Image") ? LargeBmpValue(size) : LargeTextValue(size);
    TReadsDb db(encrypted, value, asText);
    BytesRead = 0;
    db.Open(KindSql(kind));
    bool shown = false;
    WithEditor(db, [&](TFieldEditForm *form) {
        ShowTab(form, tab);
        shown = true;
    });
    QVERIFY(shown);
    qInfo("%lld bytes read for a value of %lld", BytesRead, qint64(value.size()));
    QVERIFY2(ReadsAtMost(HoldsValues(kind) ? 2 : 1, BytesRead, value.size()),
             qPrintable(QStringLiteral("%1 bytes read for a value of %2").arg(BytesRead).arg(value.size())));
}

void TestValueReads::allTabsSaveAndHexShareOneRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<bool>("encrypted");
    for (const QString &kind : Kinds) {
        QTest::newRow(qPrintable(kind + QStringLiteral(" blob"))) << kind << false << false;
        QTest::newRow(qPrintable(kind + QStringLiteral(" text"))) << kind << true << false;
    }
    QTest::newRow("encrypted without rowid text") << QStringLiteral("without rowid") << true << true;
}

// Once a view has read the value whole, every other tab, Save and the Hex
// tab take it from that read; Next reads the next row once (results that
// hold their values read both rows with the fetch).
void TestValueReads::allTabsSaveAndHexShareOneRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, asText);
    QFETCH(bool, encrypted);
    const QByteArray value = LargeTextValue(ValueBytes());
    TReadsDb db(encrypted, value, asText);
    const QString saved = db.Dir.filePath(QStringLiteral("saved.bin"));
    BytesRead = 0;
    db.Open(KindSql(kind));
    qint64 firstRow = -1;
    QByteArray written;
    WithEditor(db, [&](TFieldEditForm *form) {
        for (const char *tab : {"Text", "Rich", "Xml", "Html", "PDF", "Open With", "Hex", "Text"})
            ShowTab(form, QString::fromLatin1(tab));
        CloseNextMessageBox(nullptr);
        form->Selector()->ActiveView()->SaveValueToPath(saved);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
        firstRow = BytesRead;
        form->actNext->trigger();
        ShowTab(form, QStringLiteral("Rich"));
        ShowTab(form, QStringLiteral("Text"));
    });
    QCOMPARE(written.size(), value.size());
    QVERIFY(written == value);
    QVERIFY2(ReadsAtMost(HoldsValues(kind) ? 2 : 1, firstRow, value.size()), qPrintable(QString::number(firstRow)));
    QVERIFY2(ReadsAtMost(2, BytesRead, value.size()), qPrintable(QString::number(BytesRead)));
}

void TestValueReads::gridReadsNoValue_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("asText");
    QTest::newRow("rowid blob") << "r" << false;
    QTest::newRow("rowid text") << "r" << true;
    QTest::newRow("without rowid blob") << "w" << false;
    QTest::newRow("without rowid text") << "w" << true;
}

// The grid's cells of every row, in every role a view asks for, and their
// tooltips read no large value: it is read only when its editor opens.
void TestValueReads::gridReadsNoValue()
{
    QFETCH(QString, table);
    QFETCH(bool, asText);
    const QByteArray value = LargeTextValue((1 << 20) + (64 << 10));
    TReadsDb db(false, value, asText);
    for (int id = 3; id <= 40; ++id)
        db.Conn.ExecSql(QStringLiteral("insert into %1(id, v) select %2, v from %1 where id = 1").arg(table).arg(id));
    BytesRead = 0;
    db.Open(QStringLiteral("select id, v from ") + table);
    db.DataSet->FetchAll();
    TDataSetModel model;
    model.SetDataSet(db.DataSet.get());
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(TDataSetModel::LobIconRole),
                                   int(TDataSetModel::ValueSizeRole), int(TDataSetModel::IsNullRole)})
                (void)model.data(index, role);
        }
        QVERIFY(!LobCellToolTip(*db.DataSet, row, 1).isEmpty());
    }
    QCOMPARE(model.rowCount(), 40);
    QVERIFY2(BytesRead < value.size(), qPrintable(QString::number(BytesRead)));
    // The value itself still reads right, and its size comes with it.
    QCOMPARE(db.DataSet->LobBytes(5, 1), value);
    QCOMPARE(db.DataSet->KnownValueSize(5, 1), qint64(value.size()));
}

QTEST_MAIN(TestValueReads)
#include "tst_valuereads.moc"
