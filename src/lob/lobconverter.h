#pragma once

#include "lob/iterativeconverter.h"

#include <memory>

namespace tarnwick {

class TDBConnection;
class TDBDictionary;
class TDBObjectFactory;
class TDBQuery;
class TReadAheadScope;
class TTaskSession;

// Base of the exporter, importer and merger: a query on the database
// connection, the record counter and the task session of the run.
//
// Use: set the converter's session (or the merger's settings), bind an
// outputer (SetStatus(&Status()), Init()), then Execute(); Stop() from an
// event handler ends the run between two records. A failure that ends the
// run reaches the caller as TError; record failures reach only the status.
class TLobConverter : public TIterativeConverter
{
public:
    // Works on `factory`'s connection and dictionary; nullptr: the
    // application's factory (which must exist then). The query is bound to
    // the connection as it is now.
    explicit TLobConverter(TDBObjectFactory *factory = nullptr);
    ~TLobConverter() override;
    TARNWICK_CLASS(TLobConverter)

    [[nodiscard]] TDBQuery &LobQuery() { return *FLobQuery; }
    // The task session of the run (not owned); none for the merger.
    TTaskSession *Session = nullptr;
    // 0-based index of the current record.
    int RecNo = 0;

protected:
    [[nodiscard]] int GetRecNo() const override { return RecNo + 1; }

    // In window mode, leaves a copy of the session in the application-data
    // folder ("recent." + its extension) and logs it at debug level. A copy
    // that cannot be written is only logged.
    void SaveRecentSession();
    // TotalCount := the open query's row count; -1 (unknown) when it cannot
    // be counted, or when the status says the total is not shown.
    void CountQueryTotal();

    // Reads of the database files are read ahead until EndSequentialReads
    // (for converters that walk a result from start to end).
    void BeginSequentialReads();
    void EndSequentialReads();

    [[nodiscard]] TDBObjectFactory *Factory() const { return FFactory; }
    [[nodiscard]] TDBConnection *Connection() const;
    [[nodiscard]] TDBDictionary *Dictionary() const;

private:
    TDBObjectFactory *FFactory;
    std::unique_ptr<TDBQuery> FLobQuery;
    std::unique_ptr<TReadAheadScope> FReadAhead;
};

} // namespace tarnwick
