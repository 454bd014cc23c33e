// Hex text, the looks-like-hex test and search data from any text.
#include "view/hexsearch.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Counts ASCII hex digits and notes whether the text holds only those and spaces.
    int digits = 0;
    bool onlyHexOrSpace = true;
    for (const QChar c : text) {
        // The guard below 128 keeps isxdigit within the range it accepts.
        const bool digit = c.unicode() < 128 && std::isxdigit(c.unicode());
        digits += digit ? 1 : 0;
        onlyHexOrSpace = onlyHexOrSpace && (digit || c == QLatin1Char(' '));
    }
    for (const bool swap : {false, true}) {
        const QString bytes = HexTextToBytes(text, swap);
        // Each two hex digits yield one character, ignoring anything else, so "a b c" has 3 digits
        // and yields 1.
        if (bytes.size() != digits / 2)
            std::abort();
        QByteArray raw;
        if (!SearchDataToBytes(bytes, raw) || raw.size() != bytes.size())
            std::abort();
    }
    // LooksLikeHex may be true only for text of hex digits and spaces with at least one digit.
    if (LooksLikeHex(text) && (!onlyHexOrSpace || digits == 0))
        std::abort();
    for (const bool ignoreCase : {false, true}) {
        const QString prepared = PrepareSearchData(text, ignoreCase, true);
        // Preparing search data must keep the text's length, with or without ignoring case.
        if (prepared.size() != text.size())
            std::abort();
        QByteArray raw;
        if (SearchDataToBytes(prepared, raw) && raw.size() != prepared.size())
            std::abort();
    }
    return 0;
}
