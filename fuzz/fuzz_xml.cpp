// XML loading and saving: whatever loads saves, the saved text loads again
// and saves the same, and the editor's commands keep it loadable.
#include "view/xmldocument.h"

#include <cstdint>
#include <cstdlib>

using namespace tarnwick;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

QByteArray Stable(TXmlDocument &doc)
{
    const QByteArray saved = doc.Save();
    TXmlDocument again;
    Check(again.Load(saved));
    again.SetReadable(doc.Readable());
    Check(again.Save() == saved);
    return saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TXmlDocument doc;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!doc.Load(input)) {
        Check(!doc.ErrorText().isEmpty());
        return 0;
    }
    for (const bool readable : {false, true}) {
        doc.SetReadable(readable);
        Stable(doc);
    }
    // The commands on the first element below the root, then on the root.
    pugi::xml_node node = doc.Root().first_child();
    bool refused = false;
    doc.InsertElement(node, TXmlDocument::TWhere::After, refused);
    doc.InsertElement(doc.Root(), TXmlDocument::TWhere::Before, refused);
    Check(!doc.Root() || refused);
    doc.InsertComment(node);
    doc.MoveElement(node, true);
    TXmlDocument::AddAttribute(node);
    TXmlDocument::MoveAttribute(doc.Root(), 0, false);
    doc.DeleteElement(node);
    doc.SetDocumentComment(QStringLiteral("c"));
    Stable(doc);
    return 0;
}
