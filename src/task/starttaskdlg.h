#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tarnwick {

class TMainForm;

// The dialog offered after logon: start a new job or load a recent task file.
// Every command closes the dialog and then runs the main window's command.
class TStartTaskDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TStartTaskDlg(TMainForm *mainForm);

    QLabel *alblEditLob, *alblNewImportLob, *alblNewExportLob;
    QLabel *alblLoadImportTask, *alblLoadExportTask;
    QToolButton *btnImportTasks, *btnExportTasks;
    QMenu *pmImportTasks, *pmExportTasks;
    QCheckBox *chkNotShow;
    QPushButton *btnClose;

private:
    void FillRecent(QMenu *menu, const QString &key, bool import);
    void Run(const std::function<void()> &command);
    void chkNotShowClick();

    TMainForm *FMainForm;
};

} // namespace tarnwick
