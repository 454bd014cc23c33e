#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// A base folder of the user's files: $xdgVariable when it holds an absolute
// path, else $HOME/homeRelative when HOME names an existing folder. A missing
// home must never turn into folders made under "/" or a home made anew, so
// without one this raises TError saying why.
QString UserBaseFolder(const char *xdgVariable, const QString &homeRelative);
// The user's data folder for `name` with a trailing "/":
// $XDG_DATA_HOME/name/ (default ~/.local/share/name/), created when missing.
// Raises TError "Cannot create \"folder\"" when it cannot be created.
QString GetAppDataFolder(const QString &name);
// The user's documents folder, without trailing "/".
QString GetDocumentsFolder();
QString GetExceptionLogPath(const QString &name);

// Creates or truncates the file and writes the text and CR LF (UTF-8).
// Raises TError on failure.
void WriteTextFile(const QString &text, const QString &path);
// The empty text when the path can be written (it is created or truncated),
// else the error's message.
QString CheckFileWritable(const QString &path);
// The file's lines, each followed by CR LF; a byte-order mark selects UTF-8
// or UTF-16, otherwise UTF-8. Raises TError.
QString ReadTextFile(const QString &path);
// Decodes text file contents the same way.
QString DecodeText(const QByteArray &bytes);
qint64 GetFileSize(const QString &path);

void SplitText(const QString &text, const QString &separator, QStringList &list);
QString TextAfter(const QString &text, const QString &marker);
QString TextBefore(const QString &text, const QString &marker);
QString DropLastChars(const QString &text, int count);
QString RemoveTrailingChar(const QString &text, QChar ch);
QString StripLeadingDot(const QString &extension);

// Runs `/bin/sh -c command` in `folder` with standard output and error
// merged and returns what it printed; the empty text when it cannot start.
QString RunCommand(const QString &command, const QString &folder);
// True when something listens on 127.0.0.1:port (the port cannot be bound).
bool IsPortListening(int port);

// Writes "tarnwick: " + text as one line to standard error, so a terminal
// shows it and cron mails it.
void WriteStdErr(const QString &text);

} // namespace tarnwick
