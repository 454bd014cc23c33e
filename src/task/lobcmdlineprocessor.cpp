/*
 * Runs a command-line job: it checks that a task or SQL file is named, replaces a "-" password
 * parameter with a line read from standard input, logs on, and then runs either the task file or
 * the SQL file as one script. A task file runs through the session factory's session, executor and
 * outputer. Each step logs its own failure and returns false, so Run stops at the first one. The
 * password step rewrites Params in place before Logon reads them. A task file takes precedence
 * over an SQL file when both are given.
 */
#include "task/lobcmdlineprocessor.h"

#include "app/inifile.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/sqlexecutor.h"
#include "lob/outputer.h"
#include "task/sessionexecutor.h"
#include "task/tasksession.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

namespace tarnwick {

namespace {

// Appended to the nothing-to-run message so the user is pointed to the help text.
const QString SeeHelp = QStringLiteral(" See 'tarnwick --help'.");

// The first line of standard input without its line end; nullopt at once
// at its end. A terminal is asked without echo.
std::optional<QByteArray> ReadStdInLine()
{
    // Only a terminal gets the prompt and has echo switched off; piped input is read without
    // either.
    const bool tty = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (tty && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    bool any = false;
    char c = 0;
    for (;;) {
        // Reads one byte at a time, so nothing past the line end is taken from standard input.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input, a read error or the line end stops the loop. `any` records whether a line
        // was seen, so input "\n" yields an empty password, while input with no bytes at all
        // yields nullopt.
        if (n <= 0 || c == '\n') {
            any = any || n > 0;
            break;
        }
        any = true;
        line += c;
    }
    // The saved settings go back and a newline ends the prompt line, since the Enter key was not
    // echoed.
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!any)
        return std::nullopt;
    // Strips one carriage return, so "secret\r\n" gives "secret".
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The first line of a statement that is not blank or a comment line.
QString FirstLine(const QString &statement)
{
    // Used to show a failed statement briefly. Blank lines and lines beginning with "--" are
    // skipped. If every line is one of these, the whole statement, trimmed, is returned.
    for (const QString &line : statement.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1String("--")))
            return text;
    }
    return statement.trimmed();
}

} // namespace

QStringList TLobCmdLineProcessor::KnownParamNames() const
{
    return {QStringLiteral("task"),          QStringLiteral("sql"),     QStringLiteral("logfile"),
            QStringLiteral("sqlite_database"), QStringLiteral("database"), QStringLiteral("sqlite_password"),
            QStringLiteral("password"),      QStringLiteral("sqlite_unicode")};
}

bool TLobCmdLineProcessor::Run()
{
    // Read first because CheckSomethingToRun and Logon both look at it.
    TaskFile = ParamValue(QStringLiteral("task"));
    // The order matters: nothing is prompted for when there is nothing to run, and the password
    // must be in Params before Logon passes them on.
    if (!CheckSomethingToRun() || !ReadPasswordParam() || !Logon())
        return false;
    if (!TaskFile.isEmpty())
        return RunTask();
    SqlFile = ParamValue(QStringLiteral("sql"));
    return RunSql();
}

bool TLobCmdLineProcessor::CheckSomethingToRun()
{
    // Checks values, not presence, so "task=" with nothing after it counts as not given; the
    // branches below tell which case it was.
    if (!TaskFile.isEmpty() || !ParamValue(QStringLiteral("sql")).isEmpty())
        return true;
    QString reason;
    if (HasParam(QStringLiteral("task")))
        reason = QStringLiteral("the parameter task= names no file.");
    else if (HasParam(QStringLiteral("sql")))
        reason = QStringLiteral("the parameter sql= names no file.");
    else
        reason = QStringLiteral("give a task file (task=FILE) or an SQL file (sql=FILE).");
    Logger->Error(QStringLiteral("Nothing to run: ") + reason + SeeHelp);
    return false;
}

bool TLobCmdLineProcessor::ReadPasswordParam()
{
    // Without database or server parameters the logon comes from the task file, so no password
    // parameter is looked at.
    if (!HasLogonParams())
        return true;
    // sqlite_password wins; password is used only when sqlite_password has an empty value. For
    // example, "password=-" alone reads standard input and rewrites that parameter.
    QString name = QStringLiteral("sqlite_password");
    if (ParamValue(name).isEmpty())
        name = QStringLiteral("password");
    if (ParamValue(name) != QLatin1String("-"))
        return true;
    const std::optional<QByteArray> line = ReadStdInLine();
    if (!line) {
        Logger->Error(QStringLiteral("The password is to come from standard input (") + name
                      + QStringLiteral("=-), but standard input is empty."));
        return false;
    }
    // Rewrites the first parameter whose name matches case-insensitively, so Logon gets the text
    // that was read in place of "-".
    for (QString &param : Params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq >= 0 && param.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            param = name + QLatin1Char('=') + QString::fromUtf8(*line);
            break;
        }
    }
    return true;
}

bool TLobCmdLineProcessor::HasLogonParams() const
{
    // A parameter counts when its name, in lower case, contains "database" or "server", for
    // example "sqlite_database=x.db". Entries without "=" are ignored.
    for (const QString &param : Params) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = param.left(eq).toLower();
        if (name.contains(QStringLiteral("database")) || name.contains(QStringLiteral("server")))
            return true;
    }
    return false;
}

bool TLobCmdLineProcessor::Logon()
{
    TDBLogon *logon = DBObjectFactory->GetDBLogon();
    try {
        // Command-line logon parameters take precedence over the task file's SourceDB section.
        if (HasLogonParams())
            return logon->LogonFromParams(Params);
        if (!TaskFile.isEmpty() && TMyIniFile(TaskFile).SectionExists(QStringLiteral("SourceDB")))
            return logon->LogonFromIni(TaskFile, QStringLiteral("SourceDB"));
        Logger->Error(QStringLiteral("Can not logon Source DB, no cmd params, no ini values."));
        return false;
    } catch (const std::exception &e) {
        Logger->Error(QStringLiteral("Exception on logon."));
        Logger->Error(ExceptionMessage(e));
        return false;
    }
}

bool TLobCmdLineProcessor::RunTask()
{
    if (!QFileInfo::exists(TaskFile)) {
        Logger->Error(QStringLiteral("task file: ") + TaskFile + QStringLiteral(" not exists."));
        return false;
    }
    Logger->Info(TaskFile);
    // Only files whose extension the factory accepts go on; without a factory nothing runs.
    if (!SessionObjectFactory || !SessionObjectFactory->IsTaskFile(TaskFile)) {
        Logger->Error(QStringLiteral("invalid task file."));
        return false;
    }
    std::unique_ptr<TTaskSession> session;
    try {
        session = SessionObjectFactory->CreateSession(TaskFile);
        // All invalid values are logged before failing, so the user sees every bad key at once.
        // CheckRunnable then throws for missing required keys.
        for (const QString &message : std::as_const(session->InvalidValues))
            Logger->Error(message);
        if (!session->InvalidValues.isEmpty())
            return false;
        session->CheckRunnable();
    } catch (const std::exception &e) {
        Logger->Error(ExceptionMessage(e));
        return false;
    }
    try {
        // The executor is declared after the outputer, so it is destroyed first, while the
        // outputer and the session it points to still exist.
        std::unique_ptr<TOutputer> outputer = SessionObjectFactory->CreateOutputer(TaskFile, LogFileName);
        std::unique_ptr<TSessionExecutor> executor = SessionObjectFactory->CreateExecutor(TaskFile);
        executor->SetSession(session.get());
        executor->SetOutputer(outputer.get());
        const bool ok = executor->Execute();
        // Set even when Execute succeeds, so a run that completed with some failed rows is still
        // known.
        FRecordsFailed = executor->FailedRecords() > 0;
        // The outputer put the reason into the log; a terminal or cron mail
        // gets it too.
        if (!ok)
            WriteStdErr(executor->LastError);
        return ok;
    } catch (const std::exception &e) {
        Logger->Error(QStringLiteral("Exception on Execute Task."));
        Logger->Error(ExceptionMessage(e));
        return false;
    }
}

bool TLobCmdLineProcessor::RunSql()
{
    Logger->Info(QStringLiteral("start execute sql."));
    bool ok = true;
    // Declared outside the try so the catch can ask which statement failed. It stays null when
    // reading the file or creating the executor threw, and the cast then gives null.
    std::unique_ptr<TSqlExecutor> executor;
    try {
        const QString text = ReadTextFile(SqlFile);
        Logger->Info(text);
        executor = TDBObjectFactory::CreateSqlExecutor(DBObjectFactory->GetConnection());
        executor->ExecuteSql(text);
    } catch (const std::exception &e) {
        QString message = QStringLiteral("Exception on execute sql: ") + ExceptionMessage(e);
        const auto *uni = dynamic_cast<const TUniSqlExecutor *>(executor.get());
        if (uni && uni->FailedStatementNo() > 0)
            message += QStringLiteral(" (statement ") + QString::number(uni->FailedStatementNo()) + QStringLiteral(": ")
                + FirstLine(uni->FailedStatement()) + QLatin1Char(')');
        Logger->Error(message);
        ok = false;
    }
    // SQLite would drop an open transaction silently when the connection
    // closes; the user must learn that the script's changes are gone.
    sqlite3 *db = DBObjectFactory->GetConnection()->Handle();
    // sqlite3_get_autocommit is zero while a transaction is open, for example after a script of
    // "BEGIN; INSERT ...;" with no COMMIT.
    if (db && !sqlite3_get_autocommit(db)) {
        try {
            // A failing ROLLBACK is ignored, so the error below is still logged and the run still
            // fails.
            DBObjectFactory->GetConnection()->ExecSql(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
        }
        Logger->Error(QStringLiteral("The script ended inside a transaction that it did not commit; "
                                     "its changes since BEGIN were rolled back."));
        ok = false;
    }
    Logger->Info(QStringLiteral("end execute sql."));
    return ok;
}

} // namespace tarnwick
