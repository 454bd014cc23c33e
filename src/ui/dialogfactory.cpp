/*
 * Shows the program's small modal windows over the main form: the start-task dialog, the about box
 * and an offline upgrade notice. The start-task dialog opens on demand, or at most once through
 * ShowStartTaskDialogOnce, which checks the ShowLaunch setting and latches FStartDialogShown.
 */
#include "ui/dialogfactory.h"

#include "app/appsettings.h"
#include "task/starttaskdlg.h"
#include "ui/formmanager.h"
#include "ui/mainform.h"

#include <QMessageBox>

namespace tarnwick {

void TDialogFactory::ShowStartTaskDialog()
{
    TStartTaskDlg dlg(FMainForm);
    dlg.exec();
}

void TDialogFactory::ShowStartTaskDialogOnce()
{
    // The flag is set before the dialog runs, so a repeat call while it is open returns at once;
    // calling ShowStartTaskDialog directly never sets it.
    if (!TAppSettings::ShowLaunch || FStartDialogShown)
        return;
    FStartDialogShown = true;
    ShowStartTaskDialog();
}

void TDialogFactory::ShowAbout()
{
    // The home page fills both the link target and its text, since %2 appears twice.
    QMessageBox::about(FMainForm, QStringLiteral("About Tarnwick"),
                       QStringLiteral("<h3>Tarnwick %1</h3>"
                                      "<p>A tool for the large-object columns of SQLite databases: "
                                      "view and edit BLOBs and long text, export, import and merge them, "
                                      "and run those jobs from task files.</p>"
                                      "<p><a href=\"%2\">%2</a></p>")
                           .arg(QStringLiteral(TARNWICK_VERSION), HomePage));
}

void TDialogFactory::CheckForUpgrade()
{
    // Nothing is fetched from the network: the user is pointed at the site.
    QMessageBox::information(FMainForm, QStringLiteral("Check for Upgrade"),
                             QStringLiteral("This is Tarnwick %1.\nTarnwick does not contact any server; "
                                            "newer versions are announced on %2")
                                 .arg(QStringLiteral(TARNWICK_VERSION), HomePage));
}

} // namespace tarnwick
