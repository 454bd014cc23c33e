/*
 * Runs the screenshot program built as SCREENSHOTS_EXE and checks what it leaves behind. The
 * program gets a temporary directory as its only argument and must exit normally with code zero
 * within a minute. Each name in the list must then exist there as "<name>.png", load as an image
 * and measure more than 100 by 50 pixels.
 */
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The screenshot program renders every window and dialog that exists.
class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesEveryWindow();
};

void TestScreenshots::writesEveryWindow()
{
    QTemporaryDir out;
    QProcess run;
    // The output directory path is the program's single argument, so each picture has to be
    // written straight into it under its bare name.
    run.start(QStringLiteral(SCREENSHOTS_EXE), {out.path()});
    // The 60 second limit covers the whole run of every window below. A hang fails here instead of
    // blocking the test.
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    // A nonzero exit code fails with the program's standard error as the message, so its own
    // diagnostics show up in the test log.
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    for (const char *name : {"mainform-logged-off", "mainform-logged-on", "logon-dialog", "tab-rename-dialog",
                             "log-viewer", "options-dialog", "start-task-dialog", "query-window-lob",
                             "query-window-error", "sql-message", "query-window-tooltip", "icons",
                             "logon-dialog-scale2", "mainform-scale2",
                             "export-window", "export-window-running", "import-window", "merge-window",
                             "save-session-dialog", "batch-file-dialog", "hex-editor", "hex-find-dialog",
                             "hex-replace-dialog", "xml-editor", "field-edit-hex", "field-edit-xml",
                             "field-edit-openwith", "field-editor-image", "field-editor-rich", "field-editor-pdf",
                             "field-editor-html", "field-editor-text",
                             "create-table-dialog", "create-table-indexes", "create-table-sql", "table-struct-dialog",
                             "task-scheduler", "task-wizard-weekly"}) {
        // QImage loads from the file path. A missing or unreadable file gives a null image, which
        // the next check reports under that window's name.
        const QImage image(QDir(out.path()).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        QVERIFY2(!image.isNull(), name);
        // A file that loads but is at most 100 pixels wide or 50 high fails here too, again naming
        // the window.
        QVERIFY2(image.width() > 100 && image.height() > 50, name);
    }
}

QTEST_GUILESS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
