#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// An INI file as lines, with the profile-string semantics the stored files
// rely on: case-insensitive sections and keys, a write replaces one line and
// keeps every other line, comment and their order; a new key goes to the end
// of its section, a new section to the end of the file; values are one line,
// stored as given and read trimmed after the first "=". Lines it does not
// understand are kept verbatim.
class TIniDocument
{
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

    // Decodes bytes (a byte-order mark selects UTF-8 or UTF-16; CR LF and LF).
    static TIniDocument Parse(const QByteArray &bytes);
    // Encodes with the encoding and line ends read (new documents: UTF-8, LF).
    [[nodiscard]] QByteArray Serialize() const;

    [[nodiscard]] std::optional<QString> Value(const QString &section, const QString &key) const;
    void SetValue(const QString &section, const QString &key, const QString &value);
    bool DeleteKey(const QString &section, const QString &key);
    bool EraseSection(const QString &section);
    void AddSection(const QString &section);

    [[nodiscard]] bool HasSection(const QString &section) const;
    [[nodiscard]] QStringList Sections() const;
    [[nodiscard]] QStringList Keys(const QString &section) const;

    // True when the decoded text gives the same bytes back (no invalid UTF-8).
    [[nodiscard]] bool RoundTrips() const { return FRoundTrips; }

private:
    enum class Kind { Section, Key, Other };
    struct Line
    {
        Kind kind = Kind::Other;
        QString text; // the line as read or written
        QString name; // section or key name, trimmed
    };

    [[nodiscard]] qsizetype FindSection(const QString &section) const;
    // Index of the key's line in the section starting at sectionLine, or -1.
    [[nodiscard]] qsizetype FindKey(qsizetype sectionLine, const QString &key) const;
    [[nodiscard]] qsizetype SectionEnd(qsizetype sectionLine) const;

    QList<Line> FLines;
    Encoding FEncoding = Encoding::Utf8;
    bool FCrLf = false;
    bool FFinalNewline = true;
    bool FRoundTrips = true;
};

// Reads the whole file; std::nullopt when it does not exist. Raises TError
// when it exists but cannot be read.
std::optional<QByteArray> ReadFileBytes(const QString &path);
// Replaces the file atomically (temporary file, then rename); raises TError.
// A new file is readable by its owner only (mode 0600), as is an existing
// one when `ownerOnly`; otherwise an existing file keeps its mode.
void WriteFileAtomic(const QString &path, const QByteArray &bytes, bool ownerOnly = false);

// Reads a file for a read-modify-write (see WriteFileAtomic): raises when it
// exists but cannot be read; keeps a ".bad" copy of one that is not valid text.
TIniDocument LoadIniForRewrite(const QString &path);

// INI file reached by name. Every call reads the file afresh; every write
// rewrites it atomically, as the profile-string functions do.
class TIniFile
{
public:
    explicit TIniFile(QString fileName) : FFileName(std::move(fileName)) {}
    virtual ~TIniFile() = default;

    [[nodiscard]] const QString &FileName() const { return FFileName; }

    // Longest value ReadString delivers; longer values are cut.
    [[nodiscard]] virtual qsizetype MaxValueLength() const { return 2047; }

    [[nodiscard]] QString ReadString(const QString &section, const QString &key, const QString &def) const;
    [[nodiscard]] int ReadInteger(const QString &section, const QString &key, int def) const;
    [[nodiscard]] bool ReadBool(const QString &section, const QString &key, bool def) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    [[nodiscard]] bool SectionExists(const QString &section) const;
    [[nodiscard]] bool ValueExists(const QString &section, const QString &key) const;
    [[nodiscard]] QStringList ReadSections() const;
    [[nodiscard]] QStringList ReadSection(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

private:
    [[nodiscard]] TIniDocument Load() const;
    [[nodiscard]] TIniDocument LoadForWrite() const;
    void Save(const TIniDocument &doc);

    QString FFileName;
};

// Reader for settings files: values of up to 307,200 characters.
class TMyIniFile : public TIniFile
{
public:
    using TIniFile::TIniFile;
    static constexpr qsizetype MaxValue = 307200;
    [[nodiscard]] qsizetype MaxValueLength() const override { return MaxValue; }
};

// Decimal text to integer, the default when the text is not a number.
int StrToIntDef(const QString &text, int def);

} // namespace tarnwick
