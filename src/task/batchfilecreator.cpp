/*
 * Keeps the one dialog-showing function the window layer installs; until then Shower is empty and
 * ShowDialogFor raises TError instead of calling it.
 */
#include "task/batchfilecreator.h"

#include "app/rttiutil.h"

namespace tarnwick {

namespace {

TLogonBatchFileCreator::DialogShower &Shower()
{
    static TLogonBatchFileCreator::DialogShower shower;
    return shower;
}

} // namespace

void TLogonBatchFileCreator::SetDialogShower(DialogShower shower)
{
    Shower() = std::move(shower);
}

void TLogonBatchFileCreator::ShowDialogFor(const QString &taskFile)
{
    if (!Shower())
        throw TError(QStringLiteral("The batch file dialog is not available."));
    Shower()(*this, taskFile);
}

} // namespace tarnwick
