/*
 * Recognises picture formats from a value's first bytes and converts between encoded bytes and
 * QImage. DetectImageFormat tries fixed signatures first and then structure tests, where the total
 * size settles WBMP and Targa. DecodeImage sends PCX, DCX, JPEG 2000 and Targa to Magick++ on a
 * whole copy of the bytes, and the rest to Qt's readers through a device that reads the source in
 * pieces. EncodeImage picks a Qt writer or Magick++ by the file extension. All Magick++ use, for
 * decoding and encoding alike, runs under one process-wide lock whose first use also initializes
 * the library.
 */
#include "view/imageformat.h"

#include "app/rttiutil.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>

#include <Magick++.h>

namespace tarnwick {

namespace {

// Reads a little-endian 16-bit value at `at`, so bytes 0x34 0x12 give 0x1234. The index is not
// checked here, so callers test the head's size first.
quint16 Le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

// Two 16-bit halves, low half first, so bytes 78 56 34 12 give 0x12345678.
quint32 Le32(const QByteArray &b, int at)
{
    return quint32(Le16(b, at)) | (quint32(Le16(b, at + 2)) << 16);
}

bool IsBmp(const QByteArray &h)
{
    // Needs 18 bytes so that the 32-bit field read at offset 14 lies inside the head.
    if (h.size() < 18 || !h.startsWith("BM"))
        return false;
    const quint32 header = Le32(h, 14);
    // Accepts only a zero 32-bit field at offset 6 together with one of the listed values at
    // offset 14; any other value rejects the bytes as BMP.
    return Le32(h, 6) == 0 && (header == 12 || header == 16 || header == 40 || header == 52 || header == 56
                               || header == 64 || header == 108 || header == 124);
}

bool IsPcx(const QByteArray &h)
{
    if (h.size() < 12 || quint8(h[0]) != 0x0A)
        return false;
    const int version = quint8(h[1]), encoding = quint8(h[2]), bits = quint8(h[3]);
    const bool versionOk = version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
    const bool bitsOk = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    // The window's corners: x max >= x min, y max >= y min.
    return versionOk && encoding <= 1 && bitsOk && Le16(h, 8) >= Le16(h, 4) && Le16(h, 10) >= Le16(h, 6);
}

bool IsTga(const QByteArray &h, qint64 size)
{
    if (h.size() < 18 || size < 18)
        return false;
    const int mapType = quint8(h[1]), type = quint8(h[2]), depth = quint8(h[16]), descriptor = quint8(h[17]);
    // Colour-mapped types must declare a colour map and the others must not, and the two top bits
    // of the descriptor must be clear.
    const bool mapped = type == 1 || type == 9;
    const bool typeOk = mapped || type == 2 || type == 3 || type == 10 || type == 11;
    if (!typeOk || mapType != (mapped ? 1 : 0) || (descriptor & 0xC0))
        return false;
    // Without a map, the map fields at offsets 3 to 7 must all be zero.
    if (!mapped && (Le16(h, 3) || Le16(h, 5) || h[7]))
        return false;
    const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    // Both factors are 16-bit, so the product fits easily in qint64.
    const qint64 pixels = qint64(Le16(h, 12)) * Le16(h, 14);
    // Uncompressed pixels must fit in the value.
    const bool fits = type >= 9 || 18 + quint8(h[0]) + pixels * ((depth + 7) / 8) <= size;
    // Example of `fits`: a 2 by 2, 24-bit uncompressed picture with h[0] = 0 needs 18 + 0 + 4 × 3
    // = 30 bytes, so a 29-byte value is rejected. Types 9 and above skip this size test.
    return depthOk && pixels > 0 && fits;
}

bool IsPnm(const QByteArray &h)
{
    // "P6\n" passes, while "P7" or "P6x" fail.
    return h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6'
        && (h[2] == ' ' || h[2] == '\n' || h[2] == '\r' || h[2] == '\t' || h[2] == '#');
}

// Needs 22 bytes so that the 32-bit field at offset 14 lies inside the head.
bool IsIco(const QByteArray &h)
{
    // Reserved 0, type 1, at least one entry whose reserved byte is 0.
    return h.size() >= 22 && Le16(h, 0) == 0 && Le16(h, 2) == 1 && Le16(h, 4) > 0 && h[9] == 0
        && (Le16(h, 10) <= 1) && Le32(h, 14) > 0;
}

// WBMP type 0: two zero bytes, width and height as multi-byte integers, then
// exactly one bit per pixel, rows padded to bytes.
bool IsWbmp(const QByteArray &h, qint64 size)
{
    // Fewer than 4 bytes, or no two leading zero bytes, is not WBMP.
    if (h.size() < 4 || h[0] != 0 || h[1] != 0)
        return false;
    int at = 2;
    qint64 dims[2] = {};
    // Each dimension takes 7 bits per byte, and a set high bit means more bytes follow, so 0x81
    // 0x00 gives 128 and 0x0A gives 10. More than four bytes, or running off the head, rejects.
    for (qint64 &dim : dims) {
        for (int n = 0;; ++n) {
            if (at >= h.size() || n > 3)
                return false;
            const quint8 c = quint8(h[at++]);
            dim = (dim << 7) | (c & 0x7F);
            if (!(c & 0x80))
                break;
        }
        // A zero dimension rejects.
        if (dim <= 0)
            return false;
    }
    // The size must match exactly. With width 128 and height 10 after five header bytes, that is 5
    // + 16 × 10 = 165 bytes.
    return at + (dims[0] + 7) / 8 * dims[1] == size;
}

// The image library is set up once and used by one caller at a time.
QMutex &MagickLock()
{
    static QMutex lock;
    // A function-local static is initialised once, even when threads race, so InitializeMagick
    // runs on the first call before any Magick++ use.
    static const bool initialized = [] {
        Magick::InitializeMagick(nullptr);
        return true;
    }();
    Q_UNUSED(initialized);
    return lock;
}

// Qt's Targa reader takes only files with the version 2 footer; most
// writers leave it out.
bool NeedsMagick(TImageFormat format)
{
    return format == TImageFormat::Pcx || format == TImageFormat::Dcx || format == TImageFormat::Jp2
        || format == TImageFormat::J2k || format == TImageFormat::Tga;
}

QImage DecodeWithMagick(const QByteArray &bytes, TImageFormat format, QString *error)
{
    // Held for the whole read and re-encode, and released while an exception unwinds.
    const QMutexLocker locker(&MagickLock());
    try {
        Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
        Magick::Image image;
        const char *magick = format == TImageFormat::Pcx ? "PCX"
                           : format == TImageFormat::Dcx ? "DCX"
                           : format == TImageFormat::Jp2 ? "JP2"
                           : format == TImageFormat::Tga ? "TGA"
                                                         : "J2K";
        // The format that detection chose is given to the library explicitly.
        image.magick(magick);
        image.quiet(true);
        image.read(blob);
        // The first page, as RGBA bytes Qt can take.
        Magick::Blob out;
        // Re-encodes the first page as raw 8-bit RGBA: four bytes per pixel, row after row.
        image.magick("RGBA");
        image.depth(8);
        image.write(&out);
        const int width = int(image.columns()), height = int(image.rows());
        // Raw output shorter than width × height × 4 is turned into an exception, so it takes the
        // same catch path as a library failure.
        if (qint64(out.length()) < qint64(width) * height * 4)
            throw Magick::Exception("short pixel data");
        // The QImage only wraps the blob's memory, which is freed when `out` leaves scope, so
        // copy() gives the picture its own pixels.
        return QImage(static_cast<const uchar *>(out.data()), width, height, width * 4, QImage::Format_RGBA8888).copy();
    } catch (const std::exception &e) {
        // With a null `error`, only the null image reports the failure.
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return QImage();
    }
}

} // namespace

// Only the first ImageHeadSize bytes need to be in `h`, while `size` is the size of the whole
// value. Fixed signatures are tested before the structure tests, and Targa is tested last.
TImageFormat DetectImageFormat(const QByteArray &h, qint64 size)
{
    if (h.startsWith("\x89PNG\r\n\x1a\n"))
        return TImageFormat::Png;
    if (h.startsWith("\xFF\xD8\xFF"))
        return TImageFormat::Jpeg;
    if (h.startsWith("GIF87a") || h.startsWith("GIF89a"))
        return TImageFormat::Gif;
    if (h.startsWith(QByteArray("II*\0", 4)) || h.startsWith(QByteArray("MM\0*", 4)))
        return TImageFormat::Tiff;
    if (h.startsWith(QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12)))
        return TImageFormat::Jp2;
    if (h.startsWith("\xFF\x4F\xFF\x51"))
        return TImageFormat::J2k;
    if (h.startsWith("\xB1\x68\xDE\x3A"))
        return TImageFormat::Dcx;
    if (IsBmp(h))
        return TImageFormat::Bmp;
    if (IsPnm(h))
        return TImageFormat::Pnm;
    if (IsIco(h))
        return TImageFormat::Ico;
    if (IsPcx(h))
        return TImageFormat::Pcx;
    if (IsWbmp(h, size))
        return TImageFormat::Wbmp;
    if (IsTga(h, size))
        return TImageFormat::Tga;
    return TImageFormat::Unknown;
}

// Returns "unknown" for Unknown and for any value outside the enum.
QString ImageFormatName(TImageFormat format)
{
    switch (format) {
    case TImageFormat::Bmp: return QStringLiteral("BMP");
    case TImageFormat::Jpeg: return QStringLiteral("JPEG");
    case TImageFormat::Gif: return QStringLiteral("GIF");
    case TImageFormat::Pcx: return QStringLiteral("PCX");
    case TImageFormat::Dcx: return QStringLiteral("DCX");
    case TImageFormat::Tiff: return QStringLiteral("TIFF");
    case TImageFormat::Png: return QStringLiteral("PNG");
    case TImageFormat::Tga: return QStringLiteral("TGA");
    case TImageFormat::Pnm: return QStringLiteral("PNM");
    case TImageFormat::Ico: return QStringLiteral("ICO");
    case TImageFormat::Jp2: return QStringLiteral("JP2");
    case TImageFormat::J2k: return QStringLiteral("J2K");
    case TImageFormat::Wbmp: return QStringLiteral("WBMP");
    case TImageFormat::Unknown: break;
    }
    return QStringLiteral("unknown");
}

namespace {

// A byte source as a random-access device, so that Qt's image readers take
// the value in the pieces they ask for instead of a second copy of it. A
// failed read (the value changed meanwhile) ends the device's data: errors
// must not be thrown through the readers' C libraries.
class TSourceDevice : public QIODevice
{
public:
    // Keeps a reference, so the source must outlive the device, as it does in DecodeImage where
    // both are local.
    explicit TSourceDevice(const TByteSource &source) : FSource(source) {}
    // Not sequential, so readers may seek and read pieces in any order.
    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return FSource.Size(); }
    [[nodiscard]] const QString &ReadError() const { return FError; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Clamps the count to the bytes left after pos(). At the end this is 0, which the reader
        // takes as the end of data.
        const qint64 n = qBound<qint64>(0, FSource.Size() - pos(), maxSize);
        try {
            FSource.Read(pos(), data, n);
        } catch (const std::exception &e) {
            FError = ExceptionMessage(e);
            // -1 reports a failed read to QIODevice, and the message stays for DecodeImage to
            // check once the reader returns.
            return -1;
        }
        return n;
    }
    // Read-only: every write fails.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const TByteSource &FSource;
    QString FError;
};

} // namespace

QImage DecodeImage(const QByteArray &bytes, TImageFormat format, QString *error)
{
    // The temporary memory source lives until the inner call returns.
    return DecodeImage(TMemoryByteSource(bytes), format, error);
}

QImage DecodeImage(const TByteSource &source, TImageFormat format, QString *error)
{
    if (format == TImageFormat::Unknown) {
        if (error)
            *error = QStringLiteral("Unknown image format");
        return QImage();
    }
    if (NeedsMagick(format))
        return DecodeWithMagick(ReadAllBytes(source), format, error);
    TSourceDevice device(source);
    device.open(QIODevice::ReadOnly);
    // Indexed by the enum's value, so its order must follow TImageFormat. Pnm has an empty name,
    // so the reader picks its format from the content.
    static const char *const qtFormats[] = {"", "bmp", "jpeg", "gif", "", "", "tiff", "png", "tga", "", "ico", "", "", "wbmp"};
    QImageReader reader(&device, qtFormats[int(format)]);
    // A header that claims a huge picture must not take all memory. Set
    // once: decoders run on worker threads too.
    static const bool limited = [] {
        // Qt's limit is in megabytes and applies to the whole process, and the static runs it only
        // once.
        QImageReader::setAllocationLimit(512);
        return true;
    }();
    Q_UNUSED(limited);
    QImage image = reader.read();
    // Some readers keep the rows they had when a read fails: a picture
    // whose value could not be read to its end is not shown in part.
    if (!device.ReadError().isEmpty()) {
        if (error)
            *error = device.ReadError();
        return QImage();
    }
    // The reader's error text is used only when nothing was decoded.
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

QByteArray EncodeImage(const QImage &image, const QString &fileName)
{
    // The extension is lowercased, so "PIC.PNG" saves as PNG, and a name without an extension ends
    // in TError.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    QByteArray qtFormat;
    const char *magick = nullptr;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        qtFormat = "jpeg";
    else if (ext == QLatin1String("png"))
        qtFormat = "png";
    else if (ext == QLatin1String("bmp"))
        qtFormat = "bmp";
    else if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        qtFormat = "tiff";
    else if (ext == QLatin1String("ppm") || ext == QLatin1String("pxm"))
        qtFormat = "ppm";
    else if (ext == QLatin1String("pgm"))
        qtFormat = "pgm";
    else if (ext == QLatin1String("pbm"))
        qtFormat = "pbm";
    else if (ext == QLatin1String("gif"))
        magick = "GIF";
    else if (ext == QLatin1String("pcx"))
        magick = "PCX";
    else if (ext == QLatin1String("dcx"))
        magick = "DCX";
    else if (ext == QLatin1String("tga"))
        magick = "TGA";
    else if (ext == QLatin1String("jp2"))
        magick = "JP2";
    else if (ext == QLatin1String("j2k"))
        magick = "J2K";
    else
        throw TError(QStringLiteral("Cannot save a picture as \"") + ext + QStringLiteral("\""));
    // Qt formats are written into a memory buffer that becomes the result.
    if (!qtFormat.isEmpty()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, qtFormat);
        // PBM stores one bit per pixel, so the picture is made monochrome first.
        const QImage source = qtFormat == "pbm" ? image.convertToFormat(QImage::Format_Mono) : image;
        if (!writer.write(source))
            throw TError(QStringLiteral("Cannot save the picture: ") + writer.errorString());
        return bytes;
    }
    // Encoding with Magick++ takes the same lock as decoding.
    const QMutexLocker locker(&MagickLock());
    try {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        // RGBA8888 rows take width × 4 bytes, always a multiple of 4, so constBits is a tight
        // buffer that matches the "RGBA" map with one byte per channel.
        Magick::Image out(size_t(rgba.width()), size_t(rgba.height()), "RGBA", Magick::CharPixel, rgba.constBits());
        out.magick(magick);
        Magick::Blob blob;
        out.write(&blob);
        // Copies the blob's bytes into the result before the blob is freed.
        return QByteArray(static_cast<const char *>(blob.data()), qsizetype(blob.length()));
    } catch (const std::exception &e) {
        // Library exceptions reach the caller as TError with the library's message.
        throw TError(QStringLiteral("Cannot save the picture: ") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace tarnwick
