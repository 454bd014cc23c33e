// Renders each window and dialog of the program to a PNG file, offscreen and
// with its own temporary settings, so that anyone can look at what a user sees.
//   tarnwick-screenshots OUTDIR
#include "recentdatabase.h"

#include "app/debughelper.h"
#include "app/log.h"
#include "app/tarnwick.h"
#include "db/cipherconnection.h"
#include "db/dblogon.h"
#include "db/dbconnection.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/starttaskdlg.h"
#include "task/tasksession.h"
#include "ui/application.h"
#include "ui/formmanager.h"
#include "ui/logviewerform.h"
#include "ui/mainform.h"
#include "ui/mdipager.h"
#include "ui/sqlitelogonform.h"
#include "ui/sqlform.h"
#include "ui/sqlmessageform.h"
#include "ui/tabrenamedlg.h"
#include "ui/tarnwickoptiondlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using namespace tarnwick;

namespace {

QString OutDir;
int Failures = 0;

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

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

TDBObjectFactory *Factory()
{
    return TTarnwick::Current()->DBObjectFactory.get();
}

// Presses Connect in the logon dialog as soon as it is shown.
void ConnectWhenAsked()
{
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

QTreeWidgetItem *FindTable(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.constFirst();
}

void ShootAll(const QString &sampleDb)
{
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

    TTabRenameDlg &rename = *form.FormManager()->Pager()->RenameDlg;
    rename.SetCurrentName(QStringLiteral("Edit pictures"));
    Shoot(&rename, QStringLiteral("tab-rename-dialog"));
    rename.hide();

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
        form.SetSqlText(QStringLiteral("update documents set pages = pages + 1 where id = 1;\n"
                                       "insert into archive select * from documents;"));
        form.actRun->trigger();
        Shoot(&form, QStringLiteral("query-window-error"));
    }
    TSqlMessageForm message;
    message.SetMessage(QStringLiteral("near \"tabel\": syntax error"), true);
    message.SetSqlText(QStringLiteral("create tabel pictures(\n  id integer primary key,\n  picture blob\n)"));
    Shoot(&message, QStringLiteral("sql-message"));
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: tarnwick-screenshots OUTDIR\n", stderr);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never touch the real user's settings.
    QTemporaryDir home;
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
    if (!QFile::copy(QStringLiteral(TARNWICK_SAMPLE_DB), sampleDb)) {
        std::fprintf(stderr, "tarnwick-screenshots: sample database missing: %s\n", TARNWICK_SAMPLE_DB);
        return 1;
    }
    try {
        std::unique_ptr<TTarnwick> tarnwick(TSqliteTarnwick::Instance(QApplication::applicationFilePath(), {}));
        tarnwick->WindowMode = true;
        TLog::Global()->Info(QStringLiteral("Screenshot run started"));
        ShootAll(sampleDb);
        ShootSqlForms(home.path());
        Factory()->GetDBLogon()->Logoff();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tarnwick-screenshots: %s\n", qPrintable(ExceptionMessage(e)));
        return 1;
    }
    return Failures == 0 ? 0 : 1;
}
