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
    [[nodiscard]] QStringList KnownParamNames() const override;

private:
    // False, with the reason logged, when the command line names nothing to run.
    bool CheckSomethingToRun();
    // Replaces a password parameter "-" by the first line of standard input.
    bool ReadPasswordParam();
    bool Logon();
    bool RunTask();
    bool RunSql();
    [[nodiscard]] bool HasLogonParams() const;
};

} // namespace tarnwick
