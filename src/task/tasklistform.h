#pragma once

#include "task/crontab.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tarnwick {

// "Task Scheduler": the tasks this program keeps in the user's crontab, with
// New Task, Run, Delete, Properties, Refresh and Close.
class TTaskListForm : public QDialog
{
    Q_OBJECT
public:
    // Works on the user's crontab unless another source is given.
    explicit TTaskListForm(QWidget *parent = nullptr, std::unique_ptr<TCrontabSource> source = nullptr);
    ~TTaskListForm() override;

    QLabel *lblHeading;
    QTreeWidget *lvTasks;
    QPushButton *btnNewTask, *btnRun, *btnDelete, *btnProperties, *btnRefresh, *btnClose;

    // Opens the new-task wizard with `path` as the program to run (once the
    // window shows, when it does not yet); after Finish the list is refreshed.
    void ScheduleFile(const QString &path);
    // Reads the crontab again; a failure is shown. True when it was read.
    bool Refresh();
    // Refreshes, then shows the window modally.
    int Execute();

    [[nodiscard]] TCrontab &Crontab() { return FCrontab; }
    [[nodiscard]] QStringList SelectedNames() const;

    void btnNewTaskClick();
    void btnRunClick();
    void btnDeleteClick();
    void btnPropertiesClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void RunWizard(const QString &program);
    void FillList();
    void UpdateButtons();

    TCrontab FCrontab;
    QString FPendingFile;
    bool FHasPending = false;
};

} // namespace tarnwick
