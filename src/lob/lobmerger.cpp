#include "lob/lobmerger.h"

#include "app/rttiutil.h"
#include "db/dbdictionary.h"
#include "lob/lobsql.h"
#include "db/dbquery.h"

#include <sqlite3.h>

namespace tarnwick {

TLobMerger::~TLobMerger() = default;

void TLobMerger::DoBeforeConvert()
{
    RecNo = 0;
    TDBDictionary &dict = *Dictionary();
    const QString lob = SafeQuoteName(dict, FLobField);
    QString stmt = QStringLiteral("select ") + lob;
    // The rowid in the result lets each value stream from its row.
    const TTableKeyInfo key = ReadTableKeyInfo(Connection()->CheckedHandle(), FSchema.trimmed(), FTable.trimmed());
    if (key.Exists && !key.WithoutRowid && !key.RowIdName.isEmpty())
        stmt += QLatin1Char(',') + key.RowIdName;
    stmt += QStringLiteral(" from ") + SafeQualifiedName(dict, FSchema, FTable);
    const QString where = FWhere.trimmed();
    if (!where.isEmpty()) {
        if (where.toLower().startsWith(QLatin1String("where")))
            stmt += QLatin1Char(' ') + FWhere;
        else
            stmt += QStringLiteral(" where ") + FWhere;
    }
    FStatement = stmt;
    TDBQuery &q = LobQuery();
    q.Close();
    q.SetDeferLobs(true);
    q.SetSQL(stmt);
    q.Open();
    FLobColumn = 0;
    auto out = std::make_unique<QFile>(FOutputFile);
    // Unbuffered, so that a failing write is charged to its own row.
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw TError(QStringLiteral("Can not create file \"") + FOutputFile + QStringLiteral("\": ") + out->errorString());
    FOutputStream = std::move(out);
}

void TLobMerger::DoAfterConvert()
{
    QString failure;
    if (FOutputStream) {
        FOutputStream->close();
        if (FOutputStream->error() != QFileDevice::NoError)
            failure = QStringLiteral("Can not write file \"") + FOutputFile + QStringLiteral("\": ") + FOutputStream->errorString();
        FOutputStream.reset();
    }
    LobQuery().Close();
    if (!failure.isEmpty())
        throw TError(failure);
}

bool TLobMerger::HasNext()
{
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
        ++Status().ErrorCount;
        RecordError(QStringLiteral("Serial: ") + QString::number(RecNo + 1), e);
    }
}

void TLobMerger::AppendRow()
{
    TDBQuery &q = LobQuery();
    // An empty value still gets its line break; only NULL leaves no trace.
    if (sqlite3_column_type(q.Statement(), FLobColumn) == SQLITE_NULL)
        return;
    q.SaveLobToStream(FLobColumn, FOutputStream.get());
    if (FOutputStream->write("\r\n", 2) != 2)
        throw TError(QStringLiteral("Can not write file \"") + FOutputFile + QStringLiteral("\": ") + FOutputStream->errorString());
}

} // namespace tarnwick
