#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

namespace tarnwick {

// The XML document of the XML editor, on pugixml, with the editor's commands
// as operations on its nodes. Loading never expands an entity declared in
// the document and never reads anything outside the given bytes: only the
// five predefined entities and character references are decoded, and a
// DOCTYPE is kept as text. Declaration, comments, processing instructions
// and attribute order survive a load and save; the bytes are written back
// in the encoding they were read in.
class TXmlDocument
{
public:
    enum class TWhere { Before, After, SubNode };

    // Replaces the document by the parsed bytes. On failure the document
    // stays as it was and ErrorText() tells why and where.
    bool Load(const QByteArray &bytes);
    [[nodiscard]] const QString &ErrorText() const { return FError; }
    [[nodiscard]] QByteArray Save() const;

    // Indented output when on, compact when off (the start).
    [[nodiscard]] bool Readable() const { return FReadable; }
    void SetReadable(bool readable) { FReadable = readable; }

    [[nodiscard]] pugi::xml_document &Doc() { return FDoc; }
    [[nodiscard]] pugi::xml_node Root() const { return FDoc.document_element(); }

    // What the tree shows of a node: its name (a kind mark for nodes
    // without one) and its value as text (an element's text content).
    [[nodiscard]] static QString NodeName(const pugi::xml_node &node);
    [[nodiscard]] static QString NodeValue(const pugi::xml_node &node);
    // Raises TError for a name that XML does not allow, leaving the node.
    static void SetNodeName(pugi::xml_node node, const QString &name);
    static void SetNodeValue(pugi::xml_node node, const QString &value);
    // The node as indented XML text.
    [[nodiscard]] static QString NodeSource(const pugi::xml_node &node);
    // Lower case with the first character upper when it is a letter a to z.
    [[nodiscard]] static QString ReadableName(const QString &name);
    // No child nodes but text, and no attributes (or no node at all).
    [[nodiscard]] static bool IsSingle(const pugi::xml_node &node);
    // Child nodes that the tree shows as rows (text is an element's value).
    [[nodiscard]] static bool IsRowNode(const pugi::xml_node &node);
    [[nodiscard]] static bool IsTopLevel(const pugi::xml_node &node);
    [[nodiscard]] static bool IsValidName(const QString &name);

    // Commands. Each returns the node to show again (null when nothing
    // changed). InsertElement returns null and sets `refused` when a second
    // root element would result.
    pugi::xml_node DeleteElement(pugi::xml_node node);
    pugi::xml_node InsertElement(pugi::xml_node node, TWhere where, bool &refused);
    pugi::xml_node InsertComment(pugi::xml_node node);
    pugi::xml_node MoveElement(pugi::xml_node node, bool up);
    static bool AddAttribute(pugi::xml_node node);
    static bool DeleteAttribute(pugi::xml_node node, int index);
    // Exchanges attribute `index` with its neighbour; returns its new index.
    static int MoveAttribute(pugi::xml_node node, int index, bool up);

    // The first top-level comment's text; Add Comment sets it or creates one
    // as the second top-level node (not for an empty text).
    [[nodiscard]] QString DocumentComment() const;
    bool SetDocumentComment(const QString &text);
    // The "xml-stylesheet" instruction's text; stored into it, or into a new
    // one placed as the second top-level node.
    [[nodiscard]] QString Stylesheet() const;
    bool SetStylesheet(const QString &text);

private:
    pugi::xml_node InsertTopLevelSecond(pugi::xml_node_type type);

    pugi::xml_document FDoc;
    pugi::xml_encoding FEncoding = pugi::encoding_utf8;
    bool FReadable = false;
    QString FError;
};

} // namespace tarnwick
