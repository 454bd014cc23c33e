#pragma once

#include "app/tobject.h"

#include <QString>
#include <memory>

namespace tarnwick {

class TConvertOutputer;
class TOutputer;
class TTaskSession;

// Runs one task session through its converter and reports to an outputer.
class TSessionExecutor : public TObject
{
public:
    TARNWICK_CLASS(TSessionExecutor)

    TTaskSession *Session = nullptr; // not owned
    TOutputer *Outputer = nullptr;   // not owned
    // The message of the error that ended the last run; empty when none did.
    QString LastError;

    virtual void SetSession(TTaskSession *session) { Session = session; }
    void SetOutputer(TOutputer *outputer) { Outputer = outputer; }
    // True when the run ended normally; a run-ending error is reported through
    // the outputer and on "Global", and gives false.
    virtual bool Execute() = 0;
    virtual void Stop() = 0;
    // Records that failed in the last run.
    [[nodiscard]] virtual int FailedRecords() const = 0;
};

// Turns a task file name into its session, executor and log outputer.
class TSessionObjectFactory
{
public:
    virtual ~TSessionObjectFactory() = default;
    [[nodiscard]] virtual bool IsTaskFile(const QString &path) const = 0;
    // A session loaded from the file.
    [[nodiscard]] virtual std::unique_ptr<TTaskSession> CreateSession(const QString &path) const = 0;
    // Null for a path of another kind.
    [[nodiscard]] virtual std::unique_ptr<TSessionExecutor> CreateExecutor(const QString &path) const = 0;
    [[nodiscard]] virtual std::unique_ptr<TOutputer> CreateOutputer(const QString &path,
                                                                    const QString &logFile) const = 0;
};

} // namespace tarnwick
