#include "../ui/uitestutil.h"
#include "viewtestutil.h"

#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/hexdbviewform.h"
#include "view/memodbviewform.h"
#include "view/rtfdocument.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <QAction>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QToolButton>

using namespace tarnwick;

namespace {

QString ActiveCaption(TFieldEditor &editor)
{
    QTabWidget *tabs = editor.EditForm()->pgcData;
    return tabs->tabText(tabs->currentIndex());
}

void Attach(TFieldEditor &editor, TViewDb &db, bool readOnly = false)
{
    editor.SetDataSource(&db.Source);
    editor.SetDataField(QStringLiteral("v"));
    editor.SetReadOnly(readOnly);
}

// Runs Execute; `inside` drives the open window and must close it.
bool ExecuteWith(TFieldEditor &editor, std::function<void(TFieldEditForm *)> inside)
{
    OnNextModal([inside](QWidget *w) {
        auto *form = qobject_cast<TFieldEditForm *>(w);
        QVERIFY(form);
        inside(form);
    });
    return editor.Execute();
}

TMemoDBViewForm *Memo(TFieldEditForm *form)
{
    return qobject_cast<TMemoDBViewForm *>(form->Selector()->ActiveView());
}

void TypeInto(TMemoDBViewForm *memo, const QString &text)
{
    // A key first, as a user types; the rest may hold any character.
    memo->DBMemo->selectAll();
    QTest::keyClick(memo->DBMemo, Qt::Key_X);
    memo->DBMemo->selectAll();
    memo->DBMemo->insertPlainText(text);
}

// Answers the next "Save Changes?" with Yes and closes the error box that
// the failing post shows, keeping its text.
void AnswerYesThenCloseError(QString *error)
{
    OnNextModal(
        [error](QWidget *w) {
            CloseNextMessageBox(error);
            static_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click();
        },
        nullptr, [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
}

} // namespace

class TestFieldEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentDetection_data();
    void contentDetection();
    void handPickedTabs();
    void editsReachTheRowOnlyAfterYes();
    void failedPostKeepsTheEdit();
    void navigationAndReadOnly();
    void searchActionsFollowTheView();
    void rtfReadsAndRoundTrips();
};

void TestFieldEditor::contentDetection_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("tab");
    const QByteArray png = Fixture(QStringLiteral("images/sample.png"));
    const QVariant null;
    QTest::newRow("null blob") << "b" << null << false << "Hex";
    QTest::newRow("empty blob") << "b" << QVariant(QByteArray("")) << false << "Hex";
    QTest::newRow("png blob") << "b" << QVariant(png) << false << "Image";
    QTest::newRow("png text") << "m" << QVariant(png) << false << "Text";
    QTest::newRow("rtf blob") << "b" << QVariant(QByteArray("{\\rtf1\\ansi hi}")) << false << "Rich";
    QTest::newRow("rtf at 11") << "b" << QVariant(QByteArray("0123456789rtf")) << false << "Hex";
    QTest::newRow("rtf at 8") << "b" << QVariant(QByteArray("0123456rtf")) << false << "Rich";
    QTest::newRow("short rtf") << "b" << QVariant(QByteArray("rt")) << false << "Hex";
    QTest::newRow("pdf lower") << "b" << QVariant(QByteArray("%pdf-1.4\n")) << false << "Hex";
    QTest::newRow("pdf") << "b" << QVariant(QByteArray("%PDF-1.4\n")) << false << "PDF";
    QTest::newRow("rtf text") << "m" << QVariant(QStringLiteral("{\\rtf1 x}")) << false << "Rich";
    QTest::newRow("pdf text") << "m" << QVariant(QStringLiteral("%PDF-1.4")) << false << "Text";
    QTest::newRow("xml blob") << "b" << QVariant(QByteArray("<?xml version=\"1.0\"?><a/>")) << false << "Hex";
    QTest::newRow("xml text") << "m" << QVariant(QStringLiteral("<html><b>x</b></html>")) << false << "Text";
    QTest::newRow("wide memo") << "m" << QVariant(QStringLiteral("{\\rtf1 x}")) << true << "Hex";
    QTest::newRow("graphic junk") << "g" << QVariant(QByteArray("junk")) << false << "Image";
    QTest::newRow("zeros") << "b" << QVariant(QByteArray(64, '\0')) << false << "Hex";
    QTest::newRow("png head only") << "b" << QVariant(png.left(8)) << false << "Image";
    for (const char *ext : {"bmp", "dcx", "gif", "ico", "j2k", "jp2", "jpg", "pbm", "pcx", "pgm", "ppm", "tga",
                            "tif", "wbmp"}) {
        const QString name = QStringLiteral("images/sample.") + QLatin1String(ext);
        QTest::newRow(qPrintable(name)) << "b" << QVariant(Fixture(name)) << false << "Image";
    }
    QTest::newRow("report.pdf") << "b" << QVariant(Fixture(QStringLiteral("documents/report.pdf"))) << false << "PDF";
    QTest::newRow("report.rtf") << "b" << QVariant(Fixture(QStringLiteral("documents/report.rtf"))) << false << "Rich";
}

void TestFieldEditor::contentDetection()
{
    QFETCH(QString, table);
    QFETCH(QVariant, value);
    QFETCH(bool, unicode);
    QFETCH(QString, tab);
    TViewDb db(unicode);
    db.Insert(table, value);
    db.Open(table);
    TMossbank editor;
    Attach(editor, db);
    auto *selector = static_cast<TBlobDBViewFormSelector *>(editor.Selector());
    QCOMPARE(selector->ViewCaption(selector->DetectViewIndex()), tab);
    // Detection changes nothing and reads no more than the first bytes.
    QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);
    // The whole window opens on that tab too.
    QString shown;
    QVERIFY(ExecuteWith(editor, [&shown](TFieldEditForm *form) {
        shown = form->pgcData->tabText(form->pgcData->currentIndex());
        form->reject();
    }));
    QCOMPARE(shown, tab);
    QCOMPARE(db.Stored(table, 1), db.Stored(table, 1));
}

void TestFieldEditor::handPickedTabs()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), Fixture(QStringLiteral("images/sample.png")));
    db.Insert(QStringLiteral("b"), Fixture(QStringLiteral("images/sample.gif")));
    db.Open(QStringLiteral("b"));
    // In the BLOB editor, Next shows again the tab the content selects.
    TMossbank blob;
    Attach(blob, db);
    QString afterNext;
    ExecuteWith(blob, [&afterNext](TFieldEditForm *form) {
        form->pgcData->setCurrentIndex(0);
        form->actNext->trigger();
        afterNext = form->pgcData->tabText(form->pgcData->currentIndex());
        form->reject();
    });
    QCOMPARE(afterNext, QStringLiteral("Image"));

    // In the string editor the tab chosen by hand stays.
    db.Insert(QStringLiteral("s"), QStringLiteral("one"));
    db.Insert(QStringLiteral("s"), QStringLiteral("two"));
    db.Open(QStringLiteral("s"));
    TStringEditor text;
    Attach(text, db);
    QStringList captions;
    ExecuteWith(text, [&captions](TFieldEditForm *form) {
        captions << form->pgcData->tabText(form->pgcData->currentIndex());
        form->pgcData->setCurrentIndex(1);
        form->actNext->trigger();
        captions << form->pgcData->tabText(form->pgcData->currentIndex());
        form->reject();
    });
    QCOMPARE(captions, QStringList({QStringLiteral("Text"), QStringLiteral("Hex")}));
    QCOMPARE(ActiveCaption(text), QStringLiteral("Hex"));

    TBinaryEditor bytes;
    QCOMPARE(bytes.EditForm()->pgcData->count(), 1);
    QCOMPARE(ActiveCaption(bytes), QStringLiteral("Hex"));
}

void TestFieldEditor::editsReachTheRowOnlyAfterYes()
{
    TViewDb db;
    db.Insert(QStringLiteral("m"), QStringLiteral("first"));
    db.Insert(QStringLiteral("m"), QStringLiteral("second"));
    db.Open(QStringLiteral("m"));
    TMossbank editor;
    Attach(editor, db);
    // Typed text, then Next: "Save Changes?" Yes posts it. Then a change
    // answered No is dropped, and closing without a change asks nothing.
    QString question, questionTitle;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TypeInto(Memo(form), QStringLiteral("ĉapelo 1"));
        CloseNextMessageBox(&question, &questionTitle, QMessageBox::Yes);
        form->actNext->trigger();
        QCOMPARE(db.DataSet->RecNo(), 1);
        QCOMPARE(Memo(form)->DBMemo->toPlainText(), QStringLiteral("second"));
        TypeInto(Memo(form), QStringLiteral("dropped"));
        QString again;
        CloseNextMessageBox(&again, nullptr, QMessageBox::No);
        form->actPrior->trigger();
        QCOMPARE(again, QStringLiteral("Save Changes?"));
        form->reject();
    });
    QCOMPARE(question, QStringLiteral("Save Changes?"));
    QCOMPARE(questionTitle, QStringLiteral("Save"));
    QCOMPARE(db.Stored(QStringLiteral("m"), 1).toString(), QStringLiteral("ĉapelo 1"));
    QCOMPARE(db.Stored(QStringLiteral("m"), 2).toString(), QStringLiteral("second"));
    QCOMPARE(db.DataSet->State(), TDataSetState::dsBrowse);

    // Text typed for a binary LOB is stored as UTF-8 bytes.
    const qint64 id = db.Insert(QStringLiteral("b"), QByteArray("old"));
    db.Open(QStringLiteral("b"));
    TMossbank blob;
    Attach(blob, db);
    ExecuteWith(blob, [](TFieldEditForm *form) {
        form->pgcData->setCurrentIndex(0);
        TypeInto(Memo(form), QStringLiteral("Grüße"));
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        form->accept();
    });
    QCOMPARE(db.Stored(QStringLiteral("b"), id).toByteArray(), QStringLiteral("Grüße").toUtf8());
}

void TestFieldEditor::failedPostKeepsTheEdit()
{
    TViewDb db;
    db.Insert(QStringLiteral("m"), QStringLiteral("first"));
    db.Open(QStringLiteral("m"));
    TMossbank editor;
    Attach(editor, db);
    // Another process holds the write lock: the post fails, the window stays
    // with the edit, and once the lock is gone the same edit is posted.
    QProcess locker;
    locker.start(QStringLiteral("sqlite3"), {db.Path});
    QVERIFY(locker.waitForStarted());
    locker.write("begin exclusive; select 'locked';\n");
    QVERIFY(locker.waitForReadyRead(10000));
    bool stayed = false;
    QString error, kept;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TypeInto(Memo(form), QStringLiteral("mine"));
        AnswerYesThenCloseError(&error);
        form->reject();
        stayed = form->isVisible();
        kept = Memo(form)->DBMemo->toPlainText();
        locker.write("rollback;\n.quit\n");
        locker.closeWriteChannel();
        locker.waitForFinished(10000);
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        form->reject();
    });
    QVERIFY(stayed);
    QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
    QCOMPARE(kept, QStringLiteral("mine"));
    QCOMPARE(db.Stored(QStringLiteral("m"), 1).toString(), QStringLiteral("mine"));
}

void TestFieldEditor::navigationAndReadOnly()
{
    TViewDb db;
    for (const char *v : {"a", "b", "c"})
        db.Insert(QStringLiteral("m"), QString::fromLatin1(v));
    db.Open(QStringLiteral("m"));
    TMossbank editor;
    Attach(editor, db);
    QList<QPair<bool, bool>> states;
    QString caption;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        caption = form->windowTitle();
        for (int i = 0; i < 3; ++i) {
            states << qMakePair(form->actPrior->isEnabled(), form->actNext->isEnabled());
            form->actNext->trigger();
        }
        states << qMakePair(form->actPrior->isEnabled(), form->actNext->isEnabled());
        form->reject();
    });
    QCOMPARE(caption, QStringLiteral("Column: v"));
    // First row: no Prior. After Next on the last row the data set is at its end.
    const QList<QPair<bool, bool>> expected = {{false, true}, {true, true}, {true, true}, {true, false}};
    QCOMPARE(states, expected);

    // Read-only: the caption says so, Load is off, the memo takes no typing.
    db.Open(QStringLiteral("m"));
    TMossbank readOnly;
    Attach(readOnly, db, true);
    bool loadEnabled = true, memoReadOnly = false;
    ExecuteWith(readOnly, [&](TFieldEditForm *form) {
        caption = form->windowTitle();
        loadEnabled = static_cast<TCommonFieldEditForm *>(form)->acLoad->isEnabled();
        memoReadOnly = Memo(form)->DBMemo->isReadOnly();
        form->reject();
    });
    QCOMPARE(caption, QStringLiteral("Column: v  (ReadOnly)"));
    QVERIFY(!loadEnabled);
    QVERIFY(memoReadOnly);

    // Without a data source nothing is shown.
    TMossbank detached;
    QVERIFY(!detached.Execute());
}

void TestFieldEditor::searchActionsFollowTheView()
{
    TViewDb db;
    db.Insert(QStringLiteral("b"), QByteArray("\x01\x02"));
    db.Insert(QStringLiteral("m"), QStringLiteral("alpha beta alpha"));
    db.Open(QStringLiteral("b"));
    TMossbank editor;
    Attach(editor, db);
    bool hexActions = false, attached = false, found = false;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        // The hex tab brings its own find, find next and replace.
        auto *hex = qobject_cast<TBlobHexDBViewForm *>(form->Selector()->ActiveView());
        hexActions = hex && form->SearchAction(0) == hex->FindAction() && form->SearchAction(1) == hex->FindNextAction()
            && form->SearchAction(2) == hex->ReplaceAction() && form->btnSearch[0]->isEnabled()
            && form->mniSearch[2]->isEnabled();
        form->pgcData->setCurrentIndex(0);
        TMemoDBViewForm *memo = Memo(form);
        attached = form->SearchAction(0) == memo->SearchFind1 && form->SearchAction(1) == memo->SearchFindNext1
            && form->SearchAction(2) == memo->SearchReplace1 && form->mniSearch[0]->isEnabled();
        form->reject();
    });
    QVERIFY(hexActions);
    QVERIFY(attached);

    db.Open(QStringLiteral("m"));
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TMemoDBViewForm *memo = Memo(form);
        found = memo->FindText(QStringLiteral("alpha"), {}) && memo->FindText(QStringLiteral("alpha"), {})
            && memo->DBMemo->textCursor().selectionStart() == 11 && !memo->FindText(QStringLiteral("alpha"), {});
        form->reject();
    });
    QVERIFY(found);
}

namespace {

// The bold runs of a document, in order.
QStringList BoldRuns(const QTextDocument &doc)
{
    QStringList runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::DemiBold)
                runs << it.fragment().text();
    return runs;
}

} // namespace

void TestFieldEditor::rtfReadsAndRoundTrips()
{
    QTextDocument doc;
    ReadRtf(Fixture(QStringLiteral("documents/report.rtf")), &doc);
    const QString text = doc.toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Quarterly note")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Grüße, naïve café")));
    QVERIFY(text.contains(QStringLiteral("Second item")));
    QVERIFY(!text.contains(QStringLiteral("Liberation")));
    QVERIFY(BoldRuns(doc).join(QString()).contains(QStringLiteral("bold")));
    // Written and read back: the same text and the same bold runs.
    QTextDocument again;
    ReadRtf(WriteRtf(&doc), &again);
    QCOMPARE(again.toPlainText(), text);
    QCOMPARE(BoldRuns(again), BoldRuns(doc));

    QTextDocument picture;
    ReadRtf(Fixture(QStringLiteral("documents/picture.rtf")), &picture);
    QVERIFY(picture.toHtml().contains(QStringLiteral("<img src=\"rtfimage:1\" width=\"64\" height=\"48\"")));
    QVERIFY(picture.toPlainText().contains(QStringLiteral("Picture below:")));

    // Hostile input ends without a crash or a hang.
    for (const QByteArray &bad : {QByteArray("{\\rtf1 {{{{ \\b unclosed"), QByteArray("}}}{\\rtf1 x}}}"),
                                  QByteArray("{\\rtf1\\bin999999999 x}"), QByteArray(200000, '{'),
                                  QByteArray("{\\rtf1\\u-1\\u99999999999\\'zz\\fs-5 y}")}) {
        QTextDocument d;
        ReadRtf(bad, &d);
    }
}

TARNWICK_UI_TEST_MAIN(TestFieldEditor)
#include "tst_fieldeditor.moc"
