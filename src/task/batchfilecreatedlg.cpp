/*
 * Builds the "Create Batch File" dialog and routes both action buttons through Create, which
 * copies the trimmed path fields into the subclass's options, validates them and writes the
 * script. Button handlers run inside Guard, so a failure is shown by the application's handler and
 * the dialog stays open for correction. How a written file is opened and how it is scheduled are
 * kept in two replaceable function-local hooks. The logon subclass adds two read-only panels above
 * the path fields and fills them from its options just before showing; InstallBatchFileDialog
 * binds that subclass as the creator's dialog.
 */
#include "task/batchfilecreatedlg.h"

#include "app/app.h"
#include "app/rttiutil.h"
#include "task/batchfilecreator.h"
#include "task/tasklistform.h"
#include "ui/pathedit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// The default opener hands the file to the desktop's default application; SetFileOpener replaces
// it for every click from then on, as the static outlives each dialog.
TBatchFileCreateDlg::FileOpener &Opener()
{
    static TBatchFileCreateDlg::FileOpener opener = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

TBatchFileCreateDlg::Scheduler &SchedulerHook()
{
    // The default scheduler opens the task list modally with the batch file already scheduled; the
    // call returns only when that form closes.
    static TBatchFileCreateDlg::Scheduler scheduler = [](QWidget *parent, const QString &batchFile) {
        TTaskListForm form(parent);
        form.ScheduleFile(batchFile);
        form.Execute();
    };
    return scheduler;
}

// Errors of a button go to the application's handler; the dialog stays.
void Guard(const std::function<void()> &handler)
{
    // TAbort is swallowed without a message, and any other std::exception goes to the
    // application's handler; either way the handler's remaining steps, such as accept(), are
    // skipped, so the dialog stays open.
    try {
        handler();
    } catch (const TAbort &) {
    } catch (const std::exception &e) {
        TApp::Instance()->HandleException(ExceptionMessage(e));
    }
}

} // namespace

TBatchFileCreateDlg::TBatchFileCreateDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Create Batch File"));
    lblSessionFile = new QLabel(QStringLiteral("Session File"), this);
    lblLogFile = new QLabel(QStringLiteral("Log File"), this);
    lblBatchFile = new QLabel(QStringLiteral("Batch File"), this);
    edtSessionFile = new TPathEdit(TPathEdit::TKind::OpenFile, this);
    edtSessionFile->Filter = QStringLiteral("Task files (*.elt *.ilt)");
    edtLogFile = new TPathEdit(TPathEdit::TKind::SaveFile, this);
    edtLogFile->Filter = QStringLiteral("Log files (*.log)");
    edtBatchFile = new TPathEdit(TPathEdit::TKind::SaveFile, this);
    edtBatchFile->Filter = QtFileFilter(QStringLiteral("Shell scripts (*.sh)|*.sh"));
    auto *files = new QGridLayout;
    int row = 0;
    for (auto [label, edit] : {std::pair{lblSessionFile, edtSessionFile}, std::pair{lblLogFile, edtLogFile},
                               std::pair{lblBatchFile, edtBatchFile}}) {
        files->addWidget(label, row, 0);
        files->addWidget(edit, row++, 1);
    }
    files->setColumnStretch(1, 1);

    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    // In Qt button text "&&" shows one ampersand instead of marking a shortcut key.
    btnScheduleTask = buttons->addButton(QStringLiteral("Create && Schedule Task"), QDialogButtonBox::ActionRole);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { Guard([this] { btnOKClick(); }); });
    connect(btnScheduleTask, &QPushButton::clicked, this, [this] { Guard([this] { btnScheduleTaskClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    // Kept so the logon subclass can insert its panels above the path fields.
    FTopLayout = layout;
    layout->addLayout(files);
    layout->addWidget(buttons);
    setMinimumWidth(600);
}

TBatchFileCreateDlg::~TBatchFileCreateDlg() = default;

void TBatchFileCreateDlg::SetTaskFile(const QString &taskFile)
{
    edtSessionFile->SetText(taskFile);
    // Both names are the task path with its extension replaced, so they land in the task's own
    // folder.
    edtLogFile->SetText(TBatchOptions::DerivedLogFile(taskFile));
    edtBatchFile->SetText(TBatchOptions::DerivedBatchFile(taskFile));
}

int TBatchFileCreateDlg::Execute()
{
    return exec();
}

bool TBatchFileCreateDlg::Create()
{
    TBatchOptions &options = Options();
    // Trimming keeps surrounding blanks from passing the emptiness checks or reaching the script.
    options.SessionFile = edtSessionFile->Text().trimmed();
    options.LogFile = edtLogFile->Text().trimmed();
    options.BatchFile = edtBatchFile->Text().trimmed();
    if (!options.Validate()) {
        QMessageBox::warning(this, QStringLiteral("Tarnwick"), options.ErrorMessage);
        return false;
    }
    // A failure here raises, and the exception travels up to the button's Guard.
    options.WriteBatch();
    return true;
}

void TBatchFileCreateDlg::btnOKClick()
{
    if (!Create())
        return;
    const QString batch = Options().BatchFile;
    // The confirmation comes before opening, and the dialog closes even when no application could
    // open the file.
    QMessageBox::information(this, QStringLiteral("Tarnwick"), QStringLiteral("File ") + batch + QStringLiteral(" Created."));
    if (!Opener()(batch))
        QMessageBox::information(this, QStringLiteral("Tarnwick"),
                                 QStringLiteral("No application is set up to open the batch file; it is at ") + batch);
    accept();
}

void TBatchFileCreateDlg::btnScheduleTaskClick()
{
    // A batch file that was not written cannot be scheduled.
    if (!Create())
        return;
    // Options() is read after Create, so the scheduler receives the trimmed name that was actually
    // written.
    SchedulerHook()(this, Options().BatchFile);
    accept();
}

void TBatchFileCreateDlg::SetFileOpener(FileOpener opener)
{
    Opener() = std::move(opener);
}

void TBatchFileCreateDlg::SetScheduler(Scheduler scheduler)
{
    SchedulerHook() = std::move(scheduler);
}

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(QWidget *parent) : TBatchFileCreateDlg(parent)
{
    // Each panel's two labels come back through the reference parameters, so one lambda fills both
    // member pairs; the option strings are plain, selectable text, so a shown value is never read
    // as markup.
    auto makePanel = [this](QLabel *&type, QLabel *&options) {
        auto *panel = new QGroupBox(this);
        type = new QLabel(panel);
        options = new QLabel(panel);
        options->setTextFormat(Qt::PlainText);
        options->setTextInteractionFlags(Qt::TextSelectableByMouse);
        options->setWordWrap(true);
        auto *layout = new QVBoxLayout(panel);
        layout->addWidget(type);
        layout->addWidget(options);
        return panel;
    };
    pnlSourceDB = makePanel(lblSourceDBType, lblSourceDBOptionString);
    pnlDestDB = makePanel(lblDestDBType, lblDestDBOptionString);
    auto *top = static_cast<QVBoxLayout *>(FTopLayout);
    // Indices 0 and 1 put the source panel first and the target panel second, both above the path
    // grid.
    top->insertWidget(0, pnlSourceDB);
    top->insertWidget(1, pnlDestDB);
}

void TLogonBatchFileCreateDlg::ApplyCreator(const TLogonBatchFileCreator &creator)
{
    // Only the pointers are copied; the logon objects stay owned elsewhere.
    FOptions.SourceOption = creator.SourceOption;
    FOptions.TargetOption = creator.TargetOption;
    // Matched without regard to case; any other name leaves ParamName at the base default,
    // "session".
    if (creator.ParamName.toLower() == QLatin1String("task")) {
        lblSessionFile->setText(QStringLiteral("Task File"));
        FOptions.ParamName = QStringLiteral("task");
    }
}

void TLogonBatchFileCreateDlg::ShowLogon()
{
    const QString source = FOptions.GetSourceTypeName();
    if (!source.isEmpty())
        lblSourceDBType->setText(source + QStringLiteral(" (Source DB)"));
    const QString target = FOptions.GetTargetTypeName();
    if (!target.isEmpty())
        lblDestDBType->setText(target + QStringLiteral(" (Target DB)"));
    lblSourceDBOptionString->setText(FOptions.GetSourceParams());
    lblDestDBOptionString->setText(FOptions.GetTargetParams());
}

int TLogonBatchFileCreateDlg::Execute()
{
    // Filled here rather than in ApplyCreator, so the panels show the options as they are when the
    // dialog opens.
    ShowLogon();
    return TBatchFileCreateDlg::Execute();
}

void InstallBatchFileDialog()
{
    TLogonBatchFileCreator::SetDialogShower([](TLogonBatchFileCreator &creator, const QString &taskFile) {
        // The dialog lives on the stack and runs modally, so it is gone when the shower returns;
        // an empty taskFile leaves all three path fields empty.
        TLogonBatchFileCreateDlg dlg(QApplication::activeWindow());
        dlg.ApplyCreator(creator);
        if (!taskFile.isEmpty())
            dlg.SetTaskFile(taskFile);
        dlg.Execute();
    });
}

} // namespace tarnwick
