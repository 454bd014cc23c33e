/*
 * Implements the recent-file list over the settings store, the loading and saving of task files
 * shared by all sessions, an INI reader for a session's section, and the one-line text helpers
 * used for INI values. TRecentList reads values "0", "1" and so on from its key and rewrites only
 * the values that changed. TTaskSession's save and load set FileName, update the class's recent
 * list, and then write or read the INI document through the subclass's IniValues and ReadIni.
 * IsModified compares the session with a fresh copy loaded from FileName.
 */
#include "task/tasksession.h"

#include "app/appsettings.h"
#include "app/inifile.h"
#include "app/log.h"
#include "app/registry.h"
#include "app/rttiutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarnwick {

TRecentList::TRecentList(QString key, int capacity)
    : FKey(std::move(key)), FCapacity(capacity)
{
}

QStringList TRecentList::Items() const
{
    TRegistry reg;
    return ItemsIn(reg);
}

QStringList TRecentList::ItemsIn(const TRegistry &reg) const
{
    QStringList items;
    TRegistry key = reg;
    if (!key.OpenKey(FKey, false))
        return items;
    // Reading stops at the first missing index, so a gap hides every later entry; an empty value
    // is skipped but does not stop the scan.
    for (int i = 0; i < FCapacity; ++i) {
        const QString name = QString::number(i);
        if (!key.ValueExists(name))
            break;
        const QString value = key.ReadString(name);
        if (!value.isEmpty())
            items << value;
    }
    return items;
}

void TRecentList::Add(const QString &path)
{
    if (path.isEmpty())
        return;
    Change([&](QStringList &items) {
        items.removeAll(path);
        items.prepend(path);
    });
}

void TRecentList::Remove(const QString &path)
{
    Change([&](QStringList &items) { items.removeAll(path); });
}

void TRecentList::Change(const std::function<void(QStringList &items)> &change)
{
    TRegistry reg;
    reg.Locked([&] {
        QStringList items = ItemsIn(reg);
        const QStringList before = items;
        change(items);
        // An unchanged list writes nothing, so removing an absent path leaves the store untouched.
        if (items == before)
            return;
        if (!reg.OpenKey(FKey, true))
            throw TError(QStringLiteral("Can not open the settings key ") + FKey);
        // Entries beyond capacity are dropped: with capacity 10 and a full list, Add gives 11
        // items, of which only "0" to "9" are written, so the oldest falls off.
        const int count = int(std::min<qsizetype>(items.size(), FCapacity));
        for (int i = 0; i < count; ++i) {
            const QString name = QString::number(i);
            // Only values that differ are written; indexes from count up to capacity are deleted,
            // so a shortened list leaves no stale tail.
            if (!reg.ValueExists(name) || reg.ReadString(name) != items[i])
                reg.WriteString(name, items[i]);
        }
        for (int i = count; i < FCapacity; ++i)
            reg.DeleteValue(QString::number(i));
    });
}

namespace {

// The recent lists are shown by windows started elsewhere: a path relative
// to this process's folder would name another file there, or none.
QString RecentEntry(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

void TTaskSession::SaveToFile(const QString &path)
{
    FileName = path;
    if (QFileInfo::exists(path)) {
        const QString backup = path + QStringLiteral(".bak");
        // QFile::copy does not overwrite an existing file, so the old backup is removed first.
        QFile::remove(backup);
        if (!QFile::copy(path, backup))
            TLog::Global()->Debug(QStringLiteral("Can not back up ") + path);
    }
    try {
        RecentList().Add(RecentEntry(path));
    } catch (const TError &e) {
        // The task file matters more than the list of recent ones.
        ReportSettingsProblem(e.Message());
    }
    WriteIni(path);
}

void TTaskSession::LoadFromFile(const QString &path)
{
    FileName = path;
    try {
        RecentList().Add(RecentEntry(path));
    } catch (const TError &e) {
        ReportSettingsProblem(e.Message());
    }
    const QString full = QFileInfo(path).absoluteFilePath();
    const std::optional<QByteArray> bytes = ReadFileBytes(full);
    // A missing file (no bytes) parses as an empty document, so ReadIni gets no keys and uses its
    // defaults.
    const TIniDocument doc = bytes ? TIniDocument::Parse(*bytes) : TIniDocument();
    ReadIni(doc);
    // A number written wrongly reads as its default: a run must not go on
    // with a setting the user did not give.
    InvalidValues.clear();
    const TTaskIniReader reader(doc, Section());
    for (const TIniValue &v : IniValues()) {
        bool numeric = false;
        v.text.toLongLong(&numeric);
        const QString raw = reader.Raw(v.key).value_or(QString()).trimmed();
        // numeric means the key's written text is an integer, so the setting is a number. A raw
        // value is invalid when both defaults survive parsing: "12x" gives 0 with default 0 and 1
        // with default 1; "0" gives 0 both times and passes.
        if (numeric && !raw.isEmpty() && StrToIntDef(raw, 0) == 0 && StrToIntDef(raw, 1) == 1)
            InvalidValues << QStringLiteral("The task file's \"") + v.key + QStringLiteral("\" is \"") + raw
                    + QStringLiteral("\", which is not a whole number.");
    }
}

void TTaskSession::RequireKey(const QString &value, const QString &key, const QString &what)
{
    if (value.trimmed().isEmpty())
        throw TError(QStringLiteral("The task file gives no \"") + key + QStringLiteral("\" (") + what
                     + QStringLiteral(")."));
}

void TTaskSession::WriteIni(const QString &path) const
{
    TIniDocument doc = LoadIniForRewrite(path);
    const QString section = Section();
    for (const TIniValue &v : IniValues()) {
        if (!v.write) {
            doc.DeleteKey(section, v.key);
            continue;
        }
        // An unchanged value keeps its line as it was written, so files
        // written by other programs are not reformatted.
        const std::optional<QString> old = doc.Value(section, v.key);
        if (!old || *old != v.text.trimmed())
            doc.SetValue(section, v.key, v.text);
    }
    WriteFileAtomic(path, doc.Serialize());
}

bool TTaskSession::IsModified() const
{
    if (FileName.isEmpty())
        return true;
    try {
        // CreateNew gives an object of the same class, as SameAs needs. Loading it goes through
        // LoadFromFile, so this also moves FileName to the top of the recent list.
        std::unique_ptr<TTaskSession> stored = CreateNew();
        stored->LoadFromFile(FileName);
        return !SameAs(*stored);
    } catch (const TError &e) {
        TLog::Global()->Error(e.Message());
        return true;
    }
}

QString TTaskSession::GetName() const
{
    return FileName.isEmpty() ? GetDescription() : FileName;
}

bool TTaskSession::IsFolderUnset(const QString &folder)
{
    return folder.isEmpty() || folder == QLatin1String(FolderPlaceholder);
}

std::optional<QString> TTaskIniReader::Raw(const QString &key) const
{
    std::optional<QString> value = FDoc.Value(FSection, key);
    // Values are cut to TMyIniFile::MaxValue characters; a missing key stays nullopt, so callers
    // can tell it from an empty value.
    if (value)
        value = value->left(TMyIniFile::MaxValue);
    return value;
}

QString TTaskIniReader::String(const QString &key) const
{
    return Raw(key).value_or(QString());
}

int TTaskIniReader::Integer(const QString &key, int def) const
{
    const std::optional<QString> value = Raw(key);
    return value ? StrToIntDef(*value, def) : def;
}

bool TTaskIniReader::Bool(const QString &key, bool def) const
{
    // The default is passed as 1 or 0, so a missing or non-numeric value keeps it, and any
    // non-zero number such as "2" reads as true.
    return Integer(key, def ? 1 : 0) != 0;
}

QString OneLine(const QString &text)
{
    QString line = text;
    // CR LF is replaced first so that it becomes one blank: "a\r\nb" gives "a b", not "a  b".
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QString SqlOneLine(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        // Quotes and brackets are matched before the comment marks, so a "--" inside a string or a
        // [name] is copied unchanged; an unclosed one runs to the end of the text.
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            // Quoted text and names run to their closing mark; a doubled
            // quote is two of them in a row, which this keeps as it is.
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype end = sql.indexOf(close, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'-' && next == u'-') {
            qsizetype stop = i + 2;
            while (stop < n && sql[stop] != u'\n' && sql[stop] != u'\r')
                ++stop;
            QString text = sql.mid(i + 2, stop - i - 2);
            text.replace(QStringLiteral("*/"), QStringLiteral("* /"));
            out += QStringLiteral("/*") + text + QStringLiteral(" */");
            i = stop;
        } else {
            out += c;
            ++i;
        }
    }
    return OneLine(out);
}

} // namespace tarnwick
