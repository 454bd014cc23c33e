#include "db/sqlexecutor.h"

#include "app/log.h"
#include "app/rttiutil.h"

namespace tarnwick {

TUniSqlExecutor::TUniSqlExecutor() : FScript(std::make_unique<TDBScript>())
{
    FScript->OnError = [this](const QString &statement, const QString &message) {
        return ScriptError(statement, message);
    };
}

TUniSqlExecutor::~TUniSqlExecutor() = default;

TErrorAction TUniSqlExecutor::ScriptError(const QString &, const QString &message)
{
    FSucceeded = false;
    throw TError(message);
}

bool TUniSqlExecutor::ExecuteSql(const QString &sql)
{
    TLog::Global()->Debug(sql);
    FSucceeded = true;
    FScript->SetConnection(FConnection);
    FScript->SQL = sql;
    FScript->Execute();
    return FSucceeded;
}

} // namespace tarnwick
