/*
 * Turns a QTextDocument into RTF. The body is built first, while FontIndex and ColorIndex collect
 * the fonts and colours it uses; Run then puts the header, font table and colour table in front of
 * it. Each block becomes \pard with its alignment and indents, followed by one group per fragment
 * carrying that fragment's character formatting. Images become \pict groups holding hex PNG data.
 * Escaped turns text into ASCII RTF, and Run reuses it for font names by treating FBody as a
 * scratch buffer.
 */
#include "view/rtfdocument.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <utility>

namespace tarnwick {

namespace {

class TRtfWriter
{
public:
    explicit TRtfWriter(const QTextDocument *document) : FDoc(document) {}
    QByteArray Run();

private:
    int FontIndex(const QString &family);
    int ColorIndex(const QColor &color);
    void Block(const QTextBlock &block);
    void Fragment(const QTextFragment &fragment);
    void Picture(const QTextImageFormat &format);
    void Escaped(const QString &text);

    const QTextDocument *FDoc;
    QStringList FFonts;
    QList<QColor> FColors;
    QByteArray FBody;
    // The opening of the last run written, and the body size right after its "}". Together they
    // let Fragment tell that the next run follows directly.
    QByteArray FLastGroup;
    qsizetype FLastGroupEnd = -1;
};

// The Windows-1252 byte of a character, "?" where it has none.
uchar FallbackByte(char16_t u)
{
    // From 0xA0 to 0xFF, Windows-1252 and Unicode agree.
    if (u >= 0xA0 && u <= 0xFF)
        return uchar(u);
    for (int b = 0x80; b < 0xA0; ++b)
        if (Windows1252Character(uchar(b)).unicode() == u && u != 0xFFFD)
            return uchar(b);
    return '?';
}

int TRtfWriter::FontIndex(const QString &family)
{
    // An empty family is written as Arial. Fonts are numbered in the order first used, so the
    // first is f0, the \deff0 of the header.
    const QString name = family.isEmpty() ? QStringLiteral("Arial") : family;
    qsizetype index = FFonts.indexOf(name);
    if (index < 0) {
        FFonts << name;
        index = FFonts.size() - 1;
    }
    return int(index);
}

int TRtfWriter::ColorIndex(const QColor &color)
{
    qsizetype index = FColors.indexOf(color);
    if (index < 0) {
        FColors << color;
        index = FColors.size() - 1;
    }
    // The written colour table opens with an empty "auto" entry, so the first colour is \cf1.
    return int(index) + 1; // entry 0 is "auto"
}

void TRtfWriter::Escaped(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            FBody += '\\';
            FBody += char(u);
        } else if (u == '\t') {
            FBody += "\\tab ";
        } else if (u == QChar::LineSeparator || u == '\n' || u == '\r') {
            // Line ends of every kind become \line, so they stay within the paragraph.
            FBody += "\\line ";
        } else if (u == QChar::ObjectReplacementCharacter) {
            // Image fragments are written by Picture, not as text.
            continue;
        } else if (u >= 0x20 && u < 0x80) {
            FBody += char(u);
        } else if (u < 0x20) {
            continue;
        } else {
            // A signed 16-bit \u, and for readers without it the Windows-1252
            // byte as \'hh: some readers drop the text after a plain "?".
            FBody += "\\u" + QByteArray::number(qint16(u)) + "\\'" + QByteArray(1, char(FallbackByte(u))).toHex();
        }
    }
}

void TRtfWriter::Picture(const QTextImageFormat &format)
{
    // The image is looked up in the document's resources by the format's name; if it is missing,
    // nothing is written.
    QImage image = FDoc->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Written as PNG whatever the source format was.
    if (!image.save(&buffer, "PNG"))
        return;
    // The display size in twips is the reader's division by 15 reversed: 48 becomes \picwgoal720.
    // Without a set size, the pixel size is used.
    const double width = format.width() > 0 ? format.width() : image.width();
    const double height = format.height() > 0 ? format.height() : image.height();
    FBody += "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height())
        + "\\picwgoal" + QByteArray::number(qRound(width * 15)) + "\\pichgoal" + QByteArray::number(qRound(height * 15))
        + "\n";
    const QByteArray hex = png.toHex();
    // The hex is written in lines of 128 digits; RTF readers ignore the line breaks.
    for (qsizetype i = 0; i < hex.size(); i += 128)
        FBody += hex.mid(i, 128) + '\n';
    FBody += "}";
}

void TRtfWriter::Fragment(const QTextFragment &fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        Picture(format.toImageFormat());
        return;
    }
    const QStringList families = format.fontFamilies().toStringList();
    QByteArray group = "{\\f" + QByteArray::number(FontIndex(families.value(0)));
    // With no point size set, the document's default font size applies.
    const double points = format.fontPointSize() > 0 ? format.fontPointSize() : FDoc->defaultFont().pointSizeF();
    // Half points, at least 2: 10.5 pt gives \fs21.
    group += "\\fs" + QByteArray::number(qMax(2, qRound(points * 2)));
    if (format.fontWeight() >= QFont::DemiBold)
        group += "\\b";
    if (format.fontItalic())
        group += "\\i";
    if (format.fontUnderline())
        group += "\\ul";
    if (format.fontStrikeOut())
        group += "\\strike";
    // Only a brush that is set and is not NoBrush writes a colour.
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        group += "\\cf" + QByteArray::number(ColorIndex(format.foreground().color()));
    if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
        group += "\\highlight" + QByteArray::number(ColorIndex(format.background().color()));
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        group += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        group += "\\sub";
    // The space separates the last control word from the text.
    group += ' ';
    // Runs that differ only in what RTF does not keep are written as one.
    if (group == FLastGroup && FBody.size() == FLastGroupEnd)
        FBody.chop(1);
    else
        FBody += group;
    Escaped(fragment.text());
    FBody += '}';
    FLastGroup = group;
    FLastGroupEnd = FBody.size();
}

void TRtfWriter::Block(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    // Each block starts with \pard, so no indent or alignment carries over from the block before.
    FBody += "\\pard";
    // Only the horizontal part counts; anything other than centre, right or justify is written as
    // \ql.
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
        FBody += "\\qc";
    else if (align & Qt::AlignRight)
        FBody += "\\qr";
    else if (align & Qt::AlignJustify)
        FBody += "\\qj";
    else
        FBody += "\\ql";
    if (format.leftMargin() != 0)
        FBody += "\\li" + QByteArray::number(qRound(format.leftMargin() * 15));
    if (format.rightMargin() != 0)
        FBody += "\\ri" + QByteArray::number(qRound(format.rightMargin() * 15));
    if (format.textIndent() != 0)
        FBody += "\\fi" + QByteArray::number(qRound(format.textIndent() * 15));
    FBody += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid())
            Fragment(it.fragment());
}

QByteArray TRtfWriter::Run()
{
    // \par goes between blocks but not after the last, so reading the RTF back adds no empty
    // paragraph.
    for (QTextBlock block = FDoc->begin(); block.isValid(); block = block.next()) {
        Block(block);
        if (block.next().isValid())
            FBody += "\\par\n";
    }
    // The body is taken out so that FBody can serve as scratch space for the font names.
    const QByteArray body = std::exchange(FBody, QByteArray());
    // The header declares Windows-1252, to match the fallback bytes, and sets font 0 as the
    // default.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < FFonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        // ";" ends a name; the name is written as any other text.
        FBody.clear();
        // ";" would end the name early, so it is removed.
        Escaped(QString(FFonts[i]).remove(QLatin1Char(';')));
        out += FBody + ";}";
    }
    // An empty font table still declares f0, which the header's \deff0 refers to.
    if (FFonts.isEmpty())
        out += "{\\f0\\fnil\\fcharset0 Arial;}";
    // The leading ";" is the "auto" entry 0 that ColorIndex counts on.
    out += "}\n{\\colortbl ;";
    for (const QColor &c : FColors)
        out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
            + QByteArray::number(c.blue()) + ';';
    out += "}\n" + body + "\n}\n";
    return out;
}

} // namespace

QByteArray WriteRtf(const QTextDocument *document)
{
    return TRtfWriter(document).Run();
}

} // namespace tarnwick
