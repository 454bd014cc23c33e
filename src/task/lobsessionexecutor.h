#pragma once

#include "lob/outputer.h"
#include "task/sessionexecutor.h"

#include <memory>

namespace tarnwick {

class TIterativeConverter;
class TLobExporter;
class TLobImporter;

// What both LOB executors share: stopping and counting through their converter.
class TLobSessionExecutor : public TSessionExecutor
{
public:
    void Stop() override;
    [[nodiscard]] int FailedRecords() const override;
    // The last run ended by Stop.
    [[nodiscard]] bool Stopped() const;

protected:
    [[nodiscard]] virtual TIterativeConverter &RunningConverter() const = 0;
};

// Runs export sessions through a TLobExporter of the application's LOB
// object factory; the converter lives as long as the executor.
class TLobExportSessionExecutor : public TLobSessionExecutor
{
public:
    TLobExportSessionExecutor();
    ~TLobExportSessionExecutor() override;
    TARNWICK_CLASS(TLobExportSessionExecutor)

    bool Execute() override;
    [[nodiscard]] TLobExporter &Converter() { return *FConverter; }

protected:
    [[nodiscard]] TIterativeConverter &RunningConverter() const override;

private:
    std::unique_ptr<TLobExporter> FConverter;
};

// The same for import sessions and TLobImporter.
class TLobImportSessionExecutor : public TLobSessionExecutor
{
public:
    TLobImportSessionExecutor();
    ~TLobImportSessionExecutor() override;
    TARNWICK_CLASS(TLobImportSessionExecutor)

    bool Execute() override;
    [[nodiscard]] TLobImporter &Converter() { return *FConverter; }

protected:
    [[nodiscard]] TIterativeConverter &RunningConverter() const override;

private:
    std::unique_ptr<TLobImporter> FConverter;
};

class TTerminalProgressMonitor;

// The outputer of command-line runs: the log outputer, whose log file
// failing does not end the run. The first record errors of a run also go to
// standard error; later ones only to the log, so that cron mail stays
// readable, and a summary there says how many failed in all. When standard
// error is a terminal it also shows a progress line there.
class TCmdLineConvertOutputer : public TLogConvertOutputer
{
public:
    TCmdLineConvertOutputer();
    ~TCmdLineConvertOutputer() override;
    TARNWICK_CLASS(TCmdLineConvertOutputer)
    static constexpr int MaxStdErrErrors = 20;

    void Init() override;
    void Output(const QString &text) override;
    void HandleError() override;
    void HandleStart() override;
    void HandleProgress() override;
    void HandleFinish() override;
    // Only a terminal gets a progress bar.
    [[nodiscard]] bool ShowsTotal() const override { return FTerminal != nullptr; }

private:
    int FShownErrors = 0;
    std::unique_ptr<TTerminalProgressMonitor> FTerminal; // null: not a terminal
};

// This program's factory: ".elt" export tasks and ".ilt" import tasks
// (extensions compared exactly), log outputers for the command line.
class TTarnwickSessionObjectFactory : public TSessionObjectFactory
{
public:
    [[nodiscard]] bool IsTaskFile(const QString &path) const override;
    [[nodiscard]] std::unique_ptr<TTaskSession> CreateSession(const QString &path) const override;
    [[nodiscard]] std::unique_ptr<TSessionExecutor> CreateExecutor(const QString &path) const override;
    [[nodiscard]] std::unique_ptr<TOutputer> CreateOutputer(const QString &path, const QString &logFile) const override;
};

} // namespace tarnwick
