#include "app/log.h"

#include "app/rttiutil.h"

#include <QDateTime>
#include <QFile>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

std::mutex &LogFileLock()
{
    static std::mutex lock;
    return lock;
}

// Log files that are named pipes, open until the process ends.
std::map<QByteArray, int> &KeptOpen()
{
    static auto *files = new std::map<QByteArray, int>;
    return *files;
}

// Loggers live until the process ends.
QMap<QString, TLogger *> &Loggers()
{
    // Never destroyed: code that runs during static destruction may still log.
    static auto *loggers = new QMap<QString, TLogger *>;
    return *loggers;
}

void WriteAll(int fd, const QByteArray &bytes, const QString &fileName)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw TError(QStringLiteral("Cannot write log file \"%1\": %2")
                             .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
        data += n;
        left -= n;
    }
}

} // namespace

QString LogLevelPrefix(int level)
{
    switch (level) {
    case 1: return QStringLiteral("[info]\t");
    case 2: return QStringLiteral("[warn]\t");
    case 3: return QStringLiteral("[error]\t");
    case 4: return QStringLiteral("[fatal]\t");
    default: return QStringLiteral("[debug]\t");
    }
}

QString LogTimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
}

void AppendLogLine(const QString &fileName, const QString &text)
{
    if (fileName.isEmpty())
        return;
    const QByteArray line =
        (QLatin1Char('[') + LogTimeStamp() + QStringLiteral("] ") + text + QStringLiteral("\r\n")).toUtf8();
    std::lock_guard guard(LogFileLock());
    const QByteArray path = QFile::encodeName(fileName);
    if (const auto kept = KeptOpen().find(path); kept != KeptOpen().end()) {
        WriteAll(kept->second, line, fileName);
        return;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw TError(QStringLiteral("Cannot open log file \"%1\": %2")
                         .arg(fileName, QString::fromLocal8Bit(std::strerror(errno))));
    // A named pipe stays open: closed after each line, its reader would see
    // the end after the first one and the next open would wait for a reader
    // that never comes.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        KeptOpen().emplace(path, fd);
        WriteAll(fd, line, fileName);
        return;
    }
    std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) { ::close(*f); delete f; });
    // O_APPEND keeps each write at the end; the lock keeps a line that the
    // kernel splits into several writes whole against other processes.
    ::flock(fd, LOCK_EX);
    WriteAll(fd, line, fileName);
}

TLogAppender::~TLogAppender()
{
    TLog::DetachEverywhere(this);
}

void TFileLogAppender::Append(const QString &text)
{
    AppendLogLine(FileName, text);
}

void TMemoryLogAppender::Append(const QString &text)
{
    const QString line = LogTimeStamp() + QLatin1Char('\t') + text;
    Lines.append(line);
    FLength += line.size() + 2;
    if (Capacity <= 0 || FLength <= Capacity)
        return;
    const QString whole = GetText();
    const QString cut = QStringLiteral("......") + whole.right(Capacity - 6);
    // A cut text ends with CR LF; split it at its line breaks again.
    Lines = cut.split(QStringLiteral("\r\n"));
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    FLength = 0;
    for (const QString &l : std::as_const(Lines))
        FLength += l.size() + 2;
}

QString TMemoryLogAppender::GetText() const
{
    QString text;
    text.reserve(FLength);
    for (const QString &l : Lines) {
        text += l;
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TMemoryLogAppender::Clear()
{
    Lines.clear();
    FLength = 0;
}

void TLogger::AddAppender(TLogAppender *appender)
{
    FAppenders.append(appender);
}

void TLogger::RemoveAppender(TLogAppender *appender)
{
    FAppenders.removeAll(appender);
}

void TLogger::Log(TLogLevel level, const QString &text)
{
    const QString message = LogLevelPrefix(int(level)) + text;
    // Copy: an appender may detach itself while logging.
    const QList<TLogAppender *> appenders = FAppenders;
    for (TLogAppender *appender : appenders) {
        if (int(level) >= int(appender->Level))
            appender->Append(message);
    }
}

TLogger *TLog::GetLogger(const QString &name)
{
    TLogger *&logger = Loggers()[name.toLower()];
    if (!logger)
        logger = new TLogger;
    return logger;
}

void TLog::DetachEverywhere(TLogAppender *appender)
{
    for (TLogger *logger : std::as_const(Loggers()))
        logger->RemoveAppender(appender);
}

} // namespace tarnwick
