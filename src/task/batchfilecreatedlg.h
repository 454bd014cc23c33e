#pragma once

#include "task/batchoptions.h"

#include <QDialog>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tarnwick {

class TLogonBatchFileCreator;
class TPathEdit;

// "Create Batch File": a shell script that runs a task file with a log file.
// OK writes it and opens it in the desktop's editor; "Create && Schedule
// Task" writes it and goes on to scheduling it.
class TBatchFileCreateDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TBatchFileCreateDlg(QWidget *parent = nullptr);
    ~TBatchFileCreateDlg() override;

    QLabel *lblSessionFile, *lblLogFile, *lblBatchFile;
    TPathEdit *edtSessionFile, *edtLogFile, *edtBatchFile;
    QPushButton *btnOK, *btnScheduleTask, *btnCancel;

    [[nodiscard]] virtual TBatchOptions &Options() = 0;

    // Puts a task file and the log and batch names derived from it into the fields.
    void SetTaskFile(const QString &taskFile);
    // Fills what the options show, then shows the dialog modally.
    virtual int Execute();

    // Copies the fields into the options, validates (showing the message on
    // failure) and writes the batch; true when it was written.
    bool Create();
    void btnOKClick();
    void btnScheduleTaskClick();

    // How a written batch file is opened for the user; returns false when
    // nothing could open it. The desktop's default application by default.
    using FileOpener = std::function<bool(const QString &path)>;
    static void SetFileOpener(FileOpener opener);
    // How "Create && Schedule Task" hands the batch file on.
    using Scheduler = std::function<void(QWidget *parent, const QString &batchFile)>;
    static void SetScheduler(Scheduler scheduler);

protected:
    QLayout *FTopLayout;
};

// The dialog of this program: also shows and stores the current logon.
class TLogonBatchFileCreateDlg : public TBatchFileCreateDlg
{
    Q_OBJECT
public:
    explicit TLogonBatchFileCreateDlg(QWidget *parent = nullptr);

    QGroupBox *pnlSourceDB, *pnlDestDB;
    QLabel *lblSourceDBType, *lblSourceDBOptionString, *lblDestDBType, *lblDestDBOptionString;

    [[nodiscard]] TBatchOptions &Options() override { return FOptions; }
    [[nodiscard]] TLogonBatchOptions &LogonOptions() { return FOptions; }
    // The creator's logon options and parameter name ("task" relabels the
    // task-file field).
    void ApplyCreator(const TLogonBatchFileCreator &creator);
    // Shows the logon types and the option strings with the password masked.
    void ShowLogon();
    int Execute() override;

private:
    TLogonBatchOptions FOptions;
};

// Makes the batch-file creator show this dialog in window mode.
void InstallBatchFileDialog();

} // namespace tarnwick
