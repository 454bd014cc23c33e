/*
 * Keeps one application object per process in a function-local static pointer, which the
 * constructor sets and the destructor clears, along with a process-wide message callback. Run
 * chooses command-line mode when there are arguments, turning any std::exception into ExitFailed.
 * Otherwise it uses window mode, which attaches an error-level file log around RunWindow.
 * HandleException logs the message, shows it in window mode together with the system information,
 * and clears the exception statistics.
 */
#include "app/app.h"

#include "app/debughelper.h"
#include "app/log.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

#include <sys/utsname.h>

namespace tarnwick {

namespace {

// The pointer is a function-local static, so it exists before first use; returning a reference
// lets the constructor and destructor assign it.
TApp *&SingleInstance()
{
    static TApp *instance = nullptr;
    return instance;
}

TApp::MessageShower &Shower()
{
    static TApp::MessageShower shower;
    return shower;
}

// Uses the PRETTY_NAME value from /etc/os-release, falling back to Qt's product name, then appends
// the kernel release when uname succeeds.
QString OsDescription()
{
    QString pretty;
    QFile release(QStringLiteral("/etc/os-release"));
    if (release.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : release.readAll().split('\n')) {
            if (line.startsWith("PRETTY_NAME=")) {
                // The offset of 12 skips "PRETTY_NAME="; the last matching line wins, and one pair
                // of surrounding quotes is stripped, so "X Y" in quotes gives X Y.
                pretty = QString::fromUtf8(line.mid(12)).trimmed();
                if (pretty.size() >= 2 && pretty.startsWith(QLatin1Char('"')) && pretty.endsWith(QLatin1Char('"')))
                    pretty = pretty.mid(1, pretty.size() - 2);
            }
        }
    }
    if (pretty.isEmpty())
        pretty = QSysInfo::prettyProductName();
    utsname name{};
    if (::uname(&name) == 0)
        pretty += QStringLiteral(", kernel ") + QString::fromUtf8(name.release);
    return pretty;
}

} // namespace

TApp::TApp(const QString &executablePath, QStringList arguments)
    : AppName(AppNameFrom(executablePath)), FArguments(std::move(arguments))
{
    // A second construction throws before registering, so the first object stays the registered
    // one.
    if (SingleInstance())
        throw TAbort();
    SingleInstance() = this;
}

TApp::~TApp()
{
    StopLogging();
    // Clears the slot only if this object is the registered one, leaving another instance
    // untouched.
    if (SingleInstance() == this)
        SingleInstance() = nullptr;
}

QString TApp::AppNameFrom(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // Removes the first case-sensitive ".exe" found anywhere in the name: "tool.exe" gives "tool",
    // while "TOOL.EXE" stays unchanged.
    const qsizetype at = name.indexOf(QStringLiteral(".exe"), 0, Qt::CaseSensitive);
    if (at >= 0)
        name.remove(at, 4);
    return name;
}

TApp *TApp::Existing()
{
    return SingleInstance();
}

TApp *TApp::Instance()
{
    if (!SingleInstance())
        throw TError(QStringLiteral("TApp not create."));
    return SingleInstance();
}

bool TApp::IsWindowMode()
{
    return SingleInstance() && SingleInstance()->WindowMode;
}

int TApp::Run()
{
    TLog::Global()->Debug(QStringLiteral("Start ") + AppName);
    if (IsCommandLineMode()) {
        // In command-line mode a std::exception is logged at debug level and becomes ExitFailed;
        // window mode has no such catch here.
        try {
            return RunCommandLine();
        } catch (const std::exception &e) {
            TLog::Global()->Debug(ExceptionMessage(e));
            return ExitFailed;
        }
    }
    WindowMode = true;
    StartLogging();
    RunWindow();
    StopLogging();
    return ExitOk;
}

void TApp::StartLogging()
{
    // Global holds only the raw pointer while FErrorLog owns the appender, so the appender lives
    // until StopLogging.
    auto appender = std::make_unique<TFileLogAppender>();
    appender->Level = TLogLevel::Error;
    appender->FileName = GetExceptionLogPath(AppName);
    TLog::Global()->AddAppender(appender.get());
    FErrorLog = std::move(appender);
    TExceptionStat::Start();
}

void TApp::StopLogging()
{
    FErrorLog.reset(); // detaches itself from "Global"
    TExceptionStat::Stop();
}

QString TApp::GetSystemInfo() const
{
    const QLocale locale = QLocale::system();
    return OsDescription() + QStringLiteral("\r\nSystem Language: ") +
           QLocale::languageToString(locale.language()) + QStringLiteral("\r\nSystem Decimal Separator: ") +
           locale.decimalPoint();
}

void TApp::HandleException(const QString &message)
{
    try {
        TLog::Global()->Error(message);
    } catch (const std::exception &e) {
        // The error log itself failed: the user still sees the first message.
        TLog::Global()->Debug(ExceptionMessage(e));
    }
    if (WindowMode)
        ShowMessage(message);
    TExceptionStat::Clear();
}

void TApp::SetMessageShower(MessageShower shower)
{
    Shower() = std::move(shower);
}

void TApp::ShowMessage(const QString &message)
{
    // With no shower set, the message is dropped silently.
    if (Shower()) {
        // The details are empty when no application object exists.
        const QString info = SingleInstance() ? SingleInstance()->GetSystemInfo() : QString();
        Shower()(message, info);
    }
}

} // namespace tarnwick
