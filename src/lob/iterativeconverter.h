#pragma once

#include "app/tobject.h"
#include "lob/convertstatus.h"

#include <memory>

namespace tarnwick {

class TError;

// Drives one conversion run: walks the records of a source and converts them
// one at a time on the main thread, yielding to the event loop between
// records (at most every EventIntervalMs) so that a Stop() from a window
// handler ends the run between two records.
//
// Subclasses fill in the steps; Execute() owns the algorithm:
// DoBeforeConvert, DoStart, loop (HasNext, ShouldStop, ConvertOneRecord,
// DoAfterConvertOneRecord, Next), DoFinish; DoAfterConvert always runs last.
class TIterativeConverter : public TObject
{
public:
    TIterativeConverter();
    ~TIterativeConverter() override;
    TARNWICK_CLASS(TIterativeConverter)

    TIterativeConverter(const TIterativeConverter &) = delete;
    TIterativeConverter &operator=(const TIterativeConverter &) = delete;

    // Runs one conversion. True when the run ended normally, a requested stop
    // included. An exception from preparing, starting, the loop (outside the
    // per-record protection) or finishing reaches the caller after
    // DoAfterConvert has run; OnFinish is not fired then.
    bool Execute();
    // Requests a stop before the next record; safe at any time.
    void Stop() { FStopped = true; }
    [[nodiscard]] bool Stopped() const { return FStopped; }

    // The run's status, owned; outputers bind to it before Execute.
    [[nodiscard]] TConvertStatus &Status() { return *FStatus; }
    [[nodiscard]] const TConvertStatus &Status() const { return *FStatus; }

    // 0 = no limit (the default; the program never changes it).
    int MaxErrorCount = 0;
    [[nodiscard]] int LoggedErrorCount() const { return FLoggedErrorCount; }

    // Errors written to the log per run; later ones reach only the status.
    static constexpr int MaxLoggedErrors = 5;
    // Pending events are serviced after a record when this long has passed
    // since they were last serviced (and after the first record).
    static constexpr double EventIntervalMs = 10;

    // For ConvertOneRecord after ErrorCount was incremented: LastError :=
    // context + CR LF + message, fires OnError, logs the first five of a run.
    void RecordError(const QString &context, const TError &error);

protected:
    virtual void DoBeforeConvert() {}
    // Clears Stopped and the log count, CountTotal, Status.Start. Overrides
    // call the base at their end.
    virtual void DoStart();
    // Corrects TotalCount when fewer records came than counted (no stop, no
    // error), then Status.Finish.
    virtual void DoFinish();
    virtual void DoAfterConvert() {}
    [[nodiscard]] virtual bool HasNext() = 0;
    virtual void Next() = 0;
    // Converts the current record; catches and records its own TError.
    virtual void ConvertOneRecord() = 0;
    // Sets Status().TotalCount.
    virtual void CountTotal() = 0;
    // 1-based number of the current record.
    [[nodiscard]] virtual int GetRecNo() const = 0;

    [[nodiscard]] bool ShouldStop();
    void DoAfterConvertOneRecord();
    void LogError(const TError &error);

private:
    std::unique_ptr<TConvertStatus> FStatus;
    bool FStopped = false;
    int FLoggedErrorCount = 0;
    double FLastEvents = 0;
};

} // namespace tarnwick
