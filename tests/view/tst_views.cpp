// The hex, XML and "Open With" views inside the field edit window, on real
// SQLite files: what reaches the row after "Save Changes?", what never does.
#include "../db/dbtestutil.h"
#include "../ui/uitestutil.h"
#include "viewtestutil.h"

#include "db/bytesource.h"
#include "view/dbviewformselector.h"
#include "view/extdbviewform.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/hexdbviewform.h"
#include "view/hexeditor.h"
#include "view/imagedbviewform.h"
#include "view/memodbviewform.h"
#include "view/xmldbviewform.h"
#include "view/xmlform.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void Attach(TFieldEditor &editor, TViewDb &db, bool readOnly = false)
{
    editor.SetDataSource(&db.Source);
    editor.SetDataField(QStringLiteral("v"));
    editor.SetReadOnly(readOnly);
}

// Runs Execute; `inside` drives the open window and must close it.
void ExecuteWith(TFieldEditor &editor, std::function<void(TFieldEditForm *)> inside)
{
    OnNextModal([inside](QWidget *w) {
        auto *form = qobject_cast<TFieldEditForm *>(w);
        QVERIFY(form);
        inside(form);
        if (form->isVisible()) {
            // Left open: close it, dropping what is unsaved.
            QTimer *no = CloseNextMessageBox(nullptr, nullptr, QMessageBox::No);
            form->reject();
            delete no;
        }
    });
    editor.Execute();
}

template <class TView>
TView *ShowTab(TFieldEditForm *form)
{
    const int index = form->Selector()->IndexOfView<TView>();
    if (form->pgcData->currentIndex() != index)
        form->pgcData->setCurrentIndex(index);
    return qobject_cast<TView *>(form->Selector()->ActiveView());
}

QByteArray Content(THexDBViewForm *view)
{
    return view->HexEditor->Model()->Read(0, view->HexEditor->DataSize());
}

QString ActiveCaption(TFieldEditForm *form)
{
    return form->pgcData->tabText(form->pgcData->currentIndex());
}

// Closes the window answering "Save Changes?" with `answer`; false when
// nothing was asked.
bool CloseAnswering(TFieldEditForm *form, QMessageBox::StandardButton answer)
{
    QString question;
    QTimer *wait = CloseNextMessageBox(&question, nullptr, answer);
    form->accept();
    delete wait;
    if (!question.isEmpty() && question != QStringLiteral("Save Changes?"))
        qWarning("asked: %s", qPrintable(question));
    return question == QStringLiteral("Save Changes?");
}

// A source that counts what is read from it.
class TCountingSource : public TByteSource
{
public:
    explicit TCountingSource(qint64 size) : FSize(size) {}
    qint64 Size() const override { return FSize; }
    void Read(qint64 offset, char *data, qint64 count) const override
    {
        BytesRead += count;
        for (qint64 i = 0; i < count; ++i)
            data[i] = char((offset + i) % 251);
    }
    mutable qint64 BytesRead = 0;

private:
    qint64 FSize;
};

} // namespace

class TestViews : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blobHexPagesAndPostsEdits();
    void blobHexNothingToSave();
    void blobHexValueChangedByAnotherProgram();
    void streamedValueIsReadInRanges();
    void stringHexMovesText();
    void binaryHexFixedAndVariable();
    void xmlViewWritesBackAtOnce();
    void xmlViewKeepsBadValuesUnchanged();
    void openWithSelectedProgram();
    void openWithSystemApplication();
    void savingNeverReplacesTheDatabase();
    void pipesAndDevicesAreRefused();
};

// A value of a rowid table is read in pieces; the edit reaches the buffer as
// a streamed value, and after Yes the row holds exactly the edited bytes.
void TestViews::blobHexPagesAndPostsEdits()
{
    TViewDb db;
    db.Exec(QStringLiteral("insert into b(id, v) values(1, cast(x'00' || zeroblob(299999) as blob))"));
    db.Exec(QStringLiteral("update b set v = cast(x'00' || randomblob(299998) || x'7F' as blob) where id = 1"));
    db.Insert(QStringLiteral("b"), QByteArray("\x00\x01", 2));
    db.Open(QStringLiteral("b"));
    const QByteArray before = db.Stored(QStringLiteral("b"), 1).toByteArray();
    TMossbank editor;
    Attach(editor, db);
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        QCOMPARE(ActiveCaption(form), QStringLiteral("Hex"));
        auto *hex = qobject_cast<TBlobHexDBViewForm *>(form->Selector()->ActiveView());
        QVERIFY(hex);
        QVERIFY(dynamic_cast<const TBlobByteSource *>(hex->HexEditor->Model()->Source().get()));
        QCOMPARE(hex->HexEditor->DataSize(), 300000);
        QVERIFY(!hex->HexEditor->ReadOnly());
        QCOMPARE(form->SearchAction(0), hex->FindAction());
        // Type two hex digits at the end (insert mode), then overwrite the first byte.
        hex->HexEditor->setFocus();
        QTest::keyClick(hex->HexEditor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(hex->HexEditor, "ab");
        hex->HexEditor->SetSelStart(0);
        hex->HexEditor->SetSelEnd(0);
        hex->HexEditor->ReplaceSelection("Z");
        const QByteArray expected = Content(hex);
        QCOMPARE(expected.size(), 300001);
        QVERIFY(expected.startsWith('Z'));
        // Leaving the tab hands the edit over, streamed.
        ShowTab<TXmlDBViewForm>(form);
        const QVariant buffered = db.DataSet->FieldValue(1);
        QCOMPARE(buffered.metaType(), QMetaType::fromType<TByteSourcePtr>());
        QCOMPARE(form->Selector()->DataLink()->Size(), 300001);
        // Back on Hex, the editor shows the edit, not the stored value.
        hex = ShowTab<TBlobHexDBViewForm>(form);
        QCOMPARE(Content(hex), expected);
        QString question;
        CloseNextMessageBox(&question, nullptr, QMessageBox::Yes);
        form->actNext->trigger();
        QCOMPARE(question, QStringLiteral("Save Changes?"));
        QCOMPARE(db.Stored(QStringLiteral("b"), 1).toByteArray(), expected);
        QCOMPARE(Content(hex), QByteArray("\x00\x01", 2));
    });
    QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
    QCOMPARE(before.size(), 300000);
    QCOMPARE(Shell(db.Path, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

void TestViews::blobHexNothingToSave()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("ABC"));
    db.Insert(QStringLiteral("b"), QVariant());
    db.Open(QStringLiteral("b"));
    TMossbank editor;
    Attach(editor, db);
    // Deleting every byte and closing writes nothing back, asks nothing.
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *hex = ShowTab<TBlobHexDBViewForm>(form);
        hex->HexEditor->SelectAll();
        hex->HexEditor->DeleteSelection();
        QCOMPARE(hex->HexEditor->DataSize(), 0);
        QVERIFY(!CloseAnswering(form, QMessageBox::Yes));
    });
    QCOMPARE(db.Stored(QStringLiteral("b"), 1).toByteArray(), QByteArray("ABC"));
    // Delete, then delete again on the empty value: still nothing.
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *hex = ShowTab<TBlobHexDBViewForm>(form);
        hex->HexEditor->setFocus();
        hex->HexEditor->SelectAll();
        QTest::keyClick(hex->HexEditor, Qt::Key_Delete);
        QTest::keyClick(hex->HexEditor, Qt::Key_Delete);
        QTest::keyClick(hex->HexEditor, Qt::Key_Backspace);
        QCOMPARE(hex->HexEditor->DataSize(), 0);
        // A NULL value shows no bytes.
        form->actNext->trigger();
        QCOMPARE(ShowTab<TBlobHexDBViewForm>(form)->HexEditor->DataSize(), 0);
    });
    QCOMPARE(db.Stored(QStringLiteral("b"), 1).toByteArray(), QByteArray("ABC"));
    // A read-only editor: typing changes nothing.
    db.DataSet->First();
    TMossbank readOnly;
    Attach(readOnly, db, true);
    ExecuteWith(readOnly, [&](TFieldEditForm *form) {
        auto *hex = ShowTab<TBlobHexDBViewForm>(form);
        QVERIFY(hex->HexEditor->ReadOnly());
        hex->HexEditor->setFocus();
        QTest::keyClicks(hex->HexEditor, "00");
        QVERIFY(!hex->HexEditor->Modified());
        QVERIFY(!CloseAnswering(form, QMessageBox::Yes));
    });
    QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
    // No row at all (an empty table, or a new row, which the window drops
    // on opening): nothing can be typed that would be lost on closing.
    db.Exec(QStringLiteral("delete from b"));
    db.Open(QStringLiteral("b"));
    db.DataSet->Append();
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *hex = ShowTab<TBlobHexDBViewForm>(form);
        QVERIFY(hex->HexEditor->ReadOnly());
        hex->HexEditor->setFocus();
        QTest::keyClicks(hex->HexEditor, "41");
        QCOMPARE(hex->HexEditor->DataSize(), 0);
    });
}

// Another program makes the value shorter while it is open and edited: the
// post is refused with a message, the window keeps the edit, the row keeps
// what the other program wrote.
void TestViews::blobHexValueChangedByAnotherProgram()
{
    TViewDb db;
    db.Exec(QStringLiteral("insert into b(id, v) values(1, zeroblob(200000))"));
    db.Open(QStringLiteral("b"));
    TMossbank editor;
    Attach(editor, db);
    QString error;
    bool stayed = false;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *hex = ShowTab<TBlobHexDBViewForm>(form);
        hex->HexEditor->SetSelStart(10);
        hex->HexEditor->ReplaceSelection("!");
        // The shell waits for our read handle, which goes when idle.
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {db.Path});
        shell.write(".timeout 20000\nupdate b set v = x'0102' where id = 1;\n");
        shell.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(shell.state() == QProcess::NotRunning, 25000);
        QCOMPARE(shell.readAllStandardError(), QByteArray());
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        OnNextModal(
            [&error](QWidget *w) {
                error = static_cast<QMessageBox *>(w)->text();
                static_cast<QMessageBox *>(w)->done(0);
            },
            nullptr, [](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                return box && box->text() != QStringLiteral("Save Changes?");
            });
        form->accept();
        stayed = form->isVisible();
        QTRY_VERIFY(!error.isEmpty());
    });
    QVERIFY(stayed);
    QVERIFY2(error.contains(ValueChangedMessage()), qPrintable(error));
    QCOMPARE(db.Stored(QStringLiteral("b"), 1).toByteArray(), QByteArray("\x01\x02"));
}

// A streamed value in the edit buffer is read in the ranges asked for.
void TestViews::streamedValueIsReadInRanges()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("x"));
    db.Open(QStringLiteral("b"));
    db.DataSet->First();
    TFieldDataLink link;
    link.SetDataSource(&db.Source);
    link.SetFieldName(QStringLiteral("v"));
    const qint64 size = qint64(3) << 30;
    auto source = std::make_shared<TCountingSource>(size);
    db.DataSet->Edit();
    db.DataSet->SetFieldValue(1, QVariant::fromValue(TByteSourcePtr(source)));
    QVERIFY(!link.IsNull());
    QCOMPARE(link.Size(), size);
    QCOMPARE(link.Head(3), QByteArray("\x00\x01\x02", 3));
    QCOMPARE(link.ReadRange(size - 2, 10).size(), 2);
    QCOMPARE(link.ReadRange(size + 5, 10), QByteArray());
    QCOMPARE(source->BytesRead, 5);
    db.DataSet->Cancel();
}

void TestViews::stringHexMovesText()
{
    TViewDb db;
    db.Insert(QStringLiteral("s"), QStringLiteral("héllo"));
    db.Open(QStringLiteral("s"));
    TStringEditor editor;
    Attach(editor, db);
    const QString out = db.Dir.filePath(QStringLiteral("out.txt"));
    const QString in = db.Dir.filePath(QStringLiteral("in.txt"));
    WriteFile(in, "one\ntwo");
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *hex = ShowTab<TStringHexDBViewForm>(form);
        QCOMPARE(ActiveCaption(form), QStringLiteral("Hex"));
        QCOMPARE(Content(hex), QByteArray("h\xc3\xa9llo"));
        hex->HexEditor->setFocus();
        hex->HexEditor->SetSelStart(0);
        QTest::keyClicks(hex->HexEditor, "48"); // 'H' inserted
        // Saved as the string's text lines with CR LF, not as the bytes shown.
        hex->ApplyPendingEdits();
        CloseNextMessageBox(nullptr);
        hex->SaveValueToPath(out);
        hex->LoadValueFromPath(in);
        QCOMPARE(Content(hex), QByteArray("one\r\ntwo\r\n"));
        QVERIFY(CloseAnswering(form, QMessageBox::Yes));
    });
    QCOMPARE(ReadAll(out), QByteArray("Hh\xc3\xa9llo\r\n"));
    QCOMPARE(db.Stored(QStringLiteral("s"), 1).toString(), QStringLiteral("one\r\ntwo\r\n"));
}

void TestViews::binaryHexFixedAndVariable()
{
    TViewDb db;
    db.Exec(QStringLiteral("create table f(id integer primary key, v binary(4));"
                           "insert into f values(1, x'01020304');"
                           "insert into y(id, v) values(1, x'0A0B')"));
    db.Open(QStringLiteral("f"));
    TBinaryEditor fixed;
    Attach(fixed, db);
    // A fixed-length field is overwritten: typing never grows it.
    ExecuteWith(fixed, [&](TFieldEditForm *form) {
        auto *hex = qobject_cast<TBinaryHexDBViewForm *>(form->Selector()->ActiveView());
        QVERIFY(hex);
        QVERIFY(!hex->HexEditor->InsertMode());
        hex->HexEditor->setFocus();
        hex->HexEditor->SetSelStart(2);
        QTest::keyClicks(hex->HexEditor, "ffeedd");
        QCOMPARE(Content(hex), QByteArray("\x01\x02\xff\xdd", 4));
        QTest::keyClick(hex->HexEditor, Qt::Key_Delete);
        QTest::keyClick(hex->HexEditor, Qt::Key_Backspace);
        QCOMPARE(hex->HexEditor->DataSize(), 4);
        QVERIFY(CloseAnswering(form, QMessageBox::Yes));
    });
    QCOMPARE(db.Stored(QStringLiteral("f"), 1).toByteArray(), QByteArray("\x01\x02\xff\xdd", 4));

    db.Open(QStringLiteral("y"));
    TBinaryEditor variable;
    Attach(variable, db);
    const QString empty = db.Dir.filePath(QStringLiteral("empty.bin"));
    const QString saved = db.Dir.filePath(QStringLiteral("saved.bin"));
    WriteFile(empty, {});
    ExecuteWith(variable, [&](TFieldEditForm *form) {
        auto *hex = qobject_cast<TBinaryHexDBViewForm *>(form->Selector()->ActiveView());
        QVERIFY(hex->HexEditor->InsertMode());
        QCOMPARE(Content(hex), QByteArray("\x0a\x0b"));
        CloseNextMessageBox(nullptr);
        hex->SaveValueToPath(saved);
        // An empty file makes the value NULL.
        hex->LoadValueFromPath(empty);
        QCOMPARE(hex->HexEditor->DataSize(), 0);
        QVERIFY(CloseAnswering(form, QMessageBox::Yes));
    });
    QCOMPARE(ReadAll(saved), QByteArray("\x0a\x0b"));
    QCOMPARE(Shell(db.Path, QStringLiteral("select v is null from y")), QStringLiteral("1"));
}

// catalogue.xml in a BLOB: a key press in the tree and every command write
// the document into the row's buffer; Yes posts it, declaration and
// comments kept.
void TestViews::xmlViewWritesBackAtOnce()
{
    const QByteArray xml = Fixture(QStringLiteral("documents/catalogue.xml"));
    TViewDb db;
    db.Insert(QStringLiteral("b"), xml);
    db.Open(QStringLiteral("b"));
    TMossbank editor;
    Attach(editor, db);
    int topLevel = 0;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *view = ShowTab<TXmlDBViewForm>(form);
        QVERIFY(view);
        QCOMPARE(view->GetFileFilter(), QStringLiteral("Xml file (*.xml)|*.xml"));
        TXmlForm *xf = view->XmlEdit->Editor();
        QVERIFY(view->XmlEdit->Loaded());
        QVERIFY(xf->isVisible());
        topLevel = xf->stXmlTree->topLevelItemCount();
        QVERIFY(topLevel >= 2);
        // An arrow key writes the document back: the row is being edited.
        xf->stXmlTree->setFocus();
        xf->stXmlTree->setCurrentItem(xf->stXmlTree->topLevelItem(0));
        QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
        QTest::keyClick(xf->stXmlTree, Qt::Key_Down);
        QCOMPARE(db.DataSet->State(), TDataSetState::dsEdit);
        QVERIFY(xf->SelectNode(xf->Document().Root()));
        xf->acAttributeAdd->trigger();
        QVERIFY(form->Selector()->DataLink()->Bytes().contains("attribute=\"\""));
        // Writing back does not reload: the tree keeps its selection.
        QCOMPARE(xf->CurrentNode(), xf->Document().Root());
        QVERIFY(CloseAnswering(form, QMessageBox::Yes));
    });
    const QByteArray stored = db.Stored(QStringLiteral("b"), 1).toByteArray();
    QVERIFY(stored.contains("attribute=\"\""));
    QCOMPARE(stored.left(stored.indexOf("?>")), xml.left(xml.indexOf("?>")));
    QCOMPARE(stored.count("<!--"), xml.count("<!--"));
}

void TestViews::xmlViewKeepsBadValuesUnchanged()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("<a><b x='1'/></a>"));
    db.Insert(QStringLiteral("b"), QByteArray("<a><b></a>"));
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY x SYSTEM \"file:///etc/passwd\">]><l>&c;&x;</l>";
    db.Insert(QStringLiteral("b"), laughs);
    db.Open(QStringLiteral("b"));
    TMossbank editor;
    Attach(editor, db);
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *view = ShowTab<TXmlDBViewForm>(form);
        TXmlForm *xf = view->XmlEdit->Editor();
        QVERIFY(view->XmlEdit->Loaded());
        form->actNext->trigger();
        view = ShowTab<TXmlDBViewForm>(form);
        // The previous document stays, the message shows where it failed.
        QVERIFY(!view->XmlEdit->Loaded());
        QVERIFY2(xf->mmXMLSource->toPlainText().startsWith(QLatin1Char('(')), qPrintable(xf->mmXMLSource->toPlainText()));
        QCOMPARE(QString::fromUtf8(xf->Document().Save()).contains(QStringLiteral("x=")), true);
        // Edits on screen are not written.
        QVERIFY(xf->SelectNode(xf->Document().Root()));
        xf->acAttributeAdd->trigger();
        xf->stXmlTree->setFocus();
        QTest::keyClick(xf->stXmlTree, Qt::Key_Down);
        QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
        // Entities are neither expanded nor fetched; a round trip keeps them.
        form->actNext->trigger();
        view = ShowTab<TXmlDBViewForm>(form);
        QVERIFY(view->XmlEdit->Loaded());
        const QByteArray saved = xf->Document().Save();
        QVERIFY(!saved.contains("root:"));
        QVERIFY(!saved.contains("aaaaaaaaaaaaaaaaaaaa"));
        QVERIFY(!CloseAnswering(form, QMessageBox::Yes));
    });
    QCOMPARE(db.Stored(QStringLiteral("b"), 2).toByteArray(), QByteArray("<a><b></a>"));
    QCOMPARE(db.Stored(QStringLiteral("b"), 3).toByteArray(), laughs);
}

// The chosen program is started without a shell and gets the temporary
// file, private and unique, as its one argument, even with blanks in it.
void TestViews::openWithSelectedProgram()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("%PDF-1.4 one"));
    db.Insert(QStringLiteral("b"), QByteArray("%PDF-1.4 two"));
    db.Open(QStringLiteral("b"));
    const QString folder = db.Dir.filePath(QStringLiteral("temp $(folder) 'x'"));
    QVERIFY(QDir().mkpath(folder));
    const QString report = db.Dir.filePath(QStringLiteral("args.txt"));
    const QString script = db.Dir.filePath(QStringLiteral("show args.sh"));
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/args.txt\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TMossbank editor;
    Attach(editor, db);
    QStringList files;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *view = ShowTab<TExtDBViewForm>(form);
        QCOMPARE(ActiveCaption(form), QStringLiteral("Open With"));
        view->SetTempFolder(folder);
        // Nothing chosen: Open does nothing, whatever the extension.
        view->edtExt->setText(QStringLiteral(".pdf"));
        view->btnExe->click();
        QVERIFY(view->LastTempFile().isEmpty());
        view->SetProgram(script);
        QCOMPARE(view->LaunchMode(), QStringLiteral("select"));
        view->btnExe->click();
        files << view->LastTempFile();
        form->actNext->trigger();
        view = ShowTab<TExtDBViewForm>(form);
        view->edtExt->clear();
        view->btnExe->click();
        files << view->LastTempFile();
        QTRY_COMPARE(ReadAll(report).count('\n'), 4);
        // An edit in the other program never reaches the field.
        WriteFile(files[0], "changed");
        view->btnClear->click();
        QVERIFY(!QFile::exists(files[1]));
        QVERIFY(!CloseAnswering(form, QMessageBox::Yes));
    });
    QVERIFY(files[0].startsWith(folder + QLatin1Char('/')) && files[0].endsWith(QStringLiteral(".pdf")));
    QVERIFY(files[1].endsWith(QStringLiteral(".tmp")));
    QCOMPARE(ReadAll(report), ("1\n" + files[0] + "\n1\n" + files[1] + "\n").toUtf8());
    QCOMPARE(QFileInfo(files[0]).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(db.Stored(QStringLiteral("b"), 1).toByteArray(), QByteArray("%PDF-1.4 one"));
    QCOMPARE(ReadAll(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("tarnwick/registry.ini")))
                 .contains(QFileInfo(folder).fileName().toUtf8()),
             true);
}

// "system": the entry's extension and command, opened by the desktop's
// opener (here a script of ours first on the PATH).
void TestViews::openWithSystemApplication()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("plain"));
    db.Open(QStringLiteral("b"));
    const QString bin = db.Dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString opener = QDir(bin).filePath(QStringLiteral("xdg-open"));
    WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/opened.txt\"\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    const QString apps = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    QVERIFY(QDir().mkpath(apps));
    WriteFile(QDir(apps).filePath(QStringLiteral("textviewer.desktop")),
              "[Desktop Entry]\nType=Application\nName=Text viewer\nExec=textviewer %f\nMimeType=text/plain;\n");
    WriteFile(QDir(apps).filePath(QStringLiteral("mimeapps.list")),
              "[Default Applications]\ntext/plain=textviewer.desktop\n");
    TMossbank editor;
    Attach(editor, db);
    QString temp;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        auto *view = ShowTab<TExtDBViewForm>(form);
        view->SetTempFolder(db.Dir.path());
        view->btnGet->click();
        QVERIFY(!view->btnGet->isEnabled());
        const QList<QListWidgetItem *> found =
            view->ListBox1->findItems(QStringLiteral("(.txt)"), Qt::MatchEndsWith);
        QCOMPARE(found.size(), 1);
        view->ListBox1->setCurrentItem(found[0]);
        view->ListBox1DblClick();
        QCOMPARE(view->edtExt->text(), QStringLiteral(".txt"));
        QCOMPARE(view->feProgram->text(), QStringLiteral("textviewer %f"));
        QCOMPARE(view->LaunchMode(), QStringLiteral("system"));
        view->btnExe->click();
        temp = view->LastTempFile();
        QTRY_VERIFY(QFile::exists(QDir(bin).filePath(QStringLiteral("opened.txt"))));
    });
    qputenv("PATH", path);
    QCOMPARE(ReadAll(temp), QByteArray("plain"));
    QVERIFY(temp.endsWith(QStringLiteral(".txt")));
    QVERIFY(QString::fromUtf8(ReadAll(QDir(bin).filePath(QStringLiteral("opened.txt")))).contains(QFileInfo(temp).fileName()));
}

// Save with the open database (or a link to it, or a journal's name) as
// the target: refused with a message, the database left as it was. Each
// view that writes a form of its own is tried, and the base's raw bytes.
void TestViews::savingNeverReplacesTheDatabase()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), Fixture(QStringLiteral("images/sample.png")));
    db.Insert(QStringLiteral("s"), QStringLiteral("a line"));
    db.Insert(QStringLiteral("y"), QByteArray("\x01\x02", 2));
    const QString linkPath = db.Dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(QFile::link(db.Path, linkPath));
    const QByteArray before = ReadAll(db.Path);
    QVERIFY(!before.isEmpty());
    struct TCase
    {
        const char *Name;
        QString Table;
        std::function<TDBViewForm *()> Create;
    };
    const QList<TCase> cases = {
        {"raw bytes (text view, BLOB)", QStringLiteral("b"), [] { return new TMemoDBViewForm; }},
        {"raw bytes (hex view, BLOB)", QStringLiteral("b"), [] { return new TBlobHexDBViewForm; }},
        {"picture re-encoded", QStringLiteral("b"), [] { return new TImageDBViewForm; }},
        {"string as text lines", QStringLiteral("s"), [] { return new TMemoDBViewForm; }},
        {"string as text lines (hex view)", QStringLiteral("s"), [] { return new TStringHexDBViewForm; }},
        {"bytes", QStringLiteral("y"), [] { return new TBinaryHexDBViewForm; }},
    };
    for (const TCase &c : cases) {
        db.Open(c.Table);
        TFieldDataLink link;
        link.SetDataSource(&db.Source);
        link.SetFieldName(QStringLiteral("v"));
        std::unique_ptr<TDBViewForm> view(c.Create());
        view->BindField(&link);
        // A picture is saved in the format its name's extension gives.
        const QStringList targets = c.Table == QLatin1String("b") && qobject_cast<TImageDBViewForm *>(view.get())
            ? QStringList{linkPath}
            : QStringList{db.Path, linkPath, db.Path + QStringLiteral("-journal")};
        for (const QString &target : targets) {
            QString error;
            QTimer *saved = CloseNextMessageBox(&error);
            try {
                view->SaveValueToPath(target);
            } catch (const TError &e) {
                error = e.Message();
            }
            delete saved;
            QVERIFY2(error.contains(QStringLiteral("open database")), qPrintable(QLatin1String(c.Name) + QLatin1Char(' ') + target + QLatin1Char(' ') + error));
            QCOMPARE(ReadAll(db.Path), before);
            QVERIFY(QFileInfo(linkPath).isSymLink());
            QVERIFY(!QFileInfo::exists(db.Path + QStringLiteral("-journal")));
        }
        // Any other name is written.
        const QString other = db.Dir.filePath(QStringLiteral("saved.png"));
        QFile::remove(other);
        CloseNextMessageBox(nullptr);
        view->SaveValueToPath(other);
        QVERIFY2(QFileInfo(other).size() > 0, c.Name);
        view->UnbindField();
    }
    // The database still opens and holds its rows.
    QCOMPARE(db.Stored(QStringLiteral("s"), 1).toString(), QStringLiteral("a line"));
}

// A named pipe as the file to save to or load from: refused at once, the
// pipe left as it is and the field unchanged. A writer waits on the pipe,
// so a load that opened it would read its bytes instead of failing.
void TestViews::pipesAndDevicesAreRefused()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("blob"));
    db.Insert(QStringLiteral("s"), QStringLiteral("text"));
    const QString pipe = db.Dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess writer;
    writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf piped > \"$0\""), pipe});
    QVERIFY(writer.waitForStarted());
    const auto isPipe = [&pipe] {
        struct stat st;
        return ::lstat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    };
    for (const QString &table : {QStringLiteral("b"), QStringLiteral("s")}) {
        db.Open(table);
        TFieldDataLink link;
        link.SetDataSource(&db.Source);
        link.SetFieldName(QStringLiteral("v"));
        std::unique_ptr<TDBViewForm> views[] = {std::make_unique<TMemoDBViewForm>(),
                                                std::unique_ptr<TDBViewForm>(table == QLatin1String("b")
                                                    ? static_cast<TDBViewForm *>(new TBlobHexDBViewForm)
                                                    : new TStringHexDBViewForm)};
        for (const auto &view : views) {
            view->BindField(&link);
            for (int load = 0; load < 2; ++load) {
                QString error;
                QTimer *saved = CloseNextMessageBox(&error);
                try {
                    if (load)
                        view->LoadValueFromPath(pipe);
                    else
                        view->SaveValueToPath(pipe);
                } catch (const TError &e) {
                    error = e.Message();
                }
                delete saved;
                QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(table + QLatin1Char(' ') + error));
                QVERIFY(isPipe());
                QVERIFY(!link.Editing());
            }
            view->UnbindField();
        }
    }
    QCOMPARE(db.Stored(QStringLiteral("b"), 1).toByteArray(), QByteArray("blob"));
    QCOMPARE(db.Stored(QStringLiteral("s"), 1).toString(), QStringLiteral("text"));
    writer.kill();
    writer.waitForFinished();
}

TARNWICK_UI_TEST_MAIN(TestViews)
#include "tst_views.moc"
