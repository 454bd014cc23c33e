// The Task Scheduler window and its wizard, offscreen, on the real crontab.
#include "task/batchfilecreatedlg.h"
#include "task/crontabtestutil.h"
#include "task/newtaskwizard.h"
#include "task/tasklistform.h"
#include "ui/pathedit.h"
#include "uitestutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Crontab content the application did not write. init starts each test with it, and tests check
// that it stays untouched at the head of the file.
const QByteArray Foreign = "# backups\nMAILTO=\"\"\n15 4 * * * /usr/bin/true # nightly\n";

// Runs `drive` on the next wizard to open.
void OnWizard(std::function<void(TNewTaskWizard *)> drive)
{
    // The predicate lets only a TNewTaskWizard trigger drive; other modals, such as message boxes,
    // are left to other handlers.
    OnNextModal([drive](QWidget *w) { drive(qobject_cast<TNewTaskWizard *>(w)); }, nullptr,
                [](QWidget *w) { return qobject_cast<TNewTaskWizard *>(w) != nullptr; });
}

// Fills the name page and goes on to the kind page.
void NameAndNext(TNewTaskWizard *wizard, const QString &name)
{
    // The wizard opens on the program page, so the first next moves to the name page, and the
    // second moves to the kind page if the name is accepted.
    wizard->next();
    QCOMPARE(wizard->currentId(), int(TNewTaskWizard::NamePage));
    wizard->edtName->setText(name);
    wizard->next();
}

QTreeWidgetItem *Row(TTaskListForm &form, const QString &name)
{
    for (int i = 0; i < form.lvTasks->topLevelItemCount(); ++i)
        if (form.lvTasks->topLevelItem(i)->text(0) == name)
            return form.lvTasks->topLevelItem(i);
    return nullptr;
}

QString CronLineOf(const QString &name)
{
    // Returns the line after the marker comment carrying name=<name>;, which is the cron entry
    // itself. The trailing ";" keeps "one" from matching a longer name, and i + 1 < size makes
    // sure a following line exists. Returns an empty string if no marker matches.
    const QList<QByteArray> lines = CrontabText().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains("name=" + name.toUtf8() + ";"))
            return QString::fromUtf8(lines[i + 1]);
    return {};
}

// Answers the next question with Yes, then records the text of the message
// box that follows.
void AnswerYesThen(QString *text)
{
    OnNextModal(
        [text](QWidget *w) {
            // After Yes, the code under test shows a second box, such as a refusal; arming
            // CloseNextMessageBox here records its text and closes it.
            qobject_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click();
            CloseNextMessageBox(text);
        },
        nullptr, [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; });
}

void Select(TTaskListForm &form, const QStringList &names)
{
    // Clears the selection so that only the named rows end up selected. Every name must be listed,
    // because Row returns nullptr for an unknown name.
    form.lvTasks->clearSelection();
    for (const QString &name : names)
        Row(form, name)->setSelected(true);
}

} // namespace

class TestTaskList : public QObject
{
    Q_OBJECT
    TCrontabGuard FGuard;
    // Temporary folder for job.sh and the other files the tests create.
    QTemporaryDir FDir;
    QString FProgram;

    // A task made through the wizard of an open list, daily at 05:00.
    void AddDaily(TTaskListForm &form, const QString &name)
    {
        OnWizard([&](TNewTaskWizard *wizard) {
            wizard->SetProgram(FProgram);
            NameAndNext(wizard, name);
            wizard->rbKinds[1]->setChecked(true);
            wizard->next();
            wizard->Details->edtTime->setTime(QTime(5, 0));
            wizard->button(QWizard::FinishButton)->click();
        });
        form.btnNewTaskClick();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The owner execute bit is needed, because the wizard refuses a file that cannot be
        // executed.
        FProgram = FDir.path() + QStringLiteral("/job.sh");
        WriteBytes(FProgram, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(FProgram, QFile::permissions(FProgram) | QFileDevice::ExeOwner);
    }
    // Each test starts from a crontab that holds only Foreign.
    void init() { QVERIFY(SetCrontab(Foreign)); }
    void cleanupTestCase() { FGuard.Restore(); }

    // Every kind the wizard offers, from its pages to the crontab and the list.
    void wizardKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("schedule");
        QTest::newRow("one time only") << 0 << QStringLiteral("7 6 4 3 * [ \"$(date +\\%Y)\" = 2027 ] && ")
                                       << QStringLiteral("At 06:07 on 2027-03-04");
        QTest::newRow("daily") << 1 << QStringLiteral("7 6 * * * ") << QStringLiteral("At 06:07 every day");
        QTest::newRow("weekly") << 2 << QStringLiteral("7 6 * * 2,4 ") << QStringLiteral("At 06:07 every Tue, Thu");
        QTest::newRow("monthly") << 3 << QStringLiteral("7 6 10,20 1,7 * ")
                                 << QStringLiteral("At 06:07 on day 10, 20 of Jan, Jul");
        QTest::newRow("start-up") << 4 << QStringLiteral("@reboot ") << QStringLiteral("At system start-up");
    }
    // Every detail field is filled for every kind; the expected prefix shows that only the chosen
    // kind's fields end up in the entry. For example, weekly boxes 2 and 4 give weekdays 2,4,
    // listed as Tue, Thu.
    void wizardKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, fields);
        QFETCH(QString, schedule);
        TTaskListForm form;
        QVERIFY(form.Refresh());
        QVERIFY(form.lblHeading->text().startsWith(QStringLiteral(" Scheduled tasks on ")));
        OnWizard([&](TNewTaskWizard *wizard) {
            QCOMPARE(wizard->windowTitle(), QStringLiteral("Scheduled task wizard"));
            // Presets: the running program, the user, the first kind.
            QCOMPARE(wizard->ProgramPanel->edtProgram->Text(), QCoreApplication::applicationFilePath());
            QCOMPARE(wizard->ProgramPanel->edtCreator->text(), CurrentUserName());
            QVERIFY(wizard->rbKinds[0]->isChecked());
            wizard->SetProgram(FProgram);
            wizard->ProgramPanel->edtComment->setText(QStringLiteral("kind test"));
            NameAndNext(wizard, QStringLiteral("kinds"));
            wizard->rbKinds[kind]->setChecked(true);
            wizard->next();
            TScheduleDetails *d = wizard->Details;
            QVERIFY(d->lblTitle->text() == wizard->rbKinds[kind]->text());
            d->edtTime->setTime(QTime(6, 7));
            d->edtDate->setDate(QDate(2027, 3, 4));
            for (int day = 1; day <= 7; ++day)
                d->chkWeekDays[day - 1]->setChecked(day == 2 || day == 4);
            for (int day = 1; day <= 31; ++day)
                d->chkMonthDays[day - 1]->setChecked(day == 10 || day == 20);
            for (int m = 1; m <= 12; ++m)
                d->chkMonths[m - 1]->setChecked(m == 1 || m == 7);
            wizard->button(QWizard::FinishButton)->click();
        });
        form.btnNewTaskClick();
        // The program follows the schedule fields, shell-quoted.
        QCOMPARE(CronLineOf(QStringLiteral("kinds")), fields + ShellQuote(FProgram));
        QVERIFY(CrontabText().startsWith(Foreign));
        QTreeWidgetItem *row = Row(form, QStringLiteral("kinds"));
        QVERIFY(row);
        QCOMPARE(row->text(1), schedule);
        // Column 5 holds the creator, the row's tooltip holds the comment, and column 2, the next
        // run, is filled in.
        QCOMPARE(row->text(5), CurrentUserName());
        QCOMPARE(row->toolTip(0), QStringLiteral("kind test"));
        QCOMPARE(row->text(2).isEmpty(), false);
    }

    // Clicked straight through, the wizard's presets make a one-time task
    // that is still ahead.
    void presetsMakeATaskThatRuns()
    {
        // Near the end of a minute, waiting into the next one keeps the preset time ahead of the
        // clock while the wizard runs. The check below expects that time within two minutes ahead.
        if (QTime::currentTime().second() >= 55)
            QTest::qWait(6000);
        TTaskListForm form;
        QVERIFY(form.Refresh());
        OnWizard([&](TNewTaskWizard *wizard) {
            wizard->SetProgram(FProgram);
            NameAndNext(wizard, QStringLiteral("presets"));
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
        form.btnNewTaskClick();
        QTreeWidgetItem *row = Row(form, QStringLiteral("presets"));
        QVERIFY(row);
        // Column 2 shows the next run in the yyyy-MM-dd HH:mm form.
        const QDateTime next = QDateTime::fromString(row->text(2), QStringLiteral("yyyy-MM-dd HH:mm"));
        QVERIFY2(next > QDateTime::currentDateTime() && next < QDateTime::currentDateTime().addSecs(120),
                 qPrintable(row->text(2)));
    }

    // An existing name asks before replacing; No stays on the name page,
    // Yes replaces the task in its place. Cancel writes nothing.
    void replaceAndCancel()
    {
        TTaskListForm form;
        QVERIFY(form.Refresh());
        AddDaily(form, QStringLiteral("twin"));
        // "after" is added so the test can check that the replaced task keeps its place before it.
        AddDaily(form, QStringLiteral("after"));
        const QByteArray before = CrontabText();

        QString question;
        OnWizard([&](TNewTaskWizard *wizard) {
            wizard->SetProgram(FProgram);
            wizard->next();
            // The surrounding spaces are trimmed before the name is compared, as the question
            // below quotes plain "twin".
            wizard->edtName->setText(QStringLiteral("  twin "));
            // No keeps the wizard on the name page; the Yes armed next lets it move on to the kind
            // page.
            CloseNextMessageBox(&question, nullptr, QMessageBox::No);
            wizard->next();
            QCOMPARE(wizard->currentId(), int(TNewTaskWizard::NamePage));
            CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
            wizard->next();
            QCOMPARE(wizard->currentId(), int(TNewTaskWizard::KindPage));
            wizard->rbKinds[4]->setChecked(true);
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
        });
        form.btnNewTaskClick();
        QCOMPARE(question, QStringLiteral("A task with the name twin already exists.  Do you want to replace it?"));
        const QByteArray after = CrontabText();
        // Exactly one twin remains, still ahead of "after", and it is now a start-up entry.
        QCOMPARE(after.count("name=twin;"), 1);
        QVERIFY(after.indexOf("name=twin;") < after.indexOf("name=after;"));
        QCOMPARE(CronLineOf(QStringLiteral("twin")), QStringLiteral("@reboot ") + ShellQuote(FProgram));
        QCOMPARE(form.lvTasks->topLevelItemCount(), 2);

        OnWizard([&](TNewTaskWizard *wizard) {
            NameAndNext(wizard, QStringLiteral("never"));
            wizard->next();
            // Cancelling on the details page writes nothing and leaves the list as it was.
            wizard->reject();
        });
        form.btnNewTaskClick();
        QCOMPARE(CrontabText(), after);
        QCOMPARE(form.lvTasks->topLevelItemCount(), 2);
        Q_UNUSED(before);
    }

    void wizardRefusesWhatCronCannotRun()
    {
        TTaskListForm form;
        QVERIFY(form.Refresh());
        QStringList messages;
        OnWizard([&](TNewTaskWizard *wizard) {
            QString text;
            // Four programs: empty, a missing file, a folder, and a valid program with a missing
            // working folder. The folder is set only for the last one, so each message comes from
            // one check. Each is refused and the wizard stays on the program page.
            for (const QString &program : {QString(), FDir.path() + QStringLiteral("/missing.sh"), FDir.path(), FProgram}) {
                wizard->SetProgram(program);
                wizard->ProgramPanel->edtWorkingFolder->SetText(program == FProgram ? FDir.path() + QStringLiteral("/gone")
                                                                                    : QString());
                CloseNextMessageBox(&text);
                wizard->next();
                QCOMPARE(wizard->currentId(), int(TNewTaskWizard::ProgramPage));
                messages << text;
            }
            wizard->ProgramPanel->edtWorkingFolder->SetText(QString());
            CloseNextMessageBox(&text);
            // An empty name is refused on the name page.
            NameAndNext(wizard, QStringLiteral(""));
            QCOMPARE(wizard->currentId(), int(TNewTaskWizard::NamePage));
            messages << text;
            wizard->edtName->setText(QStringLiteral("weekly without days"));
            wizard->next();
            wizard->rbKinds[2]->setChecked(true);
            wizard->next();
            // A weekly task with no day is refused on Finish, and the wizard stays open.
            for (QCheckBox *box : wizard->Details->chkWeekDays)
                box->setChecked(false);
            CloseNextMessageBox(&text);
            wizard->button(QWizard::FinishButton)->click();
            QVERIFY(wizard->isVisible());
            messages << text;
            // A time that has passed, a day the chosen months lack.
            wizard->back();
            wizard->rbKinds[0]->setChecked(true);
            wizard->next();
            // A date in 2020 is already past, so a one-time task there could never run.
            wizard->Details->edtDate->setDate(QDate(2020, 5, 6));
            wizard->Details->edtTime->setTime(QTime(7, 8));
            CloseNextMessageBox(&text);
            wizard->button(QWizard::FinishButton)->click();
            messages << text;
            wizard->back();
            wizard->rbKinds[3]->setChecked(true);
            wizard->next();
            // Day 30 with only February chosen names a day that never comes.
            for (int day = 1; day <= 31; ++day)
                wizard->Details->chkMonthDays[day - 1]->setChecked(day == 30);
            for (int m = 1; m <= 12; ++m)
                wizard->Details->chkMonths[m - 1]->setChecked(m == 2);
            CloseNextMessageBox(&text);
            wizard->button(QWizard::FinishButton)->click();
            messages << text;
            QCOMPARE(wizard->currentId(), int(TNewTaskWizard::DetailsPage));
            wizard->reject();
        });
        form.btnNewTaskClick();
        QCOMPARE(messages,
                 QStringList({QStringLiteral("Please choose the program to run."),
                              QStringLiteral("The program \"%1/missing.sh\" does not exist.").arg(FDir.path()),
                              QStringLiteral("\"%1\" is not a program or script that may be executed.").arg(FDir.path()),
                              QStringLiteral("The folder \"%1/gone\" does not exist.").arg(FDir.path()),
                              QStringLiteral("Please enter a name for the task."),
                              QStringLiteral("Please choose at least one day of the week."),
                              QStringLiteral("The task would never run: 07:08 on 2020-05-06 is not ahead."),
                              QStringLiteral("The task would never run: 07:08 on day 30 of Feb is not ahead.")}));
        // After every refusal and the final cancel, nothing was written.
        QCOMPARE(CrontabText(), Foreign);
    }

    // Delete asks first; No keeps everything, Yes (from the Delete key too)
    // removes just the selected tasks and keeps the lines of others.
    void deleteSelected()
    {
        TTaskListForm form;
        QVERIFY(form.Refresh());
        for (const char *name : {"one", "two", "three"})
            AddDaily(form, QString::fromLatin1(name));
        // With nothing selected Delete is off. With two rows selected, Delete and Run are on but
        // Properties is off.
        QVERIFY(!form.btnDelete->isEnabled());
        Select(form, {QStringLiteral("one"), QStringLiteral("three")});
        QVERIFY(form.btnDelete->isEnabled() && form.btnRun->isEnabled() && !form.btnProperties->isEnabled());
        const QByteArray before = CrontabText();
        QString question;
        CloseNextMessageBox(&question, nullptr, QMessageBox::No);
        form.btnDelete->click();
        QCOMPARE(question, QStringLiteral("Are you sure you want to delete the selected task(s)?"));
        QCOMPARE(CrontabText(), before);

        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        // The form has to be shown and active, with focus on the list, for the Delete key press to
        // reach it.
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.lvTasks->setFocus();
        QTest::keyClick(form.lvTasks, Qt::Key_Delete);
        const QByteArray after = CrontabText();
        QVERIFY(after.startsWith(Foreign));
        QVERIFY(after.contains("name=two;"));
        QVERIFY(!after.contains("name=one;") && !after.contains("name=three;"));
        // Only "two" is left, and the Foreign lines are still at the head.
        QCOMPARE(form.lvTasks->topLevelItemCount(), 1);
        // Nothing selected now: Delete again does nothing.
        QVERIFY(!form.btnDelete->isEnabled());
        QTest::keyClick(form.lvTasks, Qt::Key_Delete);
        QCOMPARE(CrontabText(), after);
    }

    // Run starts the program now, with its parameters and folder, no shell
    // between; a program that is gone is reported.
    void runStartsTheProgram()
    {
        // The folder name holds $( ), quotes and %, so any shell between the list and the program
        // would change the recorded folder or arguments.
        const QString dir = FDir.path() + QStringLiteral("/run $(x) 'q' %d");
        QDir().mkpath(dir);
        const QString script = dir + QStringLiteral("/record.sh");
        // The script writes its folder and arguments to a .part file and then renames it, so
        // ran.txt appears only when complete. The wait below allows for the program starting
        // asynchronously.
        WriteBytes(script, "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > ran.txt.part && mv ran.txt.part ran.txt\n");
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        TScheduledTask task;
        task.Name = QStringLiteral("runner");
        task.Program = script;
        task.Parameters = {QStringLiteral("a b"), QStringLiteral("$HOME;"), QStringLiteral("%s")};
        task.WorkingFolder = dir;
        // A start-up entry does not fire while the test runs, so ran.txt can come only from the
        // Run button.
        task.Schedule.Kind = TCronSchedule::TKind::Startup;
        {
            // The task is written through TCrontab directly, in its own scope, before the form
            // reads the crontab.
            TCrontab crontab;
            crontab.Load();
            crontab.Save(task);
        }
        TTaskListForm form;
        QVERIFY(form.Refresh());
        Select(form, {QStringLiteral("runner")});
        form.btnRun->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/ran.txt")), 20000);
        // Each parameter arrives as one argument, unexpanded, and the program runs in its working
        // folder.
        QCOMPARE(QString::fromUtf8(ReadBytes(dir + QStringLiteral("/ran.txt"))),
                 dir + QStringLiteral("\na b\n$HOME;\n%s\n"));

        // With the script gone, Run reports that it cannot start the program.
        QVERIFY(QFile::remove(script));
        QString text;
        CloseNextMessageBox(&text);
        form.btnRun->click();
        QVERIFY2(text.startsWith(QStringLiteral("Can not start \"") + script), qPrintable(text));
    }

    // Another program's edit after the list was read is never overwritten:
    // the change is refused with a message and the list shows the new state.
    void concurrentEditRefused()
    {
        TTaskListForm form;
        QVERIFY(form.Refresh());
        AddDaily(form, QStringLiteral("mine"));
        // Appends a task in the application's own marker format after the form has read the
        // crontab, as another program would.
        const QByteArray theirs = CrontabText() + "# Tarnwick scheduled task (made by Tarnwick): name=theirs; creator=x; "
                                                  "comment=\n0 2 * * * '/bin/true'\n";
        QVERIFY(SetCrontab(theirs));
        Select(form, {QStringLiteral("mine")});
        QString text;
        // The Delete question is answered Yes; the refusal that follows is recorded.
        AnswerYesThen(&text);
        form.btnDelete->click();
        QVERIFY2(text.contains(QStringLiteral("changed by another program")), qPrintable(text));
        // The refused delete leaves the other program's file as it was, and the list is reloaded
        // to show both tasks.
        QCOMPARE(CrontabText(), theirs);
        QVERIFY(Row(form, QStringLiteral("theirs")));
        QVERIFY(Row(form, QStringLiteral("mine")));
        // Asked again on the fresh list, the delete goes through and keeps theirs.
        Select(form, {QStringLiteral("mine")});
        // On the reloaded list the delete goes through, and theirs is kept.
        CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
        form.btnDelete->click();
        QVERIFY(!CrontabText().contains("name=mine;"));
        QVERIFY(CrontabText().contains("name=theirs;"));

        // The wizard too: its Finish is refused and it stays open.
        QVERIFY(SetCrontab(CrontabText() + "# again\n"));
        OnWizard([&](TNewTaskWizard *wizard) {
            wizard->SetProgram(FProgram);
            NameAndNext(wizard, QStringLiteral("late"));
            wizard->rbKinds[4]->setChecked(true);
            wizard->next();
            CloseNextMessageBox(&text);
            wizard->button(QWizard::FinishButton)->click();
            QVERIFY(wizard->isVisible());
            QVERIFY(text.contains(QStringLiteral("changed by another program")));
            wizard->button(QWizard::FinishButton)->click();
        });
        form.btnNewTaskClick();
        QVERIFY(CrontabText().contains("# again\n"));
        QVERIFY(CrontabText().contains("name=late;"));
        QVERIFY(CrontabText().contains("name=theirs;"));
    }

    // Properties edits a task in place; renaming onto another asks first.
    void propertiesEditInPlace()
    {
        TTaskListForm form;
        QVERIFY(form.Refresh());
        AddDaily(form, QStringLiteral("first"));
        AddDaily(form, QStringLiteral("second"));
        Select(form, {QStringLiteral("first")});
        OnNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TTaskPropertiesDlg *>(w);
            // The dialog opens filled with the selected task's name, program and time.
            QCOMPARE(dlg->edtName->text(), QStringLiteral("first"));
            QCOMPARE(dlg->ProgramPanel->edtProgram->Text(), FProgram);
            QCOMPARE(dlg->Details->edtTime->time(), QTime(5, 0));
            dlg->edtName->setText(QStringLiteral("renamed"));
            dlg->ProgramPanel->edtComment->setText(QStringLiteral("now weekly"));
            // The parameter text is split like a command line: two words in quotes stay one
            // argument, and each argument is single-quoted in the entry.
            dlg->ProgramPanel->edtParameters->setText(QStringLiteral("one \"two words\""));
            // Index 2 is weekly; day box 6 gives cron weekday 6.
            dlg->cmbKind->setCurrentIndex(2);
            for (int day = 1; day <= 7; ++day)
                dlg->Details->chkWeekDays[day - 1]->setChecked(day == 6);
            dlg->accept();
        }, nullptr, [](QWidget *w) { return qobject_cast<TTaskPropertiesDlg *>(w) != nullptr; });
        form.btnProperties->click();
        const QByteArray text = CrontabText();
        QVERIFY(text.startsWith(Foreign));
        QVERIFY(!text.contains("name=first;"));
        // The edited task keeps the first task's place, ahead of "second".
        QVERIFY(text.indexOf("name=renamed;") < text.indexOf("name=second;"));
        QCOMPARE(CronLineOf(QStringLiteral("renamed")),
                 QStringLiteral("0 5 * * 6 ") + ShellQuote(FProgram) + QStringLiteral(" 'one' 'two words'"));
        QCOMPARE(Row(form, QStringLiteral("renamed"))->toolTip(0), QStringLiteral("now weekly"));

        Select(form, {QStringLiteral("renamed")});
        QString question;
        OnNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TTaskPropertiesDlg *>(w);
            dlg->edtName->setText(QStringLiteral("second"));
            // No keeps the dialog open; the Yes armed next lets accept go through and replace
            // "second".
            CloseNextMessageBox(&question, nullptr, QMessageBox::No);
            dlg->accept();
            QVERIFY(dlg->isVisible());
            CloseNextMessageBox(nullptr, nullptr, QMessageBox::Yes);
            dlg->accept();
        }, nullptr, [](QWidget *w) { return qobject_cast<TTaskPropertiesDlg *>(w) != nullptr; });
        form.btnProperties->click();
        QCOMPARE(question, QStringLiteral("A task with the name second already exists.  Do you want to replace it?"));
        // One "second" remains, now with the weekly schedule, and it is the only row left.
        QCOMPARE(CrontabText().count("name=second;"), 1);
        QCOMPARE(CronLineOf(QStringLiteral("second")).left(10), QStringLiteral("0 5 * * 6 "));
        QCOMPARE(form.lvTasks->topLevelItemCount(), 1);
    }

    // "Create && Schedule Task" writes the batch file and reaches the wizard
    // with it as the program; after Finish the list shows the task.
    void batchDialogPresetsTheWizard()
    {
        // A real SQLite file and a task path in a folder with a space, to drive the batch file
        // dialog.
        const QString db = FDir.path() + QStringLiteral("/b.db");
        Exec(db, QStringLiteral("create table t(x);"));
        TSqliteDBLogonOption logon;
        logon.Database = db;
        TLogonBatchFileCreateDlg dlg;
        dlg.LogonOptions().SourceOption = &logon;
        dlg.LogonOptions().ParamName = QStringLiteral("task");
        const QString task = FDir.path() + QStringLiteral("/batch dir/nightly.elt");
        QDir().mkpath(QFileInfo(task).path());
        dlg.SetTaskFile(task);
        const QString script = FDir.path() + QStringLiteral("/batch dir/nightly.sh");
        QString listed;
        OnWizard([&](TNewTaskWizard *wizard) {
            // The batch file already exists when the wizard opens, and the wizard's program is
            // preset to it.
            QVERIFY(QFile::exists(script));
            QCOMPARE(wizard->ProgramPanel->edtProgram->Text(), script);
            NameAndNext(wizard, QStringLiteral("nightly"));
            wizard->rbKinds[1]->setChecked(true);
            wizard->next();
            wizard->button(QWizard::FinishButton)->click();
            // After Finish, the task list opens as a modal; the handler records whether it shows
            // "nightly" and then closes it.
            OnNextModal([&](QWidget *w) {
                auto *list = qobject_cast<TTaskListForm *>(w);
                QVERIFY(list);
                if (QTreeWidgetItem *row = Row(*list, QStringLiteral("nightly")))
                    listed = row->text(0);
                list->btnClose->click();
            }, wizard);
        });
        // Clicking Schedule Task from inside exec starts the chain: write the batch file, open the
        // wizard, then open the list.
        OnNextModal([&](QWidget *w) { qobject_cast<TLogonBatchFileCreateDlg *>(w)->btnScheduleTask->click(); });
        dlg.exec();
        QCOMPARE(listed, QStringLiteral("nightly"));
        // The cron entry runs the batch file, shell-quoted because its path contains a space.
        QVERIFY(CronLineOf(QStringLiteral("nightly")).endsWith(ShellQuote(script)));
    }
};

TARNWICK_UI_TEST_MAIN(TestTaskList)
#include "tst_tasklist.moc"
