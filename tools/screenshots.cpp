// Renders each window and dialog of the program to a PNG file, offscreen and
// with its own temporary settings, so that anyone can look at what a user sees.
//   tarnwick-screenshots OUTDIR
#include "recentdatabase.h"
#include "editorshots.h"
#include "viewshots.h"

#include "app/debughelper.h"
#include "app/log.h"
#include "app/tarnwick.h"
#include "db/cipherconnection.h"
#include "db/dblogon.h"
#include "db/datasetmodel.h"
#include "db/dbconnection.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/batchfilecreatedlg.h"
#include "task/batchfilecreator.h"
#include "task/sessionsavedlg.h"
#include "task/newtaskwizard.h"
#include "task/starttaskdlg.h"
#include "task/tasklistform.h"
#include "task/tasksession.h"
#include "db/tablecreator.h"
#include "ui/createtabledlg.h"
#include "ui/dbobjectview.h"
#include "ui/application.h"
#include "ui/datagrid.h"
#include "ui/formmanager.h"
#include "ui/icons.h"
#include "ui/guiprogressmonitor.h"
#include "ui/lobexportform.h"
#include "ui/lobimportform.h"
#include "ui/lobmergeform.h"
#include "ui/pathedit.h"
#include "ui/logviewerform.h"
#include "ui/mainform.h"
#include "ui/mdipager.h"
#include "ui/sqlitelogonform.h"
#include "ui/sqlform.h"
#include "ui/sqlmessageform.h"
#include "ui/tabrenamedlg.h"
#include "ui/tarnwickoptiondlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <cstdio>

using namespace tarnwick;

namespace {

// Set once from argv[1] in main; every shot is written into this folder.
QString OutDir;
// Counts shots that could not be taken or saved; the run goes on, and main returns 1 if any
// failed.
int Failures = 0;

// Five rounds of pending events let layouts, resizes and queued paints finish before a grab;
// nothing here waits for other threads.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Shows the widget and renders it, not the screen, into NAME.png inside OutDir; each written path
// is printed on stdout so a caller can collect them.
void Shoot(QWidget *w, const QString &name)
{
    w->show();
    w->raise();
    Settle();
    const QString path = QDir(OutDir).filePath(name + QStringLiteral(".png"));
    if (w->grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "tarnwick-screenshots: cannot write %s\n", qPrintable(path));
        ++Failures;
    }
}

// The window with the tooltip that hovering `cell` of `view` shows, drawn
// where it would stand (a tooltip is a window of its own).
void ShootWithToolTip(QWidget *w, QAbstractItemView *view, const QRect &cell, const QString &name)
{
    // The window must be shown before its viewport can be mapped to global coordinates and asked
    // for a tooltip.
    w->show();
    Settle();
    const QPoint global = view->viewport()->mapToGlobal(cell.center());
    // A synthetic ToolTip help event at the cell's centre is what the view gets from a hover, so
    // it shows that cell's tooltip.
    QHelpEvent hover(QEvent::ToolTip, cell.center(), global);
    QApplication::sendEvent(view->viewport(), &hover);
    Settle();
    // The window is grabbed first; the tooltip is a separate top-level window and does not appear
    // in this pixmap.
    QPixmap shot = w->grab();
    QWidget *tip = nullptr;
    // QTipLabel is the class of Qt's tooltip window; the last visible one found is used.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = top;
    if (!tip) {
        std::fprintf(stderr, "tarnwick-screenshots: no tooltip for %s\n", qPrintable(name));
        ++Failures;
        return;
    }
    // The tooltip's global position is mapped into window coordinates so it can be painted where
    // it stood over the window.
    const QPoint at = w->mapFromGlobal(tip->pos());
    // The canvas covers both the window and the tooltip, e.g. a 760x495 shot with a 150x40 tip at
    // (700, 300) gives 850x495; multiplying by the pixel ratio keeps a scale-2 grab sharp while
    // drawing in logical units.
    QPixmap canvas(QSize(qMax(shot.width(), at.x() + tip->width()), qMax(shot.height(), at.y() + tip->height()))
                   * shot.devicePixelRatio());
    canvas.setDevicePixelRatio(shot.devicePixelRatio());
    // Any area the window does not cover but the tooltip extends into is filled white.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawPixmap(0, 0, shot);
        p.drawPixmap(at, tip->grab());
    }
    // The tooltip is hidden so it does not show up in later shots.
    QToolTip::hideText();
    const QString path = QDir(OutDir).filePath(name + QStringLiteral(".png"));
    if (canvas.save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "tarnwick-screenshots: cannot write %s\n", qPrintable(path));
        ++Failures;
    }
}

// Every icon of the program, at the sizes a toolbar uses at scale 1 and 2.
void ShootIcons()
{
    // Each icon gets a column: row 0 at 48 pixels, row 1 at 24, row 2 in its disabled state, and
    // row 3 its name.
    QWidget sheet;
    sheet.setWindowTitle(QStringLiteral("Icons"));
    // The layout and every label become children of `sheet` and are deleted with it when this
    // function returns.
    auto *grid = new QGridLayout(&sheet);
    const QStringList names = {QStringLiteral("tarnwick"), QStringLiteral("logon"), QStringLiteral("logoff"),
                               QStringLiteral("opensql"), QStringLiteral("editdata"), QStringLiteral("query"),
                               QStringLiteral("importlob"), QStringLiteral("exportlob"), QStringLiteral("tasklist"),
                               QStringLiteral("data"), QStringLiteral("insertrow"), QStringLiteral("wordwrap")};
    int column = 0;
    for (const QString &name : names) {
        const QIcon icon = TarnwickIcon(name);
        auto *small = new QLabel;
        small->setPixmap(icon.pixmap(24, 24));
        auto *large = new QLabel;
        large->setPixmap(icon.pixmap(48, 48));
        auto *disabled = new QLabel;
        disabled->setPixmap(icon.pixmap(QSize(24, 24), QIcon::Disabled));
        grid->addWidget(large, 0, column, Qt::AlignCenter);
        grid->addWidget(small, 1, column, Qt::AlignCenter);
        grid->addWidget(disabled, 2, column, Qt::AlignCenter);
        grid->addWidget(new QLabel(name), 3, column, Qt::AlignCenter);
        ++column;
    }
    const QList<QIcon> lob = TDataGrid::CreateLobImages();
    // Only these three grid cell images are shown, at 32 and 16 pixels; their column leaves the
    // disabled row empty.
    for (int i : {0, 1, 5}) {
        auto *small = new QLabel;
        small->setPixmap(lob.at(i).pixmap(16, 16));
        auto *large = new QLabel;
        large->setPixmap(lob.at(i).pixmap(32, 32));
        grid->addWidget(large, 0, column, Qt::AlignCenter);
        grid->addWidget(small, 1, column, Qt::AlignCenter);
        grid->addWidget(new QLabel(QStringLiteral("cell %1").arg(i)), 3, column, Qt::AlignCenter);
        ++column;
    }
    Shoot(&sheet, QStringLiteral("icons"));
}

TDBObjectFactory *Factory()
{
    return TTarnwick::Current()->DBObjectFactory.get();
}

// Presses Connect in the logon dialog as soon as it is shown.
void ConnectWhenAsked()
{
    // The logon dialog is modal, so a timer polling every 10 ms inside its event loop is what
    // clicks Connect; after the first hit it stops and deletes itself, and until then it does
    // nothing.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto *form = dynamic_cast<TSqliteLogonForm *>(QApplication::activeModalWidget());
        if (!form)
            return;
        timer->stop();
        timer->deleteLater();
        form->btnConnect->click();
    });
    timer->start();
}

// Searches the whole tree for an item whose text is exactly `name`, returning the first match or
// null.
QTreeWidgetItem *FindTable(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// The logon dialog and the main window at screen scale 2, by a second run of
// this program (the scale is fixed when the application starts).
void ShootAtScale2()
{
    // The same executable runs again with QT_SCALE_FACTOR=2 and "--scale2"; its output is
    // forwarded, it has 60 seconds, and a timeout, crash or non-zero exit counts as one failure.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QApplication::applicationFilePath(), {OutDir, QStringLiteral("--scale2")});
    if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fputs("tarnwick-screenshots: the run at scale 2 failed\n", stderr);
        ++Failures;
    }
}

void ShootScale2Windows(const QString &sampleDb)
{
    AddRecentDatabase(sampleDb);
    // The logon form is shot by itself before any logon, then hidden so it does not cover the main
    // window.
    auto *logon = dynamic_cast<TSqliteLogonForm *>(Factory()->GetDBLogon()->GetLogonForm());
    logon->SetConnection(Factory()->GetConnection());
    logon->SetFormUseMode(fumSingleLogon);
    Shoot(logon, QStringLiteral("logon-dialog-scale2"));
    logon->hide();
    TMainForm form;
    // With LogonOnShow off, showing the window does not log on; the logon comes from actLogon,
    // answered by ConnectWhenAsked.
    form.LogonOnShow = false;
    ConnectWhenAsked();
    form.actLogon->trigger();
    if (QTreeWidgetItem *item = FindTable(form.tvObjects, QStringLiteral("pictures"))) {
        form.tvObjects->setCurrentItem(item);
        form.actEditData->trigger();
    }
    Shoot(&form, QStringLiteral("mainform-scale2"));
}

// Declared here because ShootTransferWindows, defined before it, calls it.
void ShootTaskScheduler(QWidget *parent);

// The export, import and merge windows on the sample database, the export
// window caught in the middle of a run, and the save and batch-file dialogs.
void ShootTransferWindows(TMainForm *mainForm)
{
    // QDir::home is the temporary folder main set up, so exported files never land in the user's
    // real home.
    const QString out = QDir::home().filePath(QStringLiteral("exported"));
    QDir().mkpath(out);
    {
        TLobExportForm form(mainForm);
        form.FillLists();
        form.Preselect(QString(), QStringLiteral("documents"));
        Shoot(&form, QStringLiteral("export-window"));
        form.edtSaveTo->SetText(out);
        form.rgFileName->SetItemIndex(0);
        bool shot = false;
        // The running shot is taken from inside the export, on the first progress value at or past
        // half the maximum, e.g. 3 of 6; `shot` keeps it to one picture.
        QObject::connect(form.pbProgress, &QProgressBar::valueChanged, &form, [&](int value) {
            if (!shot && value * 2 >= form.pbProgress->maximum()) {
                shot = true;
                // A stand-in clock, so the picture shows elapsed and remaining time.
                form.Monitor().StartTick -= 4000;
                // Progress is called again with the same value once the start tick has been moved
                // back.
                form.Monitor().Progress(value);
                Shoot(&form, QStringLiteral("export-window-running"));
            }
        });
        form.btnExport->click();
        form.hide();
    }
    {
        TLobImportForm form(mainForm);
        form.FillLists();
        form.edtLoadFrom->SetText(out);
        // With the folder field checked, the import window shows the options that go with it in
        // the picture.
        form.chkFolderField->setChecked(true);
        Shoot(&form, QStringLiteral("import-window"));
        form.hide();
    }
    {
        TLobMergeForm form(mainForm);
        form.FillLists();
        form.edtSaveFile->SetText(QDir::home().filePath(QStringLiteral("merged.bin")));
        Shoot(&form, QStringLiteral("merge-window"));
        form.hide();
    }
    {
        TSessionSaveDlg dlg(mainForm);
        dlg.lblSessionDesc->setText(QStringLiteral("Save Session (From : documents  To : ") + out + QLatin1Char(')'));
        dlg.edtSessionFile->SetText(QStringLiteral("monthly documents"));
        Shoot(&dlg, QStringLiteral("save-session-dialog"));
        dlg.hide();
    }
    {
        TLogonBatchFileCreateDlg dlg(mainForm);
        // The dialog takes its settings from the program's shared batch file creator, then shows
        // the logon part.
        dlg.ApplyCreator(*TTarnwick::Current()->BatchFileCreator);
        dlg.SetTaskFile(QDir::home().filePath(QStringLiteral("tasks/documents.elt")));
        dlg.ShowLogon();
        Shoot(&dlg, QStringLiteral("batch-file-dialog"));
        dlg.hide();
    }
    ShootTaskScheduler(mainForm);
}

// The Task Scheduler with tasks of each kind, two with a log of earlier
// runs, and the wizard's details page; on a crontab held as text, so the
// user's own is never touched.
void ShootTaskScheduler(QWidget *parent)
{
    // Tasks, scripts and logs are written into the temporary home, next to the paths the task list
    // and wizard refer to.
    const QString tasks = QDir::home().filePath(QStringLiteral("tasks"));
    QDir().mkpath(tasks);
    auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    };
    // Writes a shell script that would run one task with its log file and an earlier log for it,
    // marks the script executable for its owner, and returns the script's path.
    auto batch = [&](const QString &name, const QByteArray &log) {
        const QString script = tasks + QLatin1Char('/') + name + QStringLiteral(".sh");
        const QString logFile = tasks + QLatin1Char('/') + name + QStringLiteral(".log");
        writeFile(script, ("#!/bin/sh\n'/usr/bin/tarnwick'  task='" + tasks + QLatin1Char('/') + name
                           + ".elt' logfile='" + logFile + "'\n").toUtf8());
        writeFile(logFile, log);
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
        return script;
    };
    // Log times are dated yesterday so the list shows a recent last run whatever day the shots are
    // taken.
    const QByteArray yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate).toUtf8();
    const QString documents = batch(QStringLiteral("documents"),
                                    "[" + yesterday + " 02:30:00:114] [info]\t" + tasks.toUtf8() + "/documents.elt\r\n"
                                    "[" + yesterday + " 02:30:07:902] 1250 records    Elapsed: 00:00:07\r\n");
    const QString pictures = batch(QStringLiteral("pictures"),
                                   "[" + yesterday + " 06:00:00:020] [error]\tException on logon.\r\n"
                                   "[" + yesterday + " 06:00:00:021] [error]\tFile /data/pictures.db not exists.\r\n");
    // The crontab text starts with lines of the user's own, so the list shows foreign entries next
    // to its tasks; each add appends its task's cron lines.
    QByteArray text = "# my own jobs\nMAILTO=\"\"\n15 4 * * * /usr/local/bin/backup\n";
    auto add = [&](const QString &name, const QString &program, const QString &fields, const QString &comment) {
        TScheduledTask task;
        task.Name = name;
        task.Creator = CurrentUserName();
        task.Comment = comment;
        task.Program = program;
        // The five fields, or a word such as "@reboot", are parsed into the task's schedule.
        TCronSchedule::Parse(fields, 0, task.Schedule);
        text += task.CronLines();
    };
    add(QStringLiteral("Nightly documents export"), documents, QStringLiteral("30 2 * * *"),
        QStringLiteral("Exports the documents table"));
    add(QStringLiteral("Pictures twice a week"), pictures, QStringLiteral("0 6 * * 1,4"), QString());
    add(QStringLiteral("Month-end import"), tasks + QStringLiteral("/scans.sh"), QStringLiteral("0 23 1,15 * *"), QString());
    add(QStringLiteral("After start-up"), tasks + QStringLiteral("/check.sh"), QStringLiteral("@reboot"), QString());
    {
        // The crontab is read from `text` in memory, so the system crontab is neither read nor
        // written.
        TTaskListForm form(parent, std::make_unique<TTextCrontabSource>(text));
        form.Refresh();
        form.lvTasks->setCurrentItem(form.lvTasks->topLevelItem(0));
        Shoot(&form, QStringLiteral("task-scheduler"));
        // Each next moves one page: the name page, then the kind page where the third kind is
        // chosen, then the details page that is shot.
        TNewTaskWizard wizard(form.Crontab(), &form);
        wizard.SetProgram(documents);
        wizard.show();
        wizard.next();
        wizard.edtName->setText(QStringLiteral("Weekly documents export"));
        wizard.next();
        wizard.rbKinds[2]->setChecked(true);
        wizard.next();
        wizard.Details->edtTime->setTime(QTime(2, 30));
        // chkWeekDays is indexed from 0, so day 1 uses index 0; only days 1 and 5 end up checked.
        for (int day = 1; day <= 7; ++day)
            wizard.Details->chkWeekDays[day - 1]->setChecked(day == 1 || day == 5);
        Shoot(&wizard, QStringLiteral("task-wizard-weekly"));
        wizard.hide();
        form.hide();
    }
}

// The create-table dialog designing a table with a two-column key and an
// index, its statements, and the structure of a sample table from the tree.
void ShootCreateTable(TMainForm *mainForm)
{
    const auto creator = TDBObjectFactory::CreateTableCreator(Factory()->GetDBType());
    TCreateTableDlg dlg(mainForm);
    dlg.SetCreator(creator.get());
    dlg.SetSchemas(Factory()->GetDBDictionary());
    dlg.SetTableName(QStringLiteral("order_lines"));
    // Each entry is "name|type|default"; an empty third part leaves the column with no default.
    const QStringList columns = {"order_no|INTEGER|", "line_no|INTEGER|", "item|NVARCHAR(255)|unknown", "quantity|REAL|1",
                                 "scan|BLOB|"};
    for (const QString &column : columns) {
        const QStringList cells = column.split(QLatin1Char('|'));
        dlg.btnInsertColumnClick();
        const int row = dlg.grdColumns->currentRow();
        for (int c : {int(TCreateTableDlg::colName), int(TCreateTableDlg::colType), int(TCreateTableDlg::colDefault)})
            dlg.grdColumns->item(row, c)->setText(cells[c]);
        // Only the first two rows, order_no and line_no, are NOT NULL and in the primary key,
        // which makes the two-column key.
        if (row < 2) {
            dlg.grdColumns->item(row, TCreateTableDlg::colNotNull)->setCheckState(Qt::Checked);
            dlg.grdColumns->item(row, TCreateTableDlg::colPrimaryKey)->setCheckState(Qt::Checked);
        }
    }
    dlg.btnInsertIndexClick();
    dlg.grdIndexes->item(0, TCreateTableDlg::idxName)->setText(QStringLiteral("ix_item"));
    dlg.grdIndexes->item(0, TCreateTableDlg::idxColumns)->setText(QStringLiteral("item,quantity"));
    dlg.grdIndexes->item(0, TCreateTableDlg::idxType)->setText(QStringLiteral("NON_UNIQUE"));
    // Selecting row 1 puts the second key column in focus for the first shot.
    dlg.grdColumns->setCurrentCell(1, 0);
    Shoot(&dlg, QStringLiteral("create-table-dialog"));
    // Page 1 of the design tabs is the index page that was filled above.
    dlg.pcDesign->setCurrentIndex(1);
    Shoot(&dlg, QStringLiteral("create-table-indexes"));
    dlg.mniViewSqlClick();
    Shoot(&dlg, QStringLiteral("create-table-sql"));
    dlg.hide();

    // Without a pictures table in the tree, the structure shot is counted as failed and skipped.
    QTreeWidgetItem *item = FindTable(mainForm->tvObjects, QStringLiteral("pictures"));
    if (!item) {
        std::fputs("tarnwick-screenshots: the sample database has no table pictures\n", stderr);
        ++Failures;
        return;
    }
    mainForm->tvObjects->setCurrentItem(item);
    TCreateTableDlg *structure = mainForm->ObjectView()->StructDialog();
    // The single shot is queued before the call below, so it runs while that call has the dialog
    // open; accept then closes it, and using `structure` as context drops the timer if the dialog
    // is destroyed first.
    QTimer::singleShot(0, structure, [structure] {
        Shoot(structure, QStringLiteral("table-struct-dialog"));
        structure->accept();
    });
    mainForm->ObjectView()->mniViewTableStructClick();
}

void ShootAll(const QString &sampleDb)
{
    // The logged-off main window is shot first, before any recent database or logon exists.
    TMainForm form;
    form.LogonOnShow = false;
    form.resize(1100, 720);
    Shoot(&form, QStringLiteral("mainform-logged-off"));

    AddRecentDatabase(sampleDb);
    auto *logon = dynamic_cast<TSqliteLogonForm *>(Factory()->GetDBLogon()->GetLogonForm());
    logon->SetConnection(Factory()->GetConnection());
    logon->SetFormUseMode(fumSingleLogon);
    Shoot(logon, QStringLiteral("logon-dialog"));
    logon->hide();

    ConnectWhenAsked();
    form.actLogon->trigger();
    // Every later shot needs an open connection, so a failed logon skips them all and counts as
    // one failure.
    if (!form.IsLoggedOn()) {
        std::fputs("tarnwick-screenshots: cannot log on to the sample database\n", stderr);
        ++Failures;
        return;
    }
    // Two data windows, each opened from the tree as a user would.
    for (const QString &table : {QStringLiteral("documents"), QStringLiteral("pictures")}) {
        if (QTreeWidgetItem *item = FindTable(form.tvObjects, table)) {
            form.tvObjects->setCurrentItem(item);
            form.actEditData->trigger();
        }
    }
    Shoot(&form, QStringLiteral("mainform-logged-on"));

    // The rename dialog belongs to the window pager; it is only filled and shown here, never run.
    TTabRenameDlg &rename = *form.FormManager()->Pager()->RenameDlg;
    rename.SetCurrentName(QStringLiteral("Edit pictures"));
    Shoot(&rename, QStringLiteral("tab-rename-dialog"));
    rename.hide();

    // One recent export task and one recent import task are added so the start-task dialog has
    // entries to list.
    TRecentList(QLatin1String(TLobExportSession::RecentListKey)).Add(QDir::homePath() + QStringLiteral("/tasks/pictures.elt"));
    TRecentList(QLatin1String(TLobImportSession::RecentListKey)).Add(QDir::homePath() + QStringLiteral("/tasks/scans.ilt"));
    TStartTaskDlg start(&form);
    Shoot(&start, QStringLiteral("start-task-dialog"));
    start.hide();

    TLogViewerForm log(&form);
    Shoot(&log, QStringLiteral("log-viewer"));
    log.hide();

    TTarnwickOptionDlg options(&form);
    Shoot(&options, QStringLiteral("options-dialog"));
    options.hide();

    ShootTransferWindows(&form);
    ShootCreateTable(&form);
}

} // namespace

// The query window over a table with a BLOB and a text column, and the same
// window after a failing statement.
void ShootSqlForms(const QString &folder)
{
    TDBConnection connection;
    connection.Database = QDir(folder).filePath(QStringLiteral("screenshots.db"));
    connection.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    connection.Open();
    // The rows cover a large and a small blob, an empty blob from zeroblob(0), an empty string,
    // and a row of all NULLs.
    connection.ExecSql(QStringLiteral(
        "create table documents(id integer primary key, name varchar(40), pages int, content blob, notes text);"
        "insert into documents values(1, 'invoice-2024-001.pdf', 2, randomblob(48213), 'paid');"
        "insert into documents values(2, 'logo.png', 1, randomblob(5120), null);"
        "insert into documents values(3, 'empty.bin', 0, zeroblob(0), '');"
        "insert into documents values(4, 'contract.rtf', 12, randomblob(183004), 'signed in March');"
        "insert into documents values(5, null, null, null, null);"));
    {
        TSqlForm form(&connection);
        form.resize(760, 495);
        form.SetSqlText(QStringLiteral("select * from documents\n  order by id;"));
        form.actRun->trigger();
        Shoot(&form, QStringLiteral("query-window-lob"));
        // The first statement is valid, but the second names a table this database does not have,
        // so the window shows an error.
        form.SetSqlText(QStringLiteral("update documents set pages = pages + 1 where id = 1;\n"
                                       "insert into archive select * from documents;"));
        form.actRun->trigger();
        Shoot(&form, QStringLiteral("query-window-error"));
    }
    // A picture's tooltip, as hovering its cell shows it.
    {
        QFile png(QStringLiteral(TARNWICK_FIXTURES "/images/sample.png"));
        png.open(QIODevice::ReadOnly);
        // The PNG's bytes go into the statement as a hex literal, two characters per byte, so the
        // picture is stored as a blob.
        connection.ExecSql(QStringLiteral("create table pictures(id integer primary key, name varchar(40), picture blob);"
                                          "insert into pictures values(1, 'sample.png', x'%1');"
                                          "insert into pictures values(2, 'notes.txt', 'Meeting notes' || char(10) || 'more');")
                               .arg(QString::fromLatin1(png.readAll().toHex())));
        TSqlForm form(&connection);
        form.resize(760, 495);
        form.SetSqlText(QStringLiteral("select * from pictures"));
        form.actRun->trigger();
        // Row 0, column 2 is the picture cell of the first row, whose tooltip is caught.
        ShootWithToolTip(&form, form.grdData, form.grdData->visualRect(form.Model()->index(0, 2)),
                         QStringLiteral("query-window-tooltip"));
    }
    TSqlMessageForm message;
    // True marks the message as an error, shown over the failing statement below.
    message.SetMessage(QStringLiteral("near \"tabel\": syntax error"), true);
    message.SetSqlText(QStringLiteral("create tabel pictures(\n  id integer primary key,\n  picture blob\n)"));
    Shoot(&message, QStringLiteral("sql-message"));
}

int main(int argc, char **argv)
{
    // "--scale2" is accepted only as a second argument, which is how ShootAtScale2 starts the
    // child run.
    const bool scale2 = argc == 3 && QByteArray(argv[2]) == "--scale2";
    if (argc != 2 && !scale2) {
        std::fputs("usage: tarnwick-screenshots OUTDIR\n", stderr);
        return 1;
    }
    // Without a platform set by the caller, windows are drawn offscreen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never touch the real user's settings.
    QTemporaryDir home;
    // Each variable points at a subfolder of the temporary folder named after it, e.g. HOME
    // becomes TMP/HOME, so settings and recent lists start empty.
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QDir(home.path()).filePath(QString::fromLatin1(var)).toLocal8Bit());

    TDebugHelper::Start();
    RegisterSqliteClasses();
    InstallCipherOpener();
    TTarnwickApplication app(argc, argv);
    InstallWindowMode();
    OutDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(OutDir)) {
        std::fprintf(stderr, "tarnwick-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    const QString sampleDb = QDir(home.path()).filePath(QStringLiteral("sample.db"));
    // The sample database is copied into the temporary home, so logons and edits during the run
    // leave the built file as it is.
    if (!QFile::copy(QStringLiteral(TARNWICK_SAMPLE_DB), sampleDb)) {
        std::fprintf(stderr, "tarnwick-screenshots: sample database missing: %s\n", TARNWICK_SAMPLE_DB);
        return 1;
    }
    try {
        std::unique_ptr<TTarnwick> tarnwick(TSqliteTarnwick::Instance(QApplication::applicationFilePath(), {}));
        tarnwick->WindowMode = true;
        TLog::Global()->Info(QStringLiteral("Screenshot run started"));
        // The child run shoots only the two scale-2 windows, and the full run does everything
        // else.
        if (scale2) {
            ShootScale2Windows(sampleDb);
        } else {
            ShootAll(sampleDb);
            ShootSqlForms(home.path());
            ShootIcons();
            ShootViews(QStringLiteral(TARNWICK_SHOT_FIXTURES), Shoot);
            ShootFieldEditor(QStringLiteral(TARNWICK_SHOT_FIXTURES), home.path(), Shoot);
        }
        // The session is logged off before the program instance is destroyed at the end of the try
        // block.
        Factory()->GetDBLogon()->Logoff();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarnwick-screenshots: %s\n", qPrintable(ExceptionMessage(e)));
        return 1;
    }
    // Only the parent run starts the scale-2 run, after its own shots, so it never starts itself
    // again.
    if (!scale2)
        ShootAtScale2();
    // The exit status is 0 only if every shot, including the child run, succeeded.
    return Failures == 0 ? 0 : 1;
}
