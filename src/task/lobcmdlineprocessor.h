#pragma once

#include "task/cmdlineprocessor.h"

namespace tarnwick {

class TDBObjectFactory;

// This program's command-line run: log on from the parameters or from the
// task file's "SourceDB" section, then run the task file or the SQL file.
class TLobCmdLineProcessor : public TCmdLineProcessor
{
public:
    TDBObjectFactory *DBObjectFactory = nullptr; // not owned
    QString TaskFile;
    QString SqlFile;

protected:
    bool Run() override;

private:
    bool Logon();
    bool RunTask();
    bool RunSql();
    [[nodiscard]] bool HasLogonParams() const;
};

} // namespace tarnwick
