#pragma once

#include "app/rttiutil.h"
#include "lob/iterativeconverter.h"

#include <QList>
#include <functional>

namespace tarnwick {

// A converter over an in-memory list of records: the loop's own rules can
// be checked without a database. A record that is false fails.
class TListConverter : public TIterativeConverter
{
public:
    QList<bool> Records;
    int CountedTotal = -1;       // what CountTotal reports
    QList<int> Converted;        // 1-based numbers of converted records
    std::function<void(int)> OnRecord; // called with the record number
    bool FailBefore = false;
    int AfterConvertCalls = 0;

protected:
    void DoBeforeConvert() override
    {
        FRecNo = 0;
        if (FailBefore)
            throw TError(QStringLiteral("no such table: nowhere"));
    }
    void DoAfterConvert() override { ++AfterConvertCalls; }
    bool HasNext() override { return FRecNo < Records.size(); }
    void Next() override { ++FRecNo; }
    void CountTotal() override { Status().TotalCount = CountedTotal; }
    int GetRecNo() const override { return FRecNo + 1; }
    void ConvertOneRecord() override
    {
        if (OnRecord)
            OnRecord(FRecNo + 1);
        try {
            if (!Records[FRecNo])
                throw TError(QStringLiteral("record %1 is bad").arg(FRecNo + 1));
            Converted << FRecNo + 1;
        } catch (const TError &e) {
            ++Status().ErrorCount;
            RecordError(QStringLiteral("Serial: ") + QString::number(FRecNo + 1), e);
        }
    }

private:
    int FRecNo = 0;
};

} // namespace tarnwick
