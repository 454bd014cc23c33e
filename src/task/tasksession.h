#pragma once

#include "app/tobject.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class TIniDocument;
class TRegistry;

// A most-recently-used list of paths kept in the settings store under `key`
// (values "0" .. "9", "0" the most recent). Adding a path that is present
// moves it to the top; the list keeps `capacity` entries. Each change reads
// and writes the list as a whole under the store's lock, so runs at once lose
// none of each other's entries.
class TRecentList
{
public:
    explicit TRecentList(QString key, int capacity = 10);

    [[nodiscard]] const QString &Key() const { return FKey; }
    [[nodiscard]] int Capacity() const { return FCapacity; }
    // Most recent first; empty when the key does not exist.
    [[nodiscard]] QStringList Items() const;
    void Add(const QString &path);
    void Remove(const QString &path);

private:
    [[nodiscard]] QStringList ItemsIn(const TRegistry &reg) const;
    void Change(const std::function<void(QStringList &items)> &change);

    QString FKey;
    int FCapacity;
};

// The settings of one bulk job and their task file (an INI file with the
// session's own section; other sections such as "SourceDB" are kept).
// Saving and loading also put the path at the top of the class's recent list.
class TTaskSession : public TObject
{
public:
    TARNWICK_CLASS(TTaskSession)

    // The task file last saved to or loaded from; empty for a new session.
    QString FileName;
    // After LoadFromFile: one message for each key whose value should be a
    // number and is not (it was read as its default).
    QStringList InvalidValues;

    [[nodiscard]] virtual QString Section() const = 0;
    [[nodiscard]] virtual QString DefaultExt() const = 0; // without the dot
    [[nodiscard]] virtual QString FileFilter() const = 0;
    [[nodiscard]] virtual QString RecentKey() const = 0;
    [[nodiscard]] TRecentList RecentList() const { return TRecentList(RecentKey()); }

    // FileName := path; copies an existing file to path + ".bak" (failures
    // ignored); adds path to the recent list; then WriteIni(path).
    virtual void SaveToFile(const QString &path);
    // FileName := path; adds it to the recent list; reads the section, every
    // missing key as its default. A missing file gives the defaults; a file
    // that cannot be read raises TError.
    virtual void LoadFromFile(const QString &path);
    // True when every setting equals that of `other`, which must be of the
    // same class (false otherwise). Texts compare exactly.
    [[nodiscard]] virtual bool SameAs(const TTaskSession &other) const = 0;
    // Writes every key of the section, in the file's key order, into the INI
    // file at path (created when missing). Other keys and sections stay.
    // Raises TError when the file cannot be read or written.
    virtual void WriteIni(const QString &path) const;
    // True for a session that the user has not set up.
    [[nodiscard]] virtual bool IsEmpty() const = 0;
    [[nodiscard]] virtual std::unique_ptr<TTaskSession> CreateNew() const = 0;
    // Two lines, "From : ..." CR LF "To : ...".
    [[nodiscard]] virtual QString GetDescription() const = 0;
    // Raises TError naming the task file's key when a setting that a run
    // needs is missing or out of range.
    virtual void CheckRunnable() const {}

    // True when never saved or loaded, or when the file at FileName holds
    // other settings (or cannot be read).
    [[nodiscard]] bool IsModified() const;
    // FileName, or the description when there is none.
    [[nodiscard]] QString GetName() const;

    // The placeholder of the windows' folder fields.
    static constexpr const char *FolderPlaceholder = "select a directory";

protected:
    // One setting as stored: key and INI text. In the file's key order.
    struct TIniValue
    {
        QString key;
        QString text;
        bool write = true; // false: the key is removed instead
    };
    [[nodiscard]] virtual QList<TIniValue> IniValues() const = 0;
    virtual void ReadIni(const TIniDocument &doc) = 0;

    [[nodiscard]] static bool IsFolderUnset(const QString &folder);
    // Raises "The task file gives no \"key\" (what)." when value is blank.
    static void RequireKey(const QString &value, const QString &key, const QString &what);
};

// Reading helpers over a task file's section, with the encodings of task
// files: texts as stored (cut at the long-value limit), decimal integers,
// bools as non-zero integers; a missing or non-numeric value gives the default.
class TTaskIniReader
{
public:
    TTaskIniReader(const TIniDocument &doc, QString section) : FDoc(doc), FSection(std::move(section)) {}
    [[nodiscard]] std::optional<QString> Raw(const QString &key) const;
    [[nodiscard]] QString String(const QString &key) const;
    [[nodiscard]] int Integer(const QString &key, int def = 0) const;
    [[nodiscard]] bool Bool(const QString &key, bool def = false) const;

private:
    const TIniDocument &FDoc;
    QString FSection;
};

// INI text of a value: one line; every CR LF becomes one blank, as does any
// other line break.
[[nodiscard]] QString OneLine(const QString &text);
// OneLine for SQL text: each "--" comment becomes a /* */ comment first, so
// that it cannot swallow the lines joined after it.
[[nodiscard]] QString SqlOneLine(const QString &sql);
[[nodiscard]] inline QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace tarnwick
