#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

namespace tarnwick {

// When a scheduled task runs, in the terms cron can express. A schedule is
// either one of the kinds the wizard offers or, for a line edited by hand in
// the crontab, Custom with its five cron fields kept as they were written.
class TCronSchedule
{
public:
    enum class TKind { Once, Daily, Weekly, Monthly, Startup, Custom };

    TKind Kind = TKind::Daily;
    QTime Time = QTime(0, 0);   // every kind but Startup and Custom
    QDate Date;                 // Once
    QList<int> WeekDays;        // Weekly: 1 = Monday ... 7 = Sunday, ascending
    QList<int> MonthDays;       // Monthly: 1..31, ascending
    QList<int> Months;          // Monthly: 1..12, ascending; empty = every month
    QString Fields;             // Custom: the five fields, or the "@" word
    int GuardYear = 0;          // Custom: the year its command checks, or 0

    // The schedule part of a cron line ("30 2 * * 1,3" or "@reboot"); for Once
    // the year is not part of it (see YearGuard). Raises TError when the
    // schedule is incomplete (no week day, no month day, invalid date).
    [[nodiscard]] QString CronFields() const;
    // The year a command must check before it runs, or 0.
    [[nodiscard]] int YearGuard() const { return Kind == TKind::Once ? Date.year() : Kind == TKind::Custom ? GuardYear : 0; }

    // Reads the schedule part of a cron line; `year` is the year a command's
    // guard names, or 0. Anything that is valid for cron but no kind of ours
    // becomes Custom. Returns false when the fields are not valid cron.
    static bool Parse(const QString &fields, int year, TCronSchedule &schedule);

    // The first time after `from` (to the minute) at which cron starts the
    // task; invalid when it never will again or at start-up only.
    [[nodiscard]] QDateTime NextRunAfter(const QDateTime &from) const;

    // For the list: "At 02:30 every day", "At system start-up", ...
    [[nodiscard]] QString Description() const;

    // English three-letter names, Monday first.
    static QString WeekDayName(int day);
    static QString MonthName(int month);
};

} // namespace tarnwick
