/*
 * Keeps per-user settings as an INI document whose sections are key paths and whose entries map
 * encoded value names to either a quoted string or "dword:" plus a number. Reads go through
 * Document(), which takes the copy held by Locked, else the one held by Snapshot, else reads the
 * file afresh. Writes go through Modify, which under StoreLock re-reads the file, applies a change
 * and writes it back only when the change reports one. Locked and Snapshot point FLocked or
 * FSnapshot at a local document for the length of their work and reset the pointer even when the
 * work throws. OpenKey sets FKey, which every value read and write uses.
 */
#include "app/registry.h"

#include "app/appsettings.h"
#include "app/inifile.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Value names are INI keys: characters that INI syntax would swallow are
// written as %XX.
QString EncodeName(const QString &name)
{
    // Example: " a=b" becomes "%20a%3Db" and ";x" becomes "%3Bx"; a space is escaped only at
    // either end and ";" or "[" only at the start, so inner spaces stay readable.
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool edge = (i == 0 || i == name.size() - 1) && c.isSpace();
        const bool leading = i == 0 && (c == u';' || c == u'[');
        if (c == u'%' || c == u'=' || c == u'\r' || c == u'\n' || edge || leading)
            out += QLatin1Char('%') + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString DecodeName(const QString &name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Decodes a "%" followed by two hex digits, so "%3Db" gives "=b"; a "%" without two valid
        // digits after it is kept as it stands.
        if (name[i] == u'%' && i + 2 < name.size()) {
            bool ok = false;
            const int code = name.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

QString EncodeString(const QString &value)
{
    // Wraps the value in quotes and escapes backslash, quote, LF and CR, so every value fits on
    // one INI line; a"b followed by a line break is stored as "a\"b\n" with the outer quotes.
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString DecodeString(const QString &stored)
{
    QString out;
    // Drops the first and last character, the quotes Read checked for; a backslash takes the next
    // character literally unless it is n or r, and a lone trailing backslash is kept.
    const QString body = stored.mid(1, stored.size() - 2);
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == u'\\' && i + 1 < body.size()) {
            const QChar n = body[++i];
            out += n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n;
        } else {
            out += body[i];
        }
    }
    return out;
}

QString NormalKey(QString key)
{
    // Example: "\Software\App\" becomes "Software\App"; CR and LF turn into spaces so the section
    // name stays on one line, and inner doubled backslashes are left alone.
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    key.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return key;
}

const QString StoreFile = QStringLiteral("/tarnwick/registry.ini");

// The store's path for writing; raises saying why there is none.
QString WritableStorePath()
{
    try {
        // Uses $XDG_CONFIG_HOME when it is absolute, else ~/.config, giving for example
        // /home/u/.config/tarnwick/registry.ini.
        return UserBaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + StoreFile;
    } catch (const TError &e) {
        throw TError(QStringLiteral("Cannot store settings. ") + e.Message());
    }
}

// Reads the store; nullopt when it exists but cannot be read (reported).
std::optional<TIniDocument> LoadStore()
{
    // An empty store path, or a read that yields no bytes, gives an empty document so reads find
    // nothing; only a read that raises is reported and turns into nullopt, which readers treat as
    // not found.
    try {
        const QString path = TRegistry::StorePath();
        if (path.isEmpty())
            return TIniDocument();
        if (auto bytes = ReadFileBytes(path))
            return TIniDocument::Parse(*bytes);
        return TIniDocument();
    } catch (const TError &e) {
        ReportSettingsProblem(QStringLiteral("Settings store unreadable, defaults used: ") + e.Message());
        return std::nullopt;
    }
}

class StoreLock
{
public:
    // Resolves the store path, raising when there is none, creates its folder, then blocks on an
    // exclusive flock of a separate ".lock" file beside the store, since the store itself is
    // replaced on each write.
    StoreLock() : FPath(WritableStorePath())
    {
        const QString folder = QFileInfo(FPath).absolutePath();
        if (!QDir().mkpath(folder))
            throw TError(QStringLiteral("Cannot create the settings folder \"%1\"").arg(folder));
        const QString path = FPath;
        FFd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd < 0)
            throw TError(QStringLiteral("Cannot lock settings store \"%1\": %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        // Retries when a signal interrupts the wait.
        while (::flock(FFd, LOCK_EX) < 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as this object.
    ~StoreLock() { ::close(FFd); }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    [[nodiscard]] const QString &Path() const { return FPath; }

private:
    QString FPath;
    int FFd = -1;
};

} // namespace

QString TRegistry::StorePath()
{
    // Swallows the reason; the empty path tells callers there is no store.
    try {
        return WritableStorePath();
    } catch (const TError &) {
        return {};
    }
}

std::optional<TIniDocument> TRegistry::Document() const
{
    // Inside Locked the locked copy wins even when a Snapshot is also active; a copy is returned,
    // so callers never change the held document.
    if (FLocked)
        return *FLocked;
    if (FSnapshot)
        return *FSnapshot;
    return LoadStore();
}

void TRegistry::Modify(const std::function<bool(TIniDocument &)> &change)
{
    if (FLocked) {
        // change runs before the "||" so it is applied even when an earlier change already set the
        // flag; the write waits until Locked ends.
        FLockedChanged = change(*FLocked) || FLockedChanged;
        return;
    }
    // Outside Locked each write takes the lock, re-reads the file so changes by other processes
    // are kept, and writes only when change returns true; a live Snapshot copy is refreshed with
    // the result.
    StoreLock lock;
    TIniDocument doc = LoadIniForRewrite(lock.Path());
    if (change(doc))
        WriteFileAtomic(lock.Path(), doc.Serialize(), true); // it holds stored passwords
    if (FSnapshot)
        *FSnapshot = doc;
}

void TRegistry::Snapshot(const std::function<void()> &work)
{
    std::optional<TIniDocument> doc;
    // Inside Locked or an outer Snapshot nothing is loaded, so work runs against the copy already
    // in place.
    if (!FLocked && !FSnapshot)
        doc = LoadStore();
    if (!doc) { // already read once, or unreadable: each read reports then, as without
        work();
        return;
    }
    // FSnapshot points into the local optional, so it must be cleared on every exit before doc
    // goes out of scope.
    FSnapshot = &*doc;
    try {
        work();
    } catch (...) {
        FSnapshot = nullptr;
        throw;
    }
    FSnapshot = nullptr;
}

void TRegistry::Locked(const std::function<void()> &work)
{
    if (FLocked) {
        // Nested call: the outer Locked already holds the lock and the copy, and it does the one
        // write.
        work();
        return;
    }
    // The lock is taken before reading, so no other process can write between this read and the
    // write at the end.
    StoreLock lock;
    TIniDocument doc = LoadIniForRewrite(lock.Path());
    FLocked = &doc;
    FLockedChanged = false;
    try {
        work();
    } catch (...) {
        // On an exception nothing is written and the lock is released as the StoreLock goes out of
        // scope.
        FLocked = nullptr;
        throw;
    }
    FLocked = nullptr;
    // Written while the lock is still held; an unchanged store is not rewritten.
    if (FLockedChanged)
        WriteFileAtomic(lock.Path(), doc.Serialize(), true); // it holds stored passwords
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString path = NormalKey(key);
    // A key that exists only through a sub-key counts as present and is not created again.
    if (!KeyExists(path)) {
        if (!canCreate)
            return false;
        try {
            // Re-checks inside Modify, since another process may have added the section after
            // KeyExists looked; failures are reported and leave FKey unchanged.
            Modify([&](TIniDocument &doc) {
                if (doc.HasSection(path))
                    return false;
                doc.AddSection(path);
                return true;
            });
        } catch (const TError &e) {
            ReportSettingsProblem(e.Message());
            return false;
        }
    }
    FKey = path;
    return true;
}

bool TRegistry::KeyExists(const QString &key) const
{
    const auto doc = Document();
    if (!doc)
        return false;
    // A key exists when it or any key below it was created.
    const QString path = NormalKey(key);
    // Example: with only the section "A\B", KeyExists("A") is true through the prefix "A\", while
    // a section "AB" would not match it.
    const QString prefix = path + QLatin1Char('\\');
    for (const QString &s : doc->Sections())
        if (s.compare(path, Qt::CaseInsensitive) == 0 || s.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QString path = NormalKey(key);
    bool deleted = false;
    // Erases the key and every section below it; deleted is true when at least one erase
    // succeeded, and the file is written only then.
    Modify([&](TIniDocument &doc) {
        const QString prefix = path + QLatin1Char('\\');
        for (const QString &s : doc.Sections())
            if (s.compare(path, Qt::CaseInsensitive) == 0 || s.startsWith(prefix, Qt::CaseInsensitive))
                deleted = doc.EraseSection(s) || deleted;
        return deleted;
    });
    return deleted;
}

std::optional<TRegistry::Stored> TRegistry::Read(const QString &name) const
{
    const auto doc = Document();
    if (!doc || FKey.isEmpty())
        return std::nullopt;
    // The name is encoded exactly as on write, so names with "=" or edge spaces are found.
    const auto raw = doc->Value(FKey, EncodeName(name));
    if (!raw)
        return std::nullopt;
    Stored stored;
    // Example: "dword:5" gives the integer 5; non-numeric text after "dword:" reads as 0, which
    // toLongLong returns on failure.
    if (raw->startsWith(QStringLiteral("dword:"))) {
        stored.isInteger = true;
        stored.number = int(raw->mid(6).toLongLong());
    } else if (raw->size() >= 2 && raw->startsWith(QLatin1Char('"')) && raw->endsWith(QLatin1Char('"'))) {
        stored.text = DecodeString(*raw);
    } else {
        stored.text = *raw; // written by hand
    }
    return stored;
}

bool TRegistry::ValueExists(const QString &name) const
{
    return Read(name).has_value();
}

QString TRegistry::ReadString(const QString &name) const
{
    const auto stored = Read(name);
    if (!stored)
        return {};
    // A missing value gives the empty text, but an integer value raises rather than being
    // converted.
    if (stored->isInteger)
        throw TError(QStringLiteral("Invalid data type for '%1'").arg(name));
    return stored->text;
}

int TRegistry::ReadInteger(const QString &name) const
{
    const auto stored = Read(name);
    if (!stored || !stored->isInteger)
        throw TError(QStringLiteral("Invalid data type for '%1'").arg(name));
    return stored->number;
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    Modify([&](TIniDocument &doc) {
        // Overwrites any entry of that name, turning an integer into a string.
        doc.SetValue(FKey, EncodeName(name), EncodeString(value));
        return true;
    });
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    Modify([&](TIniDocument &doc) {
        doc.SetValue(FKey, EncodeName(name), QStringLiteral("dword:") + QString::number(value));
        return true;
    });
}

bool TRegistry::DeleteValue(const QString &name)
{
    bool deleted = false;
    Modify([&](TIniDocument &doc) {
        // Reports whether the entry was there; the file is rewritten only when it was.
        deleted = doc.DeleteKey(FKey, EncodeName(name));
        return deleted;
    });
    return deleted;
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    const auto doc = Document();
    if (!doc || FKey.isEmpty())
        return names;
    // Example: with FKey "A" and sections "A\B\C" and "A\b", both yield a child; "b" is skipped as
    // a case-insensitive duplicate of "B", giving ["B"].
    const QString prefix = FKey + QLatin1Char('\\');
    for (const QString &s : doc->Sections()) {
        if (!s.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString child = s.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
        if (!child.isEmpty() && !names.contains(child, Qt::CaseInsensitive))
            names.append(child);
    }
    return names;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    const auto doc = Document();
    if (!doc || FKey.isEmpty())
        return names;
    // Entry names are stored encoded, so they are decoded here: "%3Db" is listed as "=b".
    for (const QString &k : doc->Keys(FKey))
        names.append(DecodeName(k));
    return names;
}

QString ReadRegString(const QString &key, const QString &valueName)
{
    try {
        // Creates the key when missing, so a first read leaves the key and an empty value behind;
        // errors are reported, not raised.
        TRegistry reg;
        if (!reg.OpenKey(key, true))
            return {};
        if (!reg.ValueExists(valueName)) {
            reg.WriteString(valueName, QString());
            return {};
        }
        return reg.ReadString(valueName);
    } catch (const TError &e) {
        ReportSettingsProblem(e.Message());
        return {};
    }
}

void WriteRegString(const QString &key, const QString &valueName, const QString &value)
{
    TRegistry reg;
    // Unlike ReadRegString, a failed write raises TError to the caller; when the key cannot be
    // opened OpenKey reports it and nothing is written.
    if (reg.OpenKey(key, true))
        reg.WriteString(valueName, value);
}

} // namespace tarnwick
