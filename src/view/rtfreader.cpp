/*
 * Parses RTF into the document in one pass. Run splits the input into braces, control words,
 * control symbols and raw bytes. A stack of TState, copied on each "{" and popped on "}", carries
 * the destination and the character and paragraph formatting of each group. Raw bytes gather in
 * FPending and are decoded only at a boundary (a brace, most control words, the end), using the
 * code page of the font in force, so a multibyte sequence stays whole. The decoded text then goes
 * where the current destination says: into the document through FCursor, into the font table, or
 * nowhere; colour-table and picture bytes are handled byte by byte. A paragraph's block format is
 * applied lazily, just before its first content.
 */
#include "view/rtfdocument.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <memory>
#include <vector>

namespace tarnwick {

namespace {

// Groups deeper than this are read as text of their parent, so that a
// hostile nesting cannot take memory without bound.
constexpr int MaxDepth = 1000;
// Pictures larger than this are not kept.
constexpr qsizetype MaxPictureBytes = 64 * 1024 * 1024;

// Where the content of the current group goes. RawByte keeps bytes only for Text and FontTable,
// counts ";" for ColorTable and collects hex digits for Picture.
enum class TDest { Text, Skip, FontTable, ColorTable, Picture };

// The state of one group. PushGroup copies the parent's state, so a group inherits its formatting,
// and popping it brings the parent's back; this is how RTF scopes formatting.
struct TState
{
    TDest Dest = TDest::Text;
    // -1 means no \f is in force; FontOf then falls back to the \deff font.
    int Font = -1;
    // Half points, as \fs gives them: 24 is 12 pt.
    int HalfPoints = 24;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    int Fore = 0, Back = 0;
    int VAlign = 0; // 1 super, -1 sub
    int UnicodeSkip = 1;
    Qt::Alignment Align = Qt::AlignLeft;
    // Twips (1/20 pt). ApplyBlockFormat divides by 15, so \li720 gives a left margin of 48.
    int LeftTwips = 0, RightTwips = 0, FirstTwips = 0;
    // Set by "\*" and used up by the very next control word, so only that word can open an
    // ignorable destination.
    bool ExpectIgnorable = false;
};

struct TFontEntry
{
    QString Name;
    int Charset = 0;
};

struct TPicture
{
    // Hex digits collected by RawByte; Binary holds bytes taken whole by \bin. FinishPicture uses
    // Binary when it is not empty.
    QByteArray Hex;
    QByteArray Binary;
    // Set only by \pngblip or \jpegblip; any other picture is dropped in FinishPicture.
    bool Supported = false;
    // Scales are percentages, so 100 means unscaled.
    int Width = 0, Height = 0, GoalWidth = 0, GoalHeight = 0, ScaleX = 100, ScaleY = 100;
};

// The Windows code page of an RTF character set.
int CodePageOfCharset(int charset)
{
    // Any charset not listed here, including 0, gives 0, and CodePage then uses the document's
    // \ansicpg value instead.
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

QString DecodeCodePage(const QByteArray &bytes, int codePage)
{
    // Code page 65001 is decoded as UTF-8.
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    if (codePage > 0 && codePage != 1252) {
        // 932 is looked up by the name "Shift_JIS"; any other page by "windows-N", so 1251 becomes
        // "windows-1251".
        QStringDecoder decoder(QByteArray(codePage == 932 ? "Shift_JIS" : "windows-" + QByteArray::number(codePage)));
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            // If the codec is unknown or the bytes don't decode cleanly, the code falls through to
            // Windows-1252. Decoding therefore never fails, and each byte then gives exactly one
            // character.
            if (!decoder.hasError())
                return text;
        }
    }
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text += Windows1252Character(uchar(c));
    return text;
}

// Control codes and the characters that a QTextDocument takes as its own
// structure (paragraph and frame marks, the object mark of a picture) are
// not text of an RTF document: kept, they would turn into paragraphs or be
// lost on writing.
bool IsTextCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x20 || u == '\t') && u != QChar::ParagraphSeparator && u != QChar::ObjectReplacementCharacter
        && u != 0xFDD0 && u != 0xFDD1;
}

class TRtfReader
{
public:
    TRtfReader(const QByteArray &rtf, QTextDocument *document) : FIn(rtf), FDoc(document), FCursor(document) {}
    void Run();

private:
    void ControlWord(const QByteArray &word, bool hasParam, int param);
    void ControlSymbol(char c);
    void UnicodeCharacter(int param);
    void Text(const QString &text);
    void RawByte(char c);
    void FlushBytes();
    void EmitText(const QString &text);
    void PushGroup();
    void PopGroup();
    void EndGroupOf(const TState &closed);
    void Paragraph();
    void ApplyBlockFormat();
    [[nodiscard]] QTextCharFormat CharFormat() const;
    void FinishPicture();
    [[nodiscard]] int CodePage() const;
    // The font of text in state `s`: its own, else the document's default.
    [[nodiscard]] int FontOf(const TState &s) const { return s.Font >= 0 ? s.Font : FDefaultFont; }

    // A reference to the caller's bytes, so the reader must not outlive them; ReadRtf keeps them
    // alive for the whole of Run.
    const QByteArray &FIn;
    // The next byte to read. ControlSymbol (for \') and \bin move it past their payload.
    qsizetype FPos = 0;
    QTextDocument *FDoc;
    QTextCursor FCursor;
    // Starts with one root state, which PopGroup never removes, so St() always has an element.
    std::vector<TState> FStack{TState()};
    // Counts the "{" ignored beyond MaxDepth. PopGroup uses up the matching "}" before any real
    // pop, which keeps the stack in step with the real nesting.
    int FOverflow = 0;
    int FSkipChars = 0;
    int FDocCodePage = 1252;
    int FDefaultFont = -1;
    // Raw bytes not yet decoded. FlushBytes must run before any change of font or destination,
    // because it decodes with the current state.
    QByteArray FPending;
    QHash<int, TFontEntry> FFonts;
    // The \f number of the font-table entry being read; -1 until the first \f. FFontName collects
    // that entry's name until ";" or the end of the group.
    int FFontEntry = -1;
    QString FFontName;
    QList<QColor> FColors;
    // The components of the colour-table entry being built. FColorSet records whether any was
    // given: an entry with none becomes an invalid QColor.
    int FRed = 0, FGreen = 0, FBlue = 0;
    bool FColorSet = false;
    std::unique_ptr<TPicture> FPicture;
    int FPictureDepth = 0;
    // A counter that gives each picture a distinct resource name.
    int FPictures = 0;
    // Whether the current paragraph has had ApplyBlockFormat. Paragraph resets it, and so does
    // \pard on a block that is still empty.
    bool FBlockFormatted = false;

    TState &St() { return FStack.back(); }
};

void TRtfReader::Run()
{
    const qsizetype n = FIn.size();
    while (FPos < n) {
        const char c = FIn[FPos++];
        if (c == '{') {
            FlushBytes();
            PushGroup();
        } else if (c == '}') {
            FlushBytes();
            PopGroup();
        } else if (c == '\\') {
            // A trailing lone backslash ends the input.
            if (FPos >= n)
                break;
            const char next = FIn[FPos];
            if (std::isalpha(uchar(next))) {
                const qsizetype start = FPos;
                // A control word is limited to 32 letters, so a long run of letters becomes
                // several words rather than one unbounded one.
                while (FPos < n && FPos - start < 32 && std::isalpha(uchar(FIn[FPos])))
                    ++FPos;
                const QByteArray word = FIn.mid(start, FPos - start);
                bool hasParam = false;
                qint64 param = 0;
                bool negative = false;
                // "-" counts as a sign only when a digit follows it.
                if (FPos < n && FIn[FPos] == '-' && FPos + 1 < n && std::isdigit(uchar(FIn[FPos + 1]))) {
                    negative = true;
                    ++FPos;
                }
                // Every digit is consumed, but only the first 10 are added up, so the qint64
                // cannot overflow. For example, "\fs99999999999" accumulates 9999999999, which is
                // then clamped to 2147483647.
                for (int digits = 0; FPos < n && std::isdigit(uchar(FIn[FPos])); ++FPos, ++digits) {
                    hasParam = true;
                    if (digits < 10)
                        param = param * 10 + (FIn[FPos] - '0');
                }
                // A single space after a control word is its delimiter, not text.
                if (FPos < n && FIn[FPos] == ' ')
                    ++FPos;
                // The clamp stops at -2147483647, so the result always fits in an int.
                param = qBound(qint64(-2147483647), negative ? -param : param, qint64(2147483647));
                // Ending the run of raw bytes here decodes it under the state in force before this
                // word changes the font or the destination.
                if (word != "bin" && word != "u" && word != "'")
                    FlushBytes();
                ControlWord(word, hasParam, int(param));
            } else {
                ++FPos;
                ControlSymbol(next);
            }
        } else if (c == '\r' || c == '\n') {
            // A bare line end in RTF is not text; only a backslash followed by a line end makes a
            // paragraph (see ControlSymbol).
            continue;
        } else {
            RawByte(c);
        }
    }
    FlushBytes();
}

int TRtfReader::CodePage() const
{
    // The font's charset takes precedence: with \fcharset204 the bytes decode as 1251 whatever
    // \ansicpg says.
    const auto font = FFonts.constFind(FontOf(FStack.back()));
    if (font != FFonts.constEnd()) {
        const int cp = CodePageOfCharset(font->Charset);
        if (cp)
            return cp;
    }
    return FDocCodePage;
}

void TRtfReader::RawByte(char c)
{
    if (FSkipChars > 0) {
        --FSkipChars;
        return;
    }
    const TDest dest = St().Dest;
    if (dest == TDest::ColorTable) {
        // Only ";" matters here, since the components arrive as \red, \green and \blue. Each ";"
        // appends an entry, so \cfN picks the entry closed by the (N+1)th ";".
        if (c == ';') {
            FColors << (FColorSet ? QColor(qBound(0, FRed, 255), qBound(0, FGreen, 255), qBound(0, FBlue, 255)) : QColor());
            FRed = FGreen = FBlue = 0;
            FColorSet = false;
        }
        return;
    }
    if (dest == TDest::Picture) {
        // At most 2 * MaxPictureBytes hex digits are kept; further digits, and any non-hex bytes
        // such as spaces, are ignored.
        if (FPicture && std::isxdigit(uchar(c)) && FPicture->Hex.size() < 2 * MaxPictureBytes)
            FPicture->Hex += c;
        return;
    }
    // In Skip, and in the other destinations, the byte is dropped.
    if (dest == TDest::Text || dest == TDest::FontTable)
        FPending += c;
}

void TRtfReader::FlushBytes()
{
    if (FPending.isEmpty())
        return;
    // Decoded with the code page of the state in force right now.
    const QString text = DecodeCodePage(FPending, CodePage());
    FPending.clear();
    Text(text);
}

void TRtfReader::Text(const QString &text)
{
    switch (St().Dest) {
    case TDest::Text:
        EmitText(text);
        break;
    case TDest::FontTable:
        for (QChar ch : text) {
            // ";" ends a font's name. The name is trimmed, and it is dropped if no \f came before
            // it.
            if (ch == QLatin1Char(';')) {
                if (FFontEntry >= 0)
                    FFonts[FFontEntry].Name = FFontName.trimmed();
                FFontName.clear();
            } else if (IsTextCharacter(ch) && ch != QLatin1Char('\t')) {
                FFontName += ch;
            }
        }
        break;
    default:
        break;
    }
}

void TRtfReader::EmitText(const QString &text)
{
    QString clean = text;
    // Control codes and structural characters are removed. If nothing is left, no block format is
    // applied and nothing is inserted.
    clean.removeIf([](QChar c) { return !IsTextCharacter(c); });
    if (clean.isEmpty())
        return;
    // The paragraph takes the alignment and indents in force when its first content arrives.
    if (!FBlockFormatted)
        ApplyBlockFormat();
    FCursor.insertText(clean, CharFormat());
}

QTextCharFormat TRtfReader::CharFormat() const
{
    const TState &s = FStack.back();
    QTextCharFormat format;
    const auto font = FFonts.constFind(FontOf(s));
    // The family is set only when the font table gave a name; otherwise no family is set at all.
    if (font != FFonts.constEnd() && !font->Name.isEmpty())
        format.setFontFamilies({font->Name});
    // \fs24 becomes 12 pt, and \fs21 becomes 10.5 pt.
    format.setFontPointSize(s.HalfPoints / 2.0);
    format.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(s.Italic);
    format.setFontUnderline(s.Underline);
    format.setFontStrikeOut(s.Strike);
    // Index 0, an index outside the table, and an "auto" entry set no colour, which leaves the
    // document default.
    if (s.Fore > 0 && s.Fore < FColors.size() && FColors[s.Fore].isValid())
        format.setForeground(FColors[s.Fore]);
    if (s.Back > 0 && s.Back < FColors.size() && FColors[s.Back].isValid())
        format.setBackground(FColors[s.Back]);
    if (s.VAlign)
        format.setVerticalAlignment(s.VAlign > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
    return format;
}

void TRtfReader::ApplyBlockFormat()
{
    const TState &s = FStack.back();
    QTextBlockFormat block;
    block.setAlignment(s.Align);
    // Twips over 15: \fi-360 gives a text indent of -24.
    block.setLeftMargin(s.LeftTwips / 15.0);
    block.setRightMargin(s.RightTwips / 15.0);
    block.setTextIndent(s.FirstTwips / 15.0);
    FCursor.setBlockFormat(block);
    FBlockFormatted = true;
}

void TRtfReader::Paragraph()
{
    // An empty paragraph still gets its format before insertBlock closes it.
    if (!FBlockFormatted)
        ApplyBlockFormat();
    // The new block starts with a default format, which ApplyBlockFormat replaces once content
    // arrives. The char format keeps the size of an empty line.
    FCursor.insertBlock(QTextBlockFormat(), CharFormat());
    FBlockFormatted = false;
}

void TRtfReader::PushGroup()
{
    // Past MaxDepth the "{" is only counted, so the group's content is read in the parent's state.
    if (FStack.size() >= MaxDepth) {
        ++FOverflow;
        return;
    }
    TState copy = St();
    // A "\*" just before the "{" belongs to the parent group's next word, not to the child.
    copy.ExpectIgnorable = false;
    FStack.push_back(copy);
}

void TRtfReader::PopGroup()
{
    // Overflowed groups are closed first, the innermost ones being the ones that were never
    // pushed.
    if (FOverflow > 0) {
        --FOverflow;
        return;
    }
    if (FStack.size() <= 1)
        return; // an unbalanced "}" closes nothing
    const TState closed = FStack.back();
    FStack.pop_back();
    // EndGroupOf compares the closed state with its parent, so a group nested inside a picture or
    // the font table does not end that destination early.
    EndGroupOf(closed);
}

void TRtfReader::EndGroupOf(const TState &closed)
{
    if (closed.Dest == TDest::Picture && FStack.back().Dest != TDest::Picture)
        FinishPicture();
    // The last font name, if no ";" followed it, is stored when the font table's group ends.
    if (closed.Dest == TDest::FontTable && FStack.back().Dest != TDest::FontTable && FFontEntry >= 0
        && !FFontName.trimmed().isEmpty()) {
        FFonts[FFontEntry].Name = FFontName.trimmed();
        FFontName.clear();
    }
}

void TRtfReader::FinishPicture()
{
    // Taking ownership leaves FPicture empty whatever the outcome, so a later \pict starts afresh.
    std::unique_ptr<TPicture> picture = std::move(FPicture);
    if (!picture || !picture->Supported)
        return;
    // Bytes taken by \bin take precedence over the hex digits.
    const QByteArray bytes = picture->Binary.isEmpty() ? QByteArray::fromHex(picture->Hex) : picture->Binary;
    QImage image;
    // Data that QImage cannot decode drops the picture without inserting anything.
    if (!image.loadFromData(bytes))
        return;
    // No "//": QUrl would read a number there as a host and rename it.
    const QUrl name(QStringLiteral("rtfimage:%1").arg(++FPictures));
    FDoc->addResource(QTextDocument::ImageResource, name, image);
    QTextImageFormat format;
    format.setName(name.toString());
    // The goal size is in twips and the pixel size is used otherwise. For example, \picwgoal1440
    // with \picscalex50 gives 96 * 50 / 100 = 48.
    double width = picture->GoalWidth > 0 ? picture->GoalWidth / 15.0 : image.width();
    double height = picture->GoalHeight > 0 ? picture->GoalHeight / 15.0 : image.height();
    // Scales are clamped to 1..1000 percent.
    width = width * qBound(1, picture->ScaleX, 1000) / 100;
    height = height * qBound(1, picture->ScaleY, 1000) / 100;
    format.setWidth(width);
    format.setHeight(height);
    if (!FBlockFormatted)
        ApplyBlockFormat();
    FCursor.insertImage(format);
}

void TRtfReader::UnicodeCharacter(int param)
{
    FlushBytes();
    const int code = param < 0 ? param + 65536 : param;
    Text(QString(QChar(char16_t(code & 0xFFFF))));
    // Set after the character, so the next UnicodeSkip bytes (or a "\~") are taken as its
    // fallback.
    FSkipChars = St().UnicodeSkip;
}

void TRtfReader::ControlSymbol(char c)
{
    switch (c) {
    case '\\':
    case '{':
    case '}':
        // Escaped braces and backslashes are literal bytes, so they go through the same fallback
        // skipping and decoding as any other text.
        RawByte(c);
        break;
    case '\'': {
        // Without two hex digits the \' is dropped, and whatever follows is read as usual.
        if (FPos + 1 < FIn.size() && std::isxdigit(uchar(FIn[FPos])) && std::isxdigit(uchar(FIn[FPos + 1]))) {
            const char byte = char(QByteArray::fromHex(FIn.mid(FPos, 2)).at(0));
            FPos += 2;
            // Passed as a raw byte, so the two bytes of a double-byte code page gather in FPending
            // and decode together.
            RawByte(byte);
        }
        break;
    }
    case '*':
        St().ExpectIgnorable = true;
        break;
    case '~':
        FlushBytes();
        if (FSkipChars > 0)
            --FSkipChars;
        else
            Text(QString(QChar(0xA0)));
        break;
    case '_':
        FlushBytes();
        Text(QString(QChar(0x2011)));
        break;
    case '-':
        break;
    // A backslash followed by a line end is a paragraph, but only in body text.
    case '\r':
    case '\n':
        FlushBytes();
        if (St().Dest == TDest::Text)
            Paragraph();
        break;
    default:
        break;
    }
}

void TRtfReader::ControlWord(const QByteArray &word, bool hasParam, int param)
{
    TState &s = St();
    // A word with no parameter or a non-zero one turns on: \b and \b1 set bold, \b0 clears it.
    const bool on = !hasParam || param != 0;
    // Read and cleared first, so the flag never outlives this word.
    const bool ignorable = s.ExpectIgnorable;
    s.ExpectIgnorable = false;

    // Destinations.
    static const QList<QByteArray> skipped = {
        "stylesheet", "info", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl",
        "themedata", "colorschememapping", "latentstyles", "datastore", "pgdsctbl", "header", "footer",
        "headerl", "headerr", "headerf", "footerl", "footerr", "footerf", "footnote", "nonshppict", "fldinst",
        "sp", "object", "objdata", "bkmkstart", "bkmkend", "filetbl", "author", "operator", "title", "pnseclvl",
        "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "template", "comment", "atnid", "annotation", "falt",
        "panose", "mmathPr", "pntxta", "pntxtb"};
    // A destination word changes the current group's Dest, so it lasts until that group closes.
    if (word == "fonttbl") {
        s.Dest = TDest::FontTable;
        return;
    }
    if (word == "colortbl") {
        s.Dest = TDest::ColorTable;
        // A new colour table starts its entries afresh.
        FColors.clear();
        FColorSet = false;
        return;
    }
    if (word == "shppict")
        return; // the picture inside is read; its fallback (\nonshppict) is not
    if (word == "pict") {
        // A \pict anywhere but body text skips its group entirely.
        if (s.Dest == TDest::Text) {
            // Text pending before the picture is emitted as text first.
            FlushBytes();
            s.Dest = TDest::Picture;
            FPicture = std::make_unique<TPicture>();
        } else {
            s.Dest = TDest::Skip;
        }
        return;
    }
    // Everything in these groups, text included, is dropped; dropping fldinst is what leaves a
    // field showing only its result.
    if (skipped.contains(word)) {
        s.Dest = TDest::Skip;
        return;
    }
    // This is checked before the Skip test, so binary bytes inside a skipped group are still
    // stepped over rather than parsed as RTF.
    if (word == "bin") {
        // Raw bytes follow: take them (or skip them) whole, never past the end.
        const qsizetype count = qBound(qsizetype(0), qsizetype(param), FIn.size() - FPos);
        // \bin data larger than MaxPictureBytes is stepped over but not kept.
        if (s.Dest == TDest::Picture && FPicture && count <= MaxPictureBytes)
            FPicture->Binary += FIn.mid(FPos, count);
        FPos += count;
        return;
    }
    // Other words inside a skipped group have no effect.
    if (s.Dest == TDest::Skip)
        return;

    if (s.Dest == TDest::Picture) {
        if (!FPicture)
            return;
        if (word == "pngblip" || word == "jpegblip")
            FPicture->Supported = true;
        else if (word == "picw")
            FPicture->Width = param;
        else if (word == "pich")
            FPicture->Height = param;
        else if (word == "picwgoal")
            FPicture->GoalWidth = param;
        else if (word == "pichgoal")
            FPicture->GoalHeight = param;
        else if (word == "picscalex")
            FPicture->ScaleX = param;
        else if (word == "picscaley")
            FPicture->ScaleY = param;
        return;
    }
    if (s.Dest == TDest::ColorTable) {
        if (word == "red")
            FRed = param, FColorSet = true;
        else if (word == "green")
            FGreen = param, FColorSet = true;
        else if (word == "blue")
            FBlue = param, FColorSet = true;
        return;
    }
    if (s.Dest == TDest::FontTable) {
        if (word == "f") {
            FFontEntry = param;
            FFontName.clear();
            // Creates the entry, so a font with no name or charset still exists with charset 0.
            FFonts[param];
        } else if (word == "fcharset" && FFontEntry >= 0) {
            FFonts[FFontEntry].Charset = param;
        } else if (word == "u") {
            UnicodeCharacter(param);
        }
        return;
    }

    // Text destination.
    if (word == "par" || word == "sect" || word == "page" || word == "row") {
        FlushBytes();
        Paragraph();
    } else if (word == "line") {
        // A line break stays inside the block instead of starting a new paragraph.
        Text(QString(QChar::LineSeparator));
    } else if (word == "tab" || word == "cell") {
        Text(QStringLiteral("\t"));
    } else if (word == "u") {
        UnicodeCharacter(param);
    } else if (word == "uc") {
        s.UnicodeSkip = qBound(0, param, 10);
    } else if (word == "deff") {
        FDefaultFont = param;
    } else if (word == "ansicpg") {
        FDocCodePage = param;
    } else if (word == "plain") {
        const TState keep = s;
        s = TState();
        s.Dest = keep.Dest;
        s.UnicodeSkip = keep.UnicodeSkip;
        s.Align = keep.Align;
        s.LeftTwips = keep.LeftTwips;
        s.RightTwips = keep.RightTwips;
        s.FirstTwips = keep.FirstTwips;
    } else if (word == "pard") {
        s.Align = Qt::AlignLeft;
        s.LeftTwips = s.RightTwips = s.FirstTwips = 0;
        // Once the block has text, its format stays as it is; the reset values apply from the next
        // paragraph on.
        if (FCursor.block().text().isEmpty())
            FBlockFormatted = false;
    } else if (word == "b") {
        s.Bold = on;
    } else if (word == "i") {
        s.Italic = on;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw") {
        s.Underline = on;
    } else if (word == "ulnone") {
        s.Underline = false;
    } else if (word == "strike" || word == "striked") {
        s.Strike = on;
    } else if (word == "f") {
        s.Font = param;
    } else if (word == "fs") {
        // Clamped to 2..3276 half points, which is 1 to 1638 pt.
        s.HalfPoints = qBound(2, param, 3276);
    } else if (word == "cf") {
        s.Fore = param;
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
        s.Back = param;
    } else if (word == "super") {
        s.VAlign = on ? 1 : 0;
    } else if (word == "sub") {
        s.VAlign = on ? -1 : 0;
    } else if (word == "nosupersub") {
        s.VAlign = 0;
    } else if (word == "ql") {
        s.Align = Qt::AlignLeft;
    } else if (word == "qc") {
        s.Align = Qt::AlignHCenter;
    } else if (word == "qr") {
        s.Align = Qt::AlignRight;
    } else if (word == "qj") {
        s.Align = Qt::AlignJustify;
    } else if (word == "li") {
        // Indents are clamped to ±100000 twips.
        s.LeftTwips = qBound(-100000, param, 100000);
    } else if (word == "ri") {
        s.RightTwips = qBound(-100000, param, 100000);
    } else if (word == "fi") {
        s.FirstTwips = qBound(-100000, param, 100000);
    } else if (word == "emdash") {
        Text(QString(QChar(0x2014)));
    } else if (word == "endash") {
        Text(QString(QChar(0x2013)));
    } else if (word == "bullet") {
        Text(QString(QChar(0x2022)));
    } else if (word == "lquote") {
        Text(QString(QChar(0x2018)));
    } else if (word == "rquote") {
        Text(QString(QChar(0x2019)));
    } else if (word == "ldblquote") {
        Text(QString(QChar(0x201C)));
    } else if (word == "rdblquote") {
        Text(QString(QChar(0x201D)));
    } else if (ignorable) {
        // An unknown destination marked ignorable: its whole group goes.
        s.Dest = TDest::Skip;
    }
}

} // namespace

QChar Windows1252Character(uchar byte)
{
    // Latin-1 but for 0x80..0x9F.
    static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    // Bytes below 0x80 and from 0xA0 up are the character with the same code point.
    return (byte >= 0x80 && byte < 0xA0) ? QChar(high[byte - 0x80]) : QChar(byte);
}

void ReadRtf(const QByteArray &rtf, QTextDocument *document)
{
    // The reader only appends at FCursor, so clearing first makes the document hold just this
    // input.
    document->clear();
    TRtfReader reader(rtf, document);
    reader.Run();
}

} // namespace tarnwick
