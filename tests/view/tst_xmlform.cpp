// The XML editor window on catalogue.xml: tree, attribute list, options and
// the commands as the tool bars and keys run them.
#include "ui/uitestutil.h"
#include "view/xmlform.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace tarnwick;

namespace {

QByteArray Catalogue()
{
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/documents/catalogue.xml"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Reads one column from the top-level items, or from parent's children when parent is given.
QStringList Column(QTreeWidget *tree, int column, QTreeWidgetItem *parent = nullptr)
{
    QStringList texts;
    const int n = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n; ++i)
        texts << (parent ? parent->child(i) : tree->topLevelItem(i))->text(column);
    return texts;
}

struct TFormFixture
{
    TXmlForm form;
    // Rebuild fills the tree and attribute list from the loaded document, and the form is shown so
    // focus and key tests can work.
    explicit TFormFixture(const QByteArray &xml)
    {
        form.resize(800, 500);
        if (!form.Document().Load(xml))
            qFatal("fixture does not load");
        form.Rebuild();
        form.show();
    }
};

} // namespace

class TestXmlForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void treeShowsReadableNamesAndKeepsThem();
    void rootElementRules();
    void singleElementsAsAttributesAndHidden();
    void attributeCommandsAndEdits();
    void keysWriteBack();
    void invalidNameIsRefused();
    void outputFormatToggle();
    void sourceEditReplacesNode();
};

void TestXmlForm::treeShowsReadableNamesAndKeepsThem()
{
    TFormFixture f(Catalogue());
    QCOMPARE(Column(f.form.stXmlTree, 0), QStringList({"Xml", "#comment", "Xml-stylesheet", "Catalogue"}));
    // Column 1 shows a comment's text as written, with its spaces.
    QCOMPARE(f.form.stXmlTree->topLevelItem(1)->text(1), QStringLiteral(" catalogue of scanned documents "));
    QVERIFY(f.form.SelectNode(f.form.Document().Root()));
    // The attribute list shows readable names in column 0 and raw values in column 1.
    QCOMPARE(Column(f.form.stAttributes, 0), QStringList({"Version", "Customerid"}));
    QCOMPARE(Column(f.form.stAttributes, 1), QStringList({"2", "C-17"}));
    // The source pane holds the selected node's XML, beginning with the root's start tag.
    QVERIFY(f.form.mmXMLSource->toPlainText().startsWith(QStringLiteral("<catalogue version=\"2\" customerID=\"C-17\">")));
    // The second document's title, with its entity decoded.
    QTreeWidgetItem *root = f.form.stXmlTree->topLevelItem(3);
    root->setExpanded(true);
    root->child(1)->setExpanded(true);
    // Child 1 of the root is the second document; the first row under it is its title, shown with
    // &amp; decoded.
    QCOMPARE(Column(f.form.stXmlTree, 1, root->child(1)).first(), QStringLiteral("Site plan & notes"));
    // Turning readable names off shows the raw element name, while the document itself is
    // unchanged.
    f.form.acReadableNames->trigger();
    QCOMPARE(f.form.stXmlTree->topLevelItem(3)->text(0), QStringLiteral("catalogue"));
    QVERIFY(f.form.Document().Save().contains("customerID=\"C-17\""));
}

void TestXmlForm::rootElementRules()
{
    TFormFixture f(Catalogue());
    QSignalSpy changed(&f.form, &TXmlForm::Changed);
    f.form.SelectNode(f.form.Document().Root());
    QString message;
    CloseNextMessageBox(&message);
    // The refusal text is captured by CloseNextMessageBox before the action runs, so it can be
    // checked here.
    f.form.acElementBefore->trigger();
    QCOMPARE(message, QStringLiteral("You cannot insert another root element!"));
    f.form.acElementDelete->trigger();
    // Delete on the root neither changes the tree nor emits Changed.
    QCOMPARE(changed.count(), 0);
    QVERIFY(f.form.Document().Root());
    f.form.acCommentInsert->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(Column(f.form.stXmlTree, 0), QStringList({"Xml", "#comment", "Xml-stylesheet", "#comment", "Catalogue"}));
    // As Sub Node, then delete it again: the parent is shown each time.
    f.form.SelectNode(f.form.Document().Root());
    f.form.acElementSub->trigger();
    // The added comment moved the root from row 3 to row 4.
    QTreeWidgetItem *root = f.form.stXmlTree->topLevelItem(4);
    // After a sub-node insert the parent is expanded so the new element is visible.
    QVERIFY(root->isExpanded());
    QCOMPARE(root->child(0)->text(0), QStringLiteral("Element"));
    f.form.stXmlTree->setCurrentItem(root->child(0));
    // Moving the new first child down puts it after the first document.
    f.form.acElementDown->trigger();
    QCOMPARE(root->child(1)->text(0), QStringLiteral("Element"));
    f.form.stXmlTree->setCurrentItem(root->child(1));
    f.form.acElementDelete->trigger();
    // After the delete only the two original documents are left under the root.
    QCOMPARE(Column(f.form.stXmlTree, 0, root), QStringList({"Document", "Document"}));
}

void TestXmlForm::singleElementsAsAttributesAndHidden()
{
    TFormFixture f("<r><e x=\"1\" y=\"2\"><a/><b><z/></b><c>text</c></e></r>");
    const pugi::xml_node e = f.form.Document().Root().child("e");
    f.form.SelectNode(e);
    // Elements a and c have no element children, so they show as attribute rows after x and y,
    // with c's text as value; b has a child and is left out.
    f.form.acSingleNodeAsAttrib->trigger();
    QCOMPARE(Column(f.form.stAttributes, 0), QStringList({"X", "Y", "A", "C"}));
    QCOMPARE(Column(f.form.stAttributes, 1), QStringList({"1", "2", "", "text"}));
    // Editing the value of a's row changes the element a.
    f.form.stAttributes->topLevelItem(2)->setText(1, QStringLiteral("new"));
    QCOMPARE(QString::fromUtf8(e.child("a").text().get()), QStringLiteral("new"));
    // With single nodes hidden, only b is left under e in the tree.
    f.form.acHideSingleNodes->trigger();
    f.form.SelectNode(e);
    QTreeWidgetItem *item = f.form.stXmlTree->currentItem();
    QVERIFY(item);
    item->setExpanded(true);
    QCOMPARE(Column(f.form.stXmlTree, 0, item), QStringList({"B"}));
}

void TestXmlForm::attributeCommandsAndEdits()
{
    TFormFixture f("<r a=\"1\" b=\"2\"/>");
    QSignalSpy changed(&f.form, &TXmlForm::Changed);
    f.form.SelectNode(f.form.Document().Root());
    f.form.acAttributeAdd->trigger();
    QCOMPARE(Column(f.form.stAttributes, 0), QStringList({"A", "B", "Attribute"}));
    f.form.SelectAttribute(2);
    f.form.acAttributeUp->trigger();
    // The selection follows the moved attribute to its new row.
    QCOMPARE(f.form.SelectedAttribute(), 1);
    QCOMPARE(f.form.Document().Save(), QByteArray("<r a=\"1\" attribute=\"\" b=\"2\"/>"));
    // The value is stored raw and escaped only on save, as &amp;.
    f.form.stAttributes->topLevelItem(1)->setText(1, QStringLiteral("x&y"));
    QCOMPARE(f.form.Document().Save(), QByteArray("<r a=\"1\" attribute=\"x&amp;y\" b=\"2\"/>"));
    f.form.SelectAttribute(0);
    f.form.acAttributeDelete->trigger();
    QCOMPARE(f.form.Document().Save(), QByteArray("<r attribute=\"x&amp;y\" b=\"2\"/>"));
    // Add, move, edit and delete each emit Changed once.
    QCOMPARE(changed.count(), 4);
}

void TestXmlForm::keysWriteBack()
{
    TFormFixture f(Catalogue());
    f.form.activateWindow();
    // Key events go only to an active window, so the test waits for it first.
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QSignalSpy changed(&f.form, &TXmlForm::Changed);
    f.form.stXmlTree->setFocus();
    f.form.stXmlTree->setCurrentItem(f.form.stXmlTree->topLevelItem(0));
    QTest::keyClick(f.form.stXmlTree, Qt::Key_Down);
    // In this test, moving to the next row with Down emits Changed once, and the comment becomes
    // the current node.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.form.CurrentNode().type(), pugi::node_comment);
    // Delete on a comment removes it.
    QTest::keyClick(f.form.stXmlTree, Qt::Key_Delete);
    // Delete on a comment row removes the node from the document and the tree.
    QCOMPARE(Column(f.form.stXmlTree, 0), QStringList({"Xml", "Xml-stylesheet", "Catalogue"}));
}

void TestXmlForm::invalidNameIsRefused()
{
    TFormFixture f("<r><child/></r>");
    f.form.SelectNode(f.form.Document().Root().child("child"));
    QString message;
    CloseNextMessageBox(&message);
    f.form.stXmlTree->currentItem()->setText(0, QStringLiteral("bad name"));
    // The message appears after the edit returns, so QTRY waits for it; nothing is written to the
    // document.
    QTRY_VERIFY(message.contains(QStringLiteral("not a valid XML name")));
    QCOMPARE(f.form.Document().Save(), QByteArray("<r><child/></r>"));
    // The row goes back to the readable form of the old name.
    QCOMPARE(f.form.stXmlTree->currentItem()->text(0), QStringLiteral("Child"));
    f.form.stXmlTree->currentItem()->setText(0, QStringLiteral("Kind"));
    // A valid name is stored exactly as typed, not in its readable form.
    QCOMPARE(f.form.Document().Save(), QByteArray("<r><Kind/></r>"));
}

void TestXmlForm::outputFormatToggle()
{
    TFormFixture f("<r><a/></r>");
    QSignalSpy changed(&f.form, &TXmlForm::Changed);
    QVERIFY(!f.form.acOutputReadable->isChecked());
    // The toggle sets the document's output format and the action's checked state.
    f.form.acOutputReadable->trigger();
    QVERIFY(f.form.Document().Readable());
    QVERIFY(f.form.acOutputReadable->isChecked());
    // Readable output indents by two spaces, writes empty elements as <a /> and ends with a
    // newline.
    QCOMPARE(f.form.Document().Save(), QByteArray("<r>\n  <a />\n</r>\n"));
    // A format change alone does not count as a change to the document.
    QCOMPARE(changed.count(), 0);
}

void TestXmlForm::sourceEditReplacesNode()
{
    TFormFixture f("<r><a x=\"1\"/><b/></r>");
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QSignalSpy changed(&f.form, &TXmlForm::Changed);
    f.form.SelectNode(f.form.Document().Root().child("a"));
    f.form.mmXMLSource->setFocus();
    f.form.mmXMLSource->setPlainText(QStringLiteral("<a x=\"2\"><c/></a>"));
    // The text counts as edited only when marked modified; leaving the pane for the tree then
    // writes it back, which QTRY waits for.
    f.form.mmXMLSource->document()->setModified(true);
    f.form.stXmlTree->setFocus();
    // Node a is replaced in place by the parsed node, so b keeps its position after it.
    QTRY_COMPARE(f.form.Document().Save(), QByteArray("<r><a x=\"2\"><c/></a><b/></r>"));
    QCOMPARE(changed.count(), 1);
    // Text that is no single node is refused and changes nothing.
    QString message;
    CloseNextMessageBox(&message);
    f.form.mmXMLSource->setFocus();
    // Malformed text is refused with a message and the earlier content stays as it was.
    f.form.mmXMLSource->setPlainText(QStringLiteral("<a><b></a>"));
    f.form.mmXMLSource->document()->setModified(true);
    f.form.stXmlTree->setFocus();
    QTRY_VERIFY(!message.isEmpty());
    QCOMPARE(f.form.Document().Save(), QByteArray("<r><a x=\"2\"><c/></a><b/></r>"));
}

TARNWICK_UI_TEST_MAIN(TestXmlForm)
#include "tst_xmlform.moc"
