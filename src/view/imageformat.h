#pragma once

#include "db/bytesource.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tarnwick {

// The picture formats the image view knows. Dcx (multi-page PCX) counts
// with PCX.
enum class TImageFormat { Unknown, Bmp, Jpeg, Gif, Pcx, Dcx, Tiff, Png, Tga, Pnm, Ico, Jp2, J2k, Wbmp };

// How many bytes of a value DetectImageFormat needs.
constexpr int ImageHeadSize = 32;

// The format of a value by its first bytes and its total size (the size
// settles the formats without a signature: Targa and WBMP).
[[nodiscard]] TImageFormat DetectImageFormat(const QByteArray &head, qint64 size);
[[nodiscard]] QString ImageFormatName(TImageFormat format);

// Decodes a picture of a known format (Qt's readers, the image library for
// PCX, DCX and JPEG 2000); a null image with `error` set when it cannot.
[[nodiscard]] QImage DecodeImage(const QByteArray &bytes, TImageFormat format, QString *error = nullptr);
// The same from a source, which Qt's readers read in pieces (the image
// library's formats read it whole first). A source that fails to read gives
// a null image with its message in `error`.
[[nodiscard]] QImage DecodeImage(const TByteSource &source, TImageFormat format, QString *error = nullptr);

// Encodes `image` in the format that the file name's extension selects
// (.jpg .gif .tif .pcx .png .bmp .tga .pxm .ppm .pgm .pbm .jp2 .j2k .dcx);
// raises TError for another extension or when encoding fails.
[[nodiscard]] QByteArray EncodeImage(const QImage &image, const QString &fileName);

} // namespace tarnwick
