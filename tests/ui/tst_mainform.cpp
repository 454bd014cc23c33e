/*
 * Checks the main form's menus, toolbar and logged-off state, and the tab strip that pairs every
 * MDI child with a tab. It covers which child comes to front when one closes, renaming through the
 * tab popup and picking a child from the Window menu. Helpers open plain text editors as children
 * through the form manager and read back tab texts, menu captions and the caption of the front
 * subwindow. The pager's popup is driven by PreparePopup at a point on the strip, which picks the
 * target tab, followed by a direct call to its click handler. The last tests cover a failing child
 * factory, opening task files by extension and saving with no child.
 */
#include "uitestutil.h"

#include "app/rttiutil.h"
#include "ui/formmanager.h"
#include "ui/mainform.h"
#include "ui/mdipager.h"
#include "ui/tabrenamedlg.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace tarnwick;

namespace {

// Separators come out as -, hidden actions are left out and submenus give their title. A result
// therefore compares directly with the menu as a user sees it.
QStringList Captions(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->isVisible())
            out << (a->menu() ? a->menu()->title() : a->text());
    }
    return out;
}

// Menu bar texts carry & mnemonics, which are removed before comparing. Returns null when no top
// menu has that title.
QMenu *TopMenu(TMainForm &form, const QString &title)
{
    for (QAction *a : form.menuBar()->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == title)
            return a->menu();
    return nullptr;
}

// The returned widget is the editor itself. Tests reach the subwindow around it through
// parentWidget(), for its title and to close it.
QWidget *NewChild(TMainForm &form, const QString &caption)
{
    return form.FormManager()->OpenChild([] { return new QPlainTextEdit; }, caption);
}

QStringList TabTexts(const TMainForm &form)
{
    QStringList out;
    for (int i = 0; i < form.pcTabs->count(); ++i)
        out << form.pcTabs->tabText(i);
    return out;
}

// Caption of the MDI child in front.
QString FrontChild(const TMainForm &form)
{
    QMdiSubWindow *w = form.mdiArea->activeSubWindow();
    // Empty when no subwindow is active.
    return w ? w->windowTitle() : QString();
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void menusAndToolbar();
    void loggedOffState();
    void closingTabActivatesNeighbour_data();
    void closingTabActivatesNeighbour();
    void lastTabHidesStrip();
    void windowMenuSelectsTab();
    void rename_data();
    void rename();
    void rightClickInactiveTabThenClose();
    void sameCaptionsStayIndependent();
    void childCreateErrorShowsSystemError();
    void openTaskFileByExactExtension_data();
    void openTaskFileByExactExtension();
    void saveSqlWithoutChildDoesNothing();
};

void TestMainForm::menusAndToolbar()
{
    TMainForm form;
    form.LogonOnShow = false;
    QCOMPARE(Captions(TopMenu(form, QStringLiteral("File"))->actions()),
             QStringList({"Query", "Open Sql", "Save Sql", "Load Task", "-", "Exit"}));
    QCOMPARE(Captions(form.mniLoadTask->actions()), QStringList({"Import Lob Task", "Export Lob Task"}));
    QCOMPARE(Captions(TopMenu(form, QStringLiteral("Database"))->actions()), QStringList({"Log On", "Log Off"}));
    QCOMPARE(Captions(TopMenu(form, QStringLiteral("Table"))->actions()),
             QStringList({"Refresh", "View/Edit Data", "View Table Info", "Create Table", "Drop Table"}));
    QCOMPARE(Captions(TopMenu(form, QStringLiteral("Tools"))->actions()),
             QStringList({"Import LOB", "Export LOB", "Merge LOBs to a file", "Create Batch File", "Scheduled Tasks",
                          "-", "Options"}));
    QCOMPARE(Captions(TopMenu(form, QStringLiteral("Help"))->actions()),
             QStringList({"Content", "-", "Homepage", "Support Email", "-", "Show Log", "Open Exception File",
                          "Check for Upgrade", "About"}));
    // Support info exists but is hidden, so Captions leaves it out of the Help list above.
    QVERIFY(!form.mniSupportInfo->isVisible());
    // These captions keep their & mnemonics, since Captions does not strip them.
    QCOMPARE(Captions(form.mnuWindow->actions()),
             QStringList({"C&lose", "&Cascade", "Tile &Horizontally", "&Tile Vertically", "&Minimize All",
                          "&Arrange"}));

    auto *bar = form.findChild<QToolBar *>(QStringLiteral("tbMain"));
    QVERIFY(bar);
    QCOMPARE(Captions(bar->actions()), QStringList({"Log On", "Log Off", "-", "Open Sql", "View/Edit Data", "Query",
                                                    "Import LOB", "Export LOB", "-", "Task List"}));
    QCOMPARE(form.actNewSql->toolTip(), QStringLiteral("Open Sql Window"));
    QCOMPARE(form.actTaskList->toolTip(), QStringLiteral("Select Task"));
    QCOMPARE(form.actOpen->toolTip(), QStringLiteral("Open Sql File"));
}

void TestMainForm::loggedOffState()
{
    TMainForm form;
    form.LogonOnShow = false;
    QCOMPARE(form.windowTitle(), QStringLiteral("Tarnwick"));
    QVERIFY(form.actLogon->isEnabled());
    QVERIFY(form.actExit->isEnabled());
    QVERIFY(form.mniOptions->isEnabled());
    QVERIFY(form.mniScheduledTasks->isEnabled());
    QVERIFY(form.mniShowLog->isEnabled());
    for (QAction *a : {form.actLogoff, form.actNewSql, form.actEditData, form.actOpen, form.actSave,
                       form.actImportLob, form.actExportLob, form.actMergeLOBs, form.actOpenImportTask,
                       form.actOpenExportTask, form.actCreateBatchFile, form.actTaskList, form.mniTableRefresh,
                       form.mniTableInfo, form.mniCreateTable, form.mniDropTable})
        QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    QVERIFY(!form.mniLoadTask->isEnabled());
    QVERIFY(!form.cbbSchema->isEnabled());
    // Window commands follow the children.
    QVERIFY(!form.mniCascade->isEnabled());
    NewChild(form, QStringLiteral("A"));
    form.mnuWindow->aboutToShow();
    QVERIFY(form.mniCascade->isEnabled());
    QVERIFY(Captions(form.mnuWindow->actions()).contains(QStringLiteral("&1 A")));
}

void TestMainForm::closingTabActivatesNeighbour_data()
{
    QTest::addColumn<int>("closed");
    QTest::addColumn<QString>("active");
    // Each row gives the index closed out of A, B and C, with B in front, and the caption that
    // must come to front. Closing A brings C; closing B brings A; closing C brings B.
    QTest::newRow("first activates last") << 0 << "C";
    QTest::newRow("middle activates previous") << 1 << "A";
    QTest::newRow("last activates previous") << 2 << "B";
}

void TestMainForm::closingTabActivatesNeighbour()
{
    QFETCH(int, closed);
    QFETCH(QString, active);
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    QList<QWidget *> children;
    for (const char *c : {"A", "B", "C"})
        children << NewChild(form, QString::fromLatin1(c));
    form.FormManager()->ActivateChild(1); // something else is in front before the close
    // Closing the child's subwindow removes its tab. The current tab and the front window must
    // then agree.
    children.at(closed)->parentWidget()->close();
    QCOMPARE(form.pcTabs->count(), 2);
    QCOMPARE(form.pcTabs->tabText(form.pcTabs->currentIndex()), active);
    QCOMPARE(FrontChild(form), active);
}

void TestMainForm::lastTabHidesStrip()
{
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    // The strip is hidden while there are no children, and a lone child opens maximized.
    QVERIFY(!form.pcTabs->isVisible());
    QWidget *child = NewChild(form, QStringLiteral("Query"));
    QVERIFY(form.pcTabs->isVisible());
    QCOMPARE(form.FormManager()->ChildCount(), 1);
    QVERIFY(form.mdiArea->activeSubWindow()->isMaximized());
    child->parentWidget()->close();
    QCOMPARE(form.FormManager()->ChildCount(), 0);
    QVERIFY(!form.pcTabs->isVisible());
}

void TestMainForm::windowMenuSelectsTab()
{
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    NewChild(form, QStringLiteral("A"));
    NewChild(form, QStringLiteral("B"));
    form.mnuWindow->aboutToShow();
    QAction *first = nullptr;
    for (QAction *a : form.mnuWindow->actions())
        if (a->text() == QStringLiteral("&1 A"))
            first = a;
    QVERIFY(first);
    // Triggering &1 A brings A to front and selects its tab, index 0.
    first->trigger();
    QCOMPARE(FrontChild(form), QStringLiteral("A"));
    QCOMPARE(form.pcTabs->currentIndex(), 0);
}

void TestMainForm::rename_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");
    // Names that are not blank are kept exactly as typed, blanks included. Empty or all-blank
    // input, and cancel, keep the old caption Query.
    QTest::newRow("plain") << "Orders" << true << "Orders";
    QTest::newRow("blanks kept") << "  Orders " << true << "  Orders ";
    QTest::newRow("empty") << "" << true << "Query";
    QTest::newRow("all blank") << "   " << true << "Query";
    QTest::newRow("cancel") << "Orders" << false << "Query";
}

void TestMainForm::rename()
{
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    NewChild(form, QStringLiteral("Other"));
    QWidget *child = NewChild(form, QStringLiteral("Query"));
    TMDIPager *pager = form.FormManager()->Pager();
    // Aiming PreparePopup at the centre of tab 1 makes that tab the popup's target, as a
    // right-click on it would.
    pager->PreparePopup(form.pcTabs->tabRect(1).center());
    QString shownCurrent;
    OnNextModal([&](QWidget *w) {
        auto *dlg = qobject_cast<TTabRenameDlg *>(w);
        QVERIFY(dlg);
        shownCurrent = dlg->lblCurrentName->text();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Rename Tab Name"));
        dlg->edtNewName->setText(typed);
        if (ok)
            QTest::keyClick(dlg->edtNewName, Qt::Key_Return); // OK is the default button
        else
            QTest::keyClick(dlg, Qt::Key_Escape);
    });
    pager->mniRenameClick();
    // The dialog shows the target's current caption. The tab text and the subwindow title must
    // then both hold the result.
    QCOMPARE(shownCurrent, QStringLiteral("Query"));
    QCOMPARE(TabTexts(form), QStringList({"Other", expected}));
    QCOMPARE(child->parentWidget()->windowTitle(), expected);
}

void TestMainForm::rightClickInactiveTabThenClose()
{
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    NewChild(form, QStringLiteral("A"));
    NewChild(form, QStringLiteral("B"));
    NewChild(form, QStringLiteral("C"));
    QCOMPARE(FrontChild(form), QStringLiteral("C"));
    TMDIPager *pager = form.FormManager()->Pager();
    // Right-clicking tab 0 while C is in front makes A current and brings it to front, so the
    // following Close closes A.
    pager->PreparePopup(form.pcTabs->tabRect(0).center());
    QCOMPARE(form.pcTabs->currentIndex(), 0);
    QCOMPARE(FrontChild(form), QStringLiteral("A"));
    pager->mniCloseClick();
    QCOMPARE(TabTexts(form), QStringList({"B", "C"}));

    // A click beside the tabs selects nothing: Close then does nothing.
    pager->PreparePopup(QPoint(form.pcTabs->width() - 2, 2));
    QCOMPARE(pager->PopupIndex, -1);
    pager->mniCloseClick();
    QCOMPARE(form.FormManager()->ChildCount(), 2);
}

void TestMainForm::sameCaptionsStayIndependent()
{
    TMainForm form;
    form.LogonOnShow = false;
    form.show();
    QWidget *first = NewChild(form, QStringLiteral("Edit images"));
    QWidget *second = NewChild(form, QStringLiteral("Edit images"));
    TMDIPager *pager = form.FormManager()->Pager();
    // Two children share one caption. Renaming tab 0 changes only the first, and closing the
    // second removes only its own tab, so tabs follow windows, not captions.
    pager->PreparePopup(form.pcTabs->tabRect(0).center());
    OnNextModal([](QWidget *w) {
        auto *dlg = qobject_cast<TTabRenameDlg *>(w);
        dlg->edtNewName->setText(QStringLiteral("First"));
        dlg->Result = true;
        dlg->accept();
    });
    pager->mniRenameClick();
    QCOMPARE(first->parentWidget()->windowTitle(), QStringLiteral("First"));
    QCOMPARE(second->parentWidget()->windowTitle(), QStringLiteral("Edit images"));
    second->parentWidget()->close();
    QCOMPARE(TabTexts(form), QStringList({"First"}));
}

void TestMainForm::childCreateErrorShowsSystemError()
{
    TMainForm form;
    form.LogonOnShow = false;
    QString text, title;
    CloseNextMessageBox(&text, &title);
    // A factory that throws TError yields no child. OpenChild returns null, shows a System Error
    // box and adds no tab.
    QWidget *child = form.FormManager()->OpenChild(
        []() -> QWidget * { throw tarnwick::TError(QStringLiteral("no window")); }, QStringLiteral("Query"));
    QVERIFY(!child);
    QCOMPARE(title, QStringLiteral("System Error"));
    QVERIFY(text.startsWith(QStringLiteral("Form create error, please send mail to ")));
    QVERIFY(text.endsWith(QStringLiteral("!")));
    QCOMPARE(form.FormManager()->ChildCount(), 0);
    QVERIFY(!form.pcTabs->isVisible());
}

void TestMainForm::openTaskFileByExactExtension_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("opened");
    // The files are empty, so the window that opens says it is not its kind.
    QTest::newRow("import") << "a.ilt" << "not an import task file";
    QTest::newRow("export") << "a.elt" << "not an export task file";
    QTest::newRow("upper case") << "a.ILT" << "";
    QTest::newRow("other") << "a.txt" << "";
    QTest::newRow("no extension") << "ilt" << "";
}

void TestMainForm::openTaskFileByExactExtension()
{
    QFETCH(QString, file);
    QFETCH(QString, opened);
    QTemporaryDir dir;
    file = dir.filePath(file);
    // Creates an empty file; the temporary QFile closes it when it is destroyed.
    QFile(file).open(QIODevice::WriteOnly);
    TMainForm form;
    form.LogonOnShow = false;
    QString text;
    QTimer *wait = CloseNextMessageBox(&text);
    form.FormManager()->OpenTaskFile(file);
    if (opened.isEmpty()) {
        // Nothing is expected, so the test waits briefly and then deletes the timer, so it cannot
        // close a box shown later.
        QTest::qWait(50);
        delete wait;
        QVERIFY2(text.isEmpty(), qPrintable(text));
    } else {
        QVERIFY2(text.contains(opened), qPrintable(text));
    }
}

void TestMainForm::saveSqlWithoutChildDoesNothing()
{
    TMainForm form;
    form.LogonOnShow = false;
    // actSave is disabled while logged off, so it is enabled by hand to check that the handler
    // itself shows nothing when there is no SQL child.
    form.actSave->setEnabled(true);
    QString text;
    QTimer *wait = CloseNextMessageBox(&text);
    form.actSave->trigger();
    QTest::qWait(50);
    delete wait;
    QVERIFY(text.isEmpty());
}

TARNWICK_UI_TEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
