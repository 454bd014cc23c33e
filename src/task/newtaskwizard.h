#pragma once

#include "task/crontab.h"

#include <QDialog>
#include <QWizard>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTimeEdit;

namespace tarnwick {

class TPathEdit;

// What a task runs: program, parameters, working folder, creator, comment.
class TTaskProgramPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TTaskProgramPanel(QWidget *parent = nullptr);
    TPathEdit *edtProgram, *edtWorkingFolder;
    QLineEdit *edtParameters, *edtCreator, *edtComment;

    void SetTask(const TScheduledTask &task);
    // Copies the fields into the task (parameters split as a command line is).
    void GetTask(TScheduledTask &task) const;
};

// The details of one schedule kind: time, date, days of the week or month.
class TScheduleDetails : public QWidget
{
    Q_OBJECT
public:
    explicit TScheduleDetails(QWidget *parent = nullptr);
    QLabel *lblTitle;
    QTimeEdit *edtTime;
    QDateEdit *edtDate;
    QList<QCheckBox *> chkWeekDays;  // Monday first
    QList<QCheckBox *> chkMonthDays; // day 1 first
    QList<QCheckBox *> chkMonths;    // January first
    QLineEdit *edtFields;            // a schedule edited by hand in the crontab

    void ShowKind(TCronSchedule::TKind kind);
    [[nodiscard]] TCronSchedule::TKind Kind() const { return FKind; }
    void SetSchedule(const TCronSchedule &schedule);
    // Raises TError when the details are incomplete.
    [[nodiscard]] TCronSchedule Schedule() const;

private:
    TCronSchedule::TKind FKind = TCronSchedule::TKind::Once;
    QWidget *FTimeRow;
    QStackedWidget *FPages;
    int FGuardYear = 0;
};

// The kinds of schedule the wizard offers, in its order.
QList<std::pair<TCronSchedule::TKind, QString>> ScheduleKinds();

// "Scheduled task wizard": program, name, kind of schedule, its details.
// Finish saves the task into the crontab; a failure is shown and the wizard
// stays open.
class TNewTaskWizard : public QWizard
{
    Q_OBJECT
public:
    enum { ProgramPage, NamePage, KindPage, DetailsPage };

    // `crontab` is not owned and must have been loaded.
    TNewTaskWizard(TCrontab &crontab, QWidget *parent = nullptr);

    TTaskProgramPanel *ProgramPanel;
    QLineEdit *edtName;
    QList<QRadioButton *> rbKinds; // in the order of ScheduleKinds()
    TScheduleDetails *Details;

    // The program to run, in place of the running executable.
    void SetProgram(const QString &path);
    [[nodiscard]] TScheduledTask Task() const;
    [[nodiscard]] bool validateCurrentPage() override;

private:
    TCrontab &FCrontab;
};

// A task's properties: the same fields, with its schedule; OK saves the
// task in its place in the crontab.
class TTaskPropertiesDlg : public QDialog
{
    Q_OBJECT
public:
    TTaskPropertiesDlg(TCrontab &crontab, const TScheduledTask &task, QWidget *parent = nullptr);

    QLineEdit *edtName;
    TTaskProgramPanel *ProgramPanel;
    QComboBox *cmbKind;
    TScheduleDetails *Details;

    void accept() override;

private:
    TCrontab &FCrontab;
    QString FOldName;
};

// The question before a task of the same name is replaced; true for Yes.
bool ConfirmReplace(QWidget *parent, const QString &name);
// Saves through the store, showing a failure; true when saved.
bool SaveTask(QWidget *parent, TCrontab &crontab, const TScheduledTask &task, const QString &oldName = {});

} // namespace tarnwick
