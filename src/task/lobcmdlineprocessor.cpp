#include "task/lobcmdlineprocessor.h"

#include "app/inifile.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "db/sqlexecutor.h"
#include "lob/outputer.h"
#include "task/sessionexecutor.h"
#include "task/tasksession.h"

#include <QFileInfo>

namespace tarnwick {

bool TLobCmdLineProcessor::Run()
{
    TaskFile = ParamValue(QStringLiteral("task"));
    if (!Logon())
        return false;
    if (!TaskFile.isEmpty())
        return RunTask();
    SqlFile = ParamValue(QStringLiteral("sql"));
    if (!SqlFile.isEmpty())
        return RunSql();
    return true;
}

bool TLobCmdLineProcessor::HasLogonParams() const
{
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
    if (!SessionObjectFactory || !SessionObjectFactory->IsTaskFile(TaskFile)) {
        Logger->Error(QStringLiteral("invalid task file."));
        return false;
    }
    try {
        std::unique_ptr<TTaskSession> session = SessionObjectFactory->CreateSession(TaskFile);
        std::unique_ptr<TOutputer> outputer = SessionObjectFactory->CreateOutputer(TaskFile, LogFileName);
        std::unique_ptr<TSessionExecutor> executor = SessionObjectFactory->CreateExecutor(TaskFile);
        executor->SetSession(session.get());
        executor->SetOutputer(outputer.get());
        const bool ok = executor->Execute();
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
    try {
        const QString text = ReadTextFile(SqlFile);
        Logger->Info(text);
        TDBObjectFactory::CreateSqlExecutor(DBObjectFactory->GetConnection())->ExecuteSql(text);
    } catch (const std::exception &e) {
        Logger->Error(QStringLiteral("Exception on execute sql: ") + ExceptionMessage(e));
        ok = false;
    }
    Logger->Info(QStringLiteral("end execute sql."));
    return ok;
}

} // namespace tarnwick
