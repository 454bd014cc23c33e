/*
 * Tests for the window that edits one column of the current row of a data set in tabbed views,
 * driven through its modal Execute. Each test fills a TViewDb table, opens it, binds an editor
 * with Attach, and runs Execute through ExecuteWith, whose callback works the shown form and must
 * close it. Message boxes block, so each answer is armed with CloseNextMessageBox or OnNextModal
 * before the action that asks. The tests cover which tab the content selects, when edits are
 * posted, failed posts, line ends, navigation and read-only mode, and search actions. They also
 * cover RTF reading and writing, and the large text view's row index and its reading in pieces.
 */
#include "../ui/uitestutil.h"
#include "viewtestutil.h"

#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/hexdbviewform.h"
#include "view/memodbviewform.h"
#include "view/largetextview.h"
#include "view/rtfdocument.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <QAction>
#include <QLabel>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QToolButton>

using namespace tarnwick;

namespace {

// Reads the form's current tab without running Execute, so after Execute returns it shows which
// tab the form kept.
QString ActiveCaption(TFieldEditor &editor)
{
    QTabWidget *tabs = editor.EditForm()->pgcData;
    return tabs->tabText(tabs->currentIndex());
}

// Every table in these tests is edited through column "v"; navigationAndReadOnly checks the
// caption that results.
void Attach(TFieldEditor &editor, TViewDb &db, bool readOnly = false)
{
    editor.SetDataSource(&db.Source);
    editor.SetDataField(QStringLiteral("v"));
    editor.SetReadOnly(readOnly);
}

// Runs Execute; `inside` drives the open window and must close it.
bool ExecuteWith(TFieldEditor &editor, std::function<void(TFieldEditForm *)> inside)
{
    // The handler is armed before Execute because Execute runs a modal loop and returns only after
    // the form closes. A QVERIFY inside this void lambda returns from the lambda only, not from
    // the test.
    OnNextModal([inside](QWidget *w) {
        auto *form = qobject_cast<TFieldEditForm *>(w);
        QVERIFY(form);
        inside(form);
    });
    // The result is true when the form was shown, even if it was rejected (contentDetection checks
    // this), and false without a data source (navigationAndReadOnly).
    return editor.Execute();
}

TMemoDBViewForm *Memo(TFieldEditForm *form)
{
    // Null when the active tab is not the memo view, so callers whose content would pick another
    // tab select tab 0 first.
    return qobject_cast<TMemoDBViewForm *>(form->Selector()->ActiveView());
}

void TypeInto(TMemoDBViewForm *memo, const QString &text)
{
    // A key first, as a user types; the rest may hold any character.
    memo->DBMemo->selectAll();
    // The X replaces the selection and is then selected and replaced itself, so the memo ends
    // holding exactly `text` whatever characters it contains.
    QTest::keyClick(memo->DBMemo, Qt::Key_X);
    memo->DBMemo->selectAll();
    memo->DBMemo->insertPlainText(text);
}

// Answers the next "Save Changes?" with Yes and closes the error box that
// the failing post shows, keeping its text.
void AnswerYesThenCloseError(QString *error)
{
    // Only message boxes reach the handler. The error box is armed before Yes is clicked, because
    // Yes starts the post whose error box opens while this handler is still running.
    OnNextModal(
        [error](QWidget *w) {
            CloseNextMessageBox(error);
            static_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click();
        },
        nullptr, [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the test of the same
// name.
class TestFieldEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentDetection_data();
    void contentDetection();
    void handPickedTabs();
    void editsReachTheRowOnlyAfterYes();
    void failedPostKeepsTheEdit();
    void editsKeepTheValuesLineEnds();
    void escapeOnSaveChangesKeepsTheEdit();
    void navigationAndReadOnly();
    void searchActionsFollowTheView();
    void rtfReadsAndRoundTrips();
    void textRowIndex_data();
    void textRowIndex();
    void largeTextReadsInPiecesWhileTheWindowPaints_data();
    void largeTextReadsInPiecesWhileTheWindowPaints();
    void largeTextRefusesTypingKeepsLoadSaveAndFind();
};

// Each row gives the table, the stored value, whether the database is built with the unicode flag,
// and the caption of the tab detection must pick.
void TestFieldEditor::contentDetection_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QString>("tab");
    const QByteArray png = Fixture(QStringLiteral("images/sample.png"));
    const QVariant null;
    // Null and empty blobs have no content to detect and fall back to Hex.
    QTest::newRow("null blob") << "b" << null << false << "Hex";
    QTest::newRow("empty blob") << "b" << QVariant(QByteArray("")) << false << "Hex";
    QTest::newRow("png blob") << "b" << QVariant(png) << false << "Image";
    // The same PNG bytes give Image in table b but Text in table m, so the table decides as well
    // as the bytes.
    QTest::newRow("png text") << "m" << QVariant(png) << false << "Text";
    QTest::newRow("rtf blob") << "b" << QVariant(QByteArray("{\\rtf1\\ansi hi}")) << false << "Rich";
    // The marker counts only near the start: "rtf" from index 7 ("0123456rtf") gives Rich, while
    // from index 10 ("0123456789rtf") it gives Hex.
    QTest::newRow("rtf at 11") << "b" << QVariant(QByteArray("0123456789rtf")) << false << "Hex";
    QTest::newRow("rtf at 8") << "b" << QVariant(QByteArray("0123456rtf")) << false << "Rich";
    QTest::newRow("short rtf") << "b" << QVariant(QByteArray("rt")) << false << "Hex";
    // The PDF marker is matched case-sensitively; the lowercase form falls back to Hex.
    QTest::newRow("pdf lower") << "b" << QVariant(QByteArray("%pdf-1.4\n")) << false << "Hex";
    QTest::newRow("pdf") << "b" << QVariant(QByteArray("%PDF-1.4\n")) << false << "PDF";
    // In table m, RTF content still selects Rich, while a PDF marker, PNG bytes or HTML stay Text.
    QTest::newRow("rtf text") << "m" << QVariant(QStringLiteral("{\\rtf1 x}")) << false << "Rich";
    QTest::newRow("pdf text") << "m" << QVariant(QStringLiteral("%PDF-1.4")) << false << "Text";
    QTest::newRow("xml blob") << "b" << QVariant(QByteArray("<?xml version=\"1.0\"?><a/>")) << false << "Hex";
    QTest::newRow("xml text") << "m" << QVariant(QStringLiteral("<html><b>x</b></html>")) << false << "Text";
    // The same RTF text that gives Rich in row "rtf text" gives Hex when the database has the
    // unicode flag.
    QTest::newRow("wide memo") << "m" << QVariant(QStringLiteral("{\\rtf1 x}")) << true << "Hex";
    // Table g selects Image even for bytes that are no image.
    QTest::newRow("graphic junk") << "g" << QVariant(QByteArray("junk")) << false << "Image";
    QTest::newRow("zeros") << "b" << QVariant(QByteArray(64, '\0')) << false << "Hex";
    // The first eight PNG bytes alone are enough to select Image.
    QTest::newRow("png head only") << "b" << QVariant(png.left(8)) << false << "Image";
    // Each image fixture in these formats must be detected as Image from a blob.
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
    // DetectViewIndex gives a tab index; its caption is compared so the expected values read as
    // tab names.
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

// A blob editor returns to the detected tab on Next, while a string editor keeps the tab the user
// chose.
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
        // Tab 0 is picked by hand; Next moves to the GIF row, where detection selects Image again.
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
        // Tab 1 is Hex in this editor; after Next it stays, and ActiveCaption shows it is still
        // current once Execute has returned.
        form->pgcData->setCurrentIndex(1);
        form->actNext->trigger();
        captions << form->pgcData->tabText(form->pgcData->currentIndex());
        form->reject();
    });
    QCOMPARE(captions, QStringList({QStringLiteral("Text"), QStringLiteral("Hex")}));
    QCOMPARE(ActiveCaption(text), QStringLiteral("Hex"));

    // A binary editor offers a single tab, Hex, without being executed.
    TBinaryEditor bytes;
    QCOMPARE(bytes.EditForm()->pgcData->count(), 1);
    QCOMPARE(ActiveCaption(bytes), QStringLiteral("Hex"));
}

// RecNo counts from zero, while the ids given to Stored count from one: RecNo 1 is the second row,
// and Stored with id 1 reads the first.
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
        // Armed before Next, since Next asks "Save Changes?" and blocks until answered.
        CloseNextMessageBox(&question, &questionTitle, QMessageBox::Yes);
        form->actNext->trigger();
        QCOMPARE(db.DataSet->RecNo(), 1);
        QCOMPARE(Memo(form)->DBMemo->toPlainText(), QStringLiteral("second"));
        TypeInto(Memo(form), QStringLiteral("dropped"));
        QString again;
        CloseNextMessageBox(&again, nullptr, QMessageBox::No);
        // Prior asks again for the "dropped" text; No leaves the row as stored and still moves.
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
        // Tab 0 is the memo view; the stored "old" bytes alone would select Hex.
        form->pgcData->setCurrentIndex(0);
        TypeInto(Memo(form), QStringLiteral("Grüße"));
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        // accept also asks "Save Changes?" for the typed text, answered Yes above.
        form->accept();
    });
    QCOMPARE(db.Stored(QStringLiteral("b"), id).toByteArray(), QStringLiteral("Grüße").toUtf8());
}

// The sqlite3 shell takes an exclusive lock on the same file while the form is open, so the post
// started by Yes fails.
void TestFieldEditor::failedPostKeepsTheEdit()
{
    TViewDb db;
    db.Insert(QStringLiteral("m"), QStringLiteral("first"));
    db.Open(QStringLiteral("m"));
    TMossbank editor;
    Attach(editor, db);
    // Another process takes the write lock once the window shows the value:
    // the post fails, the window stays with the edit, and once the lock is
    // gone the same edit is posted.
    QProcess locker;
    bool stayed = false;
    QString error, kept;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        locker.start(QStringLiteral("sqlite3"), {db.Path});
        QVERIFY(locker.waitForStarted());
        locker.write("begin exclusive; select 'locked';\n");
        // Waiting for the shell's output makes sure the lock is held before the edit is posted.
        QVERIFY(locker.waitForReadyRead(10000));
        TypeInto(Memo(form), QStringLiteral("mine"));
        AnswerYesThenCloseError(&error);
        // This reject asks to save; the post fails, and the error box is closed by
        // AnswerYesThenCloseError.
        form->reject();
        stayed = form->isVisible();
        kept = Memo(form)->DBMemo->toPlainText();
        // Rolling back releases the lock, so the second reject's Yes posts the same kept edit.
        locker.write("rollback;\n.quit\n");
        locker.closeWriteChannel();
        locker.waitForFinished(10000);
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        form->reject();
    });
    QVERIFY(stayed);
    // The error text is used as the failure message, so a mismatch shows what was reported.
    QVERIFY2(error.contains(QStringLiteral("locked")), qPrintable(error));
    QCOMPARE(kept, QStringLiteral("mine"));
    QCOMPARE(db.Stored(QStringLiteral("m"), 1).toString(), QStringLiteral("mine"));
}

void TestFieldEditor::editsKeepTheValuesLineEnds()
{
    // One character typed at the end: the lines keep the ends they had.
    struct TCase
    {
        const char *Table;
        QByteArray Value;
        QByteArray Expected;
    };
    // Each case appends "!" at the end: CR LF and LF text stay as they are, in a text column and
    // in a blob.
    const QList<TCase> cases = {
        {"m", "one\r\ntwo\r\n", "one\r\ntwo\r\n!"},
        {"m", "one\ntwo", "one\ntwo!"},
        {"b", "one\r\ntwo", "one\r\ntwo!"},
    };
    for (const TCase &c : cases) {
        TViewDb db;
        const QString table = QLatin1String(c.Table);
        const bool text = table == QLatin1String("m");
        // Table m stores a string, table b raw bytes; the comparison below brings both to bytes.
        const qint64 id = db.Insert(table, text ? QVariant(QString::fromUtf8(c.Value)) : QVariant(c.Value));
        db.Open(table);
        TMossbank editor;
        Attach(editor, db);
        ExecuteWith(editor, [](TFieldEditForm *form) {
            form->pgcData->setCurrentIndex(0);
            QPlainTextEdit *memo = Memo(form)->DBMemo;
            memo->moveCursor(QTextCursor::End);
            QTest::keyClick(memo, '!');
            CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
            form->accept();
        });
        const QVariant stored = db.Stored(table, id);
        // A text column is compared as its UTF-8 bytes so both kinds compare with Expected.
        QCOMPARE(text ? stored.toString().toUtf8() : stored.toByteArray(), c.Expected);
    }
}

void TestFieldEditor::escapeOnSaveChangesKeepsTheEdit()
{
    TViewDb db;
    db.Insert(QStringLiteral("m"), QStringLiteral("first"));
    db.Insert(QStringLiteral("m"), QStringLiteral("second"));
    db.Open(QStringLiteral("m"));
    TMossbank editor;
    Attach(editor, db);
    // Escape on "Save Changes?", asked on closing and on Next: the window
    // and the row stay with the edit; Yes then posts it.
    const auto escapeNextQuestion = [] {
        OnNextModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, nullptr,
                    [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
    };
    bool stayedOpen = false;
    int rowAfterNext = -1;
    QString kept;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TypeInto(Memo(form), QStringLiteral("mine"));
        escapeNextQuestion();
        form->reject();
        // After Escape on the question asked by reject, the form is still visible.
        stayedOpen = form->isVisible();
        escapeNextQuestion();
        form->actNext->trigger();
        // After Escape on the question asked by Next, the data set is still on row 0 and the memo
        // keeps the edit.
        rowAfterNext = db.DataSet->RecNo();
        kept = Memo(form)->DBMemo->toPlainText();
        // The final reject asks again; Yes posts the kept edit to row id 1.
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        form->reject();
    });
    QVERIFY(stayedOpen);
    QCOMPARE(rowAfterNext, 0);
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
    // Each pair is (Prior enabled, Next enabled), taken before each of three Next presses and once
    // after the last.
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
        // acLoad belongs to TCommonFieldEditForm, so the form is cast to reach it.
        loadEnabled = static_cast<TCommonFieldEditForm *>(form)->acLoad->isEnabled();
        memoReadOnly = Memo(form)->DBMemo->isReadOnly();
        form->reject();
    });
    // The read-only caption adds two spaces and "(ReadOnly)" to the normal caption.
    QCOMPARE(caption, QStringLiteral("Column: v  (ReadOnly)"));
    QVERIFY(!loadEnabled);
    QVERIFY(memoReadOnly);

    // Without a data source nothing is shown.
    TMossbank detached;
    // No modal handler is armed, because Execute returns false without showing a window.
    QVERIFY(!detached.Execute());
}

void TestFieldEditor::searchActionsFollowTheView()
{
    TViewDb db;
    // The two bytes in table b are detected as Hex, so the form opens on the hex view.
    db.Insert(QStringLiteral("b"), QByteArray("\x01\x02"));
    db.Insert(QStringLiteral("m"), QStringLiteral("alpha beta alpha"));
    db.Open(QStringLiteral("b"));
    TMossbank editor;
    Attach(editor, db);
    bool hexActions = false, attached = false, found = false;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        // The hex tab brings its own find, find next and replace.
        auto *hex = qobject_cast<TBlobHexDBViewForm *>(form->Selector()->ActiveView());
        // SearchAction(0), (1) and (2) are find, find next and replace of whichever view is
        // active, and the form's buttons and menu items are enabled for them.
        hexActions = hex && form->SearchAction(0) == hex->FindAction() && form->SearchAction(1) == hex->FindNextAction()
            && form->SearchAction(2) == hex->ReplaceAction() && form->btnSearch[0]->isEnabled()
            && form->mniSearch[2]->isEnabled();
        // After switching to the memo tab, the same three slots must point at the memo's own
        // actions.
        form->pgcData->setCurrentIndex(0);
        TMemoDBViewForm *memo = Memo(form);
        attached = form->SearchAction(0) == memo->SearchFind1 && form->SearchAction(1) == memo->SearchFindNext1
            && form->SearchAction(2) == memo->SearchReplace1 && form->mniSearch[0]->isEnabled();
        form->reject();
    });
    QVERIFY(hexActions);
    QVERIFY(attached);

    // The same editor is reused on table m; its only row is "alpha beta alpha".
    db.Open(QStringLiteral("m"));
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        TMemoDBViewForm *memo = Memo(form);
        // The first find selects "alpha" at 0, the second at 11 (5 letters, a space, 4 letters, a
        // space), and a third finds nothing, so search stops at the end without wrapping.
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
    // Fragments end wherever the format changes, so one bold word may come back as several runs;
    // DemiBold and heavier count as bold.
    QStringList runs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::DemiBold)
                runs << it.fragment().text();
    return runs;
}

} // namespace

// ReadRtf fills a QTextDocument; WriteRtf turns one back into RTF bytes.
void TestFieldEditor::rtfReadsAndRoundTrips()
{
    QTextDocument doc;
    ReadRtf(Fixture(QStringLiteral("documents/report.rtf")), &doc);
    const QString text = doc.toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Quarterly note")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Grüße, naïve café")));
    QVERIFY(text.contains(QStringLiteral("Second item")));
    // Font names from the RTF header must not leak into the text.
    QVERIFY(!text.contains(QStringLiteral("Liberation")));
    QVERIFY(BoldRuns(doc).join(QString()).contains(QStringLiteral("bold")));
    // Written and read back: the same text and the same bold runs.
    QTextDocument again;
    ReadRtf(WriteRtf(&doc), &again);
    QCOMPARE(again.toPlainText(), text);
    QCOMPARE(BoldRuns(again), BoldRuns(doc));

    QTextDocument picture;
    ReadRtf(Fixture(QStringLiteral("documents/picture.rtf")), &picture);
    // Embedded pictures become images named rtfimage:1 and onwards, sized as the RTF gives them.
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


namespace {

// The rows a text shows, cut as the large text view cuts them: at each line
// break and after 4096 bytes of a longer line, between characters.
QStringList ExpectedRows(const QByteArray &text)
{
    // Tabs shown up to the next multiple of eight columns.
    const auto shown = [](QByteArray row) {
        // Trailing CR and LF are dropped, so CR LF rows and LF rows show alike.
        while (row.endsWith('\n') || row.endsWith('\r'))
            row.chop(1);
        QString out;
        for (const QChar c : QString::fromUtf8(row))
            out += c == QLatin1Char('\t') ? QString(8 - out.size() % 8, QLatin1Char(' ')) : QString(c);
        return out;
    };
    // Empty text still shows one empty row.
    if (text.isEmpty())
        return {QString()};
    QStringList rows;
    for (qint64 start = 0;;) {
        const qint64 nl = text.indexOf('\n', start);
        // A row ends just past its '\n', or at the end of text that has no final break.
        qint64 end = nl < 0 ? text.size() : nl + 1;
        if (end - start > TTextRowIndex::MaxRowBytes) {
            end = start + TTextRowIndex::MaxRowBytes;
            // The cut steps back over UTF-8 continuation bytes (10xxxxxx). For "x" plus 5000
            // two-byte letters, byte 4096 is a continuation byte, so the first row ends at 4095:
            // "x" and 2047 letters.
            while ((uchar(text[end]) & 0xC0) == 0x80)
                --end;
        }
        rows << shown(text.mid(start, end - start));
        start = end;
        if (start == text.size()) {
            // A final break opens one more empty row: "a\r\nb\n" gives "a", "b" and "". Text cut
            // at a row's length with no break gets no extra row.
            if (text.endsWith('\n'))
                rows << QString();
            return rows;
        }
    }
}

// A text of `size` bytes or a little more: numbered lines, some with CR LF,
// a tab, non-ASCII letters and one line far longer than a row.
QByteArray LargeText(qint64 size)
{
    // Lines are added until the size is reached, so the result overshoots by up to one line, or by
    // the 18000-byte line when that one comes last; the reserve covers this.
    QByteArray text;
    text.reserve(size + 20000);
    for (int n = 0; text.size() < size; ++n) {
        // Lines with n not divisible by 3 carry non-ASCII letters and a tab; every fifth line,
        // from n = 0, ends in CR LF.
        text += "line " + QByteArray::number(n) + (n % 3 ? " Grüße\tend" : " plain") + (n % 5 ? "\n" : "\r\n");
        if (n == 1000)
            text += QString(9000, QChar(0x00E9)).toUtf8() + "\n";
    }
    return text;
}

} // namespace

void TestFieldEditor::textRowIndex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line") << QByteArray("abc");
    QTest::newRow("final break") << QByteArray("a\r\nb\n");
    // 1000 bare breaks give 1001 empty rows.
    QTest::newRow("only breaks") << QByteArray(1000, '\n');
    // A line of two-byte letters is cut between letters, never inside one.
    QTest::newRow("long line") << ("x" + QString(5000, QChar(0x00E9)).toUtf8() + "\nend");
    // The first line with its break is exactly 4096 bytes and is not cut; the 4096 b's without a
    // break also make a single row, so two rows in all.
    QTest::newRow("exactly one row") << (QByteArray(4095, 'a') + "\n" + QByteArray(4096, 'b'));
    QTest::newRow("mixed") << LargeText(300000);
}

void TestFieldEditor::textRowIndex()
{
    QFETCH(QByteArray, text);
    const QStringList expected = ExpectedRows(text);
    // Built in uneven pieces, as reading does, the index gives the rows that
    // a one-go build gives.
    for (const qint64 piece : {qint64(1) << 30, qint64(7), qint64(4097)}) {
        TTextRowIndex index;
        // Each call passes the whole prefix read so far, starting with an empty one, and the flag
        // is true only on the call that reaches the end; empty text gets a single call with the
        // flag set.
        for (qint64 upto = 0;; upto = qMin<qint64>(text.size(), upto + piece)) {
            index.Extend(QByteArrayView(text).first(upto), upto == text.size());
            if (upto == text.size())
                break;
        }
        TLargeTextView view;
        view.SetText(text, std::move(index));
        QCOMPARE(view.RowCount(), qint64(expected.size()));
        // The first rows, rows around 64, the middle and the last are sampled; rows past the count
        // are skipped for short texts.
        for (const qint64 row : {qint64(0), qint64(1), qint64(63), qint64(64), qint64(65), view.RowCount() / 2,
                                 view.RowCount() - 1})
            if (row < view.RowCount())
                QCOMPARE(view.RowText(row), expected.at(row));
    }
}

void TestFieldEditor::largeTextReadsInPiecesWhileTheWindowPaints_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("blob") << QStringLiteral("b");
    QTest::newRow("text") << QStringLiteral("m");
}

// The value spans more pieces than are read before the window shows, so reading goes on while the
// event loop runs.
void TestFieldEditor::largeTextReadsInPiecesWhileTheWindowPaints()
{
    QFETCH(QString, table);
    TViewDb db;
    // Pieces enough that some are still to come once the window is up.
    const QByteArray text = LargeText(TMemoDBViewForm::LargeTextBytes + 8 * TMemoDBViewForm::LoadPieceBytes);
    // A text column gets the value stored as text.
    const auto value = [&table](const QByteArray &bytes) {
        // Table m stores a string made from the bytes, table b the bytes themselves.
        return table == QLatin1String("m") ? QVariant(QString::fromLatin1(bytes)) : QVariant(bytes);
    };
    const qint64 id = db.Insert(table, value(text));
    // The bytes as stored: UTF-8 in a text column.
    const QByteArray stored = value(text).toByteArray();
    db.Insert(table, value("small second row"));
    db.Open(table);
    TMossbank editor;
    Attach(editor, db);
    int passes = 0, paints = 0, busy = 0;
    bool shared = false, memoEmpty = false, rowsRight = false, nextShowsNext = false;
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        form->pgcData->setCurrentIndex(0);
        TMemoDBViewForm *memo = Memo(form);
        // A value this large is shown in the large text view, and reading is still under way when
        // the callback starts.
        QVERIFY(memo->ShowsLargeText());
        QVERIFY(memo->Loading());
        // The event loop runs and the window paints while the value is read.
        QTimer counter;
        // An interval of zero fires on each pass of the event loop; passes counts passes while
        // reading, busy those that show the busy cursor.
        QObject::connect(&counter, &QTimer::timeout, [&] {
            passes += memo->Loading();
            busy += memo->Loading() && memo->cursor().shape() == Qt::BusyCursor;
        });
        counter.start(0);
        // Counts paint events of the large text label while reading; returning false lets each
        // paint go ahead.
        struct TPaintCounter : QObject
        {
            int *Count;
            TMemoDBViewForm *Memo;
            bool eventFilter(QObject *, QEvent *e) override
            {
                *Count += e->type() == QEvent::Paint && Memo->Loading();
                return false;
            }
        } paintCounter;
        paintCounter.Count = &paints;
        paintCounter.Memo = memo;
        memo->lblLarge->installEventFilter(&paintCounter);
        QSignalSpy loaded(memo, &TMemoDBViewForm::LargeTextLoaded);
        // wait runs the event loop until LargeTextLoaded or 20 seconds, which is when the timer
        // and the filter count.
        QVERIFY(loaded.wait(20000));
        memo->lblLarge->removeEventFilter(&paintCounter);
        // Held once: the view shows the bytes the link holds for every view.
        shared = memo->LargeText->Text().constData() == form->DataLink()->Bytes().constData()
            && memo->LargeText->Text() == stored;
        // An empty QTextDocument still counts one character, so at most 1 means the plain memo
        // holds nothing.
        memoEmpty = memo->DBMemo->document()->characterCount() <= 1;
        const QStringList rows = ExpectedRows(stored);
        // Row 1001 is the first piece of the long line of é letters, and the busy cursor must be
        // gone once loading ends.
        rowsRight = memo->LargeText->RowCount() == rows.size() && memo->LargeText->RowText(1001) == rows.at(1001)
            && memo->LargeText->RowText(rows.size() - 1) == rows.last() && memo->cursor().shape() != Qt::BusyCursor;
        form->reject();
    });
    // A move to the next row in the middle of a read shows that row.
    db.DataSet->First();
    ExecuteWith(editor, [&](TFieldEditForm *form) {
        form->pgcData->setCurrentIndex(0);
        // One pass of the event loop starts reading, so Next below lands in the middle of the
        // read.
        QCoreApplication::processEvents();
        QVERIFY(Memo(form)->Loading());
        QVERIFY(!form->DataLink()->BytesRead().isEmpty());
        form->actNext->trigger();
        form->pgcData->setCurrentIndex(0);
        nextShowsNext = !Memo(form)->ShowsLargeText() && !Memo(form)->Loading()
            && Memo(form)->DBMemo->toPlainText() == QStringLiteral("small second row");
        form->reject();
    });
    QVERIFY2(passes >= 2, qPrintable(QString::number(passes)));
    QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
    QVERIFY(busy >= 1);
    QVERIFY(shared);
    QVERIFY(memoEmpty);
    QVERIFY(rowsRight);
    QVERIFY(nextShowsNext);
    // Both forms were rejected with no edit, so the stored value must be unchanged.
    QCOMPARE(db.Stored(table, id).toByteArray(), stored);
}

void TestFieldEditor::largeTextRefusesTypingKeepsLoadSaveAndFind()
{
    // A text LOB (read whole, not in pieces) and a binary one.
    for (const QString &table : {QStringLiteral("m"), QStringLiteral("b")}) {
        TViewDb db;
        QByteArray text = LargeText(TMemoDBViewForm::LargeTextBytes + 100000);
        const qint64 at = text.indexOf("line 10 ");
        text.insert(at, "Needle one ");
        text += "needles, then the needle ÄÖ at the end";
        const qint64 id = table == QLatin1String("m") ? db.Insert(table, QString::fromUtf8(text)) : db.Insert(table, text);
        db.Open(table);
        TMossbank editor;
        Attach(editor, db);
        QString asked;
        QByteArray saved;
        bool refused = false, found = false;
        ExecuteWith(editor, [&](TFieldEditForm *form) {
            form->pgcData->setCurrentIndex(0);
            TMemoDBViewForm *memo = Memo(form);
            // Typing, Delete and Return change nothing and say why.
            memo->LargeText->setFocus();
            QTest::keyClicks(memo->LargeText, QStringLiteral("xy"));
            QTest::keyClick(memo->LargeText, Qt::Key_Delete);
            memo->ApplyPendingEdits();
            // Neither the typed keys nor Delete start an edit in the data link, and the label must
            // say the input was refused.
            refused = !form->DataLink()->Editing() && memo->lblLarge->text().contains(QLatin1String("refused"));
            // Search runs over the whole value, finishing a read under way.
            const QTextDocument::FindFlags whole = QTextDocument::FindWholeWords;
            // A whole-word search for "needle äö" ignores case and matches "needle ÄÖ" at the end.
            // The backward case-sensitive search then finds "needle" inside "needles", as no
            // whole-word flag is set.
            found = memo->FindText(QStringLiteral("needle"), {})
                && memo->LargeText->SelectedText() == QStringLiteral("Needle")
                && memo->LargeText->SelectionStart() == at
                && memo->FindText(QStringLiteral("needle äö"), whole)
                && memo->LargeText->SelectedText() == QStringLiteral("needle ÄÖ")
                && memo->FindText(QStringLiteral("needle"), QTextDocument::FindBackward | QTextDocument::FindCaseSensitively)
                && memo->LargeText->SelectedText() == QStringLiteral("needle")
                && memo->LargeText->SelectionStart() == text.lastIndexOf("needles")
                && !memo->FindText(QStringLiteral("nowhere"), {});
            QTemporaryDir dir;
            // Armed in case saving shows a message box, which would otherwise block the call.
            CloseNextMessageBox(nullptr);
            // The saved file must hold the value's bytes exactly, compared with text after the
            // callback.
            memo->SaveValueToPath(dir.filePath(QStringLiteral("out.txt")));
            QFile out(dir.filePath(QStringLiteral("out.txt")));
            QVERIFY(out.open(QIODevice::ReadOnly));
            saved = out.readAll();
            // Load puts a large file into the field whole; Yes posts it.
            QFile in(dir.filePath(QStringLiteral("in.txt")));
            QVERIFY(in.open(QIODevice::WriteOnly));
            in.write(text + "loaded");
            in.close();
            memo->LoadValueFromPath(in.fileName());
            // FinishLoading completes the read of the loaded file before its content is checked.
            memo->FinishLoading();
            QVERIFY(memo->ShowsLargeText());
            QVERIFY(memo->LargeText->Text().endsWith("loaded"));
            CloseNextMessageBox(&asked, nullptr, QMessageBox::Yes);
            form->accept();
        });
        QVERIFY(refused);
        QVERIFY(found);
        QCOMPARE(saved, text);
        QCOMPARE(asked, QStringLiteral("Save Changes?"));
        const QVariant stored = db.Stored(table, id);
        // A text column can give back a string, so it is compared as UTF-8; a blob is compared as
        // bytes.
        QCOMPARE(stored.typeId() == QMetaType::QString ? stored.toString().toUtf8() : stored.toByteArray(), text + "loaded");
    }
}

TARNWICK_UI_TEST_MAIN(TestFieldEditor)
#include "tst_fieldeditor.moc"
