#pragma once

#include "app/tobject.h"
#include "db/dbscript.h"

#include <memory>

namespace tarnwick {

class TDBConnection;

// Runs texts of statements that return no rows.
class TSqlExecutor : public TObject
{
public:
    TARNWICK_CLASS(TSqlExecutor)
    // True when every statement ran; a failure raises instead.
    virtual bool ExecuteSql(const QString &sql) = 0;
};

// Runs a text through a script on a connection (not owned). The first
// failing statement stops the run and raises SQLite's message unchanged;
// statements before it stay done (no transaction of its own). Every text is
// logged whole at debug level on "Global".
class TUniSqlExecutor : public TSqlExecutor
{
public:
    TUniSqlExecutor();
    ~TUniSqlExecutor() override;
    TARNWICK_CLASS(TUniSqlExecutor)

    void SetConnection(TDBConnection *connection) { FConnection = connection; }
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }
    bool ExecuteSql(const QString &sql) override;
    [[nodiscard]] bool Succeeded() const { return FSucceeded; }
    // After a failure: the failing statement's text and its 1-based number
    // in the text.
    [[nodiscard]] const QString &FailedStatement() const { return FFailedStatement; }
    [[nodiscard]] int FailedStatementNo() const { return FFailedStatementNo; }

private:
    TErrorAction ScriptError(const QString &statement, const QString &message);

    TDBConnection *FConnection = nullptr;
    std::unique_ptr<TDBScript> FScript;
    bool FSucceeded = true;
    QString FFailedStatement;
    int FFailedStatementNo = 0;
};

} // namespace tarnwick
