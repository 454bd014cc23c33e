#include "ui/formmanager.h"

#include "app/rttiutil.h"
#include "ui/logviewerform.h"
#include "ui/mdipager.h"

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

void TTarnwickFormManager::ShowImportWindow(const QString &, const QString &)
{
    ShowNotAvailable(FMainForm, QStringLiteral("Import LOB"));
}

void TTarnwickFormManager::ShowExportWindow(const QString &, const QString &)
{
    ShowNotAvailable(FMainForm, QStringLiteral("Export LOB"));
}

void TTarnwickFormManager::ShowMergeWindow()
{
    ShowNotAvailable(FMainForm, QStringLiteral("Merge LOBs to a file"));
}

void TTarnwickFormManager::ShowImportWindowForTask(const QString &)
{
    ShowNotAvailable(FMainForm, QStringLiteral("Import Lob Task"));
}

void TTarnwickFormManager::ShowExportWindowForTask(const QString &)
{
    ShowNotAvailable(FMainForm, QStringLiteral("Export Lob Task"));
}

void TTarnwickFormManager::ShowScheduledTasks()
{
    ShowNotAvailable(FMainForm, QStringLiteral("Scheduled Tasks"));
}

void TTarnwickFormManager::ShowLog()
{
    TLogViewerForm form(FMainForm);
    form.exec();
}

} // namespace tarnwick
