#pragma once

#include "app/tobject.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tarnwick {

class TFileLogAppender;

// Exit statuses of a run: success; the run could not be done; some records failed.
enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitRecordsFailed = 2 };

// The generic application object: run modes, window-mode logs, the exception
// hook and the system information. Exactly one exists per process.
class TApp : public TObject
{
public:
    // `arguments` are the command-line parameters without the program path.
    TApp(const QString &executablePath, QStringList arguments);
    ~TApp() override;
    TARNWICK_CLASS(TApp)

    QString AppName;
    bool WindowMode = false;

    [[nodiscard]] const QStringList &Arguments() const { return FArguments; }
    [[nodiscard]] virtual bool IsCommandLineMode() const { return !FArguments.isEmpty(); }
    // The single instance; raises "TApp not create." when there is none.
    static TApp *Instance();
    // The single instance, or null when there is none. Start-up asks this
    // instead of catching Instance's error: unwinding an exception costs every
    // run more than the rest of the object's construction.
    [[nodiscard]] static TApp *Existing();
    // Runs the chosen mode and returns the exit status.
    virtual int Run();
    virtual int RunCommandLine() { return ExitFailed; }
    virtual void RunWindow() = 0;
    [[nodiscard]] virtual QString GetSystemInfo() const;

    [[nodiscard]] static bool IsWindowMode();

    // The exception hook: logs the message at error level on "Global", shows
    // it in window mode and clears the exception statistics.
    void HandleException(const QString &message);

    // Shows a message to the user in window mode; set by the window layer.
    using MessageShower = std::function<void(const QString &message, const QString &details)>;
    static void SetMessageShower(MessageShower shower);
    static void ShowMessage(const QString &message);

    // The executable's name without folder and with the first ".exe" removed.
    [[nodiscard]] static QString AppNameFrom(const QString &executablePath);

protected:
    void StartLogging();
    void StopLogging();

private:
    QStringList FArguments;
    std::unique_ptr<TFileLogAppender> FErrorLog;
};

} // namespace tarnwick
