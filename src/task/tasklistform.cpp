/*
 * Shows the tasks held by a TCrontab, built from the source given to the constructor, in a
 * sortable multi-selection tree. Refresh loads the store and calls FillList, which rebuilds every
 * row and restores the selection and current row by task name; UpdateButtons then enables Run and
 * Delete for any selection and Properties for exactly one. The button handlers act through
 * FCrontab by task name and rebuild the list afterwards. ScheduleFile holds a program path in
 * FPendingFile until the window is shown, when showEvent queues the new-task wizard for it.
 */
#include "task/tasklistform.h"

#include "app/rttiutil.h"
#include "task/newtaskwizard.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

const QString Title = QStringLiteral("Task Scheduler");

// Start-up tasks have no next time; other schedules ask for the first run after now, and an
// invalid date from NextRunAfter shows as "Never".
QString NextRunText(const TScheduledTask &task)
{
    if (task.Schedule.Kind == TCronSchedule::TKind::Startup)
        return QStringLiteral("At system start-up");
    const QDateTime next = task.Schedule.NextRunAfter(QDateTime::currentDateTime());
    return next.isValid() ? next.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("Never");
}

} // namespace

TTaskListForm::TTaskListForm(QWidget *parent, std::unique_ptr<TCrontabSource> source)
    : QDialog(parent), FCrontab(std::move(source))
{
    setWindowTitle(Title);
    lblHeading = new QLabel(QStringLiteral(" Scheduled tasks on %1").arg(ComputerName()), this);
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);

    lvTasks = new QTreeWidget(this);
    lvTasks->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Schedule"), QStringLiteral("Next Run Time"),
                              QStringLiteral("Last Run Time"), QStringLiteral("Status"), QStringLiteral("Creator")});
    lvTasks->setRootIsDecorated(false);
    lvTasks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvTasks->setAllColumnsShowFocus(true);
    lvTasks->setSortingEnabled(true);
    lvTasks->sortByColumn(0, Qt::AscendingOrder);
    lvTasks->header()->setStretchLastSection(true);
    // The Delete key acts only while the tree has focus, because the shortcut is a widget
    // shortcut, and only when the Delete button is enabled, that is with at least one row
    // selected.
    auto *deleteKey = new QAction(lvTasks);
    deleteKey->setShortcut(QKeySequence::Delete);
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    lvTasks->addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, [this] {
        if (btnDelete->isEnabled())
            btnDeleteClick();
    });
    connect(lvTasks, &QTreeWidget::itemSelectionChanged, this, &TTaskListForm::UpdateButtons);
    // Activating a row opens Properties, which does nothing unless exactly one row is selected.
    connect(lvTasks, &QTreeWidget::itemActivated, this, [this] { btnPropertiesClick(); });

    auto *buttons = new QHBoxLayout;
    // autoDefault is off so that Enter in the dialog does not press New Task, Run, Delete or
    // Properties.
    auto add = [&](const QString &caption, void (TTaskListForm::*slot)()) {
        auto *button = new QPushButton(caption, this);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    btnNewTask = add(QStringLiteral("New Task"), &TTaskListForm::btnNewTaskClick);
    btnRun = add(QStringLiteral("Run"), &TTaskListForm::btnRunClick);
    btnDelete = add(QStringLiteral("Delete"), &TTaskListForm::btnDeleteClick);
    btnProperties = add(QStringLiteral("Properties"), &TTaskListForm::btnPropertiesClick);
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setAutoDefault(false);
    // Refresh returns bool, so it does not fit the void slot type that add takes and is connected
    // through a lambda.
    connect(btnRefresh, &QPushButton::clicked, this, [this] { Refresh(); });
    buttons->addWidget(btnRefresh);
    buttons->addStretch();
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading);
    layout->addWidget(lvTasks);
    layout->addLayout(buttons);
    resize(860, 380);
    // The tree is still empty here, so this leaves only New Task, Refresh and Close enabled.
    UpdateButtons();
}

TTaskListForm::~TTaskListForm() = default;

bool TTaskListForm::Refresh()
{
    try {
        FCrontab.Load();
        FillList();
        return true;
    } catch (const TError &e) {
        // After a failed Load the list is still rebuilt from whatever FCrontab holds, and the
        // message is shown after that.
        FillList();
        QMessageBox::warning(this, Title, ExceptionMessage(e));
    }
    return false;
}

void TTaskListForm::FillList()
{
    // Selection and current row are remembered by the name column, because clear() deletes every
    // item; every row whose name was selected is selected again.
    const QStringList selected = SelectedNames();
    const QString current = lvTasks->currentItem() ? lvTasks->currentItem()->text(0) : QString();
    // Sorting stays off while rows are added, so each new item is appended; turning it back on
    // sorts once by the header's current column.
    lvTasks->setSortingEnabled(false);
    lvTasks->clear();
    for (const TScheduledTask &task : FCrontab.Tasks()) {
        auto *item = new QTreeWidgetItem(lvTasks);
        item->setText(0, task.Name);
        item->setText(1, task.Schedule.Description());
        item->setText(2, NextRunText(task));
        item->setText(3, task.LastRunTime.isValid() ? task.LastRunTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                    : QString());
        item->setText(4, task.Status);
        item->setText(5, task.Creator);
        // Example: comment "nightly" and log file "x.log" give "nightly\nLog file: x.log"; with no
        // comment only the log line remains.
        QString tip = task.Comment;
        if (!task.LogFile.isEmpty())
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("Log file: ") + task.LogFile;
        for (int c = 0; c < lvTasks->columnCount(); ++c)
            item->setToolTip(c, tip);
        item->setSelected(selected.contains(task.Name));
        if (task.Name == current)
            lvTasks->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    lvTasks->setSortingEnabled(true);
    // The last column stretches to the remaining width, so it is left out of the resize.
    for (int c = 0; c < lvTasks->columnCount() - 1; ++c)
        lvTasks->resizeColumnToContents(c);
    UpdateButtons();
}

void TTaskListForm::UpdateButtons()
{
    const int count = static_cast<int>(lvTasks->selectedItems().size());
    btnRun->setEnabled(count > 0);
    btnDelete->setEnabled(count > 0);
    btnProperties->setEnabled(count == 1);
}

QStringList TTaskListForm::SelectedNames() const
{
    QStringList names;
    for (const QTreeWidgetItem *item : lvTasks->selectedItems())
        names << item->text(0);
    return names;
}

int TTaskListForm::Execute()
{
    // Refresh's result is not checked: the window opens even when the crontab could not be read,
    // after the warning.
    Refresh();
    return exec();
}

void TTaskListForm::ScheduleFile(const QString &path)
{
    if (isVisible()) {
        RunWizard(path);
        return;
    }
    // Only one path waits: a second call before the window shows replaces the first.
    FPendingFile = path;
    FHasPending = true;
}

void TTaskListForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!FHasPending)
        return;
    // Cleared before the timer is queued, so a later show does not run the wizard again.
    FHasPending = false;
    // After the window is on screen, so the wizard stands in front of it.
    QTimer::singleShot(0, this, [this] { RunWizard(FPendingFile); });
}

void TTaskListForm::RunWizard(const QString &program)
{
    TNewTaskWizard wizard(FCrontab, this);
    if (!program.isEmpty())
        wizard.SetProgram(program);
    const int result = wizard.exec();
    // A refused save reloads the store; the list follows either way.
    FillList();
    if (result == QDialog::Accepted)
        Refresh();
}

void TTaskListForm::btnNewTaskClick()
{
    RunWizard(QString());
}

void TTaskListForm::btnRunClick()
{
    QStringList errors;
    for (const QString &name : SelectedNames()) {
        try {
            // A name that FCrontab no longer finds is skipped without a message; a failing task
            // adds its message while the rest still run, and all errors appear in one box.
            if (const TScheduledTask *task = FCrontab.Find(name))
                TCrontab::Run(*task);
        } catch (const TError &e) {
            errors << ExceptionMessage(e);
        }
    }
    if (!errors.isEmpty())
        QMessageBox::warning(this, Title, errors.join(QLatin1Char('\n')));
}

void TTaskListForm::btnDeleteClick()
{
    const QStringList names = SelectedNames();
    // With no selection this returns at once; otherwise it needs a Yes answer, and No is the
    // default button.
    if (names.isEmpty()
        || QMessageBox::question(this, Title, QStringLiteral("Are you sure you want to delete the selected task(s)?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    try {
        // All selected names go to Remove in one call; whether it succeeds or fails, the list is
        // rebuilt from FCrontab.
        FCrontab.Remove(names);
    } catch (const TError &e) {
        FillList();
        QMessageBox::warning(this, Title, ExceptionMessage(e));
        return;
    }
    FillList();
}

void TTaskListForm::btnPropertiesClick()
{
    const QStringList names = SelectedNames();
    // Properties needs exactly one selected row whose name FCrontab still finds; otherwise nothing
    // happens. The list is rebuilt after the dialog closes, however it was closed.
    const TScheduledTask *task = names.size() == 1 ? FCrontab.Find(names.first()) : nullptr;
    if (!task)
        return;
    TTaskPropertiesDlg dlg(FCrontab, *task, this);
    dlg.exec();
    FillList();
}

} // namespace tarnwick
