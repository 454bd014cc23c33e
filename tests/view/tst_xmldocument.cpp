// The XML editor's document: safe loading, round trips that keep what the
// user wrote, and the editor's commands on catalogue.xml.
#include "app/rttiutil.h"
#include "view/xmldocument.h"

#include <QFile>
#include <QTest>

using namespace tarnwick;

namespace {

QByteArray Catalogue()
{
    // The path comes from the TARNWICK_FIXTURES macro, so the fixture is found wherever the build
    // puts it; a missing file stops the whole test run instead of failing one check.
    QFile f(QStringLiteral(TARNWICK_FIXTURES "/documents/catalogue.xml"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("catalogue.xml missing");
    return f.readAll();
}

// Walks only siblings with the given name, counting index down to zero, so index 1 gives the
// second match; if there are too few, the empty node is returned and later calls on it yield empty
// results.
pugi::xml_node Child(pugi::xml_node node, const char *name, int index = 0)
{
    for (pugi::xml_node c = node.child(name); c; c = c.next_sibling(name)) {
        if (index-- == 0)
            return c;
    }
    return {};
}

// Lists every node directly under the document node, declaration and processing instructions
// included, so the tests can check order as well as presence.
QStringList TopLevelKinds(TXmlDocument &doc)
{
    QStringList kinds;
    for (pugi::xml_node n = doc.Doc().first_child(); n; n = n.next_sibling())
        kinds << TXmlDocument::NodeName(n);
    return kinds;
}

} // namespace

class TestXmlDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTripKeepsDeclarationCommentsAndOrder();
    void hostileInputIsNeverExpandedOrFetched_data();
    void hostileInputIsNeverExpandedOrFetched();
    void malformedKeepsDocument();
    void names();
    void elementCommands();
    void attributeCommands();
    void documentCommentAndStylesheet();
};

void TestXmlDocument::roundTripKeepsDeclarationCommentsAndOrder()
{
    TXmlDocument doc;
    QVERIFY(doc.Load(Catalogue()));
    // The declaration is named "xml" and a comment "#comment", so the fixture's prolog order is
    // fixed here before any save.
    QCOMPARE(TopLevelKinds(doc), QStringList({"xml", "#comment", "xml-stylesheet", "catalogue"}));
    // Both output formats must keep the declaration, comment, stylesheet and entity escaping.
    for (const bool readable : {false, true}) {
        doc.SetReadable(readable);
        const QByteArray saved = doc.Save();
        QVERIFY(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // Either spelling of the comment is accepted, so the check does not depend on how the
        // comment's spaces are written.
        QVERIFY(saved.contains("<!-- catalogue of scanned documents -->") || saved.contains("<!--catalogue"));
        QVERIFY(saved.contains("<catalogue version=\"2\" customerID=\"C-17\">"));
        QVERIFY(saved.contains("<title>Site plan &amp; notes</title>"));
        // Only readable output puts each document element on a new line indented by two spaces.
        QCOMPARE(saved.contains("\n  <document"), readable);
        TXmlDocument again;
        // Reloading the saved bytes proves the output is itself loadable and keeps the same
        // top-level order.
        QVERIFY(again.Load(saved));
        QCOMPARE(TopLevelKinds(again), TopLevelKinds(doc));
        QCOMPARE(again.Stylesheet(), QStringLiteral("type=\"text/xsl\" href=\"catalogue.xsl\""));
    }
    // The entity is decoded in the value shown.
    QCOMPARE(TXmlDocument::NodeValue(Child(Child(doc.Root(), "document", 1), "title")), QStringLiteral("Site plan & notes"));
    // Text in another encoding is written back in it.
    TXmlDocument latin;
    // The single byte 0xE9 is é in ISO-8859-1; in UTF-8 it would be two bytes.
    QVERIFY(latin.Load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>"));
    QCOMPARE(TXmlDocument::NodeValue(latin.Root()), QString::fromUtf8("café"));
    // The saved text keeps the single Latin-1 byte, so the declared encoding is honoured on write
    // as well as on read.
    QVERIFY(latin.Save().contains("caf\xe9</a>"));
}

void TestXmlDocument::hostileInputIsNeverExpandedOrFetched_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Each entity lolN repeats the previous one ten times, so lol9 would expand to 10^9 copies of
    // "lol", about three billion characters.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \""
            + ("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    laughs += "]><lolz>&lol9;</lolz>";
    QTest::newRow("billion laughs") << laughs;
    // Expanding this entity would place the content of a local file in the text.
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>");
    QTest::newRow("remote entity")
        << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r a=\"&x;\">&x;</r>");
}

void TestXmlDocument::hostileInputIsNeverExpandedOrFetched()
{
    QFETCH(QByteArray, xml);
    TXmlDocument doc;
    // Loading must still succeed; the input is well formed, only its entities must stay
    // unexpanded.
    QVERIFY(doc.Load(xml));
    // The reference stays as it was written; nothing was read or expanded.
    QVERIFY(TXmlDocument::NodeValue(doc.Root()).size() < 20);
    QVERIFY(!doc.Save().contains("root:"));
    // Output at most twice the input size rules out expansion during save as well.
    QVERIFY(doc.Save().size() < 2 * xml.size());
}

void TestXmlDocument::malformedKeepsDocument()
{
    TXmlDocument doc;
    QVERIFY(doc.Load("<a><b/></a>"));
    // The tag mismatch makes the load fail; the earlier tree with root a must survive and the
    // error text must give an offset.
    QVERIFY(!doc.Load("<a><b></a>"));
    QVERIFY(doc.ErrorText().contains(QStringLiteral("at offset")));
    QCOMPARE(QString::fromUtf8(doc.Root().name()), QStringLiteral("a"));
    // Empty input is refused rather than giving an empty document.
    QVERIFY(!doc.Load(QByteArray()));
    // Deep nesting and a huge attribute load and save without trouble.
    const int depth = 200000;
    // With 200000 levels this checks that neither loading nor saving needs a stack frame per
    // level.
    QByteArray deep = QByteArray("<d>").repeated(depth) + QByteArray("</d>").repeated(depth);
    QVERIFY(doc.Load(deep));
    // Each inner pair <d></d> is seven bytes; writing the innermost as <d/> takes four, so the
    // output is three bytes shorter.
    QCOMPARE(doc.Save().size(), deep.size() - 3); // the innermost is written <d/>
    // 8 << 20 is 8388608 characters, which must come back whole.
    QVERIFY(doc.Load("<a v=\"" + QByteArray(8 << 20, 'v') + "\"/>"));
    QCOMPARE(qstrlen(doc.Root().attribute("v").value()), size_t(8 << 20));
}

void TestXmlDocument::names()
{
    // The first letter is capitalised and the rest lowercased, so customerID becomes Customerid; a
    // leading underscore is kept.
    QCOMPARE(TXmlDocument::ReadableName(QStringLiteral("customerID")), QStringLiteral("Customerid"));
    QCOMPARE(TXmlDocument::ReadableName(QStringLiteral("_id")), QStringLiteral("_id"));
    QCOMPARE(TXmlDocument::ReadableName(QStringLiteral("XML-stylesheet")), QStringLiteral("Xml-stylesheet"));
    TXmlDocument doc;
    QVERIFY(doc.Load("<a><b x=\"1\"/></a>"));
    pugi::xml_node b = doc.Root().child("b");
    // A leading digit, a space or an empty name throws TError, and the element keeps its old name.
    QVERIFY_THROWS_EXCEPTION(TError, TXmlDocument::SetNodeName(b, QStringLiteral("1bad")));
    QVERIFY_THROWS_EXCEPTION(TError, TXmlDocument::SetNodeName(b, QStringLiteral("a b")));
    QVERIFY_THROWS_EXCEPTION(TError, TXmlDocument::SetNodeName(b, QString()));
    QCOMPARE(QString::fromUtf8(b.name()), QStringLiteral("b"));
    TXmlDocument::SetNodeName(b, QString::fromUtf8("größe"));
    TXmlDocument::SetNodeValue(b, QStringLiteral("x < y"));
    // The literal is split after each \x9f so the following e is not read as another hex digit;
    // the value's < is escaped as &lt;.
    QCOMPARE(doc.Save(), QByteArray("<a><gr\xc3\xb6\xc3\x9f" "e x=\"1\">x &lt; y</gr\xc3\xb6\xc3\x9f" "e></a>"));
}

void TestXmlDocument::elementCommands()
{
    TXmlDocument doc;
    QVERIFY(doc.Load(Catalogue()));
    pugi::xml_node root = doc.Root();
    bool refused = false;
    // The root element: no sibling element, no deletion; a comment is fine.
    QVERIFY(!doc.InsertElement(root, TXmlDocument::TWhere::Before, refused));
    QVERIFY(refused);
    QVERIFY(!doc.InsertElement(root, TXmlDocument::TWhere::After, refused));
    QVERIFY(refused);
    QVERIFY(!doc.DeleteElement(root));
    // A comment beside the root is allowed; the call returns the document node as the node to
    // show, and the comment lands just before the root.
    QCOMPARE(doc.InsertComment(root), doc.Doc());
    QCOMPARE(TopLevelKinds(doc), QStringList({"xml", "#comment", "xml-stylesheet", "#comment", "catalogue"}));

    pugi::xml_node first = Child(root, "document");
    // Each insert returns the node whose children changed; since first is the root's first child,
    // Before makes the new "element" the first child.
    QCOMPARE(doc.InsertElement(first, TXmlDocument::TWhere::Before, refused), root);
    QCOMPARE(QString::fromUtf8(root.first_child().name()), QStringLiteral("element"));
    QCOMPARE(doc.InsertElement(first, TXmlDocument::TWhere::After, refused), root);
    QCOMPARE(QString::fromUtf8(first.next_sibling().name()), QStringLiteral("element"));
    // SubNode returns first itself, because the new element becomes its child.
    QCOMPARE(doc.InsertElement(first, TXmlDocument::TWhere::SubNode, refused), first);
    QCOMPARE(QString::fromUtf8(first.first_child().name()), QStringLiteral("element"));

    // Moves: the first child cannot go up; the parent is shown anyway.
    pugi::xml_node top = root.first_child();
    // Moving the first child up changes nothing but still returns the parent, so the view can
    // refresh the same way.
    QCOMPARE(doc.MoveElement(top, true), root);
    QCOMPARE(root.first_child(), top);
    // Moving down swaps top with first, giving first, element, ...
    doc.MoveElement(top, false);
    QCOMPARE(root.first_child(), first);
    QCOMPARE(first.next_sibling(), top);
    // Deleting returns the parent; the sub-node inserted after first stays next to it.
    QCOMPARE(doc.DeleteElement(top), root);
    QCOMPARE(first.next_sibling().name(), "element");
}

void TestXmlDocument::attributeCommands()
{
    TXmlDocument doc;
    QVERIFY(doc.Load("<r><e a=\"1\" b=\"2\"><x/><y><z/></y><w/></e></r>"));
    pugi::xml_node e = doc.Root().child("e");
    // The new attribute is appended last with the name attribute and an empty value.
    QVERIFY(TXmlDocument::AddAttribute(e));
    QCOMPARE(doc.Save(), QByteArray("<r><e a=\"1\" b=\"2\" attribute=\"\"><x/><y><z/></y><w/></e></r>"));
    // MoveAttribute returns the new index; at either end it stays put: 0 up stays 0, last down
    // stays 2.
    QCOMPARE(TXmlDocument::MoveAttribute(e, 0, true), 0);
    QCOMPARE(TXmlDocument::MoveAttribute(e, 2, false), 2);
    // Trace: a, b, attribute; 2 up gives a, attribute, b; then 0 down gives attribute, a, b.
    QCOMPARE(TXmlDocument::MoveAttribute(e, 2, true), 1);
    QCOMPARE(TXmlDocument::MoveAttribute(e, 0, false), 1);
    QCOMPARE(doc.Save(), QByteArray("<r><e attribute=\"\" a=\"1\" b=\"2\"><x/><y><z/></y><w/></e></r>"));
    QVERIFY(TXmlDocument::DeleteAttribute(e, 0));
    // An index past the end is refused with false rather than thrown.
    QVERIFY(!TXmlDocument::DeleteAttribute(e, 5));
    // Single elements: x and w, not y (it has a child) nor e.
    QVERIFY(TXmlDocument::IsSingle(e.child("x")));
    QVERIFY(!TXmlDocument::IsSingle(e.child("y")));
    QVERIFY(!TXmlDocument::IsSingle(e));
    QVERIFY(doc.Load("<r><t>text only</t></r>"));
    QVERIFY(TXmlDocument::IsSingle(doc.Root().child("t")));
}

void TestXmlDocument::documentCommentAndStylesheet()
{
    TXmlDocument doc;
    QVERIFY(doc.Load("<?xml version=\"1.0\"?><r/>"));
    QCOMPARE(doc.DocumentComment(), QString());
    // An empty comment is refused, so no empty comment node is made.
    QVERIFY(!doc.SetDocumentComment(QString()));
    QVERIFY(doc.SetDocumentComment(QStringLiteral("made by hand")));
    QVERIFY(doc.SetStylesheet(QStringLiteral("type=\"text/xsl\" href=\"my.xsl\"")));
    // The stylesheet is put before the document comment even though it was set after it.
    QCOMPARE(TopLevelKinds(doc), QStringList({"xml", "xml-stylesheet", "#comment", "r"}));
    QVERIFY(doc.SetDocumentComment(QStringLiteral("changed")));
    QCOMPARE(doc.DocumentComment(), QStringLiteral("changed"));
    // Setting the comment again replaces the old one rather than adding a second.
    QCOMPARE(TopLevelKinds(doc).size(), 4);
}

QTEST_GUILESS_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
