#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwick {

enum class TLogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

// "[debug]\t" ... "[fatal]\t"; a value outside 1..4 gets the debug prefix.
QString LogLevelPrefix(int level);

// Time stamp of log lines: "yyyy-mm-dd hh:mm:ss:zzz" in local time.
QString LogTimeStamp();

// Appends "[" + time stamp + "] " + text + CR LF to the file as one write,
// under the process-wide log lock and an advisory lock on the file, so lines
// of two processes never interleave. Does nothing for an empty name; raises
// TError when the file cannot be opened or written.
void AppendLogLine(const QString &fileName, const QString &text);

class TLogAppender
{
public:
    TLogAppender() = default;
    TLogAppender(const TLogAppender &) = delete;
    TLogAppender &operator=(const TLogAppender &) = delete;
    // Detaches the appender from every logger, so nothing reaches it later.
    virtual ~TLogAppender();

    TLogLevel Level = TLogLevel::Debug;
    virtual void Append(const QString &text) = 0;
};

class TFileLogAppender : public TLogAppender
{
public:
    QString FileName;
    void Append(const QString &text) override;
};

class TMemoryLogAppender : public TLogAppender
{
public:
    QStringList Lines;
    int Capacity = 0; // characters of the whole text; 0 = no limit

    void Append(const QString &text) override;
    // Every line followed by CR LF.
    [[nodiscard]] QString GetText() const;
    void Clear();

private:
    qsizetype FLength = 0; // length of GetText(), kept up to date
};

class TLogger
{
public:
    void AddAppender(TLogAppender *appender);
    void RemoveAppender(TLogAppender *appender);
    [[nodiscard]] const QList<TLogAppender *> &Appenders() const { return FAppenders; }

    void Log(TLogLevel level, const QString &text);
    void Debug(const QString &text) { Log(TLogLevel::Debug, text); }
    void Info(const QString &text) { Log(TLogLevel::Info, text); }
    void Warn(const QString &text) { Log(TLogLevel::Warn, text); }
    void Error(const QString &text) { Log(TLogLevel::Error, text); }

private:
    QList<TLogAppender *> FAppenders; // not owned
};

// Registry of loggers by name, names compared without regard to case.
class TLog
{
public:
    static TLogger *GetLogger(const QString &name);
    static TLogger *Global() { return GetLogger(QStringLiteral("Global")); }
    static void DetachEverywhere(TLogAppender *appender);
};

} // namespace tarnwick
