/*
 * Stores the tasks this program schedules in the user's crontab as pairs of lines, a marker
 * comment carrying name, creator and comment and then a cron line, and reads them back. CronLines
 * builds a pair from the schedule's fields and CronCommand; ParseTasks walks the lines with
 * ParseTaskAt, which decodes the marker and splits the command back into words, keeping a command
 * it cannot split whole with CommandParsed false. TCrontab keeps the text Load last read in FText;
 * Change re-reads it through FSource, refuses if it differs, edits the split lines, joins and
 * writes them, then reloads. Adopt then has each task find its log through its batch script and
 * judge the last run from the log's tail.
 */
#include "task/crontab.h"

#include "app/rttiutil.h"
#include "task/batchoptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// A line is a task marker only if it starts with exactly these bytes, so changing them would hide
// every task already written from ParseMarker.
const QByteArray MarkerPrefix = "# Tarnwick scheduled task (made by Tarnwick): ";
// cron ends a command at an unescaped "%"; these spellings keep it out of
// the line. In the guard cron removes the backslash; in a quoted word the
// shell's own printf brings the "%" back.
const QString YearWord = QStringLiteral("\"$(date +\\%Y)\"");
// SplitWords matches this exact spelling to turn it back into "%", so it must stay identical to
// what CronWord inserts.
const QString PercentWord = QStringLiteral("\"$(printf '\\045')\"");
// Unquoted characters that mean nothing special to the shell.
const QString PlainChars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+,:=@-");
// Only this much of a log's end is read; a run that began earlier is dated from the first whole
// entry in the tail.
const qint64 LogTailSize = 64 * 1024;
// A script larger than this is not read at all, so its task shows no log file, time or status.
const qint64 ScriptSizeLimit = 64 * 1024;

// Percent-encodes what could end the comment line or split its fields, and
// blanks at either end, which reading trims.
QByteArray EncodeField(const QString &text)
{
    QByteArray out;
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto b = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass through, so UTF-8 names stay readable; "%" itself is
        // escaped so that decoding never alters literal text. Example: " a;b" becomes "%20a%3Bb".
        if (b < 0x20 || b == 0x7f || c == '%' || c == ';' || c == '='
            || (c == ' ' && (i == 0 || i == bytes.size() - 1)))
            out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

QString DecodeField(const QByteArray &text)
{
    // Any "%XX" in the field is decoded, including ones typed by hand into the crontab.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

bool HasControlChar(const QString &text)
{
    // Checks UTF-16 units for the ASCII control range and DEL only.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString CronWord(const QString &what, const QString &text)
{
    // Checked before quoting because a line break would end the cron line and cut the task in two.
    if (HasControlChar(text))
        throw TError(what + QStringLiteral(" \"") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                     + QStringLiteral("\" holds a line break or another control character, which a crontab line "
                                      "can not carry."));
    // Every "%" becomes a quote, PercentWord and a quote; if the quoted text is 'a%b', the result
    // is 'a' then the word then 'b', so the quoted span closes around the substitution and
    // reopens.
    return ShellQuote(text).replace(QLatin1Char('%'), QLatin1Char('\'') + PercentWord + QLatin1Char('\''));
}

// One word as SplitWords rebuilt it, quotes and escapes removed; the year substitution adds no
// text and only sets Year.
struct TWord
{
    QString Text;
    bool Plain = true; // no quoting anywhere in it
    bool Year = false; // the year guard's "$(date ...)"
};

// Splits a command written in the form CronWord writes into words; false
// for anything else (pipes, variables, globs, other quoting).
bool SplitWords(const QString &s, QList<TWord> &words)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')) {
            ++i;
            continue;
        }
        TWord w;
        // A word runs to the next blank outside quotes; blanks inside a single-quoted span are
        // taken with it.
        while (i < n && s[i] != QLatin1Char(' ') && s[i] != QLatin1Char('\t')) {
            if (s[i] == QLatin1Char('\'')) {
                const qsizetype end = s.indexOf(QLatin1Char('\''), i + 1);
                // An unclosed quote means the command is not one CronWord wrote.
                if (end < 0)
                    return false;
                // As in the shell, text between single quotes is taken as it stands, with no
                // escapes.
                w.Text += s.mid(i + 1, end - i - 1), w.Plain = false, i = end + 1;
            } else if (QStringView(s).mid(i).startsWith(PercentWord)) {
                // Both substitutions begin with a double quote, which is not a plain character, so
                // any other double-quoted text fails the split.
                w.Text += QLatin1Char('%'), w.Plain = false, i += PercentWord.size();
            } else if (QStringView(s).mid(i).startsWith(YearWord)) {
                w.Year = true, w.Plain = false, i += YearWord.size();
            } else if (s[i] == QLatin1Char('\\') && i + 1 < n && s[i + 1] != QLatin1Char('%')) {
                w.Text += s[i + 1], w.Plain = false, i += 2;
            } else if (PlainChars.contains(s[i]) || s[i] == QLatin1Char('[') || s[i] == QLatin1Char(']')
                       || s[i] == QLatin1Char('&')) {
                w.Text += s[i++];
            } else {
                return false;
            }
        }
        words << w;
    }
    return true;
}

// True only for an unquoted word with exactly this text, so a quoted "&&" or "[" is data, not
// syntax.
bool IsPlain(const TWord &w, const char *text)
{
    return w.Plain && !w.Year && w.Text == QLatin1String(text);
}

// Reads back what CronCommand wrote.
bool ParseCommand(const QString &command, int &year, TScheduledTask &task)
{
    QList<TWord> w;
    if (!SplitWords(command, w))
        return false;
    qsizetype pos = 0;
    year = 0;
    // The guard is six words, "[", the year word alone, "=", the year number unquoted, "]" and
    // "&&", in the order CronCommand writes them.
    if (w.size() >= 6 && IsPlain(w[0], "[") && w[1].Year && w[1].Text.isEmpty() && IsPlain(w[2], "=")
        && w[3].Plain && IsPlain(w[4], "]") && IsPlain(w[5], "&&")) {
        bool ok = false;
        year = w[3].Text.toInt(&ok);
        // toInt fails on anything but a number, so a guard with another word there makes the whole
        // command unparsed.
        if (!ok || year <= 0)
            return false;
        pos = 6;
    }
    // The "cd" form needs the folder and "&&" after it; whether a program follows is checked next.
    if (pos + 2 < w.size() && IsPlain(w[pos], "cd") && IsPlain(w[pos + 2], "&&")) {
        task.WorkingFolder = w[pos + 1].Text;
        pos += 3;
    }
    if (pos >= w.size())
        return false;
    for (qsizetype k = pos; k < w.size(); ++k) {
        // A year word, or an unquoted word holding characters outside PlainChars (such as "&&"),
        // means more shell syntax than CronCommand writes, so the whole command is refused.
        if (w[k].Year || (w[k].Plain && std::any_of(w[k].Text.begin(), w[k].Text.end(),
                                                   [](QChar c) { return !PlainChars.contains(c); })))
            return false;
        if (k == pos)
            task.Program = w[k].Text;
        else
            task.Parameters << w[k].Text;
    }
    return true;
}

// Splits a cron line into its schedule fields and its command.
bool SplitCronLine(const QString &line, QString &fields, QString &command)
{
    const QString text = line.trimmed();
    // An "@" word such as "@reboot" is one field; any other schedule is five.
    const int count = text.startsWith(QLatin1Char('@')) ? 1 : 5;
    qsizetype i = 0;
    for (int f = 0; f < count; ++f) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
    }
    // simplified collapses runs of blanks: "30  2 * * 1  cmd" gives fields "30 2 * * 1" and
    // command "cmd".
    fields = text.left(i).simplified();
    command = text.mid(i).trimmed();
    // A line with no words past the fields has no command and is not a task line.
    return !command.isEmpty();
}

bool ParseMarker(const QByteArray &line, TScheduledTask &task)
{
    if (!line.startsWith(MarkerPrefix))
        return false;
    QByteArray rest = line.mid(MarkerPrefix.size());
    // SplitLines leaves each line end on the line, so it is cut off before the last value is
    // decoded.
    while (rest.endsWith('\n') || rest.endsWith('\r'))
        rest.chop(1);
    // ";" and "=" inside values are always escaped by EncodeField, so splitting here is exact;
    // parts without "=" and unknown keys are ignored, and a repeated key keeps its last value.
    for (const QByteArray &part : rest.split(';')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = part.left(eq).trimmed();
        const QString value = DecodeField(part.mid(eq + 1).trimmed());
        if (key == "name")
            task.Name = value;
        else if (key == "creator")
            task.Creator = value;
        else if (key == "comment")
            task.Comment = value;
    }
    // A marker without a name is not taken as a task.
    return !task.Name.isEmpty();
}

bool ParseTaskAt(const QList<QByteArray> &lines, qsizetype i, TScheduledTask &task)
{
    if (i + 1 >= lines.size() || !ParseMarker(lines[i], task))
        return false;
    QString line = QString::fromUtf8(lines[i + 1]);
    QString fields, command;
    // A commented-out line after a marker does not pair with it, so that task is not listed.
    if (line.trimmed().startsWith(QLatin1Char('#')) || !SplitCronLine(line, fields, command))
        return false;
    int year = 0;
    // Parsing into a copy keeps a failed parse from leaving a partial Program, Parameters or
    // WorkingFolder behind.
    TScheduledTask parsed = task;
    if (ParseCommand(command, year, parsed)) {
        task = parsed;
    } else {
        task.CommandParsed = false;
        task.Program = command;
    }
    // The pair counts as a task only if its schedule fields are valid cron as well.
    return TCronSchedule::Parse(fields, year, task.Schedule);
}

// Each line keeps its "\n" (the last may have none), so joining them gives back the text byte for
// byte; empty text gives no lines.
QList<QByteArray> SplitLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        lines << text.mid(start, next - start);
        start = next;
    }
    return lines;
}

// Index of the marker line of the named task, or -1.
qsizetype FindTask(const QList<QByteArray> &lines, const QString &name)
{
    // The first marker with the name wins; a cron line tried as a marker fails at the prefix
    // check.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        TScheduledTask task;
        if (ParseTaskAt(lines, i, task) && task.Name == name)
            return i;
    }
    return -1;
}

// The values of "task=" and "logfile=" in a batch script of ours, read
// without running it.
void ReadBatchScript(const QString &program, QString &taskFile, QString &logFile)
{
    const QFileInfo info(program);
    if (!info.isFile() || info.size() > ScriptSizeLimit)
        return;
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray head = file.read(ScriptSizeLimit);
    // Only files starting with "#!" are read as scripts.
    if (!head.startsWith("#!"))
        return;
    for (const QByteArray &raw : head.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        QList<TWord> words;
        // Lines SplitWords refuses (variables, pipes and the like) are skipped rather than guessed
        // at.
        if (line.startsWith(QLatin1Char('#')) || !SplitWords(line, words))
            continue;
        for (const TWord &w : words) {
            const qsizetype eq = w.Text.indexOf(QLatin1Char('='));
            const QString name = w.Text.left(eq).toLower();
            // Names compare case-insensitively and "session" counts as "task"; the value is
            // everything after the first "=".
            if (eq > 0 && (name == QLatin1String("task") || name == QLatin1String("session")))
                taskFile = w.Text.mid(eq + 1).trimmed();
            else if (eq > 0 && name == QLatin1String("logfile"))
                logFile = w.Text.mid(eq + 1).trimmed();
        }
        // Reading stops at the first line that gives a log file, so a "task=" further down is not
        // seen.
        if (!logFile.isEmpty())
            return;
    }
}

struct TLogLine
{
    QDateTime Time;
    QString Body;
};

// The first line a command-line run writes: the task file once logged on,
// or the failed logon.
bool IsRunStart(const QString &body, const QString &taskFile)
{
    // Bodies are compared after the timestamp, starting with the level in brackets and a tab.
    return (!taskFile.isEmpty() && body == QLatin1String("[info]\t") + taskFile)
        || body == QLatin1String("[info]\tstart execute sql.")
        || body == QLatin1String("[error]\tException on logon.")
        || body == QLatin1String("[error]\tCan not logon Source DB, no cmd params, no ini values.")
        || body.startsWith(QLatin1String("[error]\tNothing to run"));
}

bool IsRunEnd(const QString &body)
{
    // A run ends at an unbracketed line with the elapsed time, or at the end-of-SQL entry.
    return (!body.startsWith(QLatin1Char('[')) && body.contains(QLatin1String("    Elapsed: ")))
        || body == QLatin1String("[info]\tend execute sql.");
}

QList<TLogLine> ReadLogTail(const QString &path)
{
    QFile file(path);
    QList<TLogLine> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    if (file.size() > LogTailSize)
        file.seek(file.size() - LogTailSize);
    for (QByteArray raw : file.readAll().split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // "[yyyy-MM-dd hh:mm:ss:zzz] " then the entry.
        if (raw.size() < 26 || raw[0] != '[' || raw[24] != ']')
            continue;
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(raw.mid(1, 23)),
                                                     QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
        if (time.isValid())
            lines << TLogLine{time, QString::fromUtf8(raw.mid(26))};
    }
    return lines;
}

} // namespace

QString TScheduledTask::CronCommand() const
{
    QString command;
    // The guard comes first so that nothing, not even "cd", runs in another year; ParseCommand
    // expects exactly this order.
    if (const int year = Schedule.YearGuard(); year > 0)
        command += QStringLiteral("[ ") + YearWord + QStringLiteral(" = %1 ] && ").arg(year);
    if (!WorkingFolder.isEmpty())
        command += QStringLiteral("cd ") + CronWord(QStringLiteral("The working folder"), WorkingFolder)
            + QStringLiteral(" && ");
    command += CronWord(QStringLiteral("The program"), Program);
    for (const QString &param : Parameters)
        command += QLatin1Char(' ') + CronWord(QStringLiteral("The parameter"), param);
    return command;
}

QByteArray TScheduledTask::CronLines() const
{
    // Validation runs first, so an incomplete task throws before any text is built.
    Validate();
    return MarkerPrefix + "name=" + EncodeField(Name) + "; creator=" + EncodeField(Creator) + "; comment="
        + EncodeField(Comment) + '\n' + (Schedule.CronFields() + QLatin1Char(' ') + CronCommand()).toUtf8() + '\n';
}

void TScheduledTask::Validate() const
{
    if (Name.trimmed().isEmpty())
        throw TError(QStringLiteral("Please enter a name for the task."));
    if (Program.trimmed().isEmpty())
        throw TError(QStringLiteral("Please choose the program to run."));
    if (!CommandParsed)
        throw TError(QStringLiteral("The command of task \"%1\" was edited outside Tarnwick; change it with "
                                    "\"crontab -e\".").arg(Name));
    (void)Schedule.CronFields();
    (void)CronCommand();
}

void TScheduledTask::ReadRunState()
{
    // Cleared first so that a task with no readable log shows empty values, not those of an
    // earlier read.
    LogFile.clear();
    LastRunTime = {};
    Status.clear();
    QString taskFile;
    // Only a parsed command has a program path; otherwise Program holds the raw command.
    if (CommandParsed)
        ReadBatchScript(Program, taskFile, LogFile);
    if (LogFile.isEmpty())
        return;
    const QList<TLogLine> lines = ReadLogTail(LogFile);
    if (lines.isEmpty())
        return;
    // The last run begins at its first line, or else after the run before.
    qsizetype first = lines.size() - 1;
    // Walks back from the last entry and stops at a start entry or just after an end entry: in
    // [end A, x, y] it stops at x.
    while (first > 0 && !IsRunStart(lines[first].Body, taskFile) && !IsRunEnd(lines[first - 1].Body))
        --first;
    bool failed = false;
    // An error or fatal entry anywhere in the run marks it failed, ahead of every other status.
    for (qsizetype i = first; i < lines.size(); ++i)
        failed = failed || lines[i].Body.startsWith(QLatin1String("[error]"))
            || lines[i].Body.startsWith(QLatin1String("[fatal]"));
    LastRunTime = lines[first].Time;
    const QString &last = lines.last().Body;
    if (failed)
        Status = QStringLiteral("Failed");
    else if (!IsRunEnd(last))
        Status = QStringLiteral("Running");
    else if (last.contains(QLatin1String("can not convert")))
        Status = QStringLiteral("Some records failed");
    else
        Status = QStringLiteral("Succeeded");
}

QByteArray TUserCrontabSource::Read()
{
    QProcess crontab;
    crontab.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
    // A run that does not finish within 30 seconds counts as a failure to run crontab.
    if (!crontab.waitForStarted() || !crontab.waitForFinished(30000))
        throw TError(QStringLiteral("Can not run \"crontab -l\": ") + crontab.errorString()
                     + QStringLiteral(". Is cron installed?"));
    const QByteArray err = crontab.readAllStandardError();
    if (crontab.exitStatus() == QProcess::NormalExit && crontab.exitCode() == 0)
        return crontab.readAllStandardOutput();
    // A user without a crontab yet reads as empty text rather than an error.
    if (err.startsWith("no crontab for "))
        return {};
    throw TError(QStringLiteral("Can not read the crontab: ") + QString::fromLocal8Bit(err).trimmed());
}

void TUserCrontabSource::Write(const QByteArray &text)
{
    QProcess crontab;
    crontab.start(QStringLiteral("crontab"), {QStringLiteral("-")});
    if (!crontab.waitForStarted())
        throw TError(QStringLiteral("Can not run \"crontab -\": ") + crontab.errorString()
                     + QStringLiteral(". Is cron installed?"));
    crontab.write(text);
    // Closing stdin tells crontab the text is complete, which it needs before it can finish.
    crontab.closeWriteChannel();
    if (!crontab.waitForFinished(30000))
        throw TError(QStringLiteral("\"crontab -\" did not finish."));
    if (crontab.exitStatus() != QProcess::NormalExit || crontab.exitCode() != 0)
        throw TError(QStringLiteral("Can not write the crontab: ")
                     + QString::fromLocal8Bit(crontab.readAllStandardError()).trimmed());
}

TCrontab::TCrontab(std::unique_ptr<TCrontabSource> source)
    : FSource(source ? std::move(source) : std::make_unique<TUserCrontabSource>())
{
}

TCrontab::~TCrontab() = default;

void TCrontab::Load()
{
    Adopt(FSource->Read());
}

void TCrontab::Adopt(const QByteArray &text)
{
    FText = text;
    // Set so that Change compares later reads against this text; before any Load nothing is
    // compared.
    FLoaded = true;
    FTasks = ParseTasks(FText);
    for (TScheduledTask &task : FTasks)
        task.ReadRunState();
}

const TScheduledTask *TCrontab::Find(const QString &name) const
{
    for (const TScheduledTask &task : FTasks)
        if (task.Name == name)
            return &task;
    return nullptr;
}

QList<TScheduledTask> TCrontab::ParseTasks(const QByteArray &text)
{
    const QList<QByteArray> lines = SplitLines(text);
    QList<TScheduledTask> tasks;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        TScheduledTask task;
        if (ParseTaskAt(lines, i, task)) {
            tasks << task;
            // Skips the cron line just paired so it is not tried as a marker.
            ++i;
        }
    }
    return tasks;
}

void TCrontab::Change(const std::function<void(QList<QByteArray> &lines)> &change)
{
    const QByteArray current = FSource->Read();
    // The whole text is compared byte for byte; Adopt runs before the throw so the list shows what
    // the crontab now holds.
    if (FLoaded && current != FText) {
        Adopt(current);
        throw TError(QStringLiteral("The crontab was changed by another program (\"crontab -e\", for instance) "
                                    "since this list was shown, so nothing was changed. The list now shows the "
                                    "crontab as it is; please check it and try again."));
    }
    // `crontab -l` shows a carriage return as "\r", so such a line read back
    // would be written with a backslash and an "r" in its place.
    static const QRegularExpression shownReturn(QStringLiteral("\\\\r$"), QRegularExpression::MultilineOption);
    if (QString::fromUtf8(current).contains(shownReturn))
        throw TError(QStringLiteral("Lines of the crontab end in carriage returns (Windows line ends), which "
                                    "\"crontab -l\" does not show as they are, so Tarnwick does not rewrite it. "
                                    "Remove them with \"crontab -e\" and try again."));
    QList<QByteArray> lines = SplitLines(current);
    // If `change` throws, nothing is written and the crontab stays as read.
    change(lines);
    QByteArray text;
    for (const QByteArray &line : std::as_const(lines))
        text += line;
    FSource->Write(text);
    // Reloading makes FText match what was written, so the next Change does not see its own write
    // as an outside edit.
    Load();
}

void TCrontab::Save(const TScheduledTask &task, const QString &oldName)
{
    // The entry is built, and so validated, before the crontab is read, so an invalid task throws
    // without touching it.
    const QList<QByteArray> entry = SplitLines(task.CronLines());
    Change([&](QList<QByteArray> &lines) {
        // A new task whose name is already present replaces that task in its place.
        const QString replaced = oldName.isEmpty() ? task.Name : oldName;
        qsizetype at = FindTask(lines, replaced);
        if (at < 0 && !oldName.isEmpty())
            throw TError(QStringLiteral("The task \"%1\" no longer exists.").arg(oldName));
        // A renamed task takes the place of the one called by its new name,
        // which the user agreed to replace.
        if (replaced != task.Name) {
            if (const qsizetype other = FindTask(lines, task.Name); other >= 0) {
                lines.remove(other, 2);
                // Two lines before `at` were removed, so `at` moves back by two: other 2, at 6
                // gives at 4.
                if (other < at)
                    at -= 2;
            }
        }
        if (at >= 0) {
            // Overwriting the pair in place keeps the task where it was among the other lines.
            lines[at] = entry[0];
            lines[at + 1] = entry[1];
            return;
        }
        // A last line without a line end gets one, so the entry starts on a line of its own.
        if (!lines.isEmpty() && !lines.last().endsWith('\n'))
            lines.last() += '\n';
        lines << entry;
    });
}

void TCrontab::Remove(const QStringList &names)
{
    Change([&](QList<QByteArray> &lines) {
        for (const QString &name : names)
            for (qsizetype at = FindTask(lines, name); at >= 0; at = FindTask(lines, name))
                lines.remove(at, 2);
    });
}

void TCrontab::Run(const TScheduledTask &task)
{
    if (!task.CommandParsed)
        throw TError(QStringLiteral("The command of task \"%1\" was edited outside Tarnwick, so Tarnwick does not "
                                    "run it; run it from a terminal.").arg(task.Name));
    QProcess process;
    process.setProgram(task.Program);
    process.setArguments(task.Parameters);
    // cron starts a command in the home folder.
    process.setWorkingDirectory(task.WorkingFolder.isEmpty() ? QDir::homePath() : task.WorkingFolder);
    // The program gets no input, as under cron, rather than sharing this process's standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw TError(QStringLiteral("Can not start \"%1\": %2").arg(task.Program, process.errorString()));
}

QString CurrentUserName()
{
    // Uses the effective user's account entry and falls back to the USER variable when there is
    // none.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString ComputerName()
{
    return QSysInfo::machineHostName();
}

} // namespace tarnwick
