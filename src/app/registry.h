#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tarnwick {

class TIniDocument;

// The per-user settings store that stands in for the registry's current-user
// hive: $XDG_CONFIG_HOME/tarnwick/registry.ini. Key paths are written with
// "\" between segments; a segment may hold any other character, "/" included.
// Names and paths match without regard to case. Every write reads the file
// afresh and replaces it atomically under an advisory lock, so two running
// instances never lose each other's writes.
class TRegistry
{
public:
    // Path of the store file; empty when the user has no home folder (reads
    // then find nothing and writes raise).
    [[nodiscard]] static QString StorePath();

    // Runs `work` with the store locked and read once: every read and write
    // of this object inside it uses that one copy, which is written back once
    // at the end. A read-modify-write of several values is thus atomic
    // towards other processes. Raises TError when the store cannot be locked.
    void Locked(const std::function<void()> &work);
    // Runs `work` with the store read once and not locked: every read of this
    // object inside it uses that copy; a write inside goes to the store as
    // ever and refreshes the copy. For reads that need no atomicity.
    void Snapshot(const std::function<void()> &work);

    // Opens a key; with canCreate a missing key is created. Returns whether
    // the key is open afterwards.
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey() { FKey.clear(); }
    [[nodiscard]] const QString &CurrentPath() const { return FKey; }
    [[nodiscard]] bool KeyExists(const QString &key) const;
    bool DeleteKey(const QString &key); // the key and its sub-keys

    [[nodiscard]] bool ValueExists(const QString &name) const;
    // Missing value: the empty text.
    [[nodiscard]] QString ReadString(const QString &name) const;
    // Missing value or one of another kind: raises TError, as the registry
    // class does ("Invalid data type for 'name'").
    [[nodiscard]] int ReadInteger(const QString &name) const;
    [[nodiscard]] bool ReadBool(const QString &name) const { return ReadInteger(name) != 0; }
    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, int value);
    void WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }
    bool DeleteValue(const QString &name);

    // Names of the direct sub-keys of the open key, in stored order.
    [[nodiscard]] QStringList GetKeyNames() const;
    [[nodiscard]] QStringList GetValueNames() const;

private:
    struct Stored
    {
        bool isInteger = false;
        QString text;
        int number = 0;
    };
    [[nodiscard]] std::optional<Stored> Read(const QString &name) const;
    [[nodiscard]] std::optional<TIniDocument> Document() const;
    void Modify(const std::function<bool(TIniDocument &)> &change);

    QString FKey;
    TIniDocument *FLocked = nullptr; // the copy under Locked
    TIniDocument *FSnapshot = nullptr; // the copy under Snapshot
    bool FLockedChanged = false;
};

// Reads a string value of the current user's store; when the value does not
// exist it is created empty. The empty text when the key cannot be opened.
QString ReadRegString(const QString &key, const QString &valueName);
void WriteRegString(const QString &key, const QString &valueName, const QString &value);

} // namespace tarnwick
