/*
 * Checks that the options dialog stores its one setting in the ini file and in TTarnwickSettings
 * on OK but not on Cancel, that the log viewer shows logged lines, and that help pages sit beside
 * the executable. init deletes the config file and resets the setting, so each test starts with no
 * stored options; the option tests tell a written, a changed and a cancelled dialog apart by
 * whether the file exists and what it holds.
 */
#include "uitestutil.h"

#include "app/appsettings.h"
#include "app/debughelper.h"
#include "app/inifile.h"
#include "app/log.h"
#include "ui/logviewerform.h"
#include "ui/sqlitelogonform.h"
#include "ui/tarnwickoptiondlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace tarnwick;

class TestDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void optionsOkWritesEvenUnchanged();
    void optionsOkStoresChange();
    void optionsCancelStoresNothing();
    void logViewerShowsDebugLog();
    void helpPagesBesideExecutable();
};

void TestDialogs::init()
{
    QFile::remove(ConfigIniPath());
    TTarnwickSettings::UseLobValueAsName = false;
}

void TestDialogs::optionsOkWritesEvenUnchanged()
{
    TTarnwickOptionDlg dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dlg.chkUseLobValueAsName->text(),
             QStringLiteral("Use LOB Value As Name (For Exported File Name, Ext, SubFolder, etc.)  "));
    QVERIFY(!dlg.chkUseLobValueAsName->isChecked());
    QVERIFY(!QFile::exists(ConfigIniPath()));
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Return); // OK is the default button
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(ConfigIniPath()));
    // OK writes the unchecked state as "0" under Export, even though nothing was changed.
    QCOMPARE(TIniFile(ConfigIniPath()).ReadString(QStringLiteral("Export"), QStringLiteral("UseLobValueAsName"), {}),
             QStringLiteral("0"));
}

void TestDialogs::optionsOkStoresChange()
{
    {
        // The dialog is destroyed at the closing brace, so the checks after it see only what OK
        // stored.
        TTarnwickOptionDlg dlg;
        dlg.show();
        // Clicks 4 pixels in from the left, halfway down, so the click lands on the box itself.
        QTest::mouseClick(dlg.chkUseLobValueAsName, Qt::LeftButton, {}, QPoint(4, dlg.chkUseLobValueAsName->height() / 2));
        QVERIFY(dlg.chkUseLobValueAsName->isChecked());
        QTest::keyClick(&dlg, Qt::Key_Return);
    }
    QVERIFY(TTarnwickSettings::UseLobValueAsName);
    // What a new start reads back, and what the next dialog shows.
    TTarnwickSettings::UseLobValueAsName = false;
    // Clearing the setting first shows that Load read true back from the file.
    TTarnwickSettings::Load();
    QVERIFY(TTarnwickSettings::UseLobValueAsName);
    TTarnwickOptionDlg again;
    QVERIFY(again.chkUseLobValueAsName->isChecked());
}

void TestDialogs::optionsCancelStoresNothing()
{
    TTarnwickOptionDlg dlg;
    dlg.show();
    dlg.chkUseLobValueAsName->click();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!TTarnwickSettings::UseLobValueAsName);
    // Escape rejects the dialog, so neither the setting nor the file changes.
    QVERIFY(!QFile::exists(ConfigIniPath()));
}

void TestDialogs::logViewerShowsDebugLog()
{
    TDebugHelper::Start();
    // The line is logged before the form exists, so the form must show lines logged before it was
    // built.
    TLog::Global()->Info(QStringLiteral("a line for the viewer"));
    TLogViewerForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Log"));
    QVERIFY(form.memLog->toPlainText().contains(QStringLiteral("a line for the viewer")));
}

void TestDialogs::helpPagesBesideExecutable()
{
    // TARNWICK_EXE gives the executable's path; the help folder is looked up beside it.
    const QDir exeDir = QFileInfo(QStringLiteral(TARNWICK_EXE)).dir();
    QVERIFY(QFile::exists(exeDir.filePath(QStringLiteral("help/index.html"))));
    // The logon dialog's Help button opens the page named after the provider.
    QCOMPARE(TSqliteLogonForm::HelpPageName(QStringLiteral("SQLite")), QStringLiteral("sqlite_logon.html"));
    QCOMPARE(TSqliteLogonForm::HelpPageName(QStringLiteral("SQL Server")), QStringLiteral("mssql_logon.html"));
    QVERIFY(QFile::exists(exeDir.filePath(QStringLiteral("help/logon/sqlite_logon.html"))));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
