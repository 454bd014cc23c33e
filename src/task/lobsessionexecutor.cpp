/*
 * Connects LOB import and export tasks to the command line. The session factory picks the session
 * and executor kind by file extension. Each executor owns a converter made by the program's LOB
 * factory, hands it its session and runs it through RunConverter, which binds the outputer to the
 * converter's status. TCmdLineConvertOutputer adds a progress line on a terminal and copies the
 * first errors to standard error on top of logging. Stop, FailedRecords and Stopped all go to the
 * converter the subclass returns.
 */
#include "task/lobsessionexecutor.h"

#include "app/debughelper.h"
#include "app/log.h"
#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "lob/convertstatus.h"
#include "lob/lobexporter.h"
#include "lob/lobimporter.h"
#include "lob/lobobjectfactory.h"
#include "lob/outputer.h"
#include "lob/progressconvertoutputer.h"
#include "task/cmdlineprocessor.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/terminalprogress.h"

namespace tarnwick {

namespace {

template <typename T>
T *Checked(TObject *object, const char *typeName)
{
    // A null object also fails the cast, so a missing session or outputer throws TError instead of
    // being dereferenced.
    auto *result = dynamic_cast<T *>(object);
    if (!result)
        throw TError(TRttiUtil::CastErrorText(QStringLiteral("TObject"), QLatin1String(typeName), object));
    return result;
}

// The run shared by both executors: bind the outputer to the converter's
// status, run, turn a run-ending error into an output line and a log entry.
template <typename Converter>
bool RunConverter(Converter &converter, TOutputer *outputer, const QString &kind, QString &lastError)
{
    // Cleared first, so the message from an earlier failed run is not reported again.
    lastError.clear();
    auto *out = Checked<TConvertOutputer>(outputer, "TConvertOutputer");
    // The status is set before Init so the outputer's handlers, which read Status(), see this
    // converter's counts.
    out->SetStatus(&converter.Status());
    out->Init();
    bool result = true;
    try {
        // An exception ends the run: its message is stored for the caller, shown through the
        // outputer and logged, and false is returned.
        converter.Execute();
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        lastError = message;
        out->Output(message);
        TLog::Global()->Error(QStringLiteral("In TLob") + kind + QStringLiteral("SessionExecutor.Execute, ") + message);
        result = false;
    }
    // Runs on both paths, after success or after a caught exception.
    TExceptionStat::ReportIfAny(QStringLiteral("Lob ") + kind + QStringLiteral(" Has Exception."));
    return result;
}

} // namespace

TCmdLineConvertOutputer::TCmdLineConvertOutputer()
{
    // Without a terminal on standard error there is no progress line; errors and the summary still
    // go there.
    if (TTerminalProgressMonitor::StdErrIsTerminal())
        FTerminal = std::make_unique<TTerminalProgressMonitor>(stderr);
}

TCmdLineConvertOutputer::~TCmdLineConvertOutputer() = default;

void TCmdLineConvertOutputer::HandleStart()
{
    TLogConvertOutputer::HandleStart();
    if (FTerminal)
        StartProgressMonitor(*FTerminal, Status()->TotalCount);
}

void TCmdLineConvertOutputer::HandleProgress()
{
    TLogConvertOutputer::HandleProgress();
    if (FTerminal)
        FTerminal->Progress(Status()->ConvertedCount);
}

void TCmdLineConvertOutputer::Output(const QString &text)
{
    // Whatever follows on standard error starts on a line of its own.
    if (FTerminal)
        FTerminal->ClearLine();
    // A failure to write the log file is reported instead of thrown, so the conversion goes on.
    try {
        TLogConvertOutputer::Output(text);
    } catch (const std::exception &e) {
        ReportLogFileFailure(ExceptionMessage(e));
    }
}

void TCmdLineConvertOutputer::Init()
{
    // Reset on each Init, so a reused outputer counts its cap afresh.
    FShownErrors = 0;
    TLogConvertOutputer::Init();
}

void TCmdLineConvertOutputer::HandleError()
{
    // Only the first MaxStdErrErrors errors reach standard error, each on one line with CR LF
    // turned into ": ". The base call below still gets every error.
    if (FShownErrors < MaxStdErrErrors) {
        ++FShownErrors;
        if (FTerminal)
            FTerminal->ClearLine();
        WriteStdErr(QString(Status()->LastError).replace(QStringLiteral("\r\n"), QStringLiteral(": ")));
    }
    TLogConvertOutputer::HandleError();
}

void TCmdLineConvertOutputer::HandleFinish()
{
    TLogConvertOutputer::HandleFinish();
    if (FTerminal) {
        FTerminal->SetTotal(Status()->TotalCount);
        FTerminal->Done(Status()->ConvertedCount);
    }
    const TConvertStatus &s = *Status();
    // Nothing is printed when no row failed. For example, with 7 errors of which 3 were shown, the
    // text tells where the other 4 are: nowhere without a log file, not kept when writing the log
    // failed, or in the named log.
    if (s.ErrorCount == 0)
        return;
    QString text = SummaryText(s);
    if (s.ErrorCount > FShownErrors) {
        text += QStringLiteral(" Only the first ") + QString::number(FShownErrors) + QStringLiteral(" errors are shown here; ");
        if (LogFile.isEmpty())
            text += QStringLiteral("give logfile=FILE to keep them all.");
        else if (LogFileFailed())
            text += QStringLiteral("the log could not be written, so the others are not kept.");
        else
            text += QStringLiteral("all of them are in the log \"") + LogFile + QStringLiteral("\".");
    }
    if (FTerminal)
        FTerminal->ClearLine();
    WriteStdErr(text);
}

void TLobSessionExecutor::Stop()
{
    RunningConverter().Stop();
}

int TLobSessionExecutor::FailedRecords() const
{
    return RunningConverter().Status().ErrorCount;
}

bool TLobSessionExecutor::Stopped() const
{
    return RunningConverter().Stopped();
}

// The converter is created once per executor, from the current program's LOB factory.
TLobExportSessionExecutor::TLobExportSessionExecutor()
    : FConverter(TTarnwick::Current()->LobObjectFactory->CreateExporter())
{
}

TLobExportSessionExecutor::~TLobExportSessionExecutor() = default;

bool TLobExportSessionExecutor::Execute()
{
    // Checked throws before RunConverter's try, so a session of the wrong kind reaches the caller
    // as an exception.
    FConverter->ExportSession = Checked<TLobExportSession>(Session, "TLobExportSession");
    return RunConverter(*FConverter, Outputer, QStringLiteral("Export"), LastError);
}

TIterativeConverter &TLobExportSessionExecutor::RunningConverter() const
{
    return *FConverter;
}

TLobImportSessionExecutor::TLobImportSessionExecutor()
    : FConverter(TTarnwick::Current()->LobObjectFactory->CreateImporter())
{
}

TLobImportSessionExecutor::~TLobImportSessionExecutor() = default;

bool TLobImportSessionExecutor::Execute()
{
    FConverter->ImportSession = Checked<TLobImportSession>(Session, "TLobImportSession");
    return RunConverter(*FConverter, Outputer, QStringLiteral("Import"), LastError);
}

TIterativeConverter &TLobImportSessionExecutor::RunningConverter() const
{
    return *FConverter;
}

bool TTarnwickSessionObjectFactory::IsTaskFile(const QString &path) const
{
    // The suffix test is case-sensitive, so "task.ELT" is not a task file.
    return path.endsWith(QStringLiteral(".ilt")) || path.endsWith(QStringLiteral(".elt"));
}

std::unique_ptr<TTaskSession> TTarnwickSessionObjectFactory::CreateSession(const QString &path) const
{
    std::unique_ptr<TTaskSession> session;
    // Any path not ending in ".ilt" gets an export session, so callers check IsTaskFile first.
    if (path.endsWith(QStringLiteral(".ilt")))
        session = std::make_unique<TLobImportSession>();
    else
        session = std::make_unique<TLobExportSession>();
    session->LoadFromFile(path);
    return session;
}

std::unique_ptr<TSessionExecutor> TTarnwickSessionObjectFactory::CreateExecutor(const QString &path) const
{
    if (path.endsWith(QStringLiteral(".ilt")))
        return std::make_unique<TLobImportSessionExecutor>();
    if (path.endsWith(QStringLiteral(".elt")))
        return std::make_unique<TLobExportSessionExecutor>();
    // Returns null for any other extension.
    return nullptr;
}

std::unique_ptr<TOutputer> TTarnwickSessionObjectFactory::CreateOutputer(const QString &, const QString &logFile) const
{
    // The path is not used; the log file name, possibly empty, goes to the outputer.
    auto outputer = std::make_unique<TCmdLineConvertOutputer>();
    outputer->SetLogFile(logFile);
    return outputer;
}

} // namespace tarnwick
