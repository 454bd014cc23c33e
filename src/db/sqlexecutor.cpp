/*
 * Runs a SQL text through a TDBScript whose error hook records the failing statement and its
 * number, then throws TError, so a failure leaves ExecuteSql by exception and a normal return is
 * always true.
 */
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

TErrorAction TUniSqlExecutor::ScriptError(const QString &statement, const QString &message)
{
    // Set before throwing so the caller can read them after catching the error.
    FSucceeded = false;
    FFailedStatement = statement;
    FFailedStatementNo = FScript->StatementNo();
    throw TError(message);
}

bool TUniSqlExecutor::ExecuteSql(const QString &sql)
{
    TLog::Global()->Debug(sql);
    FSucceeded = true;
    FFailedStatement.clear();
    FFailedStatementNo = 0;
    // Set on every run, so a connection changed between calls takes effect.
    FScript->SetConnection(FConnection);
    FScript->SQL = sql;
    FScript->Execute();
    return FSucceeded;
}

} // namespace tarnwick
