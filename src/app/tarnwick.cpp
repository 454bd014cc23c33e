/*
 * Builds and runs the program's application object. RunProgram asks TSqliteTarnwick::Instance for
 * the object, which creates its services before anything runs: settings, the SQLite object
 * factory, the LOB factory, the batch-file creator and the session manager. RunProgram then calls
 * Run(), which leads to RunCommandLine or RunWindow. A start failure is reported once, on standard
 * error in command-line mode or in a message box otherwise, then logged and turned into the failed
 * exit status.
 */
#include "app/tarnwick.h"

#include "app/appsettings.h"
#include "app/installpaths.h"
#include "app/log.h"
#include "app/rttiutil.h"
#include "db/dbconnection.h"
#include "db/dblogon.h"
#include "db/dbobjectfactory.h"
#include "lob/lobobjectfactory.h"
#include "task/batchfilecreator.h"
#include "task/lobcmdlineprocessor.h"
#include "task/lobsessionexecutor.h"
#include "task/sessionmanager.h"

#include <QCoreApplication>

#include <cstdio>

namespace tarnwick {

namespace {

TTarnwick::WindowRunner &Runner()
{
    // A function-local static, so SetWindowRunner and RunWindow reach the same object whichever is
    // called first, without depending on the order in which globals are initialised.
    static TTarnwick::WindowRunner runner;
    return runner;
}

void PrintTo(FILE *stream, const QString &text)
{
    // The text is encoded as UTF-8 and flushed at once, so it reaches the terminal or pipe before
    // the process exits or writes to the other stream.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

TTarnwick::TTarnwick(const QString &executablePath, QStringList arguments)
    : TApp(executablePath, std::move(arguments))
{
}

TTarnwick::~TTarnwick() = default;

void TTarnwick::CreateServices()
{
    LoadAppSettings(!IsCommandLineMode());
    DBObjectFactory = std::make_unique<TDBObjectFactory>(QStringLiteral("SQLite"));
    // Both the source and the target pointer name the one owned factory, so they stay valid only
    // while this object owns it.
    TDBObjectFactory::SourceFactory = DBObjectFactory.get();
    TDBObjectFactory::TargetFactory = DBObjectFactory.get();
    LobObjectFactory = CreateLobObjectFactory();
    BatchFileCreator = std::make_unique<TLogonBatchFileCreator>();
    BatchFileCreator->ParamName = QStringLiteral("task");
    BatchFileCreator->SourceOption = DBObjectFactory->GetDBLogon()->GetLogonOption();
    // The target option is copied from the source option, so both sides of a batch file use the
    // one logon.
    BatchFileCreator->TargetOption = BatchFileCreator->SourceOption;
    // The session manager keeps a raw pointer to the batch-file creator; because the creator is
    // declared before the manager in the class, it is destroyed after the manager.
    SessionManager = std::make_unique<TSessionManager>(BatchFileCreator.get());
}

std::unique_ptr<TLobObjectFactory> TTarnwick::CreateLobObjectFactory()
{
    return std::make_unique<TLobObjectFactory>();
}

TTarnwick *TTarnwick::Current()
{
    // dynamic_cast gives null both when no application object exists and when it is not a
    // TTarnwick, so both cases raise the error.
    auto *current = dynamic_cast<TTarnwick *>(TApp::Existing());
    if (!current)
        throw TError(QStringLiteral("TTarnwick not create."));
    return current;
}

QString TTarnwick::UsageText()
{
    return QStringLiteral(
        "Usage: tarnwick                      open the window\n"
        "       tarnwick NAME=VALUE ...       run without a window\n"
        "\n"
        "Parameters (names are matched without regard to case):\n"
        "  task=FILE             run an export (.elt) or import (.ilt) task file\n"
        "  sql=FILE              run the SQL script in FILE (when no task is given)\n"
        "  logfile=FILE          append the run's log to FILE\n"
        "  sqlite_database=FILE  database to log on to (also: database=FILE);\n"
        "                        without it the task file's logon is used\n"
        "  sqlite_password=TEXT  password of an encrypted database (also: password=TEXT);\n"
        "                        - reads it from the first line of standard input,\n"
        "                        which keeps it out of the process list\n"
        "  sqlite_unicode=true|false\n"
        "\n"
        "  -h, --help            show this text\n"
        "  --version             show the version\n"
        "\n"
        "Exit status: 0 success, 1 the run could not be done, 2 some records failed;\n"
        "every failure is also reported on standard error.\n"
        "\n"
        "Task-file keys and examples: man tarnwick. Help pages: ") +
           GetHelpFolder() + QStringLiteral("/index.html\n");
}

QString TTarnwick::VersionText()
{
    return QStringLiteral("tarnwick " TARNWICK_VERSION "\n");
}

int TTarnwick::RunCommandLine()
{
    const QStringList &args = Arguments();
    // Help is checked before version, and each switch is found anywhere among the arguments, so
    // "--version -h" prints the usage text.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        PrintTo(stdout, UsageText());
        return ExitOk;
    }
    if (args.contains(QStringLiteral("--version"))) {
        PrintTo(stdout, VersionText());
        return ExitOk;
    }
    std::unique_ptr<TLobCmdLineProcessor> processor = CreateCmdLineProcessor();
    processor->DBObjectFactory = DBObjectFactory.get();
    // The session object factory lives on this stack frame only for the duration of the Process
    // call.
    TTarnwickSessionObjectFactory sessionFactory;
    processor->SessionObjectFactory = &sessionFactory;
    return processor->Process(args);
}

std::unique_ptr<TLobCmdLineProcessor> TTarnwick::CreateCmdLineProcessor()
{
    return std::make_unique<TLobCmdLineProcessor>();
}

void TTarnwick::RunWindow()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    // When no runner has been set, window mode returns at once.
    if (Runner())
        Runner()();
}

QString TTarnwick::GetSystemInfo() const
{
    QString info = TApp::GetSystemInfo();
    // The database version line is added only when the factory exists and its connection is open;
    // lines are joined with CR LF.
    if (DBObjectFactory && DBObjectFactory->GetConnection()->Connected())
        info += QStringLiteral("\r\nDB Version: ") + TDBConnection::ServerVersion();
    return info;
}

bool TTarnwick::Logon()
{
    TDBLogon *logon = DBObjectFactory->GetDBLogon();
    // The previous connection is closed before the dialog opens, so cancelling the dialog leaves
    // no connection.
    logon->Logoff();
    return logon->ShowLogonDialog();
}

void TTarnwick::SetWindowRunner(WindowRunner runner)
{
    Runner() = std::move(runner);
}

TTarnwick *TSqliteTarnwick::Instance(const QString &executablePath, const QStringList &arguments)
{
    // A second call returns the existing object, and the arguments passed to it are ignored.
    if (TApp *existing = TApp::Existing())
        return dynamic_cast<TTarnwick *>(existing);
    auto app = std::make_unique<TSqliteTarnwick>(executablePath, arguments);
    try {
        app->CreateServices();
    } catch (const TAbort &) {
        throw;
    } catch (const std::exception &e) {
        const QString message = ExceptionMessage(e);
        if (app->IsCommandLineMode())
            PrintTo(stderr, QStringLiteral("tarnwick: ") + message + QLatin1Char('\n'));
        else
            TApp::ShowMessage(message);
        TLog::Global()->Debug(message);
        throw TAbort();
    }
    // Ownership passes to the caller; on any exception above, the unique_ptr deletes the
    // half-built object.
    return app.release();
}

int RunProgram(const QString &executablePath, const QStringList &arguments)
{
    std::unique_ptr<TTarnwick> app;
    try {
        app.reset(TSqliteTarnwick::Instance(executablePath, arguments));
    } catch (const TAbort &) {
        return ExitFailed;
    }
    // The status stays ExitFailed when Run raises.
    int status = ExitFailed;
    try {
        status = app->Run();
    } catch (const std::exception &e) {
        // Window-mode start failures (the error log folder, say) end the run.
        const QString message = ExceptionMessage(e);
        TLog::Global()->Debug(message);
        if (app->WindowMode)
            TApp::ShowMessage(message);
        else
            PrintTo(stderr, QStringLiteral("tarnwick: ") + message + QLatin1Char('\n'));
    }
    // The application object and its services are destroyed before the status is returned.
    app.reset();
    return status;
}

} // namespace tarnwick
