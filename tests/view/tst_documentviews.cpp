// The document views on real files: image, PDF, HTML and rich text, and RTF
// written by the rich-text view as other RTF readers see it.
#include "../ui/uitestutil.h"
#include "viewtestutil.h"

#include "db/dataset.h"
#include "view/fielddatalink.h"
#include "view/htmldbviewform.h"
#include "view/imagedbviewform.h"
#include "view/imageformat.h"
#include "view/pdfdbviewform.h"
#include "view/richdbviewform.h"
#include "view/xmldbviewform.h"
#include "view/xmlform.h"
#include "view/rtfdocument.h"

#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QPdfDocument>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QToolButton>

#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// A view bound to the first row of a table holding `value`.
struct TBound
{
    TBound(const QString &table, const QVariant &value, bool readOnly = false)
    {
        Db.Insert(table, value);
        Db.Open(table);
        Link.SetDataSource(&Db.Source);
        Link.SetFieldName(QStringLiteral("v"));
        Link.SetReadOnly(readOnly);
    }
    TViewDb Db;
    TFieldDataLink Link;
};

QString WriteTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs a program on a file; its standard output, or a null array when it
// cannot run.
QByteArray RunTool(const QString &program, const QStringList &args, const QString &workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// The words of a text, so that readers that wrap or pad lines compare equal.
QStringList Words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Counts every open and read of the files in a folder while alive.
class TFileWatch
{
public:
    explicit TFileWatch(const QString &folder)
    {
        FFd = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(FFd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~TFileWatch() { close(FFd); }
    [[nodiscard]] int Events() const
    {
        char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = read(FFd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; ++count)
                at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event *>(buffer + at)->len;
        return count;
    }

private:
    int FFd;
};

// A TCP port listening on 127.0.0.1 that tells whether anyone connected.
class TListener
{
public:
    TListener()
    {
        FFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (bind(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(FFd, 8) != 0
            || getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
            qFatal("cannot listen");
        Port = ntohs(addr.sin_port);
    }
    ~TListener() { close(FFd); }
    [[nodiscard]] bool Connected() const
    {
        pollfd p{FFd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    int Port = 0;

private:
    int FFd;
};

} // namespace

class TestDocumentViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imagesShowAtTheirSize_data();
    void imagesShowAtTheirSize();
    void brokenImagesShowAMessage();
    void pictureIsDecodedWhereTheValueLies();
    void imageZoomButtons();
    void imageSaveReencodesAndLoadKeepsBytes_data();
    void imageSaveReencodesAndLoadKeepsBytes();
    void pdfShowsPagesFromAPrivateFile();
    void htmlFetchesNothing();
    void richTextShowsPicturesAndKeepsStyles();
    void writtenRtfReadsTheSameInOtherReaders();
    void largeDocumentsWaitUntilAskedFor();
};

void TestDocumentViews::imagesShowAtTheirSize_data()
{
    QTest::addColumn<QString>("file");
    for (const char *ext : {"bmp", "dcx", "gif", "ico", "j2k", "jp2", "jpg", "pbm", "pcx", "pgm", "png", "ppm", "tga",
                            "tif", "wbmp"})
        QTest::newRow(ext) << QStringLiteral("images/sample.") + QLatin1String(ext);
}

void TestDocumentViews::imagesShowAtTheirSize()
{
    QFETCH(QString, file);
    TBound bound(QStringLiteral("b"), Fixture(file));
    TImageDBViewForm view;
    view.BindField(&bound.Link);
    QVERIFY(view.ImageTest());
    const QImage picture = view.Picture();
    QVERIFY2(!picture.isNull(), qPrintable(view.PictureError()));
    QCOMPARE(picture.size(), QSize(64, 48));
    // The red disc sits in the middle of every sample (the two-colour ones
    // keep only its outline or dither, so only the colour ones are checked).
    if (!file.endsWith(QLatin1String("pbm")) && !file.endsWith(QLatin1String("wbmp"))
        && !file.endsWith(QLatin1String("pgm"))) {
        const QColor centre = picture.pixelColor(32, 24);
        QVERIFY2(centre.red() > 150 && centre.green() < 100 && centre.blue() < 100, qPrintable(centre.name()));
    }
    view.UnbindField();
    QVERIFY(view.Picture().isNull());
}

void TestDocumentViews::pictureIsDecodedWhereTheValueLies()
{
    // The decoder reads a row's picture in pieces, so the view never holds
    // the value's bytes beside the picture; a value of a WITHOUT ROWID table
    // or one held by the edit buffer shows all the same.
    const QByteArray bytes = Fixture(QStringLiteral("images/sample.png"));
    TBound bound(QStringLiteral("b"), bytes);
    TImageDBViewForm view;
    view.BindField(&bound.Link);
    QCOMPARE(view.Picture(), DecodeImage(bytes, TImageFormat::Png));
    QVERIFY(bound.Link.BytesRead().isEmpty());
    bound.Link.SetBytes(Fixture(QStringLiteral("images/sample.jpg")));
    view.BindField(&bound.Link);
    QCOMPARE(view.Picture().size(), QSize(64, 48));

    TViewDb db;
    db.Exec(QStringLiteral("create table w(id integer primary key default 1, v blob) without rowid"));
    db.Insert(QStringLiteral("w"), bytes);
    db.Open(QStringLiteral("w"));
    TFieldDataLink link;
    link.SetDataSource(&db.Source);
    link.SetFieldName(QStringLiteral("v"));
    view.BindField(&link);
    QCOMPARE(view.Picture(), DecodeImage(bytes, TImageFormat::Png));
    view.UnbindField();
}

void TestDocumentViews::brokenImagesShowAMessage()
{
    // Cut short or damaged pictures of each decoder: never a crash, a
    // message when nothing can be shown, and the field unchanged.
    for (const char *ext : {"png", "jpg", "gif", "tif", "pcx", "jp2", "j2k", "bmp", "tga", "ico"}) {
        const QByteArray whole = Fixture(QStringLiteral("images/sample.") + QLatin1String(ext));
        QByteArray damaged = whole;
        for (qsizetype i = 32; i < damaged.size(); i += 7)
            damaged[i] = char(damaged[i] ^ 0x5A);
        for (const QByteArray &bad : {whole.left(40), whole.left(whole.size() / 2), damaged}) {
            TBound bound(QStringLiteral("b"), bad);
            TImageDBViewForm view;
            view.resize(300, 200);
            view.BindField(&bound.Link);
            view.show();
            QApplication::processEvents();
            QVERIFY2(!view.Picture().isNull() || !view.PictureError().isEmpty(), ext);
            view.grab();
            view.UnbindField();
            QCOMPARE(bound.Db.Stored(QStringLiteral("b"), 1).toByteArray(), bad);
        }
    }
}

void TestDocumentViews::imageZoomButtons()
{
    TBound bound(QStringLiteral("b"), Fixture(QStringLiteral("images/sample.png")));
    TImageDBViewForm view;
    view.resize(400, 300);
    view.BindField(&bound.Link);
    view.show();
    QTRY_VERIFY(!view.Decoding());
    QWidget *canvas = view.DBImage->widget();
    QCOMPARE(view.Zoom(), 100.0);
    QCOMPARE(canvas->size(), QSize(64, 48));
    view.btnZoomIn->click();
    QCOMPARE(view.Zoom(), 120.0);
    QCOMPARE(canvas->size(), QSize(77, 58));
    // Down to 20 and no further: 0 would be ignored.
    for (int i = 0; i < 8; ++i)
        view.btnZoomOut->click();
    QCOMPARE(view.Zoom(), 20.0);
    view.btnFitWidth->click();
    QCOMPARE(canvas->width(), view.DBImage->viewport()->width());
    view.btnFitHeight->click();
    QCOMPARE(canvas->height(), view.DBImage->viewport()->height());
    view.btnNormalSize->click();
    QCOMPARE(view.Zoom(), 100.0);
    QCOMPARE(canvas->size(), QSize(64, 48));
    // The zoom stays for the next row, as the view keeps it.
    view.btnZoomIn->click();
    view.UnbindField();
    view.BindField(&bound.Link);
    QCOMPARE(view.Zoom(), 120.0);
}

void TestDocumentViews::imageSaveReencodesAndLoadKeepsBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::newRow("png") << "out.png" << int(TImageFormat::Png);
    QTest::newRow("bmp") << "out.bmp" << int(TImageFormat::Bmp);
    QTest::newRow("gif") << "out.gif" << int(TImageFormat::Gif);
    QTest::newRow("tif") << "out.tif" << int(TImageFormat::Tiff);
    QTest::newRow("tga") << "out.tga" << int(TImageFormat::Tga);
    QTest::newRow("ppm") << "out.ppm" << int(TImageFormat::Pnm);
    QTest::newRow("pcx") << "out.pcx" << int(TImageFormat::Pcx);
    QTest::newRow("jp2") << "out.jp2" << int(TImageFormat::Jp2);
    QTest::newRow("j2k") << "out.j2k" << int(TImageFormat::J2k);
    QTest::newRow("dcx") << "out.dcx" << int(TImageFormat::Dcx);
}

void TestDocumentViews::imageSaveReencodesAndLoadKeepsBytes()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    const QByteArray jpeg = Fixture(QStringLiteral("images/sample.jpg"));
    TBound bound(QStringLiteral("b"), jpeg);
    TImageDBViewForm view;
    view.BindField(&bound.Link);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString message;
    CloseNextMessageBox(&message);
    view.SaveValueToPath(path);
    QCOMPARE(message, QStringLiteral("File ") + path + QStringLiteral(" saved."));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(int(DetectImageFormat(bytes.left(ImageHeadSize), bytes.size())), format);
    QString error;
    QCOMPARE(DecodeImage(bytes, TImageFormat(format), &error).size(), QSize(64, 48));
    // Loading takes the file's bytes unchanged.
    view.LoadValueFromPath(path);
    QVERIFY(bound.Link.Editing());
    QCOMPARE(bound.Link.Bytes(), bytes);
    QCOMPARE(view.Picture().size(), QSize(64, 48));
    bound.Db.DataSet->Cancel();
    QCOMPARE(bound.Db.Stored(QStringLiteral("b"), 1).toByteArray(), jpeg);
}

void TestDocumentViews::pdfShowsPagesFromAPrivateFile()
{
    const QByteArray pdf = Fixture(QStringLiteral("documents/report.pdf"));
    // The folder is missing at first: it is made, the PDF still shows.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mossbank");
    QDir(folder).removeRecursively();
    TBound bound(QStringLiteral("b"), pdf);
    TPdfDBViewForm first, second;
    first.BindField(&bound.Link);
    second.BindField(&bound.Link);
    const QString file = first.TemporaryFile();
    QVERIFY(!file.isEmpty());
    QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(file != second.TemporaryFile());
    QCOMPARE(first.Source(), file);
    struct stat st{};
    QCOMPARE(stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QCOMPARE(first.Document->status(), QPdfDocument::Status::Ready);
    QCOMPARE(first.Document->pageCount(), 2);
    QVERIFY(first.Document->getAllText(1).text().length() > 0);
    // Both windows keep their own file; unbinding removes only one's.
    first.UnbindField();
    QVERIFY(!QFile::exists(file));
    QVERIFY(first.Source().isEmpty());
    QCOMPARE(second.Document->pageCount(), 2);
    const QString secondFile = second.TemporaryFile();
    QVERIFY(QFile::exists(secondFile));

    // A value that fails the PDF test shows nothing and writes no file.
    TBound notPdf(QStringLiteral("b"), QByteArray("%pdf-1.4 lower case"));
    first.BindField(&notPdf.Link);
    QVERIFY(first.TemporaryFile().isEmpty());
    QCOMPARE(first.Document->pageCount(), 0);
    // A cut PDF: no crash, nothing shown, field unchanged.
    TBound cut(QStringLiteral("b"), pdf.left(pdf.size() / 3));
    first.BindField(&cut.Link);
    QVERIFY(first.Document->pageCount() <= 2);
    first.grab();
    first.UnbindField();
    QCOMPARE(cut.Db.Stored(QStringLiteral("b"), 1).toByteArray(), pdf.left(pdf.size() / 3));

    // Load shows the chosen file itself, not a copy.
    QTemporaryDir dir;
    const QString chosen = WriteTemp(dir, QStringLiteral("chosen.pdf"), pdf);
    first.BindField(&notPdf.Link);
    first.LoadValueFromPath(chosen);
    QCOMPARE(first.Source(), chosen);
    QCOMPARE(first.Document->pageCount(), 2);
    QCOMPARE(notPdf.Link.Bytes(), pdf);

    // The view's file goes with the view (as at exit).
    {
        TPdfDBViewForm third;
        third.BindField(&bound.Link);
        const QString thirdFile = third.TemporaryFile();
        QVERIFY(QFile::exists(thirdFile));
        third.close();
        second.UnbindField();
        QVERIFY(!QFile::exists(secondFile));
        QVERIFY(QDir(folder).entryList(QDir::Files) == QStringList(QFileInfo(thirdFile).fileName()));
    }
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
}

void TestDocumentViews::htmlFetchesNothing()
{
    // A listening server and a watched folder: neither may be touched.
    TListener server;
    QTemporaryDir dir;
    const QString beside = WriteTemp(dir, QStringLiteral("beside.png"), Fixture(QStringLiteral("images/sample.png")));
    WriteTemp(dir, QStringLiteral("style.css"), "body { color: red }");
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.Port);
    const QString html = QStringLiteral(
        "  \r\n<HTML><head><link rel=\"stylesheet\" href=\"%1style.css\"><link rel=\"stylesheet\" "
        "href=\"file://%2/style.css\"><script>document.write('scripted')</script></head><body>"
        "<h1>Visible heading</h1><img src=\"%1remote.png\"><img src=\"file://%3\"><img src=\"beside.png\">"
        "<img src=\"%3\"><a href=\"file://%3\">a link</a><iframe src=\"%1frame\"></iframe></body></HTML>\t\n")
        .arg(url, dir.path(), beside);
    TBound bound(QStringLiteral("b"), html.toUtf8());
    // A picture named by a plain path, or by a name relative to the working
    // folder, is no more read than one named by a file: address.
    const QString workDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const auto restoreWorkDir = qScopeGuard([&workDir] { QDir::setCurrent(workDir); });
    TFileWatch watch(dir.path());
    THtmlDBViewForm view;
    view.resize(600, 400);
    view.show();
    view.BindField(&bound.Link);
    // Render, click the link, and give any fetch time to arrive.
    view.grab();
    view.WebBrowser->setFocus();
    QTest::keyClick(view.WebBrowser, Qt::Key_Tab);
    QTest::keyClick(view.WebBrowser, Qt::Key_Return);
    QTest::qWait(200);
    QVERIFY(!server.Connected());
    QCOMPARE(watch.Events(), 0);
    const QString shown = view.WebBrowser->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Visible heading")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("scripted")));
    // Capitals do not count as "<html>": the text gets its own in front.
    QCOMPARE(HtmlViewText(html), QStringLiteral("<html>") + html.trimmed());
    QCOMPARE(HtmlViewText(QStringLiteral(" <html>x")), QStringLiteral("<html>x"));
    QVERIFY(view.WebBrowser->isReadOnly());

    // The fixture page shows its text; NULL and empty values show nothing.
    TBound report(QStringLiteral("b"), Fixture(QStringLiteral("documents/report.html")));
    view.BindField(&report.Link);
    QVERIFY(!view.WebBrowser->toPlainText().trimmed().isEmpty());
    for (const QVariant &nothing : {QVariant(), QVariant(QByteArray(""))}) {
        TBound empty(QStringLiteral("b"), nothing);
        view.BindField(&empty.Link);
        QCOMPARE(view.WebBrowser->toPlainText(), QString());
    }
    QCOMPARE(report.Db.DataSet->State(), TDataSetState::dsBrowse);
}

void TestDocumentViews::richTextShowsPicturesAndKeepsStyles()
{
    // The picture of a file written by another program, at its size.
    TBound bound(QStringLiteral("b"), Fixture(QStringLiteral("documents/picture.rtf")));
    TRichDBViewForm view;
    view.BindField(&bound.Link);
    QTextDocument *doc = view.DBRichEdit->document();
    QVERIFY(doc->toPlainText().contains(QStringLiteral("Picture below:")));
    QTextImageFormat picture;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                picture = it.fragment().charFormat().toImageFormat();
    QVERIFY(picture.isValid());
    const QImage image = doc->resource(QTextDocument::ImageResource, QUrl(picture.name())).value<QImage>();
    QCOMPARE(image.size(), QSize(64, 48));
    QCOMPARE(qRound(picture.width()), 64); // 960 twips
    // Reading changes nothing; a change typed by the user is applied as RTF
    // that still holds the picture.
    QVERIFY(!bound.Link.Editing());
    QTextCursor cursor(doc);
    cursor.insertText(QStringLiteral("Typed "));
    QVERIFY(bound.Link.Editing());
    view.ApplyPendingEdits();
    QTextDocument again;
    ReadRtf(bound.Link.Bytes(), &again);
    QVERIFY(again.toPlainText().startsWith(QStringLiteral("Typed Picture below:")));
    QVERIFY(again.toHtml().contains(QStringLiteral("rtfimage:1")));
    bound.Db.DataSet->Cancel();

    // The styles of the report survive our own round trip.
    QTextDocument report;
    ReadRtf(Fixture(QStringLiteral("documents/report.rtf")), &report);
    QTextDocument back;
    ReadRtf(WriteRtf(&report), &back);
    QCOMPARE(back.toHtml(), report.toHtml());

    // Read-only: the rich view takes no typing.
    TBound readOnly(QStringLiteral("b"), Fixture(QStringLiteral("documents/report.rtf")), true);
    view.BindField(&readOnly.Link);
    QVERIFY(view.DBRichEdit->isReadOnly());
}

void TestDocumentViews::largeDocumentsWaitUntilAskedFor()
{
    // Each value holds a marker and is padded to the limit's size with what
    // its reader skips, so that showing it after all stays quick here.
    const auto padded = [](const QByteArray &head, const QByteArray &open, const QByteArray &close,
                           const QByteArray &tail, qint64 size) {
        QByteArray bytes = head + open;
        bytes += QByteArray(size - bytes.size() - close.size() - tail.size(), 'x');
        return bytes + close + tail;
    };
    const qint64 limit = TDBViewForm::DocumentBytesLimit;
    struct TKind
    {
        QByteArray Head, Open, Close, Tail;
        std::function<TDBViewForm *()> Create;
        std::function<QString(TDBViewForm *)> Shown;
    };
    const QList<TKind> kinds = {
        {"{\\rtf1 Rich marker", "{\\*\\generator ", "}", "}", [] { return new TRichDBViewForm; },
         [](TDBViewForm *v) { return static_cast<TRichDBViewForm *>(v)->DBRichEdit->toPlainText(); }},
        {"<html><body><p>Html marker</p>", "<!-- ", " -->", "</body></html>", [] { return new THtmlDBViewForm; },
         [](TDBViewForm *v) { return static_cast<THtmlDBViewForm *>(v)->WebBrowser->toPlainText(); }},
        {"<root><a>Xml marker</a>", "<!-- ", " -->", "</root>", [] { return new TXmlDBViewForm; },
         [](TDBViewForm *v) {
             auto *xml = static_cast<TXmlDBViewForm *>(v)->XmlEdit;
             return xml->Loaded() ? QString::fromUtf8(xml->Editor()->Document().Save()) : QString();
         }},
    };
    for (const TKind &kind : kinds) {
        const std::unique_ptr<TDBViewForm> view(kind.Create());
        view->resize(500, 300);
        view->show();
        const QByteArray marker = kind.Head.mid(kind.Head.indexOf(' ') + 1).split('<').first();
        const auto note = [&view] { return view->findChild<QWidget *>(QStringLiteral("LargeValueNote")); };

        // At the limit the value shows at once.
        TBound small(QStringLiteral("b"), padded(kind.Head, kind.Open, kind.Close, kind.Tail, limit));
        view->BindField(&small.Link);
        QVERIFY2(!view->HoldsBackValue() && kind.Shown(view.get()).contains(QString::fromUtf8(marker)),
                 marker.constData());
        QVERIFY(!note()->isVisible());
        view->UnbindField();

        // Above it the note stands in, nothing is read into a document and
        // the row stays as it was, also when the view hands back its edits.
        TBound large(QStringLiteral("b"), padded(kind.Head, kind.Open, kind.Close, kind.Tail, limit + 1));
        view->BindField(&large.Link);
        QVERIFY(view->HoldsBackValue());
        QVERIFY(note()->isVisible());
        QVERIFY(!kind.Shown(view.get()).contains(QString::fromUtf8(marker)));
        view->ApplyPendingEdits();
        QVERIFY(!large.Link.Editing());

        // Asked for, it shows here, until the row is left.
        QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("ShowHereButton")), Qt::LeftButton);
        QVERIFY(!view->HoldsBackValue());
        QVERIFY(!note()->isVisible());
        QVERIFY2(kind.Shown(view.get()).contains(QString::fromUtf8(marker)), marker.constData());
        QVERIFY(!large.Link.Editing());
        view->UnbindField();
        view->BindField(&large.Link);
        QVERIFY(view->HoldsBackValue());
        view->UnbindField();

        // NULL is no large value.
        TBound null(QStringLiteral("b"), QVariant());
        view->BindField(&null.Link);
        QVERIFY(!view->HoldsBackValue());
        view->UnbindField();
    }
}

void TestDocumentViews::writtenRtfReadsTheSameInOtherReaders()
{
    // Our writer's output from the report with a picture added, read by
    // unrtf and, where installed, by the office suite.
    QTextDocument doc;
    ReadRtf(Fixture(QStringLiteral("documents/report.rtf")), &doc);
    const QString text = doc.toPlainText();
    QTemporaryDir dir;
    const QString rtf = WriteTemp(dir, QStringLiteral("written.rtf"), WriteRtf(&doc));

    // unrtf's text output has no Unicode: it writes each character's
    // Windows-1252 byte, "?" for the others. Its HTML output has them all.
    const QByteArray unrtfText = RunTool(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtf});
    QVERIFY2(!unrtfText.isNull(), "unrtf did not run");
    QString plain;
    for (const QString &line : QString::fromLatin1(unrtfText).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("###")) && line != QLatin1String("-----------------"))
            plain += line + QLatin1Char('\n');
    // Characters beyond Latin-1 come out as "?" or a look-alike of unrtf's
    // choice: any one character stands for them.
    QString pattern;
    for (const QString &word : Words(text)) {
        for (const QChar c : word)
            pattern += c.unicode() > 0xFF ? QStringLiteral("\\S") : QRegularExpression::escape(QString(c));
        pattern += QStringLiteral("\\s+");
    }
    const QRegularExpression expected(QStringLiteral("^\\s*") + pattern + QStringLiteral("$"));
    QVERIFY2(expected.match(plain).hasMatch(), qPrintable(plain));
    const QString unrtfHtml = QString::fromUtf8(RunTool(QStringLiteral("unrtf"), {QStringLiteral("--html"), rtf}));
    QTextDocument html;
    html.setHtml(unrtfHtml);
    QCOMPARE(Words(html.toPlainText()), Words(text));
    // Bold, italic, underline and colour around the same words.
    for (const char *styled : {"<b>bold</b>", "<i>italic</i>", "<u>underlined</u>", "<font color=\"#c00000\">red</font>"})
        QVERIFY2(unrtfHtml.contains(QLatin1String(styled)), styled);

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("soffice is not installed: the office suite's reading was not checked");
    const QByteArray converted = RunTool(soffice,
                                         {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                                          QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                          QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"),
                                          dir.filePath(QStringLiteral("out")), rtf});
    QVERIFY2(!converted.isNull(), "soffice failed");
    QFile txt(dir.filePath(QStringLiteral("out/written.txt")));
    QVERIFY(txt.open(QIODevice::ReadOnly));
    QString officeText = QString::fromUtf8(txt.readAll());
    officeText.remove(QChar(0xFEFF));
    QCOMPARE(Words(officeText), Words(text));
}

TARNWICK_UI_TEST_MAIN(TestDocumentViews)
#include "tst_documentviews.moc"
