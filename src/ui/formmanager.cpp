/*
 * Implements the window managers: TMDIFormManager forwards child-window work to its pager, and
 * TTarnwickFormManager adds MDI child creation and the modal import, export, merge, task-list and
 * log windows. Tool windows go through ShowTransferForm, which creates the form, fills its lists
 * and applies an optional preparation step inside Attempt, and runs the form only if all of that
 * succeeded. Task-file windows must first pass CheckTaskFile, which rejects a missing file or one
 * without the session's section. Errors in those steps go to the application's exception handler;
 * a failed MDI child creation shows a System Error box instead.
 */
#include "ui/formmanager.h"

#include "app/app.h"
#include "app/inifile.h"
#include "app/rttiutil.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/tasklistform.h"
#include "ui/lobexportform.h"
#include "ui/lobimportform.h"
#include "ui/lobmergeform.h"
#include "ui/logviewerform.h"
#include "ui/mdipager.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>

namespace tarnwick {

void ShowNotAvailable(QWidget *parent, const QString &command)
{
    QMessageBox::information(parent, QStringLiteral("Tarnwick"),
                             QStringLiteral("\"%1\" is not available yet in this version of Tarnwick.").arg(command));
}

TMDIFormManager::TMDIFormManager(QMainWindow *mainForm, QMdiArea *mdiArea, QTabBar *tabs)
    : FMainForm(mainForm), FPager(new TMDIPager(mainForm, mdiArea, tabs))
{
}

TMDIFormManager::~TMDIFormManager() = default;

void TMDIFormManager::ActivateChild(int index)
{
    FPager->ActivateChild(index);
}

int TMDIFormManager::ChildCount() const
{
    return FPager->ChildCount();
}

void TMDIFormManager::CloseAllChildren()
{
    FPager->CloseAllChildren();
}

QWidget *TTarnwickFormManager::OpenChild(const ChildCreator &create, const QString &caption)
{
    // child starts null, so the catch deletes nothing when create() itself threw; when AddChild
    // threw, the widget already created is deleted before the error box appears.
    QWidget *child = nullptr;
    try {
        child = create();
        FPager->AddChild(child, caption);
        return child;
    } catch (const std::exception &e) {
        delete child;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("System Error"),
                        QStringLiteral("Form create error, please send mail to ") + SupportEmail +
                            QStringLiteral("!"),
                        QMessageBox::Ok, FMainForm);
        box.setDetailedText(ExceptionMessage(e));
        box.exec();
    }
    return nullptr;
}

void TTarnwickFormManager::OpenTaskFile(const QString &fileName)
{
    if (fileName.endsWith(QStringLiteral(".ilt"), Qt::CaseSensitive))
        ShowImportWindowForTask(fileName);
    else if (fileName.endsWith(QStringLiteral(".elt"), Qt::CaseSensitive))
        ShowExportWindowForTask(fileName);
}

namespace {

// Runs a step of opening a tool window; an error goes to the application's
// handler (the window is then not shown).
bool Attempt(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const TAbort &) {
    } catch (const std::exception &e) {
        TApp::Instance()->HandleException(ExceptionMessage(e));
    }
    return false;
}

// A task file from a menu or the recent list may be gone or be something
// else; say so instead of opening an empty window. A missing file also
// leaves the recent list.
bool CheckTaskFile(QWidget *parent, const QString &fileName, const TTaskSession &kind)
{
    QString problem;
    // isFile is false both for a missing path and for a directory; either way the name is taken
    // off that kind's recent list.
    if (!QFileInfo(fileName).isFile()) {
        problem = QStringLiteral("The task file \"%1\" does not exist.").arg(fileName);
        kind.RecentList().Remove(fileName);
    } else {
        bool hasSection = false;
        // A read error is reported by Attempt and leaves hasSection false, so the file is then
        // also reported as lacking the section.
        Attempt([&] { hasSection = TMyIniFile(fileName).SectionExists(kind.Section()); });
        if (!hasSection)
            problem = QStringLiteral("\"%1\" is not %2 task file: it has no [%3] section.")
                          .arg(fileName, kind.Section() == QLatin1String("Export") ? QStringLiteral("an export")
                                                                                   : QStringLiteral("an import"),
                               kind.Section());
    }
    if (problem.isEmpty())
        return true;
    QMessageBox::warning(parent, QStringLiteral("Tarnwick"), problem);
    return false;
}

template <typename Form>
void ShowTransferForm(QWidget *parent, const std::function<void(Form &)> &prepare)
{
    // The form lives on the stack for its modal run; exec returns when the form closes, and it is
    // destroyed when this function returns.
    Form form(parent);
    if (Attempt([&] {
            form.FillLists();
            if (prepare)
                prepare(form);
        }))
        form.exec();
}

} // namespace

void TTarnwickFormManager::ShowImportWindow(const QString &schema, const QString &table)
{
    ShowTransferForm<TLobImportForm>(FMainForm, [&](TLobImportForm &f) { f.Preselect(schema, table); });
}

void TTarnwickFormManager::ShowExportWindow(const QString &schema, const QString &table)
{
    ShowTransferForm<TLobExportForm>(FMainForm, [&](TLobExportForm &f) { f.Preselect(schema, table); });
}

void TTarnwickFormManager::ShowMergeWindow()
{
    // An empty function is passed, so the if (prepare) check skips the preparation step.
    ShowTransferForm<TLobMergeForm>(FMainForm, {});
}

void TTarnwickFormManager::ShowImportWindowForTask(const QString &fileName)
{
    // The session object is a temporary, used only for its section name and its recent list.
    if (CheckTaskFile(FMainForm, fileName, TLobImportSession()))
        ShowTransferForm<TLobImportForm>(FMainForm, [&](TLobImportForm &f) { f.LoadTask(fileName); });
}

void TTarnwickFormManager::ShowExportWindowForTask(const QString &fileName)
{
    if (CheckTaskFile(FMainForm, fileName, TLobExportSession()))
        ShowTransferForm<TLobExportForm>(FMainForm, [&](TLobExportForm &f) { f.LoadTask(fileName); });
}

void TTarnwickFormManager::ShowScheduledTasks()
{
    TTaskListForm form(FMainForm);
    form.Execute();
}

void TTarnwickFormManager::ShowLog()
{
    TLogViewerForm form(FMainForm);
    form.exec();
}

} // namespace tarnwick
