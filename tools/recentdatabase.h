#pragma once

#include "db/dbconnection.h"
#include "db/dbobjectfactory.h"
#include "db/sqlitedblogonoption.h"

namespace tarnwick {

// Puts a database file into the logon dialog's recent list, as a successful
// logon would; it becomes the selected entry only when none was chosen yet.
inline void AddRecentDatabase(const QString &path)
{
    TSqliteDBLogonOption option;
    option.Database = path;
    option.UseUnicode = QStringLiteral("True");
    std::unique_ptr<TDBConnection> connection = TDBObjectFactory::CreateConnection(QStringLiteral("SQLite"));
    option.PrepareConnection(connection.get());
    option.ApplyToConnection(connection.get());
    const QString key = option.GetLogonKey(connection.get());
    option.SaveToRegistry(key);
    if (option.GetLastLogon(QString()).isEmpty())
        option.SetLastLogon(key, QString());
}

} // namespace tarnwick
