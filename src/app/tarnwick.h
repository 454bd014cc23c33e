#pragma once

#include "app/app.h"

#include <functional>
#include <memory>

namespace tarnwick {

class TDBObjectFactory;
class TLobCmdLineProcessor;
class TLogonBatchFileCreator;
class TSessionManager;
class TLobObjectFactory;

// The program's application object: adds the database and LOB services, the
// window-mode start and the command-line start to TApp.
class TTarnwick : public TApp
{
public:
    TTarnwick(const QString &executablePath, QStringList arguments);
    ~TTarnwick() override;
    TARNWICK_CLASS(TTarnwick)

    // The single instance; raises "TTarnwick not create." when there is none.
    static TTarnwick *Current();

    int RunCommandLine() override;
    void RunWindow() override;
    [[nodiscard]] QString GetSystemInfo() const override;

    // Runs the window session (main window and message loop); set by the
    // window layer, which the core cannot link.
    using WindowRunner = std::function<void()>;
    static void SetWindowRunner(WindowRunner runner);

    // The database object factory for "SQLite", made by CreateServices.
    std::unique_ptr<TDBObjectFactory> DBObjectFactory;
    // Writes batch files with the current logon; its logon options are those
    // of the factory's logon.
    std::unique_ptr<TLogonBatchFileCreator> BatchFileCreator;
    // Offers to save changed task sessions; uses BatchFileCreator.
    std::unique_ptr<TSessionManager> SessionManager;
    // The source of LOB converters, made by CreateServices after the factory.
    std::unique_ptr<TLobObjectFactory> LobObjectFactory;

    // Closes the current connection and runs the logon dialog; true when a
    // connection was made.
    bool Logon();

    // Texts of --help and --version.
    [[nodiscard]] static QString UsageText();
    [[nodiscard]] static QString VersionText();

protected:
    // Creates the owned services; called once the object is the single instance.
    virtual void CreateServices();
    [[nodiscard]] virtual std::unique_ptr<TLobObjectFactory> CreateLobObjectFactory();
    [[nodiscard]] virtual std::unique_ptr<TLobCmdLineProcessor> CreateCmdLineProcessor();
};

// The SQLite edition.
class TSqliteTarnwick : public TTarnwick
{
public:
    using TTarnwick::TTarnwick;
    TARNWICK_CLASS(TSqliteTarnwick)

    // Constructs the single instance on the first call from the process's
    // arguments; afterwards returns it.
    static TTarnwick *Instance(const QString &executablePath, const QStringList &arguments);
};

// The program entry after the Qt application object exists: builds the
// application object, runs it and returns the exit status.
int RunProgram(const QString &executablePath, const QStringList &arguments);

} // namespace tarnwick
