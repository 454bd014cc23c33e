/*
 * Builds the dialogs that create and edit cron tasks. TTaskProgramPanel holds what a task runs,
 * and TScheduleDetails turns its widgets into a TCronSchedule and back. TNewTaskWizard and
 * TTaskPropertiesDlg combine both with a task name. Both paths read the widgets into a
 * TScheduledTask, run checks that raise TError, and hand the task to TCrontab::Save through
 * SaveTask. ShowError turns each TError into a warning box and a false result, so the wizard page
 * or dialog stays open. ScheduleKinds fixes one order shared by the wizard's radio buttons, the
 * properties combo box and the detail pages.
 */
#include "task/newtaskwizard.h"

#include "app/rttiutil.h"
#include "ui/pathedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

const QString Title = QStringLiteral("Task Scheduler");

// The parameters as one line that QProcess::splitCommand reads back.
QString JoinCommand(const QStringList &args)
{
    // A word without blanks, tabs or quotes is kept as is. Any other word, including an empty one,
    // is put in quotes with each inner quote tripled, so the parameter a"b becomes "a"""b".
    QStringList words;
    for (const QString &arg : args) {
        if (!arg.isEmpty() && !arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('\t'))
            && !arg.contains(QLatin1Char('"')))
            words << arg;
        else
            words << QLatin1Char('"') + QString(arg).replace(QLatin1Char('"'), QStringLiteral("\"\"\"")) + QLatin1Char('"');
    }
    return words.join(QLatin1Char(' '));
}

// cron can only start a file it may execute, in a folder that exists; say so
// now rather than have the task fail unseen at its time.
void CheckProgram(const TScheduledTask &task)
{
    // The checks run in this order so the message names the first problem: no program, a missing
    // path, a folder or non-executable file, then a working folder that is not a directory. An
    // empty working folder is allowed and skips the last check.
    if (task.Program.isEmpty())
        throw TError(QStringLiteral("Please choose the program to run."));
    const QFileInfo info(task.Program);
    if (!info.exists())
        throw TError(QStringLiteral("The program \"%1\" does not exist.").arg(task.Program));
    if (!info.isFile() || !info.isExecutable())
        throw TError(QStringLiteral("\"%1\" is not a program or script that may be executed.").arg(task.Program));
    if (!task.WorkingFolder.isEmpty() && !QFileInfo(task.WorkingFolder).isDir())
        throw TError(QStringLiteral("The folder \"%1\" does not exist.").arg(task.WorkingFolder));
}

QWizardPage *MakePage(const QString &title, const QString &subTitle)
{
    // The page gets no parent here; QWizard::setPage in the wizard's constructor takes ownership
    // of it.
    auto *page = new QWizardPage;
    page->setTitle(title);
    page->setSubTitle(subTitle);
    return page;
}

template <typename Handler>
bool ShowError(QWidget *parent, Handler handler)
{
    // Only TError is caught and shown; any other exception passes on to the caller. True means the
    // handler ran through without throwing.
    try {
        handler();
        return true;
    } catch (const TError &e) {
        QMessageBox::warning(parent, Title, ExceptionMessage(e));
    }
    return false;
}

} // namespace

QList<std::pair<TCronSchedule::TKind, QString>> ScheduleKinds()
{
    using K = TCronSchedule::TKind;
    // This order must match the page order in TScheduleDetails, because ShowKind uses the kind's
    // integer value as the stacked page index. The wizard also maps a checked radio button to a
    // kind by its position in this list. Custom is not offered here; only the properties dialog
    // adds it.
    return {{K::Once, QStringLiteral("One time only")},
            {K::Daily, QStringLiteral("Daily")},
            {K::Weekly, QStringLiteral("Weekly")},
            {K::Monthly, QStringLiteral("Monthly")},
            {K::Startup, QStringLiteral("When my computer starts")}};
}

bool ConfirmReplace(QWidget *parent, const QString &name)
{
    // No is the default button, so pressing Enter keeps the existing task.
    return QMessageBox::question(parent, Title,
                                 QStringLiteral("A task with the name %1 already exists.  Do you want to replace it?")
                                     .arg(name),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool SaveTask(QWidget *parent, TCrontab &crontab, const TScheduledTask &task, const QString &oldName)
{
    // The wizard passes no oldName, so the header's empty default is used for a new task; the
    // properties dialog passes the task's previous name.
    return ShowError(parent, [&] { crontab.Save(task, oldName); });
}

TTaskProgramPanel::TTaskProgramPanel(QWidget *parent) : QWidget(parent)
{
    edtProgram = new TPathEdit(TPathEdit::TKind::OpenFile, this);
    edtProgram->Filter = QStringLiteral("Shell scripts (*.sh);;All files (*)");
    edtParameters = new QLineEdit(this);
    edtParameters->setPlaceholderText(QStringLiteral("none; quote a parameter holding blanks with \"\""));
    edtWorkingFolder = new TPathEdit(TPathEdit::TKind::Folder, this);
    edtCreator = new QLineEdit(this);
    edtComment = new QLineEdit(this);
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("&Run:"), edtProgram);
    form->addRow(QStringLiteral("&Parameters:"), edtParameters);
    form->addRow(QStringLiteral("Start &in:"), edtWorkingFolder);
    form->addRow(QStringLiteral("C&reator:"), edtCreator);
    form->addRow(QStringLiteral("C&omment:"), edtComment);
    edtWorkingFolder->Edit->setPlaceholderText(QStringLiteral("the home folder"));
}

void TTaskProgramPanel::SetTask(const TScheduledTask &task)
{
    edtProgram->SetText(task.Program);
    // Parameters are joined with JoinCommand so that GetTask's QProcess::splitCommand reads the
    // text back into the same list while the user leaves it unchanged.
    edtParameters->setText(JoinCommand(task.Parameters));
    edtWorkingFolder->SetText(task.WorkingFolder);
    edtCreator->setText(task.Creator);
    edtComment->setText(task.Comment);
}

void TTaskProgramPanel::GetTask(TScheduledTask &task) const
{
    // Program and working folder are trimmed because CheckProgram tests them as paths; creator and
    // comment are kept exactly as typed.
    task.Program = edtProgram->Text().trimmed();
    task.Parameters = QProcess::splitCommand(edtParameters->text());
    task.WorkingFolder = edtWorkingFolder->Text().trimmed();
    task.Creator = edtCreator->text();
    task.Comment = edtComment->text();
}

TScheduleDetails::TScheduleDetails(QWidget *parent) : QWidget(parent)
{
    lblTitle = new QLabel(this);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    // Now, as the next minute: the one under way has begun for cron.
    const QDateTime now = QDateTime::currentDateTime().addSecs(60);
    // Seconds are dropped; only hour and minute are kept.
    edtTime = new QTimeEdit(QTime(now.time().hour(), now.time().minute()), this);
    edtTime->setDisplayFormat(QStringLiteral("HH:mm"));
    FTimeRow = new QWidget(this);
    auto *timeRow = new QFormLayout(FTimeRow);
    timeRow->setContentsMargins(0, 0, 0, 0);
    timeRow->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    timeRow->addRow(QStringLiteral("Start &time:"), edtTime);

    FPages = new QStackedWidget(this);
    // One time only
    auto *once = new QWidget;
    edtDate = new QDateEdit(now.date(), once);
    edtDate->setCalendarPopup(true);
    edtDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    auto *onceForm = new QFormLayout(once);
    onceForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    onceForm->addRow(QStringLiteral("Start &date:"), edtDate);
    // Daily
    auto *daily = new QLabel(QStringLiteral("The task runs every day at the start time."));
    daily->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Weekly
    auto *weekly = new QWidget;
    auto *weekGrid = new QGridLayout(weekly);
    weekGrid->addWidget(new QLabel(QStringLiteral("Select the day(s) of the week below:")), 0, 0, 1, 4);
    // Qt numbers days from Monday as 1, so chkWeekDays[0] is Monday. With four boxes per row,
    // Monday to Thursday fill row 1 and Friday to Sunday fill row 2.
    for (int d = 1; d <= 7; ++d) {
        auto *box = new QCheckBox(QLocale::c().dayName(d), weekly);
        chkWeekDays << box;
        weekGrid->addWidget(box, 1 + (d - 1) / 4, (d - 1) % 4);
    }
    weekGrid->setRowStretch(3, 1);
    // Monthly
    auto *monthly = new QWidget;
    auto *monthGrid = new QGridLayout(monthly);
    monthGrid->setHorizontalSpacing(4);
    monthGrid->addWidget(new QLabel(QStringLiteral("Day(s) of the month:")), 0, 0, 1, 8);
    for (int d = 1; d <= 31; ++d) {
        auto *box = new QCheckBox(QString::number(d), monthly);
        chkMonthDays << box;
        // With eight boxes per row, day 31 gets row 1 + (31 - 1) / 8 = 4, so the days fill rows 1
        // to 4 and the month label fits in row 5.
        monthGrid->addWidget(box, 1 + (d - 1) / 8, (d - 1) % 8);
    }
    monthGrid->addWidget(new QLabel(QStringLiteral("Of the month(s):")), 5, 0, 1, 8);
    for (int m = 1; m <= 12; ++m) {
        auto *box = new QCheckBox(TCronSchedule::MonthName(m), monthly);
        // All months start checked, which Schedule turns into an empty month list.
        box->setChecked(true);
        chkMonths << box;
        // With six boxes per row, month 12 lands in row 6 + 11 / 6 = 7, column 11 % 6 = 5.
        monthGrid->addWidget(box, 6 + (m - 1) / 6, (m - 1) % 6);
    }
    monthGrid->setRowStretch(8, 1);
    // At start-up
    auto *startup = new QLabel(QStringLiteral("The task runs each time the computer starts."));
    startup->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Edited by hand
    auto *custom = new QWidget;
    edtFields = new QLineEdit(custom);
    auto *customForm = new QFormLayout(custom);
    customForm->addRow(QStringLiteral("cron &fields:"), edtFields);
    // The pages must stay in the order of the TKind values, because ShowKind selects a page by the
    // kind's integer value.
    for (QWidget *page : {static_cast<QWidget *>(once), static_cast<QWidget *>(daily), weekly, monthly,
                          static_cast<QWidget *>(startup), custom})
        FPages->addWidget(page);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblTitle);
    layout->addWidget(FTimeRow);
    layout->addWidget(FPages);
    layout->addStretch();

    const QDate today = QDate::currentDate();
    // Today's weekday and day of the month start checked, so a new weekly or monthly schedule is
    // not empty. dayOfWeek (1 to 7) and day (1 to 31) become list indexes after subtracting one.
    chkWeekDays[today.dayOfWeek() - 1]->setChecked(true);
    chkMonthDays[today.day() - 1]->setChecked(true);
    ShowKind(TCronSchedule::TKind::Once);
}

void TScheduleDetails::ShowKind(TCronSchedule::TKind kind)
{
    FKind = kind;
    FPages->setCurrentIndex(static_cast<int>(kind));
    // Start-up and hand-edited schedules take no start time from this form, so the time row is
    // hidden for them.
    FTimeRow->setVisible(kind != TCronSchedule::TKind::Startup && kind != TCronSchedule::TKind::Custom);
    // Custom has no entry in ScheduleKinds, so it keeps this fallback title.
    QString title = QStringLiteral("Schedule edited in the crontab");
    for (const auto &[k, caption] : ScheduleKinds())
        if (k == kind)
            title = caption;
    lblTitle->setText(title);
}

void TScheduleDetails::SetSchedule(const TCronSchedule &schedule)
{
    using K = TCronSchedule::TKind;
    ShowKind(schedule.Kind);
    // Only the widgets of the schedule's own kind are set. The others keep the constructor's
    // defaults, so switching kinds later starts from today's day and the next minute.
    if (schedule.Kind != K::Startup && schedule.Kind != K::Custom)
        edtTime->setTime(schedule.Time);
    if (schedule.Kind == K::Once)
        edtDate->setDate(schedule.Date);
    if (schedule.Kind == K::Weekly)
        for (int d = 1; d <= 7; ++d)
            chkWeekDays[d - 1]->setChecked(schedule.WeekDays.contains(d));
    if (schedule.Kind == K::Monthly) {
        for (int d = 1; d <= 31; ++d)
            chkMonthDays[d - 1]->setChecked(schedule.MonthDays.contains(d));
        for (int m = 1; m <= 12; ++m)
            chkMonths[m - 1]->setChecked(schedule.Months.isEmpty() || schedule.Months.contains(m));
    }
    edtFields->setText(schedule.Fields);
    // The guard year is kept so Schedule can parse hand-edited fields with it when the schedule
    // stays Custom.
    FGuardYear = schedule.GuardYear;
}

TCronSchedule TScheduleDetails::Schedule() const
{
    using K = TCronSchedule::TKind;
    TCronSchedule s;
    s.Kind = FKind;
    // Every widget is read whatever the kind is; only the checks below depend on the kind.
    s.Time = QTime(edtTime->time().hour(), edtTime->time().minute());
    s.Date = edtDate->date();
    for (int d = 1; d <= 7; ++d)
        if (chkWeekDays[d - 1]->isChecked())
            s.WeekDays << d;
    for (int d = 1; d <= 31; ++d)
        if (chkMonthDays[d - 1]->isChecked())
            s.MonthDays << d;
    for (int m = 1; m <= 12; ++m)
        if (chkMonths[m - 1]->isChecked())
            s.Months << m;
    // This check comes before the list of 12 is cleared, so an empty list here really means no
    // month was checked.
    if (s.Kind == K::Monthly && s.Months.isEmpty())
        throw TError(QStringLiteral("Please choose at least one month."));
    // Twelve checked months become an empty list, the form SetSchedule reads back as every month.
    if (s.Months.size() == 12)
        s.Months.clear();
    // A custom schedule comes only from the text field, parsed with the guard year saved by
    // SetSchedule; the other widgets are ignored. Text that Parse rejects raises TError, with the
    // text quoted in the message.
    if (s.Kind == K::Custom) {
        TCronSchedule parsed;
        if (!TCronSchedule::Parse(edtFields->text(), FGuardYear, parsed))
            throw TError(QStringLiteral("\"%1\" are not valid cron fields.").arg(edtFields->text()));
        return parsed;
    }
    (void)s.CronFields();
    // A one-time task set in the past, or a day no chosen month has, would
    // sit in the crontab and never run.
    if (s.Kind != K::Startup && !s.NextRunAfter(QDateTime::currentDateTime()).isValid())
        throw TError(QStringLiteral("The task would never run: %1 is not ahead.").arg(s.Description().mid(3)));
    return s;
}

TNewTaskWizard::TNewTaskWizard(TCrontab &crontab, QWidget *parent) : QWizard(parent), FCrontab(crontab)
{
    setWindowTitle(QStringLiteral("Scheduled task wizard"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage);

    QWizardPage *program = MakePage(QStringLiteral("Program"),
                                    QStringLiteral("Choose the program or batch file the task runs."));
    ProgramPanel = new TTaskProgramPanel(program);
    (new QVBoxLayout(program))->addWidget(ProgramPanel);
    // A new task runs this application by default, until SetProgram or the user picks another; the
    // creator starts as the current user's name.
    ProgramPanel->edtProgram->SetText(QCoreApplication::applicationFilePath());
    ProgramPanel->edtCreator->setText(CurrentUserName());

    QWizardPage *name = MakePage(QStringLiteral("Task name"), QStringLiteral("Type a name for this task."));
    edtName = new QLineEdit(name);
    auto *nameForm = new QFormLayout(name);
    nameForm->addRow(QStringLiteral("&Name:"), edtName);

    QWizardPage *kind = MakePage(QStringLiteral("Schedule"), QStringLiteral("Perform this task:"));
    auto *kindLayout = new QVBoxLayout(kind);
    for (const auto &[k, caption] : ScheduleKinds()) {
        auto *button = new QRadioButton(caption, kind);
        rbKinds << button;
        kindLayout->addWidget(button);
    }
    // The first kind starts selected, so the kind page always has a choice.
    rbKinds.first()->setChecked(true);
    kindLayout->addStretch();

    QWizardPage *details = MakePage(QStringLiteral("Schedule details"),
                                    QStringLiteral("Select the time and day you want this task to start."));
    Details = new TScheduleDetails(details);
    (new QVBoxLayout(details))->addWidget(Details);

    setPage(ProgramPage, program);
    setPage(NamePage, name);
    setPage(KindPage, kind);
    setPage(DetailsPage, details);
    // The chosen kind is applied each time the details page is entered, which also picks up a
    // change made after going back. The index loop depends on rbKinds being in the order of
    // ScheduleKinds.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id != DetailsPage)
            return;
        for (qsizetype i = 0; i < rbKinds.size(); ++i)
            if (rbKinds[i]->isChecked())
                Details->ShowKind(ScheduleKinds()[i].first);
    });
    resize(560, 440);
}

void TNewTaskWizard::SetProgram(const QString &path)
{
    ProgramPanel->edtProgram->SetText(path);
}

TScheduledTask TNewTaskWizard::Task() const
{
    TScheduledTask task;
    // Details->Schedule may raise TError, which Task passes on; validateCurrentPage calls it
    // inside ShowError.
    task.Name = edtName->text().trimmed();
    ProgramPanel->GetTask(task);
    task.Schedule = Details->Schedule();
    return task;
}

bool TNewTaskWizard::validateCurrentPage()
{
    switch (currentId()) {
    case ProgramPage:
        // Only the program fields are read, into a scratch task, so a bad program is reported
        // before the first page is left.
        return ShowError(this, [this] {
            TScheduledTask task;
            ProgramPanel->GetTask(task);
            CheckProgram(task);
        });
    case NamePage: {
        const QString name = edtName->text().trimmed();
        if (name.isEmpty())
            return ShowError(this, [] { throw TError(QStringLiteral("Please enter a name for the task.")); });
        // Replacing an existing task needs a Yes; a new name passes straight on.
        return !FCrontab.Find(name) || ConfirmReplace(this, name);
    }
    case DetailsPage: {
        TScheduledTask task;
        // Saving happens when the last page is accepted, that is on Finish. The task is saved only
        // if building it raised no error, and a failed save leaves the wizard open.
        return ShowError(this, [&] { task = Task(); }) && SaveTask(this, FCrontab, task);
    }
    default:
        // The kind page always has a checked button, so it needs no check.
        return true;
    }
}

TTaskPropertiesDlg::TTaskPropertiesDlg(TCrontab &crontab, const TScheduledTask &task, QWidget *parent)
    : QDialog(parent), FCrontab(crontab), FOldName(task.Name)
{
    setWindowTitle(task.Name);
    auto *tabs = new QTabWidget(this);

    auto *taskTab = new QWidget;
    edtName = new QLineEdit(task.Name, taskTab);
    ProgramPanel = new TTaskProgramPanel(taskTab);
    ProgramPanel->SetTask(task);
    // A task whose command was not parsed shows its fields but they cannot be edited; accept then
    // skips CheckProgram for it.
    ProgramPanel->setEnabled(task.CommandParsed);
    auto *taskForm = new QFormLayout(taskTab);
    taskForm->addRow(QStringLiteral("&Name:"), edtName);
    taskForm->addRow(ProgramPanel);
    tabs->addTab(taskTab, QStringLiteral("Task"));

    auto *scheduleTab = new QWidget;
    cmbKind = new QComboBox(scheduleTab);
    for (const auto &[k, caption] : ScheduleKinds())
        cmbKind->addItem(caption, static_cast<int>(k));
    // Custom is offered only for a task that already has a hand-edited schedule, as the last item;
    // findData finds the item by its kind value, so the position does not matter.
    if (task.Schedule.Kind == TCronSchedule::TKind::Custom)
        cmbKind->addItem(QStringLiteral("As edited in the crontab"), static_cast<int>(TCronSchedule::TKind::Custom));
    cmbKind->setCurrentIndex(cmbKind->findData(static_cast<int>(task.Schedule.Kind)));
    Details = new TScheduleDetails(scheduleTab);
    Details->SetSchedule(task.Schedule);
    // The slot is connected after the combo box is filled and set and after Details exists, so
    // those setup calls cannot reach it. SetSchedule has already shown the right page.
    connect(cmbKind, &QComboBox::currentIndexChanged, this, [this] {
        Details->ShowKind(static_cast<TCronSchedule::TKind>(cmbKind->currentData().toInt()));
    });
    auto *scheduleLayout = new QVBoxLayout(scheduleTab);
    auto *kindForm = new QFormLayout;
    kindForm->addRow(QStringLiteral("Schedule &task:"), cmbKind);
    scheduleLayout->addLayout(kindForm);
    scheduleLayout->addWidget(Details);
    tabs->addTab(scheduleTab, QStringLiteral("Schedule"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(560, 460);
}

void TTaskPropertiesDlg::accept()
{
    // Starting from the stored task keeps the fields this dialog does not show. When the old name
    // is no longer in the crontab, a default task is filled instead.
    const TScheduledTask *old = FCrontab.Find(FOldName);
    TScheduledTask task = old ? *old : TScheduledTask();
    task.Name = edtName->text().trimmed();
    if (!ShowError(this, [&] {
            if (task.Name.isEmpty())
                throw TError(QStringLiteral("Please enter a name for the task."));
            ProgramPanel->GetTask(task);
            // Only a parsed command is checked as a path; the disabled panel of an unparsed one
            // still holds what SetTask put there.
            if (task.CommandParsed)
                CheckProgram(task);
            task.Schedule = Details->Schedule();
        }))
        return;
    // The question is asked only when the name changed, so keeping the task's own name needs no
    // prompt. No leaves the dialog open.
    if (task.Name != FOldName && FCrontab.Find(task.Name) && !ConfirmReplace(this, task.Name))
        return;
    // FOldName tells the crontab which entry this task replaces; the dialog closes only when the
    // save worked.
    if (SaveTask(this, FCrontab, task, FOldName))
        QDialog::accept();
}

} // namespace tarnwick
