#include "../ui/uitestutil.h"
#include "viewtestutil.h"

#include "db/dataset.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/imagedbviewform.h"
#include "view/picturedecoder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

using namespace tarnwick;

namespace {

// A picture large enough to be read in many pieces, with a pattern that
// tells its rows and columns apart, and its bytes as a BMP.
QImage Pattern(int side, int seed)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb((x + seed) & 0xFF, (y * 3) & 0xFF, (x ^ y ^ seed) & 0xFF);
    }
    return image;
}

QByteArray Bmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "bmp").write(image);
    return bytes;
}

// A data set over table b of `path`, encrypted when `key` is given.
struct TPictureDb
{
    explicit TPictureDb(const QString &key = QString())
    {
        Path = Dir.filePath(QStringLiteral("pictures.db"));
        Conn.Database = Path;
        Conn.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
        if (!key.isEmpty()) {
            Conn.SetSpecificOption(QStringLiteral("EncryptionAlgorithm"), QStringLiteral("leAES256"));
            Conn.SetSpecificOption(QStringLiteral("EncryptionKey"), key);
        }
        Conn.Open();
        Conn.ExecSql(QStringLiteral("create table b(id integer primary key, v blob)"));
    }
    qint64 Insert(const QByteArray &value)
    {
        TDBQuery q(&Conn);
        q.SetSQL(QStringLiteral("insert into b(v) values(:v)"));
        q.SetParamValue(QStringLiteral("v"), value);
        q.ExecSQL();
        return q.LastInsertRowId();
    }
    QByteArray Stored(qint64 id)
    {
        TDBQuery q(&Conn);
        q.SetSQL(QStringLiteral("select v from b where id = ") + QString::number(id));
        q.Open();
        return q.Field(0).Value.toByteArray();
    }
    void Open(TFieldEditor &editor)
    {
        DataSet = std::make_unique<TDataSet>(&Conn);
        DataSet->SetSQL(QStringLiteral("select id, v from b order by id"));
        DataSet->Open();
        Source.SetDataSet(DataSet.get());
        editor.SetDataSource(&Source);
        editor.SetDataField(QStringLiteral("v"));
    }

    QTemporaryDir Dir;
    QString Path;
    TDBConnection Conn;
    std::unique_ptr<TDataSet> DataSet;
    TDataSource Source;
};

TImageDBViewForm *ImageView(TFieldEditForm *form)
{
    return qobject_cast<TImageDBViewForm *>(form->Selector()->ActiveView());
}

// Runs Execute; `inside` drives the open window and must close it.
bool ExecuteWith(TFieldEditor &editor, std::function<void(TFieldEditForm *)> inside)
{
    OnNextModal([inside](QWidget *w) { inside(qobject_cast<TFieldEditForm *>(w)); });
    return editor.Execute();
}

// Lets the event loop run until the view's decode has read some of the
// value, so that what follows happens in the middle of it.
bool DecodeUnderWay(TImageDBViewForm *view)
{
    QElapsedTimer waited;
    waited.start();
    while (view->Decoding() && waited.elapsed() < 10000) {
        // One pass at a time: a pass serves at most the reads asked so far.
        QCoreApplication::processEvents();
        QThread::usleep(100);
        for (const TPictureDecoder *decoder : view->findChildren<TPictureDecoder *>()) {
            if (decoder->Running() && decoder->BytesRead() > 0)
                return true;
        }
    }
    return false;
}

int TabOf(TFieldEditForm *form, const QString &caption)
{
    for (int i = 0; i < form->pgcData->count(); ++i) {
        if (form->pgcData->tabText(i) == caption)
            return i;
    }
    return -1;
}

bool SamePicture(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPictureDecode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largePictureDecodesWhileTheWindowPaints_data();
    void largePictureDecodesWhileTheWindowPaints();
    void movesTabsLoadAndCloseDuringADecode();
    void decodeGivesUpWhenTheValueChanges();
};

void TestPictureDecode::largePictureDecodesWhileTheWindowPaints_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << QString();
    QTest::newRow("encrypted") << QStringLiteral("secret");
}

void TestPictureDecode::largePictureDecodesWhileTheWindowPaints()
{
    QFETCH(QString, key);
    TPictureDb db(key);
    const QImage expected = Pattern(1600, 7);
    const QByteArray bmp = Bmp(expected);
    QVERIFY(bmp.size() > 6 * TPictureDecoder::PieceBytes);
    const qint64 id = db.Insert(bmp);
    TMossbank editor;
    db.Open(editor);
    int passes = 0, paints = 0, busy = 0;
    bool right = false, notBusyAfter = false, fitted = false;
    QString tab;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        tab = form->pgcData->tabText(form->pgcData->currentIndex());
        TImageDBViewForm *view = ImageView(form);
        if (!view || !view->Decoding()) {
            form->reject();
            return;
        }
        // The event loop runs, the canvas paints its progress and the cursor
        // shows that the view is busy while the picture is read.
        QTimer counter;
        QObject::connect(&counter, &QTimer::timeout, [&] {
            passes += view->Decoding();
            busy += view->Decoding() && view->cursor().shape() == Qt::BusyCursor;
        });
        counter.start(0);
        struct TPaintCounter : QObject
        {
            int *Count = nullptr;
            TImageDBViewForm *View = nullptr;
            bool eventFilter(QObject *, QEvent *e) override
            {
                *Count += e->type() == QEvent::Paint && View->Decoding();
                return false;
            }
        } paintCounter;
        paintCounter.Count = &paints;
        paintCounter.View = view;
        view->DBImage->widget()->installEventFilter(&paintCounter);
        QSignalSpy shown(view, &TImageDBViewForm::PictureShown);
        // Fit Width clicked during the decode applies once the picture shows.
        view->btnFitWidth->click();
        if (view->Decoding())
            shown.wait(30000);
        view->DBImage->widget()->removeEventFilter(&paintCounter);
        // (Compared by the zoom: a scroll bar that comes or goes with the
        // new size changes the viewport afterwards.)
        fitted = view->Zoom() != 100;
        view->btnNormalSize->click();
        right = SamePicture(view->Picture(), expected) && view->DBImage->widget()->size() == expected.size();
        notBusyAfter = !view->Decoding() && view->cursor().shape() != Qt::BusyCursor;
        form->reject();
    });
    QCOMPARE(tab, QStringLiteral("Image"));
    QVERIFY2(passes >= 3, qPrintable(QString::number(passes)));
    QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
    QVERIFY(busy >= 1);
    QVERIFY(right);
    QVERIFY(fitted);
    QVERIFY(notBusyAfter);
    QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
    QVERIFY(db.Stored(id) == bmp);
}

void TestPictureDecode::movesTabsLoadAndCloseDuringADecode()
{
    TPictureDb db;
    const QImage first = Pattern(1400, 1), third = Pattern(1400, 99);
    const QByteArray firstBmp = Bmp(first), thirdBmp = Bmp(third);
    const QByteArray png = Fixture(QStringLiteral("images/sample.png"));
    db.Insert(firstBmp);
    db.Insert(png);
    db.Insert(thirdBmp);
    TMossbank editor;
    db.Open(editor);
    QStringList faults;
    const auto check = [&faults](bool ok, const char *what) {
        if (!ok)
            faults << QString::fromLatin1(what);
    };
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TImageDBViewForm *view = ImageView(form);
        check(view && DecodeUnderWay(view), "no decode under way on the first row");
        if (!view) {
            form->reject();
            return;
        }
        // Next in the middle: the second row's picture, and the first row's
        // decode, cancelled, never shows afterwards.
        form->actNext->trigger();
        check(ImageView(form) == view, "the second row is not on the image tab");
        check(view->Picture().size() == QSize(64, 48), "the second row's picture is not shown");
        QTest::qWait(300);
        check(view->Picture().size() == QSize(64, 48) && !view->Decoding(), "a stale picture came back");

        // Next again and away to the hex tab in the middle: the decode stops;
        // back on the image tab the whole third picture shows.
        form->actNext->trigger();
        check(DecodeUnderWay(view), "no decode under way on the third row");
        const int imageTab = form->pgcData->currentIndex();
        form->pgcData->setCurrentIndex(TabOf(form, QStringLiteral("Hex")));
        check(!view->Decoding(), "leaving the tab kept the decode");
        QTest::qWait(100);
        form->pgcData->setCurrentIndex(imageTab);
        QSignalSpy shown(view, &TImageDBViewForm::PictureShown);
        // Fit Height before the decode has started waits for it too.
        view->btnFitHeight->click();
        check(view->Decoding() && shown.wait(30000), "the picture did not decode again");
        check(view->Zoom() != 100, "Fit Height was lost");
        view->btnNormalSize->click();
        check(SamePicture(view->Picture(), third), "the third picture is wrong");

        // Prior in the middle of a decode after a Load: the loaded file
        // shows, and "Save Changes?" answered No keeps the row as it was.
        form->actPrior->trigger();
        form->actPrior->trigger();
        check(DecodeUnderWay(view), "no decode under way back on the first row");
        const QString file = db.Dir.filePath(QStringLiteral("small.png"));
        QFile out(file);
        check(out.open(QIODevice::WriteOnly) && out.write(png) == png.size(), "cannot write the file");
        out.close();
        view->LoadValueFromPath(file);
        check(view->Picture().size() == QSize(64, 48), "the loaded picture is not shown");
        check(db.DataSet->State() == TDataSetState::dsEdit, "Load did not edit the row");
        QString question;
        CloseNextMessageBox(&question, nullptr, QMessageBox::No);
        form->actNext->trigger();
        check(question == QStringLiteral("Save Changes?"), "no Save Changes? question");
        check(view->Picture().size() == QSize(64, 48), "the second row's picture is not shown again");

        // Close in the middle of a decode.
        form->actNext->trigger();
        check(DecodeUnderWay(view), "no decode under way before closing");
        form->reject();
    });
    // The window is gone; the cancelled decode ends without touching it.
    QTest::qWait(300);
    auto *view = qobject_cast<TImageDBViewForm *>(editor.EditForm()->Selector()->ViewOfClass<TImageDBViewForm>());
    QVERIFY(view);
    QVERIFY(!view->Decoding());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
    QVERIFY(db.Stored(1) == firstBmp);
    QVERIFY(db.Stored(2) == png);
    QVERIFY(db.Stored(3) == thirdBmp);
}

void TestPictureDecode::decodeGivesUpWhenTheValueChanges()
{
    const QImage picture = Pattern(1200, 3);
    const QByteArray bmp = Bmp(picture);
    // A decoder whose value is no longer the one it began with stops at its
    // next read, and Wait serves the reads without an event loop.
    int reads = 0;
    TPictureDecoder stale(std::make_shared<TMemoryByteSource>(bmp), TImageFormat::Bmp, [&reads] { return ++reads < 3; });
    stale.Wait();
    QVERIFY(!stale.Running());
    QVERIFY(stale.Picture().isNull());
    QVERIFY2(stale.Error().contains(QStringLiteral("changed")), qPrintable(stale.Error()));
    QCOMPARE(reads, 3);
    TPictureDecoder whole(std::make_shared<TMemoryByteSource>(bmp), TImageFormat::Bmp, {});
    whole.Wait();
    QVERIFY(SamePicture(whole.Picture(), picture));
    QCOMPARE(whole.BytesRead(), bmp.size());

    // The field changed under a decode of the shown view (another view's
    // edit): the view decodes the new value instead and shows it. A picture
    // of many pieces, so that its decode is still under way when the window
    // has come up, also on a fast machine.
    const QByteArray large = Bmp(Pattern(2400, 4));
    TPictureDb db;
    db.Insert(large);
    TMossbank editor;
    db.Open(editor);
    QSize shownSize;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TImageDBViewForm *view = ImageView(form);
        if (view && DecodeUnderWay(view)) {
            form->DataLink()->SetBytes(Fixture(QStringLiteral("images/sample.gif")));
            QSignalSpy shown(view, &TImageDBViewForm::PictureShown);
            shown.wait(30000);
            shownSize = view->Picture().size();
        }
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::No);
        form->reject();
    });
    QCOMPARE(shownSize, QSize(64, 48));
    QVERIFY(db.Stored(1) == large);
}

TARNWICK_UI_TEST_MAIN(TestPictureDecode)
#include "tst_picturedecode.moc"
