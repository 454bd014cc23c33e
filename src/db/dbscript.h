#pragma once

#include "db/dbconnection.h"

#include <QString>
#include <functional>

namespace tarnwick {

// What a script does after a failed statement.
enum class TErrorAction { Fail, Abort, Ignore };

// Runs a text of several statements in order. The text is split by SQLite's
// own parser (the tail of sqlite3_prepare_v2), so semicolons inside strings,
// comments and trigger bodies are handled. Rows that a statement returns are
// skipped. No transaction is opened: statements before a failure stay done.
class TDBScript : public TObject
{
public:
    explicit TDBScript(TDBConnection *connection = nullptr) : FConnection(connection) {}
    TARNWICK_CLASS(TDBScript)

    void SetConnection(TDBConnection *connection) { FConnection = connection; }
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }
    QString SQL;

    // Called with the failing statement's text and SQLite's message. It may
    // raise an error itself (which leaves Execute unchanged); otherwise its
    // answer decides: Fail raises TError(message), Abort stops without error,
    // Ignore goes on with the next statement. Without a handler: Fail.
    using TErrorHandler = std::function<TErrorAction(const QString &statement, const QString &message)>;
    TErrorHandler OnError;

    // Runs SQL; returns false when a handler aborted. Raises "Connection is
    // not open." (or "Script has no connection.") before running anything.
    bool Execute();
    // 1-based number of the statement that ran last (the failing one after a
    // failure); 0 before the first.
    [[nodiscard]] int StatementNo() const { return FStatementNo; }

    // The statements of a text, split where SQLite's tokenizer sees a
    // complete statement (sqlite3_complete); blank pieces are dropped and an
    // unfinished last piece is kept as it is.
    [[nodiscard]] static QStringList SplitStatements(const QString &sql);

private:
    TDBConnection *FConnection = nullptr;
    int FStatementNo = 0;
};

} // namespace tarnwick
