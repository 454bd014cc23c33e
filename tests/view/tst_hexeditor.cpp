// The hex editor as a user drives it (keys, mouse, find, find next,
// replace with their dialogs), on made-up values and fixture files.
#include "db/bytesource.h"
#include "db/dbtestutil.h"
#include "ui/uitestutil.h"
#include "view/hexeditaction.h"
#include "view/hexeditor.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace tarnwick;

namespace {

// Reads the whole current value from offset 0 to DataSize through the model, so pending edits are
// included; the checks below compare the editor's data with it.
QByteArray Content(THexEditor &editor)
{
    return editor.Model()->Read(0, editor.DataSize());
}

QByteArray Fixture(const QString &name)
{
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/") + name);
    // qFatal ends the whole test run, not only the current test, when a fixture cannot be opened.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

// Answers the next find dialog with `text`, the "Find text" box set to
// `isText` (undecided when unset) and the ignore-case box.
void AnswerFind(const QString &text, Qt::CheckState isText, bool noCase = false)
{
    OnNextModal([=](QWidget *w) {
        auto *d = qobject_cast<TdlgFind *>(w);
        QVERIFY(d);
        d->edFind->setText(text);
        d->cbText->setCheckState(isText);
        d->cbNoCase->setChecked(noCase);
        d->btnFind->click();
    });
}

// Both boxes default to Checked, so find and replace strings are taken as text unless a test
// passes another state; the ignore-case box is left as the dialog has it.
void AnswerReplace(const QString &find, const QString &replace, bool all, Qt::CheckState findText = Qt::Checked,
                   Qt::CheckState replaceText = Qt::Checked)
{
    OnNextModal([=](QWidget *w) {
        auto *d = qobject_cast<TdlgReplace *>(w);
        QVERIFY(d);
        d->edFind->setText(find);
        d->edReplace->setText(replace);
        d->cbFindText->setCheckState(findText);
        d->cbReplaceText->setCheckState(replaceText);
        (all ? d->btnReplaceAll : d->btnReplace)->click();
    });
}

struct TFixture
{
    THexEditor editor;
    THexFindAction find;
    THexFindNextAction next;
    THexReplaceAction replace;
    explicit TFixture(const QByteArray &bytes)
    {
        // A fixed size gives the viewport a known width and height, which the mouse click in
        // charPaneSelectionAndClipboard computes its point from.
        editor.resize(700, 300);
        editor.SetSource(std::make_shared<TMemoryByteSource>(bytes));
        // All three actions are attached to the one editor, so Find, Find Next and Replace act on
        // the same data and cursor.
        for (THexEditAction *a : std::initializer_list<THexEditAction *>{&find, &next, &replace})
            a->SetControl(&editor);
    }
    // F3 as the views wire it: the find record of the find action.
    void FindNext()
    {
        next.FindRec = find.FindRec;
        next.trigger();
    }
};

} // namespace

class TestHexEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void offsets();
    void typingInsertOverwriteAndUndo();
    void charPaneSelectionAndClipboard();
    void readOnlyAndEmpty();
    void actionsFollowTheirControl();
    void findHexOrTextAndIgnoreCase_data();
    void findHexOrTextAndIgnoreCase();
    void findNextOneByteRuleAndOverlap();
    void findWithoutDataOrMatch();
    void dialogsKeepThePreviousSearch();
    void replaceStartsAtCursor();
    void replaceAllCountsAndSizeRules();
    void searchInFixtureFiles();
    void valueChangedByAnotherProgram();
};

void TestHexEditor::offsets()
{
    // The three cases show at least four hex digits for a small offset, eight when the size is 1
    // << 30, and four again when the size is 0.
    QCOMPARE(THexEditor::OffsetText(0x30, 1024), QStringLiteral("0x0030"));
    QCOMPARE(THexEditor::OffsetText(0x3FFFFFF0, qint64(1) << 30), QStringLiteral("0x3FFFFFF0"));
    QCOMPARE(THexEditor::OffsetText(0x10, 0), QStringLiteral("0x0010"));
}

void TestHexEditor::typingInsertOverwriteAndUndo()
{
    TFixture f("\x01\x02\x03");
    f.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.editor));
    QVERIFY(f.editor.InsertMode());
    // The two hex digits "a" and "b" make one byte, 0xAB, which insert mode puts before 0x01,
    // growing the value from 3 to 4 bytes; only offset 0 is then marked as changed.
    QTest::keyClicks(&f.editor, "ab");
    QCOMPARE(Content(f.editor), QByteArray("\xab\x01\x02\x03", 4));
    QVERIFY(f.editor.Model()->IsChanged(0) && !f.editor.Model()->IsChanged(1));
    QVERIFY(f.editor.CanSave());
    // Overwrite mode keeps the size: typing, Delete and Backspace.
    QTest::keyClick(&f.editor, Qt::Key_Insert);
    QVERIFY(!f.editor.InsertMode());
    // The cursor is now on 0x01 after the inserted byte, so "ff" overwrites it; the expected bytes
    // show the size stays 4.
    QTest::keyClicks(&f.editor, "ff");
    QCOMPARE(Content(f.editor), QByteArray("\xab\xff\x02\x03", 4));
    QTest::keyClick(&f.editor, Qt::Key_Delete);
    QTest::keyClick(&f.editor, Qt::Key_Backspace);
    QTest::keyClick(&f.editor, Qt::Key_End, Qt::ControlModifier);
    // Delete and Backspace above left 0x02 where it was; Ctrl+End moves to the last byte and "99"
    // overwrites 0x03.
    QTest::keyClicks(&f.editor, "99");
    QCOMPARE(Content(f.editor), QByteArray("\xab\xff\x02\x99", 4));
    // Undo takes the edits back one by one, to the unmodified value.
    while (f.editor.Modified())
        QTest::keyClick(&f.editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Content(f.editor), QByteArray("\x01\x02\x03"));
    // Once undo has reached the unmodified value there is nothing to save.
    QVERIFY(!f.editor.CanSave());
    // Insert mode: Delete, then Backspace at the start does nothing.
    QTest::keyClick(&f.editor, Qt::Key_Insert);
    QTest::keyClick(&f.editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&f.editor, Qt::Key_Delete);
    QTest::keyClick(&f.editor, Qt::Key_Backspace);
    // Delete at offset 0 removes 0x01 from 01 02 03, and Backspace at the start leaves 02 03 as it
    // is.
    QCOMPARE(Content(f.editor), QByteArray("\x02\x03"));
}

void TestHexEditor::charPaneSelectionAndClipboard()
{
    TFixture f("hello world");
    f.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.editor));
    // Tab moves the cursor to the character pane, so the keys that follow act on characters rather
    // than hex digits.
    QTest::keyClick(&f.editor, Qt::Key_Tab);
    QTest::keyClick(&f.editor, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&f.editor, Qt::Key_Right, Qt::ShiftModifier);
    // The selection counts the starting byte plus the two bytes Shift+Right added, so 'h', 'e' and
    // 'l' give 3.
    QCOMPARE(f.editor.SelCount(), 3);
    QTest::keyClick(&f.editor, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClicks(&f.editor, "J");
    // Typing over a selection replaces it: "hel" becomes "J", leaving "Jlo world".
    QCOMPARE(Content(f.editor), QByteArray("Jlo world"));
    QTest::keyClick(&f.editor, Qt::Key_V, Qt::ControlModifier);
    // Ctrl+V inserts the copied "hel" after "J", giving "Jhello world".
    QCOMPARE(Content(f.editor), QByteArray("Jhello world"));
    // Select all and type: the whole value is replaced.
    QTest::keyClick(&f.editor, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.editor.SelCount(), f.editor.DataSize());
    QTest::keyClicks(&f.editor, "x");
    QCOMPARE(Content(f.editor), QByteArray("x"));
    // Delete then delete again on what is left: an empty value, no crash.
    QTest::keyClick(&f.editor, Qt::Key_Backspace);
    QTest::keyClick(&f.editor, Qt::Key_Backspace);
    QTest::keyClick(&f.editor, Qt::Key_Delete);
    QCOMPARE(f.editor.DataSize(), 0);
    // Checks that an empty value cannot be saved even though it has been modified.
    QVERIFY(!f.editor.CanSave()); // modified but empty
    // A mouse click in the hex pane puts the cursor on that byte.
    f.editor.SetSource(std::make_shared<TMemoryByteSource>(QByteArray(64, 'z')));
    // The check only asks for an offset of at least 16, not an exact byte, since which byte lies
    // under a point half the viewport across and three line heights down depends on font and
    // layout.
    const QPoint second(f.editor.viewport()->width() / 2, f.editor.fontMetrics().height() * 3);
    QTest::mouseClick(f.editor.viewport(), Qt::LeftButton, {}, second);
    QVERIFY(f.editor.GetCursorPos() >= 16);
}

void TestHexEditor::readOnlyAndEmpty()
{
    TFixture f{QByteArray()};
    f.editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.editor));
    QCOMPARE(f.editor.GetCursorPos(), 0);
    // The two digits are typed in separate calls yet still build the single byte 0x41, "A", into
    // an empty value.
    QTest::keyClicks(&f.editor, "4");
    QTest::keyClicks(&f.editor, "1");
    QCOMPARE(Content(f.editor), QByteArray("A"));
    f.editor.SetReadOnly(true);
    QTest::keyClicks(&f.editor, "42");
    QTest::keyClick(&f.editor, Qt::Key_Delete);
    QTest::keyClick(&f.editor, Qt::Key_Z, Qt::ControlModifier);
    // In read-only mode typing, Delete and Ctrl+Z all leave the value unchanged.
    QCOMPARE(Content(f.editor), QByteArray("A"));
    // Replace itself refuses a read-only editor by throwing TError, instead of silently doing
    // nothing.
    QVERIFY_THROWS_EXCEPTION(TError, THexReplaceAction::Replace(&f.editor, TReplaceRec{"A", "B", "A", "B", false, true, true, true}));
}

void TestHexEditor::actionsFollowTheirControl()
{
    THexFindAction action;
    // An action with no control is disabled.
    QVERIFY(!action.isEnabled());
    {
        THexEditor editor;
        action.SetControl(&editor);
        QVERIFY(action.isEnabled());
        QVERIFY(action.HandlesTarget(&editor));
        THexEditor other;
        QVERIFY(!action.HandlesTarget(&other));
    }
    // The editor is destroyed at the end of the block above, after which the action has no control
    // and is disabled again.
    QVERIFY(!action.Control());
    QVERIFY(!action.isEnabled());
}

void TestHexEditor::findHexOrTextAndIgnoreCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("isText");
    QTest::addColumn<bool>("noCase");
    QTest::addColumn<qint64>("found");
    const QByteArray content = "xxAB cafe CAFE \xca\xfe";
    // Offsets in the content: x0 x1 A2 B3, "cafe" at 5, "CAFE" at 10, bytes CA FE at 15. With the
    // box undecided, "ca fe" is read as hex and found at 15, while "xAB" is read as text and found
    // at 1.
    QTest::newRow("undecided hex") << "ca fe" << int(Qt::PartiallyChecked) << false << qint64(content.indexOf("\xca\xfe"));
    QTest::newRow("undecided text") << "xAB" << int(Qt::PartiallyChecked) << false << qint64(1);
    QTest::newRow("checked text looks like hex") << "cafe" << int(Qt::Checked) << false << qint64(5);
    QTest::newRow("ignore case") << "CaFe" << int(Qt::Checked) << true << qint64(5);
    QTest::newRow("case kept") << "CAFE" << int(Qt::Checked) << false << qint64(10);
    // The content has no 0x04 byte, so indexOf gives -1 and this row takes the "No match found."
    // path.
    QTest::newRow("hex with junk") << "0x41,42" << int(Qt::Unchecked) << false << qint64(content.indexOf("\x04\x14"));
}

void TestHexEditor::findHexOrTextAndIgnoreCase()
{
    QFETCH(QString, text);
    QFETCH(int, isText);
    QFETCH(bool, noCase);
    QFETCH(qint64, found);
    // Must be the same bytes as the content in findHexOrTextAndIgnoreCase_data, since the expected
    // offsets are computed there.
    TFixture f("xxAB cafe CAFE \xca\xfe");
    QString message;
    // The closer is set before the trigger, since the message box is modal and would block the
    // test.
    if (found < 0)
        CloseNextMessageBox(&message);
    AnswerFind(text, Qt::CheckState(isText), noCase);
    f.find.trigger();
    if (found < 0) {
        QTRY_COMPARE(message, QStringLiteral("No match found."));
        return;
    }
    QCOMPARE(f.editor.SelFirst(), found);
    // The cursor ends on the match's last byte: "cafe" found at 5 with 4 bytes puts it at 8.
    QCOMPARE(f.editor.GetCursorPos(), found + f.find.FindRec.SearchData.size() - 1);
}

void TestHexEditor::findNextOneByteRuleAndOverlap()
{
    TFixture f("a.a.aaa");
    AnswerFind(QStringLiteral("a"), Qt::Checked);
    f.find.trigger();
    QList<qint64> hits{f.editor.SelFirst()};
    for (int i = 0; i < 4; ++i) {
        f.FindNext();
        hits << f.editor.SelFirst();
    }
    // A one-byte match is not found again at itself.
    QCOMPARE(hits, QList<qint64>({0, 2, 4, 5, 6}));
    // Two bytes: the next search starts at the match's last byte.
    f.editor.SetSelStart(0);
    AnswerFind(QStringLiteral("aa"), Qt::Checked);
    f.find.trigger();
    // "aa" first occurs at 4 (bytes 4 and 5); starting from its last byte, 5, the next search
    // finds the overlapping pair at 5 and 6.
    QCOMPARE(f.editor.SelFirst(), 4);
    f.FindNext();
    QCOMPARE(f.editor.SelFirst(), 5);
    QCOMPARE(f.editor.SelCount(), 2);
}

void TestHexEditor::findWithoutDataOrMatch()
{
    TFixture f("abc");
    // No hex digit in hex data: Find ends without a word.
    bool shown = false;
    // The watch rejects any message box and records that one appeared, so the check after the wait
    // shows Find stayed silent.
    QTimer *watch = OnNextModal([&](QWidget *w) {
        shown = true;
        static_cast<QDialog *>(w)->reject();
    }, nullptr, [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
    AnswerFind(QStringLiteral("zz"), Qt::Unchecked);
    f.find.trigger();
    // The wait gives the watch time to fire if a box had appeared.
    QTest::qWait(50);
    QVERIFY(!shown);
    // Deleting the watch keeps it from catching the message box of the "€" search below.
    delete watch;
    // ... while Replace says so as an error.
    try {
        THexReplaceAction::Replace(&f.editor, TReplaceRec{"zz", "", "zz", "", false, false, true, false});
        QFAIL("no error");
    } catch (const TError &e) {
        QCOMPARE(e.Message(), QStringLiteral("No match found."));
    }
    // A character above code 255 never matches.
    QString message;
    CloseNextMessageBox(&message);
    // "€" is above code 255, so as text it cannot be a byte and Find reports no match.
    AnswerFind(QStringLiteral("€"), Qt::Checked);
    f.find.trigger();
    QCOMPARE(message, QStringLiteral("No match found."));
}

void TestHexEditor::dialogsKeepThePreviousSearch()
{
    TFixture f("abc");
    TdlgFind fresh;
    QCOMPARE(fresh.cbText->checkState(), Qt::PartiallyChecked);
    // A fresh find dialog has its text box undecided and Find disabled until some text is entered.
    QVERIFY(!fresh.btnFind->isEnabled());
    fresh.edFind->setText(QStringLiteral("x"));
    QVERIFY(fresh.btnFind->isEnabled());
    AnswerFind(QStringLiteral("bc"), Qt::Checked, true);
    f.find.trigger();
    TdlgFind again;
    // Load fills the dialog from the action's record, so the last search's text and both boxes
    // come back.
    again.Load(f.find.FindRec);
    QCOMPARE(again.edFind->text(), QStringLiteral("bc"));
    QCOMPARE(again.cbText->checkState(), Qt::Checked);
    QVERIFY(again.cbNoCase->isChecked());
    TdlgReplace replace;
    QVERIFY(!replace.btnReplace->isEnabled() && !replace.btnReplaceAll->isEnabled());
    replace.edReplace->setText(QStringLiteral("y"));
    // Replace text alone does not enable the buttons; they need find text.
    QVERIFY(!replace.btnReplaceAll->isEnabled());
    replace.edFind->setText(QStringLiteral("y"));
    QVERIFY(replace.btnReplace->isEnabled() && replace.btnReplaceAll->isEnabled());
    QCOMPARE(replace.cbReplaceText->checkState(), Qt::PartiallyChecked);
    QVERIFY(!replace.ReplaceAllMarked());
}

void TestHexEditor::replaceStartsAtCursor()
{
    TFixture f("xyxy");
    AnswerFind(QStringLiteral("xy"), Qt::Checked);
    f.find.trigger();
    // "xy" found at 0 with 2 bytes puts the cursor at 1.
    QCOMPARE(f.editor.GetCursorPos(), 1);
    // Replace right after Find: from the found match's last byte on.
    AnswerReplace(QStringLiteral("xy"), QStringLiteral("Z"), false);
    f.replace.trigger();
    // Replace begins at the cursor, 1, so the first "xy" it finds is at 2, and "xyxy" becomes
    // "xyZ".
    QCOMPARE(Content(f.editor), QByteArray("xyZ"));
    // Hex replacement data.
    f.editor.SetSelStart(0);
    // Replacement data with the undecided box is read as hex, so "41 42" becomes "AB" in place of
    // the "x" at 0: "xyZ" becomes "AByZ".
    AnswerReplace(QStringLiteral("x"), QStringLiteral("41 42"), false, Qt::Checked, Qt::PartiallyChecked);
    f.replace.trigger();
    QCOMPARE(Content(f.editor), QByteArray("AByZ"));
}

void TestHexEditor::replaceAllCountsAndSizeRules()
{
    TFixture f("aaaa");
    QString message;
    CloseNextMessageBox(&message);
    AnswerReplace(QStringLiteral("aa"), QStringLiteral("a"), true);
    f.replace.trigger();
    // Matches do not overlap here: "aaaa" has "aa" at 0 and 2, so 2 replacements give "aa".
    QCOMPARE(message, QStringLiteral("2 replacemets."));
    QCOMPARE(Content(f.editor), QByteArray("aa"));
    // One step of undo takes the whole replacement back.
    f.editor.Undo();
    QCOMPARE(Content(f.editor), QByteArray("aaaa"));
    // Deleting every match (case ignored): an empty replacement.
    TReplaceRec rec{"A", "", "A", "", true, true, true, true};
    CloseNextMessageBox(&message);
    // All four a's of the restored "aaaa" match "A" with case ignored, and the empty replacement
    // removes each one.
    QCOMPARE(THexReplaceAction::Replace(&f.editor, rec), 4);
    QCOMPARE(f.editor.DataSize(), 0);
    // A fixed-length value: a replacement of another length is refused.
    TFixture fixed("abab");
    // Overwrite mode keeps the value at a fixed length, so Replace must keep the size.
    fixed.editor.SetInsertMode(false);
    // Replacing 2 bytes with 1 would change the length and is refused with TError.
    QVERIFY_THROWS_EXCEPTION(TError, THexReplaceAction::Replace(&fixed.editor, TReplaceRec{"ab", "x", "ab", "x", false, true, true, true}));
    CloseNextMessageBox(&message);
    // "xy" has the same length as "ab", so both matches are replaced and the size stays 4.
    QCOMPARE(THexReplaceAction::Replace(&fixed.editor, TReplaceRec{"ab", "xy", "ab", "xy", false, true, true, true}), 2);
    QCOMPARE(Content(fixed.editor), QByteArray("xyxy"));
}

void TestHexEditor::searchInFixtureFiles()
{
    for (const QString &name : {QStringLiteral("images/sample.png"), QStringLiteral("documents/report.pdf"),
                                QStringLiteral("images/sample.jpg")}) {
        const QByteArray bytes = Fixture(name);
        const QByteArray tail = bytes.right(6);
        TFixture f(bytes);
        // toHex(' ') writes the six bytes as space-separated hex pairs, which the undecided box
        // reads as hex.
        AnswerFind(QString::fromLatin1(tail.toHex(' ')), Qt::PartiallyChecked);
        f.find.trigger();
        // Compared with indexOf, not size minus 6, because the same six bytes can also occur
        // earlier in the file.
        QCOMPARE(f.editor.SelFirst(), qint64(bytes.indexOf(tail)));
        QCOMPARE(f.editor.SelCount(), 6);
    }
    TFixture pdf(Fixture(QStringLiteral("documents/report.pdf")));
    AnswerFind(QStringLiteral("%pdf"), Qt::Checked, true);
    pdf.find.trigger();
    // Ignore case lets "%pdf" match the file's first bytes.
    QCOMPARE(pdf.editor.SelFirst(), 0);
}

void TestHexEditor::valueChangedByAnotherProgram()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.db"));
    // Shell runs outside the editor's own connection, standing for another program writing the
    // database.
    Shell(path, QStringLiteral("create table t(data blob); insert into t values(randomblob(200000));"));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    {
        THexEditor editor;
        editor.resize(600, 300);
        editor.SetSource(std::make_shared<TBlobByteSource>(
            TBlobLocation{db, QStringLiteral("main"), QStringLiteral("t"), QStringLiteral("data"), 1}));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // After the source is released the editor reads the blob again when needed, so it can see
        // the change made just below.
        editor.Model()->ReleaseSource();
        // The 200000-byte value becomes a single byte while the editor still shows the old size.
        Shell(path, QStringLiteral("update t set data = x'00';"));
        // Reading the end of the value now notices the change.
        QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
        editor.repaint();
        QTRY_COMPARE(editor.SourceError(), ValueChangedMessage());
        // Typing after the source error leaves the editor unmodified.
        QTest::keyClicks(&editor, "00");
        QVERIFY(!editor.Modified());
    }
    // The stored value is still the single byte written by the other program, so the editor wrote
    // nothing back when it was destroyed.
    QCOMPARE(Shell(path, QStringLiteral("select hex(data) from t;")), QStringLiteral("00"));
    sqlite3_close(db);
}

TARNWICK_UI_TEST_MAIN(TestHexEditor)
#include "tst_hexeditor.moc"
