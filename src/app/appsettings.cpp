/*
 * Holds process-wide settings in the static members of small holder classes. Three holders read
 * keys of config.ini in the product's data folder through TIniFile, and TAppSettings reads its
 * launch flag through TRegistry. LoadAppSettings runs each holder's Load in turn and skips the
 * registry holder outside window mode. It turns any std::exception into a call to
 * ReportSettingsProblem, which logs the message and, in command-line mode, also prints the first
 * one to standard error.
 */
#include "app/appsettings.h"

#include "app/app.h"
#include "app/inifile.h"
#include "app/log.h"
#include "app/registry.h"
#include "app/rttiutil.h"
#include "app/sysutil.h"

#include <QFileInfo>

namespace tarnwick {

bool TTarnwickSettings::UseLobValueAsName = false;
QString TDBImportSettings::DefaultFieldType;
bool TAppSettings::ShowLaunch = true;
QString TSecuritySettings::PassPhrase = TSecuritySettings::DefaultPassPhrase;

namespace {

const QString NotShowLaunch = QStringLiteral("NotShowLaunch");

// "-1", any non-zero number or "True" read as true; anything else false.
bool RegTextToBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    // toLongLong accepts a sign, so "-1", which Save writes for a hidden dialog, gives -1 and
    // reads true; a word such as "yes" does not parse and reads false.
    const long long n = t.toLongLong(&ok);
    return ok && n != 0;
}

} // namespace

QString ConfigIniPath()
{
    return GetAppDataFolder(ProductName) + QStringLiteral("config.ini");
}

void TTarnwickSettings::Load()
{
    const QString path = ConfigIniPath();
    // When the file is absent nothing is read, so the static keeps its current value, false at
    // start.
    if (QFileInfo::exists(path))
        UseLobValueAsName = TIniFile(path).ReadBool(QStringLiteral("Export"), QStringLiteral("UseLobValueAsName"),
                                                    false);
}

void TTarnwickSettings::Save()
{
    TIniFile(ConfigIniPath()).WriteBool(QStringLiteral("Export"), QStringLiteral("UseLobValueAsName"),
                                        UseLobValueAsName);
}

void TDBImportSettings::Load()
{
    const QString path = ConfigIniPath();
    if (QFileInfo::exists(path))
        DefaultFieldType = TIniFile(path).ReadString(QStringLiteral("DBImport"),
                                                     QStringLiteral("DefaultFieldType"), QString());
}

void TAppSettings::Load()
{
    TRegistry reg;
    reg.Snapshot([&] { // one read of the store serves all
        if (!reg.OpenKey(AppRegKey, true))
            return;
        // On a first run an empty value is stored; an empty value reads false later, so ShowLaunch
        // stays true.
        if (!reg.ValueExists(NotShowLaunch)) {
            reg.WriteString(NotShowLaunch, QString());
            ShowLaunch = true;
            return;
        }
        QString text;
        try {
            text = reg.ReadString(NotShowLaunch);
        } catch (const std::exception &) {
            text.clear(); // a value of another kind reads as false
        }
        // The flag is stored inverted: "-1" means the dialog is not shown, so ShowLaunch becomes
        // false, while "0" or an empty value gives true.
        ShowLaunch = !RegTextToBool(text);
    });
}

void TAppSettings::Save()
{
    TRegistry reg;
    if (reg.OpenKey(AppRegKey, true))
        reg.WriteString(NotShowLaunch, ShowLaunch ? QStringLiteral("0") : QStringLiteral("-1"));
}

void TSecuritySettings::Load()
{
    const QString path = ConfigIniPath();
    // The default is reset before reading, so a second Load after the file was removed does not
    // keep an old phrase.
    PassPhrase = DefaultPassPhrase;
    if (QFileInfo::exists(path))
        PassPhrase = TIniFile(path).ReadString(QStringLiteral("Security"), QStringLiteral("PassPhrase"),
                                               DefaultPassPhrase);
    // ReadString returns a stored empty value rather than its default, so an empty key would
    // otherwise leave no pass phrase.
    if (PassPhrase.isEmpty())
        PassPhrase = DefaultPassPhrase;
}

void LoadAppSettings(bool windowMode)
{
    for (void (*load)() : {&TTarnwickSettings::Load, &TDBImportSettings::Load, &TAppSettings::Load,
                           &TSecuritySettings::Load}) {
        if (load == &TAppSettings::Load && !windowMode)
            continue;
        // Each holder is guarded on its own, so one that fails does not stop the ones after it
        // from loading.
        try {
            load();
        } catch (const std::exception &e) {
            ReportSettingsProblem(ExceptionMessage(e));
        }
    }
}

void ReportSettingsProblem(const QString &message)
{
    TLog::Global()->Error(message);
    // shown is function-static, so at most one message per process reaches standard error; every
    // message is still logged.
    static bool shown = false;
    const TApp *app = TApp::Existing();
    // With no TApp yet, commandLine is false and the message is only logged.
    const bool commandLine = app && app->IsCommandLineMode();
    if (!commandLine || shown)
        return;
    shown = true;
    WriteStdErr(QStringLiteral("[warn]\t") + message
                + QStringLiteral(". The run goes on with default settings and stores none."));
}

} // namespace tarnwick
