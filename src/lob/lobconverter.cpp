#include "lob/lobconverter.h"

#include "app/app.h"
#include "app/log.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "app/tarnwick.h"
#include "db/dbdictionary.h"
#include "db/dbobjectfactory.h"
#include "db/dbquery.h"
#include "db/readaheadvfs.h"
#include "task/tasksession.h"

namespace tarnwick {

namespace {

TDBObjectFactory *ApplicationFactory()
{
    TDBObjectFactory *factory = TTarnwick::Current()->DBObjectFactory.get();
    if (!factory)
        throw TError(QStringLiteral("The database object factory does not exist."));
    return factory;
}

} // namespace

TLobConverter::TLobConverter(TDBObjectFactory *factory)
    : FFactory(factory ? factory : ApplicationFactory()),
      FLobQuery(std::make_unique<TDBQuery>(FFactory->GetConnection()))
{
}

TLobConverter::~TLobConverter() = default;

TDBConnection *TLobConverter::Connection() const
{
    return FFactory->GetConnection();
}

TDBDictionary *TLobConverter::Dictionary() const
{
    return FFactory->GetDBDictionary();
}

void TLobConverter::SaveRecentSession()
{
    if (!Session || !TApp::IsWindowMode())
        return;
    TLogger *log = TLog::Global();
    log->Debug(QStringLiteral("Session Desc: ") + Session->GetName());
    // Only a record for the log: it must never keep a run from starting.
    try {
        const QString path = GetAppDataFolder(QStringLiteral("Tarnwick")) + QStringLiteral("recent.") + Session->DefaultExt();
        Session->WriteIni(path);
        log->Debug(ReadTextFile(path));
    } catch (const TError &e) {
        log->Debug(e.Message());
    }
}

void TLobConverter::BeginSequentialReads()
{
    FReadAhead.reset();
    FReadAhead = std::make_unique<TReadAheadScope>(Connection()->CheckedHandle());
}

void TLobConverter::EndSequentialReads()
{
    FReadAhead.reset();
}

void TLobConverter::CountQueryTotal()
{
    // Counting reads every page of the table's rows once more before the
    // run reads them: a twentieth of the time of exporting many small values.
    // Without a progress bar no one sees the total; the run's own result
    // counts what it converted.
    if (!Status().TotalShown) {
        Status().TotalCount = -1;
        return;
    }
    // A count that fails says nothing about the rows: the run goes through
    // the whole result without a known total rather than converting nothing.
    const qint64 count = FLobQuery->RecordCount();
    Status().TotalCount = count < 0 ? -1 : int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    if (count < 0)
        TLog::Global()->Debug(QStringLiteral("The rows of the query cannot be counted; the run goes without a total."));
}

} // namespace tarnwick
