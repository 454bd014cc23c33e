/*
 * Implements the XML editor's document model on pugixml. It parses and serialises raw bytes, maps
 * nodes to the names and values the tree shows, and carries out the editing commands. Load parses
 * into a temporary document, swaps it in only on success and remembers the detected encoding for
 * Save. Each command takes a node handle and returns the node whose row the form must redraw, or a
 * null node when nothing changed; attribute commands address attributes by their position on the
 * node. The top-level comment and stylesheet helpers search the document's direct children and,
 * when none is found, insert a new node after the first top-level node.
 */
#include "view/xmldocument.h"

#include "app/rttiutil.h"

#include <sstream>

namespace tarnwick {

namespace {

// Every node kind the editor shows, as parsed: the declaration, comments,
// processing instructions and the DOCTYPE are kept as nodes. Without
// parse_ws_pcdata the indentation between elements is not kept, so both
// output formats lay the document out anew.
constexpr unsigned ParseOptions = pugi::parse_full;

// Collects the serialiser's output chunks in one byte array, so Save can return the bytes
// directly.
class TByteWriter : public pugi::xml_writer
{
public:
    QByteArray Bytes;
    void write(const void *data, size_t size) override { Bytes.append(static_cast<const char *>(data), qsizetype(size)); }
};

QString Utf8(const pugi::char_t *text)
{
    return QString::fromUtf8(text);
}

bool IsNameStart(QChar c)
{
    // Any character from 0x80 up counts as a name start; below that, only letters, underscore and
    // colon do.
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char(':') || c.unicode() >= 0x80;
}

bool IsNameChar(QChar c)
{
    return IsNameStart(c) || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.');
}

pugi::xml_attribute AttributeAt(const pugi::xml_node &node, int index)
{
    // A linear walk: for attributes a, b, c, index 2 yields c, while index 3 or any negative index
    // yields a null attribute.
    int i = 0;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute(), ++i) {
        if (i == index)
            return a;
    }
    return {};
}

} // namespace

bool TXmlDocument::Load(const QByteArray &bytes)
{
    pugi::xml_document parsed;
    // Parsing into a local document first leaves FDoc and FEncoding untouched when the bytes are
    // malformed.
    const pugi::xml_parse_result result = parsed.load_buffer(bytes.constData(), size_t(bytes.size()), ParseOptions);
    if (!result) {
        // The error text is pugixml's description followed by the byte offset where parsing
        // stopped, e.g. a description then " at offset 42".
        FError = QString::fromUtf8(result.description()) + QStringLiteral(" at offset ") + QString::number(result.offset);
        return false;
    }
    FError.clear();
    // reset copies the parsed tree into FDoc, so the local document can be destroyed on return.
    FDoc.reset(parsed);
    FEncoding = result.encoding;
    return true;
}

QByteArray TXmlDocument::Save() const
{
    TByteWriter writer;
    // The declaration is written only when the document has one.
    const unsigned flags = pugi::format_no_declaration | (FReadable ? pugi::format_indent : pugi::format_raw);
    // format_raw writes the nodes without added line breaks or indentation; format_indent indents
    // each level by the two spaces passed here, and FEncoding converts the output back to the
    // encoding Load detected.
    FDoc.save(writer, "  ", flags, FEncoding);
    return writer.Bytes;
}

QString TXmlDocument::NodeName(const pugi::xml_node &node)
{
    switch (node.type()) {
    case pugi::node_comment:
        return QStringLiteral("#comment");
    case pugi::node_pcdata:
        return QStringLiteral("#text");
    case pugi::node_cdata:
        return QStringLiteral("#cdata");
    case pugi::node_doctype:
        return QStringLiteral("!DOCTYPE");
    default:
        return Utf8(node.name());
    }
}

QString TXmlDocument::NodeValue(const pugi::xml_node &node)
{
    // An element's value is its text child as read through text(), so an element that holds only
    // child elements yields an empty string.
    if (node.type() == pugi::node_element)
        return Utf8(node.text().get());
    return Utf8(node.value());
}

bool TXmlDocument::IsValidName(const QString &name)
{
    // The first character must pass IsNameStart; the loop checks it again with IsNameChar, which
    // accepts every name start, so it passes a second time.
    if (name.isEmpty() || !IsNameStart(name[0]))
        return false;
    for (const QChar c : name) {
        if (!IsNameChar(c))
            return false;
    }
    return true;
}

void TXmlDocument::SetNodeName(pugi::xml_node node, const QString &name)
{
    if (!IsValidName(name))
        throw TError(QStringLiteral("\"") + name + QStringLiteral("\" is not a valid XML name."));
    // The name is already valid here, so this error only means the node kind has no name to set,
    // as for text nodes.
    if (!node.set_name(name.toUtf8().constData()))
        throw TError(QStringLiteral("This node has no name."));
}

void TXmlDocument::SetNodeValue(pugi::xml_node node, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // An element's value is written through text(), which sets or creates its text child, matching
    // what NodeValue reads.
    if (node.type() == pugi::node_element)
        node.text().set(utf8.constData());
    else
        node.set_value(utf8.constData());
}

QString TXmlDocument::NodeSource(const pugi::xml_node &node)
{
    std::ostringstream out;
    // Always indented with two spaces, whatever FReadable is set to.
    node.print(out, "  ", pugi::format_indent);
    return QString::fromStdString(out.str());
}

QString TXmlDocument::ReadableName(const QString &name)
{
    QString shown = name.toLower();
    // Only an ASCII a to z first character is raised: "myTag" becomes "Mytag", while "_id" stays
    // "_id".
    if (!shown.isEmpty() && shown[0] >= QLatin1Char('a') && shown[0] <= QLatin1Char('z'))
        shown[0] = shown[0].toUpper();
    return shown;
}

bool TXmlDocument::IsRowNode(const pugi::xml_node &node)
{
    const bool text = node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
    // Text and CDATA directly under an element make up that element's value, not rows; every other
    // node, comments and instructions included, is a row.
    return !(text && node.parent().type() == pugi::node_element);
}

bool TXmlDocument::IsSingle(const pugi::xml_node &node)
{
    // E.g. <a>1</a> is single, but <a x="1">1</a>, <a><b/></a> and <a><!--c--></a> are not,
    // because the comment is a row node.
    if (!node)
        return true;
    if (node.first_attribute())
        return false;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (IsRowNode(child))
            return false;
    }
    return true;
}

bool TXmlDocument::IsTopLevel(const pugi::xml_node &node)
{
    return node.parent().type() == pugi::node_document;
}

pugi::xml_node TXmlDocument::DeleteElement(pugi::xml_node node)
{
    // The root element and nodes without a parent are never deleted; the parent is returned so
    // that its row is redrawn.
    if (!node || node == Root() || !node.parent())
        return {};
    pugi::xml_node parent = node.parent();
    parent.remove_child(node);
    return parent;
}

pugi::xml_node TXmlDocument::InsertElement(pugi::xml_node node, TWhere where, bool &refused)
{
    refused = false;
    if (!node)
        return {};
    if (where == TWhere::SubNode) {
        if (node.type() != pugi::node_element)
            return {};
        // The new element goes first among the children; node itself is returned because its child
        // list changed.
        node.prepend_child(pugi::node_element).set_name("element");
        return node;
    }
    pugi::xml_node parent = node.parent();
    if (!parent)
        return {};
    // Any top-level node is refused, including a comment beside the root, because its new sibling
    // would also be top-level.
    if (IsTopLevel(node)) {
        refused = true;
        return {};
    }
    pugi::xml_node added = where == TWhere::Before ? parent.insert_child_before(pugi::node_element, node)
                                                   : parent.insert_child_after(pugi::node_element, node);
    added.set_name("element");
    return parent;
}

pugi::xml_node TXmlDocument::InsertComment(pugi::xml_node node)
{
    pugi::xml_node parent = node.parent();
    if (!node || !parent)
        return {};
    // The comment always goes before node, whatever node's kind; for a top-level node the comment
    // becomes a top-level node too.
    parent.insert_child_before(pugi::node_comment, node).set_value("comment");
    return parent;
}

pugi::xml_node TXmlDocument::MoveElement(pugi::xml_node node, bool up)
{
    pugi::xml_node parent = node.parent();
    if (!node || !parent)
        return {};
    // At the first or last position nothing moves, but the parent is still returned, so the form
    // redraws it and reports a change.
    if (up && node.previous_sibling())
        parent.insert_move_before(node, node.previous_sibling());
    else if (!up && node.next_sibling())
        parent.insert_move_after(node, node.next_sibling());
    return parent;
}

bool TXmlDocument::AddAttribute(pugi::xml_node node)
{
    // Each new attribute is named "attribute"; append_attribute does not check for an existing
    // attribute of that name.
    return node && node.append_attribute("attribute");
}

bool TXmlDocument::DeleteAttribute(pugi::xml_node node, int index)
{
    const pugi::xml_attribute a = AttributeAt(node, index);
    return a && node.remove_attribute(a);
}

int TXmlDocument::MoveAttribute(pugi::xml_node node, int index, bool up)
{
    const pugi::xml_attribute a = AttributeAt(node, index);
    const pugi::xml_attribute b = up ? a.previous_attribute() : a.next_attribute();
    // At either end b is null and the index comes back unchanged.
    if (!a || !b)
        return index;
    // Exchanging names and values keeps every other attribute in place.
    const QByteArray name = a.name(), value = a.value();
    // The name and value were copied to byte arrays because a's buffers are overwritten before b
    // receives them.
    pugi::xml_attribute(a).set_name(b.name());
    pugi::xml_attribute(a).set_value(b.value());
    pugi::xml_attribute(b).set_name(name.constData());
    pugi::xml_attribute(b).set_value(value.constData());
    // E.g. moving index 2 up swaps the contents of attributes 1 and 2 and returns 1, so the
    // selection follows the moved content.
    return up ? index - 1 : index + 1;
}

pugi::xml_node TXmlDocument::InsertTopLevelSecond(pugi::xml_node_type type)
{
    pugi::xml_node first = FDoc.first_child();
    // Placing the node after the first child keeps a leading declaration first, when there is one;
    // in an empty document the node is simply appended.
    return first ? FDoc.insert_child_after(type, first) : FDoc.append_child(type);
}

QString TXmlDocument::DocumentComment() const
{
    for (pugi::xml_node n = FDoc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_comment)
            return Utf8(n.value());
    }
    return QString();
}

bool TXmlDocument::SetDocumentComment(const QString &text)
{
    for (pugi::xml_node n = FDoc.first_child(); n; n = n.next_sibling()) {
        // An existing comment is overwritten even by an empty text, which leaves an empty comment
        // node rather than removing it.
        if (n.type() == pugi::node_comment)
            return n.set_value(text.toUtf8().constData());
    }
    if (text.isEmpty())
        return false;
    return InsertTopLevelSecond(pugi::node_comment).set_value(text.toUtf8().constData());
}

QString TXmlDocument::Stylesheet() const
{
    for (pugi::xml_node n = FDoc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pi && qstrcmp(n.name(), "xml-stylesheet") == 0)
            return Utf8(n.value());
    }
    return QString();
}

bool TXmlDocument::SetStylesheet(const QString &text)
{
    pugi::xml_node pi;
    // The loop stops at the first matching instruction, so any later ones keep their text.
    for (pugi::xml_node n = FDoc.first_child(); n && !pi; n = n.next_sibling()) {
        if (n.type() == pugi::node_pi && qstrcmp(n.name(), "xml-stylesheet") == 0)
            pi = n;
    }
    if (!pi) {
        pi = InsertTopLevelSecond(pugi::node_pi);
        pi.set_name("xml-stylesheet");
    }
    // Unlike SetDocumentComment, an empty text still creates an instruction when none exists.
    return pi.set_value(text.toUtf8().constData());
}

} // namespace tarnwick
