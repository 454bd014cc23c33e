/*
 * Checks the start-task dialog opened from the main form: its recent import and export menus, the
 * do-not-show box that writes NotShowLaunch at once, dispatch from a recent entry or a new-task
 * link, and the dialog factory showing it only on the first call. init deletes the application's
 * registry key and resets ShowLaunch, so each test starts from the same stored state. Each test
 * builds a TMainForm with LogonOnShow off and answers modal windows through the uitestutil
 * helpers.
 */
#include "uitestutil.h"

#include "app/appsettings.h"
#include "app/registry.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/starttaskdlg.h"
#include "task/tasksession.h"
#include "ui/dialogfactory.h"
#include "ui/mainform.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tarnwick;

namespace {

// Collects a menu's action texts in order, so a whole menu can be compared with one QStringList.
QStringList MenuTexts(const QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << a->text();
    return out;
}

// Reads the value straight from the registry, to check the setting was stored and not only held in
// TAppSettings.
QString StoredNotShowLaunch()
{
    TRegistry reg;
    reg.OpenKey(AppRegKey, false);
    return reg.ReadString(QStringLiteral("NotShowLaunch"));
}

} // namespace

class TestStartTask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void recentMenusMostRecentFirst();
    void notShowBoxStoresAtOnce();
    void recentEntryOpensTaskAndCloses();
    void newExportRunsActionAndCloses();
    void shownOnceAfterLogonUnlessSwitchedOff();
};

void TestStartTask::init()
{
    TRegistry reg;
    reg.DeleteKey(AppRegKey);
    TAppSettings::ShowLaunch = true;
}

void TestStartTask::recentMenusMostRecentFirst()
{
    TRecentList imports(QLatin1String(TLobImportSession::RecentListKey));
    imports.Add(QStringLiteral("/data/one.ilt"));
    imports.Add(QStringLiteral("/data/R&D two.ilt"));
    // Adding one.ilt again moves it back to the top without a second entry, so the menu below
    // expects it first and holds two items.
    imports.Add(QStringLiteral("/data/one.ilt"));
    TMainForm form;
    form.LogonOnShow = false;
    TStartTaskDlg dlg(&form);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Start a task - Tarnwick"));
    // The & in the file name is doubled in the action text, so Qt shows it literally rather than
    // as a shortcut marker.
    QCOMPARE(MenuTexts(dlg.pmImportTasks), QStringList({"/data/one.ilt", "/data/R&&D two.ilt"}));
    // With no recent exports the menu still holds one action, and that action is disabled.
    QCOMPARE(dlg.pmExportTasks->actions().size(), 1);
    QVERIFY(!dlg.pmExportTasks->actions().constFirst()->isEnabled());
    QCOMPARE(dlg.alblNewImportLob->accessibleName(), QStringLiteral("Import LOB From Files"));
    QCOMPARE(dlg.alblLoadExportTask->accessibleName(), QStringLiteral("Export LOB To Files"));
    QCOMPARE(dlg.chkNotShow->text(), QStringLiteral("Do not show on start"));
}

void TestStartTask::notShowBoxStoresAtOnce()
{
    TMainForm form;
    form.LogonOnShow = false;
    TStartTaskDlg dlg(&form);
    QVERIFY(!dlg.chkNotShow->isChecked());
    dlg.chkNotShow->click();
    QVERIFY(!TAppSettings::ShowLaunch);
    // Checking stores -1 and unchecking stores 0, each on the click itself, while the dialog stays
    // open.
    QCOMPARE(StoredNotShowLaunch(), QStringLiteral("-1"));
    dlg.chkNotShow->click();
    QVERIFY(TAppSettings::ShowLaunch);
    QCOMPARE(StoredNotShowLaunch(), QStringLiteral("0"));

    // A new dialog takes its initial check state from ShowLaunch.
    TAppSettings::ShowLaunch = false;
    TStartTaskDlg again(&form);
    QVERIFY(again.chkNotShow->isChecked());
}

void TestStartTask::recentEntryOpensTaskAndCloses()
{
    TRecentList(QLatin1String(TLobExportSession::RecentListKey)).Add(QStringLiteral("/data/pictures.elt"));
    TMainForm form;
    form.LogonOnShow = false;
    TStartTaskDlg dlg(&form);
    dlg.show();
    QString text;
    // Opening the missing file brings up a message box; this records its text and closes it, so
    // the trigger does not block.
    CloseNextMessageBox(&text);
    dlg.pmExportTasks->actions().constFirst()->trigger();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // The file does not exist, which the export window's opening says; the dispatch is what counts here.
    QVERIFY2(text.contains(QStringLiteral("/data/pictures.elt")), qPrintable(text));
}

void TestStartTask::newExportRunsActionAndCloses()
{
    TMainForm form;
    form.LogonOnShow = false;
    form.actExportLob->setEnabled(true);
    int runs = 0;
    // With the form's own handlers removed, only the counter is left, so the test sees the link
    // run the action once and no export window opens.
    QObject::disconnect(form.actExportLob, &QAction::triggered, nullptr, nullptr);
    connect(form.actExportLob, &QAction::triggered, this, [&runs] { ++runs; });
    TStartTaskDlg dlg(&form);
    dlg.show();
    Q_EMIT dlg.alblNewExportLob->linkActivated(QStringLiteral("alblNewExportLob"));
    QCOMPARE(runs, 1);
    QVERIFY(!dlg.isVisible());
}

void TestStartTask::shownOnceAfterLogonUnlessSwitchedOff()
{
    TMainForm form;
    form.LogonOnShow = false;
    int shown = 0;
    // Counts only start-task dialogs and rejects every modal that opens, so the call returns.
    auto closeDialog = [&shown](QWidget *w) {
        if (qobject_cast<TStartTaskDlg *>(w))
            ++shown;
        static_cast<QDialog *>(w)->reject();
    };
    OnNextModal(closeDialog);
    form.DialogFactory()->ShowStartTaskDialogOnce();
    QCOMPARE(shown, 1);
    // The second call must show nothing. The wait gives the armed handler time to fire if a dialog
    // did appear, and deleting the timer stops it from catching a later modal.
    QTimer *wait = OnNextModal(closeDialog);
    form.DialogFactory()->ShowStartTaskDialogOnce();
    QTest::qWait(30);
    delete wait;
    QCOMPARE(shown, 1);

    // A fresh form with ShowLaunch off must not show the dialog, even on its first call.
    TMainForm off;
    off.LogonOnShow = false;
    TAppSettings::ShowLaunch = false;
    wait = OnNextModal(closeDialog);
    off.DialogFactory()->ShowStartTaskDialogOnce();
    QTest::qWait(30);
    delete wait;
    QCOMPARE(shown, 1);
}

TARNWICK_UI_TEST_MAIN(TestStartTask)
#include "tst_starttask.moc"
