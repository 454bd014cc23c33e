/*
 * Reads and writes cron schedules. Parse expands an @ word, parses the five fields into bit sets
 * of matching values, and recognises the wizard's kinds (once, daily, weekly, monthly, start-up);
 * anything else stays Custom with its text kept. CronFields turns a kind back into five fields,
 * NextRunAfter searches the parsed fields for the next matching minute, and Description words the
 * schedule. Cron has no year field, so a year given to Parse becomes a guard that limits runs to
 * that year.
 */
#include "task/cronschedule.h"

#include "app/rttiutil.h"

#include <QStringList>

#include <algorithm>
#include <bitset>

namespace tarnwick {

namespace {

const char *const WeekDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One cron field as the set of values it matches; `star` when it began with
// "*", which matters for the day-of-month / day-of-week rule.
struct TField
{
    // Indexed by the value itself: minutes use bits 0 to 59, week days bits 0 to 7.
    std::bitset<64> Values;
    bool Star = false;
};

int NameValue(const QString &word, bool months)
{
    const QString lower = word.toLower();
    if (months) {
        for (int i = 0; i < 12; ++i)
            if (lower == QString::fromLatin1(MonthNames[i]).toLower())
                return i + 1;
    } else {
        for (int i = 0; i < 7; ++i)
            if (lower == QString::fromLatin1(WeekDayNames[i]).toLower())
                return (i + 1) % 7; // cron counts Sunday as 0
    }
    return -1;
}

bool ParseValue(const QString &text, int low, int high, bool names, bool months, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    // Names are tried only when the text is not a number; out-of-range numbers fail just like
    // unknown names.
    if (!ok && names)
        value = NameValue(text, months), ok = value >= 0;
    return ok && value >= low && value <= high;
}

// "*", "5", "1-5", "*/15", "1-31/2", lists of these; names for months and days.
bool ParseField(const QString &text, int low, int high, bool names, bool months, TField &field)
{
    field = {};
    field.Star = text.startsWith(QLatin1Char('*'));
    for (const QString &item : text.split(QLatin1Char(','))) {
        QString range = item;
        int step = 1;
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            bool ok = false;
            step = item.mid(slash + 1).toInt(&ok);
            if (!ok || step < 1)
                return false;
            range = item.left(slash);
        }
        int first = low, last = high;
        if (range != QLatin1String("*")) {
            const qsizetype dash = range.indexOf(QLatin1Char('-'));
            if (dash < 0) {
                if (!ParseValue(range, low, high, names, months, first))
                    return false;
                // A single start with a step runs to the field's end: "5/15" in minutes gives 5,
                // 20, 35 and 50.
                last = slash >= 0 ? high : first;
            } else if (!ParseValue(range.left(dash), low, high, names, months, first)
                       || !ParseValue(range.mid(dash + 1), low, high, names, months, last) || last < first) {
                return false;
            }
        }
        for (int v = first; v <= last; v += step)
            field.Values.set(v);
    }
    return true;
}

QString Expand(const QString &word)
{
    if (word == QLatin1String("@yearly") || word == QLatin1String("@annually"))
        return QStringLiteral("0 0 1 1 *");
    if (word == QLatin1String("@monthly"))
        return QStringLiteral("0 0 1 * *");
    if (word == QLatin1String("@weekly"))
        return QStringLiteral("0 0 * * 0");
    if (word == QLatin1String("@daily") || word == QLatin1String("@midnight"))
        return QStringLiteral("0 0 * * *");
    if (word == QLatin1String("@hourly"))
        return QStringLiteral("0 * * * *");
    return word;
}

struct TFields
{
    TField Minute, Hour, MonthDay, Month, WeekDay;
};

bool ParseFields(const QString &text, TFields &f)
{
    const QStringList parts = Expand(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Exactly five fields are required; a sixth, such as a year, fails the parse.
    if (parts.size() != 5)
        return false;
    if (!ParseField(parts[0], 0, 59, false, false, f.Minute) || !ParseField(parts[1], 0, 23, false, false, f.Hour)
        || !ParseField(parts[2], 1, 31, false, false, f.MonthDay) || !ParseField(parts[3], 1, 12, true, true, f.Month)
        || !ParseField(parts[4], 0, 7, true, false, f.WeekDay))
        return false;
    // Day 7 is another name for Sunday, so it is folded into bit 0, where DayMatches looks.
    if (f.WeekDay.Values.test(7))
        f.WeekDay.Values.set(0);
    return true;
}

bool IsNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    // toInt accepts a sign, which a wizard value never has, so "+5" and "-5" do not count as plain
    // numbers.
    return ok && !text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1Char('-'));
}

QList<int> Members(const TField &field, int low, int high)
{
    QList<int> list;
    for (int v = low; v <= high; ++v)
        if (field.Values.test(v))
            list << v;
    return list;
}

QString JoinNumbers(const QList<int> &values)
{
    QStringList list;
    for (int v : values)
        list << QString::number(v);
    return list.join(QLatin1Char(','));
}

bool DayMatches(const TFields &f, const QDate &day)
{
    if (!f.Month.Values.test(day.month()))
        return false;
    const bool dom = f.MonthDay.Values.test(day.day());
    // QDate counts Monday 1 to Sunday 7; % 7 turns Sunday into 0, as in the bit set.
    const bool dow = f.WeekDay.Values.test(day.dayOfWeek() % 7);
    // cron's rule: when both day fields are restricted, either one will do.
    if (f.MonthDay.Star || f.WeekDay.Star)
        return dom && dow;
    return dom || dow;
}

// Recognises the kinds of the wizard among parsed fields.
void Classify(const QStringList &parts, const TFields &f, int year, TCronSchedule &s)
{
    int minute = 0, hour = 0, day = 0, month = 0;
    if (!IsNumber(parts[0], minute) || !IsNumber(parts[1], hour))
        return;
    const QTime time(hour, minute);
    const bool domStar = parts[2] == QLatin1String("*"), monthStar = parts[3] == QLatin1String("*"),
               dowStar = parts[4] == QLatin1String("*");
    if (year > 0) {
        // A non-numeric month or day becomes 0, and that, or a day the month lacks, makes the date
        // invalid and leaves the schedule Custom.
        const QDate date(year, IsNumber(parts[3], month) ? month : 0, IsNumber(parts[2], day) ? day : 0);
        if (dowStar && date.isValid())
            s.Kind = TCronSchedule::TKind::Once, s.Time = time, s.Date = date;
        return;
    }
    if (domStar && monthStar && dowStar) {
        s.Kind = TCronSchedule::TKind::Daily, s.Time = time;
    } else if (domStar && monthStar) {
        s.Kind = TCronSchedule::TKind::Weekly, s.Time = time;
        // Week days are stored 1 to 7 with Sunday as 7, and bit d % 7 maps 7 back to Sunday's bit
        // 0. Example: "0 9 * * 1-5" gives Weekly at 09:00 on days 1 to 5.
        for (int d = 1; d <= 7; ++d)
            if (f.WeekDay.Values.test(d % 7))
                s.WeekDays << d;
    } else if (!domStar && dowStar && !f.MonthDay.Star) {
        s.Kind = TCronSchedule::TKind::Monthly, s.Time = time;
        s.MonthDays = Members(f.MonthDay, 1, 31);
        if (!monthStar)
            s.Months = Members(f.Month, 1, 12);
    }
}

} // namespace

QString TCronSchedule::WeekDayName(int day)
{
    // Values outside 1 to 7 here, or outside 1 to 12 for months, give an empty name.
    return day >= 1 && day <= 7 ? QString::fromLatin1(WeekDayNames[day - 1]) : QString();
}

QString TCronSchedule::MonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromLatin1(MonthNames[month - 1]) : QString();
}

QString TCronSchedule::CronFields() const
{
    // Cron writes the minute before the hour, so a Time of 14:05 gives "5 14".
    const QString at = QString::number(Time.minute()) + QLatin1Char(' ') + QString::number(Time.hour());
    switch (Kind) {
    case TKind::Once:
        if (!Date.isValid())
            throw TError(QStringLiteral("Please choose the date on which the task runs."));
        return at + QStringLiteral(" %1 %2 *").arg(Date.day()).arg(Date.month());
    case TKind::Daily:
        return at + QStringLiteral(" * * *");
    case TKind::Weekly: {
        if (WeekDays.isEmpty())
            throw TError(QStringLiteral("Please choose at least one day of the week."));
        QList<int> days;
        for (int d : WeekDays)
            days << d % 7;
        std::sort(days.begin(), days.end());
        return at + QStringLiteral(" * * ") + JoinNumbers(days);
    }
    case TKind::Monthly:
        if (MonthDays.isEmpty())
            throw TError(QStringLiteral("Please choose at least one day of the month."));
        return at + QLatin1Char(' ') + JoinNumbers(MonthDays) + QLatin1Char(' ')
            + (Months.isEmpty() ? QStringLiteral("*") : JoinNumbers(Months)) + QStringLiteral(" *");
    case TKind::Startup:
        return QStringLiteral("@reboot");
    case TKind::Custom:
        break;
    }
    // Custom returns its stored text unchanged.
    return Fields;
}

bool TCronSchedule::Parse(const QString &fields, int year, TCronSchedule &schedule)
{
    schedule = TCronSchedule();
    // simplified collapses runs of blanks, so the later split on single spaces in Classify yields
    // exactly the five parsed fields.
    const QString text = fields.simplified();
    if (text == QLatin1String("@reboot")) {
        // @reboot with a year cannot be the plain start-up kind, so it stays Custom and carries
        // the guard.
        if (year > 0)
            schedule.Kind = TKind::Custom, schedule.Fields = text, schedule.GuardYear = year;
        else
            schedule.Kind = TKind::Startup;
        return true;
    }
    TFields f;
    if (!ParseFields(text, f))
        return false;
    schedule.Kind = TKind::Custom;
    schedule.Fields = text;
    schedule.GuardYear = year;
    if (!text.startsWith(QLatin1Char('@'))) {
        TCronSchedule known;
        known.Kind = TKind::Custom;
        Classify(text.split(QLatin1Char(' ')), f, year, known);
        // The wizard kind replaces the Custom schedule only when it was recognised and has a valid
        // time; otherwise the raw text and guard stay.
        if (known.Kind != TKind::Custom && known.Time.isValid())
            schedule = known;
    }
    return true;
}

QDateTime TCronSchedule::NextRunAfter(const QDateTime &from) const
{
    TFields f;
    int year = YearGuard();
    // Start-up schedules have no next time, so an invalid QDateTime is returned.
    if (Kind == TKind::Startup || (Kind == TKind::Custom && Fields.startsWith(QLatin1String("@reboot"))))
        return {};
    try {
        // CronFields raises for an incomplete wizard schedule, and that, like unparsable text,
        // gives an invalid result.
        if (!ParseFields(Kind == TKind::Custom ? Fields : CronFields(), f))
            return {};
    } catch (const TError &) {
        return {};
    }
    // Seconds are dropped and one minute added, so only a run strictly after from is found:
    // 10:15:42 gives a start of 10:16:00.
    const QDateTime start = QDateTime(from.date(), QTime(from.time().hour(), from.time().minute())).addSecs(60);
    // Eight years reach the next 29 February that falls on a given week day.
    for (QDate day = start.date(); day.year() <= start.date().year() + 8; day = day.addDays(1)) {
        // With a year guard the search stops once past that year, and the next test skips days
        // before it.
        if (year > 0 && day.year() > year)
            break;
        if ((year > 0 && day.year() != year) || !DayMatches(f, day))
            continue;
        for (int h = 0; h < 24; ++h) {
            if (!f.Hour.Values.test(h))
                continue;
            for (int m = 0; m < 60; ++m) {
                const QDateTime at(day, QTime(h, m));
                // On the first day, minutes earlier than start can still match the fields, so each
                // candidate is compared with start.
                if (f.Minute.Values.test(m) && at >= start)
                    return at;
            }
        }
    }
    // No match within the window, or none in the guarded year, gives an invalid QDateTime.
    return {};
}

QString TCronSchedule::Description() const
{
    const QString at = QStringLiteral("At ") + Time.toString(QStringLiteral("HH:mm"));
    switch (Kind) {
    case TKind::Once:
        return at + QStringLiteral(" on ") + Date.toString(Qt::ISODate);
    case TKind::Daily:
        return at + QStringLiteral(" every day");
    case TKind::Weekly: {
        QStringList names;
        for (int d : WeekDays)
            names << WeekDayName(d);
        return at + QStringLiteral(" every ") + names.join(QStringLiteral(", "));
    }
    case TKind::Monthly: {
        QStringList months;
        for (int m : Months)
            months << MonthName(m);
        return at + QStringLiteral(" on day ") + JoinNumbers(MonthDays).replace(QLatin1Char(','), QStringLiteral(", "))
            + QStringLiteral(" of ") + (months.isEmpty() ? QStringLiteral("every month") : months.join(QStringLiteral(", ")));
    }
    case TKind::Startup:
        return QStringLiteral("At system start-up");
    case TKind::Custom:
        break;
    }
    // Custom schedules show their raw fields, followed by the guard year when one is set.
    return QStringLiteral("cron: ") + Fields + (GuardYear > 0 ? QStringLiteral(" in %1").arg(GuardYear) : QString());
}

} // namespace tarnwick
