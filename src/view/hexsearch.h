#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick {

// Hex text to bytes: characters that are no hexadecimal digits are skipped,
// digits are taken in pairs (high nibble first, swapped when `swapNibbles`),
// and a digit left without a partner at the end is dropped. The result holds
// one character per byte value, as search data does.
[[nodiscard]] QString HexTextToBytes(const QString &text, bool swapNibbles = false);

// True when `text`, trimmed of blanks and control characters, is not empty
// and every character of `text` is a space or a hexadecimal digit.
[[nodiscard]] bool LooksLikeHex(const QString &text);

// Search data made ready for a search: lower-cased when case is ignored.
// `isText` selects the character translation of text data (none here).
[[nodiscard]] QString PrepareSearchData(const QString &data, bool ignoreCase, bool isText);

// Prepared search data as the bytes it matches: a character matches the
// byte of its code. False when a character above code 255 makes a match
// impossible.
[[nodiscard]] bool SearchDataToBytes(const QString &data, QByteArray &bytes);

// The byte as a case-ignoring search compares it (Latin-1 lower case).
[[nodiscard]] unsigned char FoldByte(unsigned char byte);

// Lower-cases `count` bytes of `data` in place, as FoldByte does.
void FoldBytes(char *data, qint64 count);

} // namespace tarnwick
