/*
 * Runs a multi-statement SQL text on the connection one statement at a time and splits such a text
 * into statements. Execute keeps the UTF-8 text in one buffer and prepares from a moving position,
 * using the tail that sqlite3_prepare_v2 returns as the next start. Each prepared statement is
 * stepped to the end and its rows are thrown away. A failure goes to OnError, whose answer decides
 * whether Execute throws, returns false or goes on. SplitStatements also names, and lets Execute
 * skip past, a statement that does not parse.
 */
#include "db/dbscript.h"

#include "app/rttiutil.h"

#include <sqlite3.h>

#include <cstring>

namespace tarnwick {

bool TDBScript::Execute()
{
    if (!FConnection)
        throw TError(QStringLiteral("Script has no connection."));
    sqlite3 *db = FConnection->CheckedHandle();
    // pos, end and tail all point into this one buffer, so it must outlive the loop.
    const QByteArray text = SQL.toUtf8();
    // SQLite reads a statement up to a NUL only: what follows would be
    // dropped silently, so nothing is run.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        throw TError(QStringLiteral("The script holds a NUL character on line ")
                     + QString::number(text.left(nul).count('\n') + 1) + QStringLiteral("; nothing was run."));
    const char *pos = text.constData();
    const char *end = pos + text.size();
    FStatementNo = 0;
    while (pos < end) {
        sqlite3_stmt *raw = nullptr;
        const char *tail = nullptr;
        // The length is passed explicitly; on success tail points just past the statement that was
        // prepared.
        int rc = sqlite3_prepare_v2(db, pos, int(end - pos), &raw, &tail);
        TStmtHandle stmt(raw);
        // With no tail, the whole remaining text counts as this statement.
        const char *stop = tail ? tail : end;
        if (rc == SQLITE_OK && !stmt)
            break; // only blanks or comments remain
        // Counted before stepping, so after a failure StatementNo names the failing statement.
        ++FStatementNo;
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
        }
        // The error code comes from prepare or from step; a statement that only returned rows ends
        // with SQLITE_DONE.
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            const QString message = SqliteErrorMessage(db);
            // No statement object means prepare failed, so SQLite gave no usable end for it.
            const bool parsed = stmt != nullptr;
            // For "SELEC 1; SELECT 2;" that fails to parse, the reported statement is the first
            // split piece, "SELEC 1;".
            const QString statement = parsed ? QString::fromUtf8(pos, int(stop - pos)).trimmed()
                                           : SplitStatements(QString::fromUtf8(pos, int(end - pos))).value(0);
            stmt.reset();
            const TErrorAction action = OnError ? OnError(statement, message) : TErrorAction::Fail;
            if (action == TErrorAction::Fail)
                throw TError(message);
            if (action == TErrorAction::Abort)
                return false;
            if (!parsed) {
                // A statement that does not parse has no tail: go on after
                // the point where the tokenizer sees it complete.
                const QStringList rest = SplitStatements(QString::fromUtf8(pos, int(end - pos)));
                if (rest.size() <= 1)
                    return true;
                const QByteArray first = rest.first().toUtf8();
                // The piece is trimmed only of leading blanks and starts with a non-blank, so its
                // first match begins at the piece itself. For "  SELEC 1;  SELECT 2;", the match
                // is at offset 2 and stop lands after the semicolon.
                const char *found = static_cast<const char *>(memmem(pos, size_t(end - pos), first.constData(), size_t(first.size())));
                if (!found)
                    return true;
                stop = found + first.size();
            }
        }
        pos = stop;
    }
    return true;
}

QStringList TDBScript::SplitStatements(const QString &sql)
{
    QStringList statements;
    const QByteArray text = sql.toUtf8();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a semicolon can end a statement, so sqlite3_complete is asked only at these points.
        // A semicolon inside a quote or trigger body leaves the candidate incomplete, so it grows.
        if (text[i] != ';')
            continue;
        const QByteArray candidate = text.mid(start, i + 1 - start);
        if (!sqlite3_complete(candidate.constData()))
            continue;
        const QString statement = QString::fromUtf8(candidate).trimmed();
        // An empty statement such as ";;" yields a bare ";" and is dropped.
        if (statement != QLatin1String(";"))
            statements << statement;
        start = i + 1;
    }
    // Text after the last complete statement, such as an unterminated statement, is kept as one
    // trimmed piece.
    const QString rest = QString::fromUtf8(text.mid(start)).trimmed();
    if (!rest.isEmpty())
        statements << rest;
    return statements;
}

} // namespace tarnwick
