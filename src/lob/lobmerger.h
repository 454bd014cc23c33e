#pragma once

#include "lob/lobconverter.h"

#include <QFile>
#include <memory>

namespace tarnwick {

class TBlobReader;

// Writes the LOB values of a table's rows, one after the other, into one
// file: each non-NULL value byte for byte followed by CR LF; a NULL leaves
// no trace. The output file is created (emptied) when the run starts, after
// the statement has opened.
class TLobMerger : public TLobConverter
{
public:
    explicit TLobMerger(TDBObjectFactory *factory = nullptr);
    ~TLobMerger() override;
    TARNWICK_CLASS(TLobMerger)

    void SetSchema(const QString &schema) { FSchema = schema; }
    void SetTable(const QString &table) { FTable = table; }
    // Optional condition; one that begins with "where" is appended as it
    // stands, anything else after " where ".
    void SetWhere(const QString &where) { FWhere = where; }
    void SetLobField(const QString &field) { FLobField = field; }
    void SetOutputFile(const QString &path) { FOutputFile = path; }

    // Small blobs are read with their row, larger values stream from it.
    static constexpr qint64 DirectWriteLimit = qint64(1) << 20;

    // The statement of the last run.
    [[nodiscard]] const QString &Statement() const { return FStatement; }

protected:
    void DoBeforeConvert() override;
    void DoAfterConvert() override;
    [[nodiscard]] bool HasNext() override;
    void Next() override;
    void ConvertOneRecord() override;
    void CountTotal() override;

private:
    void AppendRow();

    QString FSchema;
    QString FTable;
    QString FWhere;
    QString FLobField;
    QString FOutputFile;
    QString FStatement;
    int FLobColumn = -1;
    std::unique_ptr<QFile> FOutputStream;
    std::unique_ptr<TBlobReader> FReader;
};

} // namespace tarnwick
