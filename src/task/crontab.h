#pragma once

#include "task/cronschedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarnwick {

// One task of the user's crontab that this program wrote: a marker comment
// (name, creator, comment) followed by its cron line.
class TScheduledTask
{
public:
    QString Name;
    QString Creator;
    QString Comment;
    QString Program;
    QStringList Parameters;
    QString WorkingFolder;
    TCronSchedule Schedule;
    // False when the cron line was edited by hand into a command that is not
    // of the form this program writes; Program then holds the raw command,
    // and the task cannot be run from the list.
    bool CommandParsed = true;

    // Read from the task's own log file (the log of the batch script it
    // runs), when there is one; empty otherwise.
    QString LogFile;
    QDateTime LastRunTime;
    QString Status;

    // The command of the cron line: the program and each parameter quoted for
    // the shell, after "cd" into the working folder and, for a one-time task,
    // a check of the year. Raises TError for a text that cron cannot carry
    // (a line break or other control character).
    [[nodiscard]] QString CronCommand() const;
    // The marker comment and the cron line, each with its line end.
    [[nodiscard]] QByteArray CronLines() const;
    // Raises TError with a message for the user when the task cannot be written.
    void Validate() const;
    // Fills LogFile, LastRunTime and Status from the program's batch script.
    void ReadRunState();
};

// Where a crontab's text comes from and goes to.
class TCrontabSource
{
public:
    virtual ~TCrontabSource() = default;
    // The whole text; an empty crontab is empty text. Raises TError.
    [[nodiscard]] virtual QByteArray Read() = 0;
    // Replaces the whole text. Raises TError; then the crontab is unchanged.
    virtual void Write(const QByteArray &text) = 0;
};

// The running user's crontab, through `crontab -l` and `crontab -`.
class TUserCrontabSource : public TCrontabSource
{
public:
    [[nodiscard]] QByteArray Read() override;
    void Write(const QByteArray &text) override;
};

// A crontab held as text, for programs that must not touch the user's own
// (the screenshots, for instance).
class TTextCrontabSource : public TCrontabSource
{
public:
    explicit TTextCrontabSource(QByteArray text = {}) : Text(std::move(text)) {}
    [[nodiscard]] QByteArray Read() override { return Text; }
    void Write(const QByteArray &text) override { Text = text; }
    QByteArray Text;
};

// The tasks of one crontab. Load reads it; every change re-reads it first
// and refuses when it differs from what Load saw, so that an edit made
// meanwhile (by `crontab -e` in a terminal, say) is never overwritten. Lines
// this program did not write are kept byte for byte.
class TCrontab
{
public:
    // Uses the running user's crontab when `source` is null.
    explicit TCrontab(std::unique_ptr<TCrontabSource> source = nullptr);
    ~TCrontab();

    // Reads the crontab and its tasks (with their run state). Raises TError.
    void Load();
    [[nodiscard]] const QList<TScheduledTask> &Tasks() const { return FTasks; }
    [[nodiscard]] const TScheduledTask *Find(const QString &name) const;

    // Adds the task, or replaces the task of the same name in its place.
    // With `oldName`, the task of that name is replaced in its place (and a
    // different task called task.Name, which the user agreed to replace, is
    // removed). Raises TError (the crontab is then unchanged) when the task
    // is invalid, when the crontab changed since Load, or when it cannot be
    // written.
    void Save(const TScheduledTask &task, const QString &oldName = {});
    // Removes the named tasks; raises TError as Save does.
    void Remove(const QStringList &names);

    // Starts the task's program now, without a shell and detached from this
    // process. Raises TError when it cannot be started.
    static void Run(const TScheduledTask &task);

    // The text as Load last read it (or as this store last wrote it).
    [[nodiscard]] const QByteArray &Text() const { return FText; }

    // Splits text into foreign lines and tasks and joins them again; for the
    // store and its tests.
    static QList<TScheduledTask> ParseTasks(const QByteArray &text);

private:
    // Re-reads the crontab, refuses (showing what it now holds) when it changed, applies `change` to its
    // lines and writes them; then reloads.
    void Change(const std::function<void(QList<QByteArray> &lines)> &change);
    void Adopt(const QByteArray &text);

    std::unique_ptr<TCrontabSource> FSource;
    QByteArray FText;
    bool FLoaded = false;
    QList<TScheduledTask> FTasks;
};

// The name of the running user, and the computer's.
QString CurrentUserName();
QString ComputerName();

} // namespace tarnwick
