#pragma once

#include <QString>

namespace tarnwick {

// Registry key of the application's own values.
inline const QString AppRegKey = QStringLiteral("Software\\Corveth\\Tarnwick");
// The product's data folder name.
inline const QString ProductName = QStringLiteral("Tarnwick");

// Path of "config.ini" in the product's data folder (created when missing).
QString ConfigIniPath();

// "Export" / UseLobValueAsName of config.ini.
class TTarnwickSettings
{
public:
    static bool UseLobValueAsName;
    static void Load();
    static void Save();
};

// "DBImport" / DefaultFieldType of config.ini; read only.
class TDBImportSettings
{
public:
    static QString DefaultFieldType;
    static void Load();
};

// Whether the start-task dialog is shown; stored inverted as "NotShowLaunch".
class TAppSettings
{
public:
    static bool ShowLaunch;
    static void Load();
    static void Save();
};

// "Security" / PassPhrase of config.ini: the pass phrase of stored passwords.
// Its default keeps files written with the fixed phrase readable.
class TSecuritySettings
{
public:
    static inline const QString DefaultPassPhrase = QStringLiteral("80976");
    static QString PassPhrase;
    static void Load();
};

// Loads every holder once at start. The start dialog's setting is read only
// when `windowMode`: only windows use it, and reading it means reading the
// whole settings store, which holds every stored logon. A holder that cannot
// be loaded keeps its default; the problem is reported, never raised.
void LoadAppSettings(bool windowMode = true);

// Settings that cannot be read or stored (no home, a read-only or full home)
// must not stop a run: the problem is logged on "Global" at error level, and
// the first one of a command-line run is also shown on standard error.
void ReportSettingsProblem(const QString &message);

} // namespace tarnwick
