#pragma once

#include "app/tobject.h"

#include <QString>

namespace tarnwick {

class TConvertStatus;

// Presents what a run reports. With a log file, Output appends one
// time-stamped entry per call.
class TOutputer : public TObject
{
public:
    TARNWICK_CLASS(TOutputer)

    QString LogFile; // empty: no file output
    void SetLogFile(const QString &path) { LogFile = path; }

    virtual void Init() = 0;
    virtual void Clear() {}
    // Appends "[time] " + text + CR LF to LogFile when it is set (created when
    // missing). Raises TError when the file cannot be written.
    virtual void Output(const QString &text);
};

// An outputer that watches a conversion status. Call SetLogFile, SetStatus
// and Init, in that order, before every run. The outputer must outlive the
// runs it is bound to; the status is not owned.
class TConvertOutputer : public TOutputer
{
public:
    TARNWICK_CLASS(TConvertOutputer)

    void SetStatus(TConvertStatus *status) { FStatus = status; }
    [[nodiscard]] TConvertStatus *Status() const { return FStatus; }

    // Binds the five events of Status to the Handle* operations, replacing
    // any earlier binding, and tells Status whether its total is shown.
    void Init() override;
    // Whether the total of a run is shown while it goes.
    [[nodiscard]] virtual bool ShowsTotal() const { return true; }

    virtual void HandleError() = 0;
    virtual void HandleMessage() = 0;
    virtual void HandleStart() = 0;
    virtual void HandleFinish() = 0;
    virtual void HandleProgress() = 0;

private:
    TConvertStatus *FStatus = nullptr;
};

// Writes error texts, stop messages and a one-line summary to LogFile; the
// outputer of command-line runs.
class TLogConvertOutputer : public TConvertOutputer
{
public:
    TARNWICK_CLASS(TLogConvertOutputer)

    void HandleError() override;
    void HandleMessage() override;
    void HandleStart() override {}
    // "N records    Elapsed: hh:mm:ss" + ".  E rows can not convert." when E > 0.
    void HandleFinish() override;
    void HandleProgress() override {}
    // Only the summary, which counts what was converted.
    [[nodiscard]] bool ShowsTotal() const override { return false; }

    [[nodiscard]] static QString SummaryText(const TConvertStatus &status);
};

} // namespace tarnwick
