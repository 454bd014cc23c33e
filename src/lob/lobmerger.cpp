/*
 * Copies the LOB column of a table's selected rows into one output file, value after value.
 * DoBeforeConvert builds and opens the select, adds a rowid blob reader when the column can
 * stream, and creates the output file. HasNext, Next and ConvertOneRecord then walk the open query
 * one row at a time. DoAfterConvert closes the file and the query. A row that fails to write is
 * counted and recorded, and the run goes on.
 */
#include "lob/lobmerger.h"

#include "app/rttiutil.h"
#include "db/dbdictionary.h"
#include "lob/lobsql.h"
#include "lob/targetfiles.h"
#include "db/dbquery.h"

#include <sqlite3.h>

namespace tarnwick {

TLobMerger::TLobMerger(TDBObjectFactory *factory) : TLobConverter(factory) {}

TLobMerger::~TLobMerger() = default;

void TLobMerger::DoBeforeConvert()
{
    // RecNo starts at 0 so that error serials (RecNo + 1) start at 1. The reader of an earlier run
    // is dropped, so a column that cannot stream is never read through a stale one.
    RecNo = 0;
    FReader.reset();
    TDBDictionary &dict = *Dictionary();
    const QString lob = SafeQuoteName(dict, FLobField);
    QString from = QStringLiteral(" from ") + SafeQualifiedName(dict, FSchema, FTable);
    const QString where = FWhere.trimmed();
    // The emptiness and "where" tests use the trimmed text, but FWhere itself is appended
    // untrimmed.
    if (!where.isEmpty()) {
        if (where.toLower().startsWith(QLatin1String("where")))
            from += QLatin1Char(' ') + FWhere;
        else
            from += QStringLiteral(" where ") + FWhere;
    }
    // Stepping a statement reads every value it selects: from a plain column
    // of a rowid table only numbers, small blobs and text not stored as
    // UTF-8 are selected, the rest streams from its row by rowid.
    const TLobColumnInfo column = ReadLobColumnInfo(Connection()->CheckedHandle(), FSchema, FTable, FLobField);
    const bool stream = column.CanStream();
    // The streaming form selects three columns that AppendRow reads by index: 0 is the direct
    // value or NULL, 1 is the rowid, 2 is typeof. For example, a 5 MB blob gives NULL, its rowid
    // and 'blob', and is streamed.
    if (stream)
        FStatement = QStringLiteral("select ") + DirectValueExpression(lob, DirectWriteLimit, column.Utf8)
            + QLatin1Char(',') + column.RowIdName + QStringLiteral(",typeof(") + lob + QLatin1Char(')') + from;
    else
        FStatement = QStringLiteral("select ") + lob + from;
    TDBQuery &q = LobQuery();
    q.Close();
    BeginSequentialReads();
    q.SetDeferLobs(true);
    q.SetSQL(FStatement);
    q.Open();
    // The value is column 0 in both statement forms.
    FLobColumn = 0;
    if (stream)
        FReader = std::make_unique<TBlobReader>(Connection()->CheckedHandle(), column.Schema, FTable.trimmed(), FLobField);
    TDatabaseFiles(Connection()->CheckedHandle()).CheckPath(FOutputFile);
    auto out = std::make_unique<QFile>(FOutputFile);
    // Unbuffered, so that a failing write is charged to its own row.
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw TError(QStringLiteral("Can not create file \"") + FOutputFile + QStringLiteral("\": ") + out->errorString());
    // Ownership passes only after a successful open, so a failed creation leaves FOutputStream
    // null, and DoAfterConvert skips the close.
    FOutputStream = std::move(out);
}

void TLobMerger::DoAfterConvert()
{
    FReader.reset();
    QString failure;
    if (FOutputStream) {
        FOutputStream->close();
        // The error is read after close, so a failure on closing is also reported. It is raised
        // only after the query is closed and the sequential reads have ended.
        if (FOutputStream->error() != QFileDevice::NoError)
            failure = QStringLiteral("Can not write file \"") + FOutputFile + QStringLiteral("\": ") + FOutputStream->errorString();
        FOutputStream.reset();
    }
    LobQuery().Close();
    EndSequentialReads();
    if (!failure.isEmpty())
        throw TError(failure);
}

bool TLobMerger::HasNext()
{
    // Active guards against a query that never opened or was already closed.
    return LobQuery().Active() && !LobQuery().Eof();
}

void TLobMerger::Next()
{
    LobQuery().Next();
    ++RecNo;
}

void TLobMerger::CountTotal()
{
    CountQueryTotal();
}

void TLobMerger::ConvertOneRecord()
{
    try {
        AppendRow();
    } catch (const TError &e) {
        // Only this row is charged; the loop continues with the next one.
        ++Status().ErrorCount;
        RecordError(QStringLiteral("Serial: ") + QString::number(RecNo + 1), e);
    }
}

void TLobMerger::AppendRow()
{
    TDBQuery &q = LobQuery();
    sqlite3_stmt *stmt = q.Statement();
    if (!FReader) {
        // An empty value still gets its line break; only NULL leaves no trace.
        if (sqlite3_column_type(stmt, FLobColumn) == SQLITE_NULL)
            return;
        q.SaveLobToStream(FLobColumn, FOutputStream.get());
    } else if (const int type = sqlite3_column_type(stmt, FLobColumn); type != SQLITE_NULL) {
        const char *bytes = type == SQLITE_BLOB ? static_cast<const char *>(sqlite3_column_blob(stmt, FLobColumn))
                                                : reinterpret_cast<const char *>(sqlite3_column_text(stmt, FLobColumn));
        // sqlite3_column_bytes is called after the text or blob pointer, so it gives the length of
        // that same form. Size 0 skips the write, because an empty blob can come back as a null
        // pointer.
        const qint64 size = sqlite3_column_bytes(stmt, FLobColumn);
        if (size > 0 && FOutputStream->write(bytes, size) != size)
            throw TError(QStringLiteral("Can not write file \"") + FOutputFile + QStringLiteral("\": ")
                         + FOutputStream->errorString());
    } else {
        // Column 0 is NULL either for a NULL value or for a value left to streaming. Numbers never
        // reach here, so only 'blob' and 'text' stream; 'null' returns without writing CR LF.
        const QByteArray kind(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)));
        if (kind != "blob" && kind != "text")
            return;
        // Column 1 holds the rowid selected under the table's rowid name.
        FReader->Stream(sqlite3_column_int64(stmt, 1), FOutputStream.get());
    }
    // Every non-NULL value, including an empty one, ends with CR LF.
    if (FOutputStream->write("\r\n", 2) != 2)
        throw TError(QStringLiteral("Can not write file \"") + FOutputFile + QStringLiteral("\": ") + FOutputStream->errorString());
}

} // namespace tarnwick
