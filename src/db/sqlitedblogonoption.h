#pragma once

#include "db/dblogonoption.h"

namespace tarnwick {

// The SQLite logon: a database file.
class TSqliteDBLogonOption : public TDBLogonOption
{
public:
    TARNWICK_CLASS(TSqliteDBLogonOption)

    QString Database;

    // "Please choose Sqlite file." / "File " + Database + " not exists."
    [[nodiscard]] bool Validate() override;
    void LoadFromRegistry(const QString &logonKey) override;
    void SaveToRegistry(const QString &logonKey) override;
    void LoadFromIni(const QString &fileName, const QString &section) override;
    void SaveToIni(const QString &fileName, const QString &section) override;
    // sqlite_database (or database), sqlite_password (or password),
    // sqlite_unicode (lower-cased; "False" when empty).
    void LoadFromParams(const QStringList &parameters) override;
    [[nodiscard]] QString GetCmdLineParams() const override;
    void LoadFromConnection(TDBConnection *connection) override;
    void ApplyToConnection(TDBConnection *connection) override;
    [[nodiscard]] QString GetDBTypeName() const override { return QStringLiteral("Sqlite"); }
    // "Direct" = "True", "NativeDate" = "False".
    void PrepareConnection(TDBConnection *connection) override;
};

} // namespace tarnwick
