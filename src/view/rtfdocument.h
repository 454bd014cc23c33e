#pragma once

#include <QByteArray>
#include <QChar>

class QTextDocument;

namespace tarnwick {

// Reads RTF into a QTextDocument: fonts, sizes, bold, italic, underline,
// strike-out, colours, alignment, indents, paragraphs, line breaks, tabs,
// list labels and table cells as text, \uN and \'hh (in the document's or the
// font's code page), ignorable destinations, fields by their result, and
// \pngblip / \jpegblip pictures. Any input is read to its end without
// failing: unknown words are ignored, unbalanced groups are tolerated,
// nesting and \bin are bounded, so hostile input costs at most linear time.
// The document is cleared first.
void ReadRtf(const QByteArray &rtf, QTextDocument *document);

// The character of a byte in the Windows-1252 code page (U+FFFD for the
// five bytes it leaves undefined).
[[nodiscard]] QChar Windows1252Character(uchar byte);

// Writes a QTextDocument as RTF that other readers take: every non-ASCII
// character as \uN followed by its Windows-1252 byte (or "?") for readers
// without Unicode, pictures as PNG.
[[nodiscard]] QByteArray WriteRtf(const QTextDocument *document);

} // namespace tarnwick
