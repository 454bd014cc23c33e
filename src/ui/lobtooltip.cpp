/*
 * Builds the hover tooltip of a LOB cell while reading as little of the value as it can.
 * LobCellToolTip first settles null values, values of unknown or too large size, and empty values
 * from the data set's size information. Only then does it read a head of at most HeadSize bytes.
 * If the head looks like a picture, Thumbnail tries to render it; otherwise FirstLine shows the
 * head's first line, or only the size is shown for binary data. Thumbnail returns an HTML img tag
 * holding an inline PNG and fills in the picture's format and full size.
 */
#include "ui/lobtooltip.h"

#include "app/rttiutil.h"
#include "db/dataset.h"

#include <QBuffer>
#include <QImageReader>
#include <QLocale>
#include <QStringDecoder>

namespace tarnwick {

namespace {

constexpr qint64 HeadSize = 4096;
// A value that only a whole read reaches is read for its tooltip only up
// to this size: a hover must not read a large value.
constexpr qint64 WholeReadForTip = 1 << 20;

QString SizeText(qint64 size)
{
    // QLocale groups the digits, so in an English locale 1234567 shows as "1,234,567 bytes";
    // exactly 1 takes the singular.
    return QLocale().toString(size) + (size == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString Thumbnail(const QByteArray &bytes, QString *description)
{
    // QBuffer needs a non-const QByteArray, so the bytes are copied into one first.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header alone. Setting a scaled size before read() lets formats that
    // support it decode straight to the smaller size; for example, 1024 x 512 becomes 256 x 128.
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > ThumbnailSize || full.height() > ThumbnailSize))
        reader.setScaledSize(full.scaled(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio));
    const QByteArray format = reader.format().toUpper();
    QImage image = reader.read();
    if (image.isNull())
        return QString();
    // If the reader ignored the scaled size, or the size was unknown before reading, the image is
    // still scaled here to at most 256 pixels on its longer side.
    if (image.width() > ThumbnailSize || image.height() > ThumbnailSize)
        image = image.scaled(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    // The description gives the full size when the header provided it, otherwise the size actually
    // decoded.
    const QSize shown = full.isValid() ? full : image.size();
    *description = QString::fromLatin1(format) + QStringLiteral(" picture, %1 x %2").arg(shown.width()).arg(shown.height());
    // The PNG is inlined as base64, so the tooltip needs no file or resource. Width and height are
    // the thumbnail's own.
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\">")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(image.width())
        .arg(image.height());
}

// The first line of a value's head when the head reads as text; a null
// string for binary data.
QString FirstLine(const QByteArray &head, bool wholeValue)
{
    // Any zero byte marks the head as binary.
    if (head.contains('\0'))
        return QString();
    // A head cut inside a character leaves it pending, not in error.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(head);
    // Invalid UTF-8 anywhere in the head also means binary.
    if (decoder.hasError())
        return QString();
    int end = 0;
    while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
        ++end;
    QString line = text.left(end);
    // An ellipsis is added when the line is longer than 200 characters, when more text follows it,
    // or when the head is not the whole value. For example, a 6000-byte value whose head holds one
    // 50-character line with no line break gets an ellipsis because the rest was never read.
    const bool cut = line.size() > ToolTipLineLength || end < text.size() || !wholeValue;
    line = line.left(ToolTipLineLength);
    return cut ? line + QChar(0x2026) : line;
}

} // namespace

QString LobCellToolTip(TDataSet &dataSet, int row, int column)
{
    if (dataSet.IsNull(row, column))
        return QStringLiteral("NULL");
    // A value that cannot be read in pieces is only ever read whole. Its size must therefore be
    // known and within WholeReadForTip first; a known 3 MB value gets only its size.
    if (!dataSet.ReadsInPieces(row, column)) {
        const qint64 known = dataSet.KnownValueSize(row, column);
        if (known < 0 || known > WholeReadForTip)
            return known < 0 ? QStringLiteral("Open the cell to read the value")
                             : QStringLiteral("<qt>") + SizeText(known) + QStringLiteral(", open the cell to read it</qt>");
    }
    // From here on, the value can be read in pieces or is known to be small.
    const qint64 size = dataSet.ValueSize(row, column);
    if (size == 0)
        return QStringLiteral("Empty (0 bytes)");
    // A piece where a handle reaches the value; else the value is small.
    const QByteArray head = dataSet.LobRange(row, column, 0, HeadSize);
    QByteArray probeBytes = head;
    QBuffer probe(&probeBytes);
    probe.open(QIODevice::ReadOnly);
    // The format is guessed from the head's bytes alone, read through a separate buffer.
    if (!QImageReader::imageFormat(&probe).isEmpty()) {
        // A picture above MaxThumbnailSource is described like any other value below. One that
        // fits entirely in the head is decoded from the head without a second read.
        if (size <= MaxThumbnailSource) {
            QString description;
            const QString image = Thumbnail(size <= head.size() ? head : dataSet.LobBytes(row, column), &description);
            // If decoding fails, the code falls through to the text-or-binary check.
            if (!image.isEmpty())
                return QStringLiteral("<qt>") + image + QStringLiteral("<br>") + description.toHtmlEscaped()
                    + QStringLiteral(", ") + SizeText(size) + QStringLiteral("</qt>");
        }
    }
    // wholeValue is true when the head covers the whole value (for example, size 300 with a
    // 300-byte head), so a value read in full gets no ellipsis just for having been read.
    const QString line = FirstLine(head, size <= head.size());
    if (line.isNull())
        return QStringLiteral("<qt>Binary data, ") + SizeText(size) + QStringLiteral("</qt>");
    return QStringLiteral("<qt><p style=\"white-space:pre\">") + line.toHtmlEscaped() + QStringLiteral("</p>")
        + SizeText(size) + QStringLiteral("</qt>");
}

} // namespace tarnwick
