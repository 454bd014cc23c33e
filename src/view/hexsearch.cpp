/*
 * Converts between hex text, search strings and bytes, and lower-cases bytes for searches that
 * ignore case. Search data is a QString that holds one character for each byte value (codes 0 to
 * 255). HexTextToBytes produces such strings, PrepareSearchData lower-cases them, and
 * SearchDataToBytes turns them into a QByteArray. FoldByte and FoldBytes apply the same
 * lower-casing to raw bytes through a 256-entry table that is built once from QChar::toLower.
 */
#include "view/hexsearch.h"

#include <array>

namespace tarnwick {

namespace {

// Gives -1 for any character that is not a hexadecimal digit, which callers use to skip it or
// reject the text.
int HexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= ' ';
}

// The table is built on the first call. A byte whose lower case falls outside 0 to 255 maps to
// itself; 'A' (65) maps to 97, and 0xC0 maps to 0xE0.
const std::array<unsigned char, 256> &FoldTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const ushort lower = QChar(ushort(b)).toLower().unicode();
            t[b] = lower < 256 ? uchar(lower) : uchar(b);
        }
        return t;
    }();
    return table;
}

} // namespace

// For example, "4a b" gives one byte 0x4A (0xA4 with swapNibbles), and the lone "b" is dropped
// because no partner digit follows it.
QString HexTextToBytes(const QString &text, bool swapNibbles)
{
    QString bytes;
    bytes.reserve(text.size() / 2);
    int high = -1;
    for (const QChar c : text) {
        const int v = HexDigitValue(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
            continue;
        }
        bytes.append(QChar(ushort(swapNibbles ? (v << 4) | high : (high << 4) | v)));
        high = -1;
    }
    return bytes;
}

// The trimming only decides whether the text is empty. The loop then checks the whole text, so "
// " gives false, " 0f " gives true, and a tab anywhere gives false.
bool LooksLikeHex(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && IsBlankOrControl(text[first]))
        ++first;
    while (last > first && IsBlankOrControl(text[last - 1]))
        --last;
    if (first == last)
        return false;
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && HexDigitValue(c) < 0)
            return false;
    }
    return true;
}

QString PrepareSearchData(const QString &data, bool ignoreCase, bool isText)
{
    Q_UNUSED(isText) // no character translation is set
    if (data.isEmpty())
        return QString();
    if (!ignoreCase)
        return data;
    // Character by character, so that the data keeps one character per byte.
    QString lower = data;
    for (QChar &c : lower)
        c = c.toLower();
    return lower;
}

// `bytes` is resized to the data's length before the check, so on false it holds a partly filled
// array.
bool SearchDataToBytes(const QString &data, QByteArray &bytes)
{
    bytes.resize(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const ushort u = data[i].unicode();
        if (u > 255)
            return false;
        bytes[i] = char(u);
    }
    return true;
}

unsigned char FoldByte(unsigned char byte)
{
    return FoldTable()[byte];
}

void FoldBytes(char *data, qint64 count)
{
    const auto &table = FoldTable();
    for (qint64 i = 0; i < count; ++i)
        data[i] = char(table[uchar(data[i])]);
}

} // namespace tarnwick
