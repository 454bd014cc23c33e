#include "task/tasksession.h"

#include "app/inifile.h"
#include "app/log.h"
#include "app/registry.h"
#include "app/rttiutil.h"

#include <QFile>
#include <QFileInfo>

namespace tarnwick {

TRecentList::TRecentList(QString key, int capacity)
    : FKey(std::move(key)), FCapacity(capacity)
{
}

QStringList TRecentList::Items() const
{
    QStringList items;
    TRegistry reg;
    if (!reg.OpenKey(FKey, false))
        return items;
    for (int i = 0; i < FCapacity; ++i) {
        const QString name = QString::number(i);
        if (!reg.ValueExists(name))
            break;
        const QString value = reg.ReadString(name);
        if (!value.isEmpty())
            items << value;
    }
    return items;
}

void TRecentList::Add(const QString &path)
{
    if (path.isEmpty())
        return;
    QStringList items = Items();
    items.removeAll(path);
    items.prepend(path);
    Store(items);
}

void TRecentList::Remove(const QString &path)
{
    QStringList items = Items();
    if (items.removeAll(path) > 0)
        Store(items);
}

void TRecentList::Store(const QStringList &items)
{
    TRegistry reg;
    if (!reg.OpenKey(FKey, true))
        throw TError(QStringLiteral("Can not open the settings key ") + FKey);
    const int count = int(std::min<qsizetype>(items.size(), FCapacity));
    for (int i = 0; i < count; ++i) {
        const QString name = QString::number(i);
        if (!reg.ValueExists(name) || reg.ReadString(name) != items[i])
            reg.WriteString(name, items[i]);
    }
    for (int i = count; i < FCapacity; ++i)
        reg.DeleteValue(QString::number(i));
}

void TTaskSession::SaveToFile(const QString &path)
{
    FileName = path;
    if (QFileInfo::exists(path)) {
        const QString backup = path + QStringLiteral(".bak");
        QFile::remove(backup);
        if (!QFile::copy(path, backup))
            TLog::Global()->Debug(QStringLiteral("Can not back up ") + path);
    }
    try {
        RecentList().Add(path);
    } catch (const TError &e) {
        // The task file matters more than the list of recent ones.
        TLog::Global()->Error(e.Message());
    }
    WriteIni(path);
}

void TTaskSession::LoadFromFile(const QString &path)
{
    FileName = path;
    try {
        RecentList().Add(path);
    } catch (const TError &e) {
        TLog::Global()->Error(e.Message());
    }
    const QString full = QFileInfo(path).absoluteFilePath();
    const std::optional<QByteArray> bytes = ReadFileBytes(full);
    ReadIni(bytes ? TIniDocument::Parse(*bytes) : TIniDocument());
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
    return Integer(key, def ? 1 : 0) != 0;
}

QString OneLine(const QString &text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

} // namespace tarnwick
