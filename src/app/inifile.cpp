/*
 * Reads, edits and writes INI files as lists of lines. Parse decodes the bytes by their byte-order
 * mark, splits the text into lines and tags each line as a section header, a key line or other.
 * Lookups and edits scan those tags, and Serialize rebuilds the text with the encoding, line end
 * and final-newline state that Parse found. TIniFile wraps one file name. Its reads go through
 * Load, which turns read errors into defaults. Its writes go through LoadForWrite, which raises
 * instead, then edit the document and replace the file through WriteFileAtomic.
 */
#include "app/inifile.h"

#include "app/log.h"
#include "app/rttiutil.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" lines: the name is what stands between the first "[" and the last "]".
std::optional<QString> SectionName(QStringView line)
{
    const QStringView t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    // The last "]" is used, so "[a]b]" names "a]b"; a line "[" with no "]" is not a section, while
    // "[]" gives a section with an empty name.
    const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
    if (close < 1)
        return std::nullopt;
    return t.mid(1, close - 1).trimmed().toString();
}

// Searching for the pair scans many times slower than for one character.
bool HasCrLf(QStringView text)
{
    for (qsizetype cr = text.indexOf(QChar(u'\r')); cr >= 0; cr = text.indexOf(QChar(u'\r'), cr + 1))
        if (cr + 1 < text.size() && text[cr + 1] == u'\n')
            return true;
    return false;
}

QString SectionLine(const QString &section)
{
    return QLatin1Char('[') + section + QLatin1Char(']');
}

} // namespace

int StrToIntDef(const QString &text, int def)
{
    bool ok = false;
    // Surrounding spaces are allowed; "12abc", "" or a number beyond int range fail to parse and
    // give def.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : def;
}

TIniDocument TIniDocument::Parse(const QByteArray &bytes)
{
    TIniDocument doc;
    QString text;
    // The byte-order mark is dropped before decoding and written back by Serialize from FEncoding.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.FEncoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
        // fromUtf8 replaces invalid sequences, so encoding the text again differs from the input
        // when some bytes were invalid.
        doc.FRoundTrips = text.toUtf8() == bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        doc.FEncoding = Encoding::Utf16Le;
        QStringDecoder dec(QStringDecoder::Utf16LE);
        text = dec(bytes.mid(2));
        doc.FRoundTrips = !dec.hasError();
    } else if (bytes.startsWith("\xFE\xFF")) {
        doc.FEncoding = Encoding::Utf16Be;
        QStringDecoder dec(QStringDecoder::Utf16BE);
        text = dec(bytes.mid(2));
        doc.FRoundTrips = !dec.hasError();
    } else {
        text = QString::fromUtf8(bytes);
        doc.FRoundTrips = text.toUtf8() == bytes;
    }
    // A single CR LF pair anywhere makes Serialize end every line with CR LF.
    doc.FCrLf = HasCrLf(text);
    // Empty text counts as ending in a newline, so the loop below adds no line and Serialize
    // writes nothing.
    doc.FFinalNewline = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    // Views into the text, one string per line and per name: every run reads
    // the settings store at start, and a store with many stored logons has
    // hundreds of lines.
    const QStringView all(text);
    doc.FLines.reserve(all.count(QLatin1Char('\n')) + 1);
    // The loop stops at break on a last line that has no "\n", or once from passes the final "\n".
    // For "a\nb\n" that gives two lines, and Serialize's final line end restores the trailing
    // newline.
    for (qsizetype from = 0; from < all.size() || !doc.FFinalNewline;) {
        const qsizetype newline = all.indexOf(QChar(u'\n'), from);
        QStringView l = all.mid(from, newline < 0 ? -1 : newline - from);
        // A CR before LF is dropped here and rewritten by Serialize from FCrLf, so lines with
        // mixed endings all get the same ending on write.
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        Line line;
        line.text = l.toString();
        if (auto name = SectionName(l)) {
            line.kind = Kind::Section;
            line.name = *name;
        } else {
            const qsizetype eq = l.indexOf(QLatin1Char('='));
            // eq > 0 needs text before "="; lines such as "=x", "  =x" or ";a=b" stay Other, so
            // they are kept verbatim but never found as keys.
            const QStringView key = eq > 0 ? l.left(eq).trimmed() : QStringView();
            if (!key.isEmpty() && !l.trimmed().startsWith(QLatin1Char(';'))) {
                line.kind = Kind::Key;
                line.name = key.toString();
            }
        }
        doc.FLines.append(line);
        if (newline < 0)
            break;
        from = newline + 1;
    }
    return doc;
}

QByteArray TIniDocument::Serialize() const
{
    const QString eol = FCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        text += FLines[i].text;
        if (i + 1 < FLines.size() || FFinalNewline)
            text += eol;
    }
    switch (FEncoding) {
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf16Le: {
        QStringEncoder enc(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(enc(text));
    }
    case Encoding::Utf16Be: {
        QStringEncoder enc(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF") + QByteArray(enc(text));
    }
    }
    return {};
}

qsizetype TIniDocument::FindSection(const QString &section) const
{
    // The first matching header wins, so a later section with the same name is never read or
    // written by Value or SetValue.
    for (qsizetype i = 0; i < FLines.size(); ++i)
        if (FLines[i].kind == Kind::Section && SameName(FLines[i].name, section))
            return i;
    return -1;
}

qsizetype TIniDocument::SectionEnd(qsizetype sectionLine) const
{
    // The result is one past the section's last line: the index of the next header, or
    // FLines.size().
    qsizetype i = sectionLine + 1;
    while (i < FLines.size() && FLines[i].kind != Kind::Section)
        ++i;
    return i;
}

qsizetype TIniDocument::FindKey(qsizetype sectionLine, const QString &key) const
{
    const qsizetype end = SectionEnd(sectionLine);
    for (qsizetype i = sectionLine + 1; i < end; ++i)
        if (FLines[i].kind == Kind::Key && SameName(FLines[i].name, key))
            return i;
    return -1;
}

std::optional<QString> TIniDocument::Value(const QString &section, const QString &key) const
{
    const qsizetype s = FindSection(section);
    if (s < 0)
        return std::nullopt;
    const qsizetype k = FindKey(s, key);
    if (k < 0)
        return std::nullopt;
    const QString &text = FLines[k].text;
    // Only Key lines get here, and they always contain "="; the first "=" splits the line, so
    // "a=b=c" gives "b=c".
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

void TIniDocument::SetValue(const QString &section, const QString &key, const QString &value)
{
    Line line;
    line.kind = Kind::Key;
    line.name = key.trimmed();
    // The line is built as key, "=" and value with nothing between them, and it replaces the whole
    // old line.
    line.text = key + QLatin1Char('=') + value;
    qsizetype s = FindSection(section);
    if (s < 0) {
        // AddSection appends the header at the end of the file, and the new key then follows it
        // there.
        AddSection(section);
        s = FindSection(section);
    }
    const qsizetype k = FindKey(s, key);
    if (k >= 0) {
        FLines[k] = line;
        return;
    }
    // After the section's last non-blank line, so a blank separator stays last.
    qsizetype at = SectionEnd(s);
    // For "[A]", "x=1", "", "[B]": SectionEnd is 3, the blank line at 2 is stepped over, and the
    // new key is inserted at 2, before the blank.
    while (at - 1 > s && FLines[at - 1].kind == Kind::Other && FLines[at - 1].text.trimmed().isEmpty())
        --at;
    FLines.insert(at, line);
}

bool TIniDocument::DeleteKey(const QString &section, const QString &key)
{
    const qsizetype s = FindSection(section);
    const qsizetype k = s < 0 ? -1 : FindKey(s, key);
    if (k < 0)
        return false;
    FLines.removeAt(k);
    return true;
}

bool TIniDocument::EraseSection(const QString &section)
{
    bool erased = false;
    // Each pass removes the first matching header and its lines up to the next header, so every
    // duplicate of the section goes.
    for (qsizetype s = FindSection(section); s >= 0; s = FindSection(section)) {
        FLines.remove(s, SectionEnd(s) - s);
        erased = true;
    }
    return erased;
}

void TIniDocument::AddSection(const QString &section)
{
    // A section that already exists, in any letter case, is left as it is.
    if (FindSection(section) >= 0)
        return;
    Line line;
    line.kind = Kind::Section;
    line.name = section.trimmed();
    line.text = SectionLine(section);
    FLines.append(line);
}

bool TIniDocument::HasSection(const QString &section) const
{
    return FindSection(section) >= 0;
}

QStringList TIniDocument::Sections() const
{
    QStringList result;
    for (const Line &l : FLines)
        if (l.kind == Kind::Section)
            result.append(l.name);
    return result;
}

QStringList TIniDocument::Keys(const QString &section) const
{
    QStringList result;
    const qsizetype s = FindSection(section);
    if (s < 0)
        return result;
    const qsizetype end = SectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i)
        if (FLines[i].kind == Kind::Key)
            result.append(FLines[i].name);
    return result;
}

std::optional<QByteArray> ReadFileBytes(const QString &path)
{
    QFile file(path);
    // A missing file is not an error: readers get defaults and writers start from an empty
    // document.
    if (!file.exists())
        return std::nullopt;
    // Opened without waiting and checked first: a FIFO in a file's place would
    // block every run (cron jobs included) for ever, a device never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw TError(QStringLiteral("Cannot open \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st = {};
    // fstat checks the descriptor that was actually opened, not the name, which could point
    // elsewhere by then.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw TError(QStringLiteral("Cannot open \"%1\": it is not a regular file").arg(path));
    }
    // After a successful open, AutoCloseHandle makes QFile close fd; after a failed one, it is
    // closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw TError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

void WriteFileAtomic(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    auto fail = [&path](int error) {
        throw TError(QStringLiteral("Cannot write \"%1\": %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    };
    // Through a symbolic link the file it points to is replaced, as an
    // editor would.
    const QFileInfo info(path);
    // symLinkTarget is absolute, so the temporary file is made beside the target and the rename
    // stays within one folder.
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray name = QFile::encodeName(target);
    struct stat existing = {};
    const bool exists = ::stat(name.constData(), &existing) == 0;
    // An existing file that is not writable is refused, though the rename would replace it if its
    // folder were writable.
    if (exists && ::access(name.constData(), W_OK) != 0)
        fail(errno);
    // The temporary file is created readable by its owner only, so stored
    // passwords are never readable by others, not even for a moment; a file
    // the user made keeps its mode.
    QByteArray temp = name + ".XXXXXX";
    // mkostemp fills in the XXXXXX and creates the file with mode 0600.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    int error = 0;
    // With ownerOnly or a new file the mode stays 0600; st_mode & 07777 copies the permission
    // bits, setuid, setgid and sticky included.
    if (exists && !ownerOnly && ::fchmod(fd, existing.st_mode & 07777) != 0)
        error = errno;
    // write may write fewer bytes than asked, so the loop goes on from done, and EINTR simply
    // retries.
    for (qsizetype done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    // fsync before rename, so that after a crash the name holds either the old content or the
    // complete new one.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // close runs even after an error, so the descriptor is always released; the first error is the
    // one kept.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(temp.constData(), name.constData()) != 0)
        error = errno;
    // On any failure the temporary file is removed and the original file stays untouched.
    if (error) {
        ::unlink(temp.constData());
        fail(error);
    }
}

TIniDocument TIniFile::Load() const
{
    // An INI file that cannot be read yields the defaults.
    try {
        if (auto bytes = ReadFileBytes(FFileName))
            return TIniDocument::Parse(*bytes);
    } catch (const TError &e) {
        // The error is logged and an empty document is returned, so every read gets its default.
        TLog::Global()->Error(e.Message());
    }
    return {};
}

TIniDocument LoadIniForRewrite(const QString &path)
{
    // A file that exists but cannot be read must not be replaced by less:
    // ReadFileBytes raises. Bytes that are not valid text would be lost by
    // the rewrite, so the original is kept beside it.
    std::optional<QByteArray> bytes = ReadFileBytes(path);
    if (!bytes)
        return {};
    TIniDocument doc = TIniDocument::Parse(*bytes);
    if (!doc.RoundTrips()) {
        const QString bad = path + QStringLiteral(".bad");
        // QFile::copy does not overwrite, so an older ".bad" copy is removed first.
        QFile::remove(bad);
        QFile::copy(path, bad);
        TLog::Global()->Error(QStringLiteral("\"%1\" was not valid text; a copy was kept as \"%2\"").arg(path, bad));
    }
    return doc;
}

TIniDocument TIniFile::LoadForWrite() const
{
    return LoadIniForRewrite(FFileName);
}

void TIniFile::Save(const TIniDocument &doc)
{
    WriteFileAtomic(FFileName, doc.Serialize());
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const auto value = Load().Value(section, key);
    // left caps the value at MaxValueLength: 2047 characters here, or 307,200 for TMyIniFile.
    return value ? value->left(MaxValueLength()) : def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    // A missing key gives an empty string, which does not parse, so def is returned.
    return StrToIntDef(ReadString(section, key, QString()), def);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // A missing or non-numeric value gives def as 1 or 0; any non-zero integer reads true, and
    // "true" gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    TIniDocument doc = LoadForWrite();
    // A value is one line: line breaks would start new keys.
    QString line = value;
    // "a\r\nb" is stored as "a  b", since each break character becomes one space.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    doc.SetValue(section, key, line);
    Save(doc);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &section) const
{
    return Load().HasSection(section);
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return Load().Value(section, key).has_value();
}

QStringList TIniFile::ReadSections() const
{
    return Load().Sections();
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    return Load().Keys(section);
}

void TIniFile::EraseSection(const QString &section)
{
    TIniDocument doc = LoadForWrite();
    // The file is rewritten only when something was actually removed; the same holds for
    // DeleteKey.
    if (doc.EraseSection(section))
        Save(doc);
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    TIniDocument doc = LoadForWrite();
    if (doc.DeleteKey(section, key))
        Save(doc);
}

} // namespace tarnwick
