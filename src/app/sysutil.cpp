/*
 * Collects helpers for per-user folders, text files, string cutting, shell commands, a local port
 * probe and error output. User folders come from an absolute XDG variable or a fallback below
 * HOME, and raise TError when neither gives a usable folder. Text is written as UTF-8 with a
 * trailing CR LF and read back from UTF-8 or UTF-16 with every line ending turned into CR LF.
 */
#include "app/sysutil.h"

#include "app/rttiutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick {

QString UserBaseFolder(const char *xdgVariable, const QString &homeRelative)
{
    const QString xdg = qEnvironmentVariable(xdgVariable);
    // A relative or empty XDG value is ignored; example: XDG_DATA_HOME unset and HOME=/home/u give
    // /home/u/.local/share.
    if (QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        throw TError(QStringLiteral("No home folder: HOME is not set"));
    if (!QFileInfo(home).isDir())
        throw TError(QStringLiteral("No home folder: \"%1\" does not exist").arg(home));
    return QDir::cleanPath(home + QLatin1Char('/') + homeRelative);
}

QString GetAppDataFolder(const QString &name)
{
    QString base;
    try {
        base = UserBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
    } catch (const TError &e) {
        throw TError(QStringLiteral("Cannot create the data folder \"%1\". %2").arg(name, e.Message()));
    }
    const QString folder = base + QLatin1Char('/') + name;
    // The whole chain is created: a fresh account may lack ~/.local/share.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw TError(QStringLiteral("Cannot create \"%1\"").arg(folder));
    if (!QFileInfo(folder).isDir())
        throw TError(QStringLiteral("Cannot create \"%1\"").arg(folder));
    // The result ends with "/" so callers append a file name directly, as GetExceptionLogPath
    // does.
    return folder + QLatin1Char('/');
}

QString GetDocumentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Trailing slashes are cut, but a lone "/" is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString GetExceptionLogPath(const QString &name)
{
    return GetAppDataFolder(name) + QStringLiteral("exception.log");
}

void WriteTextFile(const QString &text, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = (text + QStringLiteral("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw TError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

// Probes by writing: an existing file is truncated to a single CR LF. Returns the empty text on
// success, else the reason.
QString CheckFileWritable(const QString &path)
{
    try {
        WriteTextFile(QString(), path);
        return {};
    } catch (const TError &e) {
        return e.Message();
    }
}

QString DecodeText(const QByteArray &bytes)
{
    // Checks the UTF-8, UTF-16 LE and UTF-16 BE byte order marks and drops the mark; without one
    // the bytes are taken as UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    return QString::fromUtf8(bytes);
}

QString ReadTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QString text = DecodeText(file.readAll());
    if (text.isEmpty())
        return text;
    // Example: "a\nb" and "a\r\nb\r\n" both give "a\r\nb\r\n"; a final newline adds no empty line,
    // and a CR inside a line is kept.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    QString result;
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        result += line + QStringLiteral("\r\n");
    }
    return result;
}

qint64 GetFileSize(const QString &path)
{
    QFile file(path);
    // Opening first turns a missing or unreadable file into a TError instead of a size of 0.
    if (!file.open(QIODevice::ReadOnly))
        throw TError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return file.size();
}

void SplitText(const QString &text, const QString &separator, QStringList &list)
{
    list.clear();
    // Only the whole text is trimmed, not the pieces: "a, ,b" split by "," gives "a", " ", "b"; an
    // empty separator gives the trimmed text as one item, and empty text gives one empty item.
    QString rest = text.trimmed();
    if (separator.isEmpty()) {
        list.append(rest);
        return;
    }
    qsizetype at;
    while ((at = rest.indexOf(separator)) >= 0) {
        list.append(rest.left(at));
        rest.remove(0, at + separator.size());
    }
    list.append(rest);
}

QString TextAfter(const QString &text, const QString &marker)
{
    const qsizetype at = text.indexOf(marker);
    // Uses the first occurrence; a missing marker gives the empty text, not the whole text.
    return at < 0 ? QString() : text.mid(at + marker.size());
}

QString TextBefore(const QString &text, const QString &marker)
{
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? QString() : text.left(at);
}

QString DropLastChars(const QString &text, int count)
{
    // A count larger than the text gives the empty text.
    return text.left(qMax<qsizetype>(0, text.size() - count));
}

QString RemoveTrailingChar(const QString &text, QChar ch)
{
    return text.endsWith(ch) ? text.left(text.size() - 1) : text;
}

QString StripLeadingDot(const QString &extension)
{
    return extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
}

QString RunCommand(const QString &command, const QString &folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // A command that cannot start gives the empty text; the exit code is never returned.
    if (!process.waitForStarted(-1))
        return {};
    QByteArray output;
    // Waits without a timeout, collecting stdout and stderr together until the process ends; the
    // last readAll takes what arrived after the final wait.
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(-1);
        output += process.readAll();
    }
    output += process.readAll();
    return QString::fromUtf8(output);
}

bool IsPortListening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without SO_REUSEADDR a port that only has connections in TIME_WAIT also
    // counts as taken, which errs on the safe side for choosing a free port.
    const bool taken =
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

void WriteStdErr(const QString &text)
{
    // Each message is one line prefixed "tarnwick: " and flushed at once.
    const QByteArray line = (QStringLiteral("tarnwick: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace tarnwick
