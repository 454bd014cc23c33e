#pragma once

#include "task/sessionmanager.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tarnwick {

class TPathEdit;

// "Save Session": the task file name for a session, completed and tested
// before the dialog closes (CompleteSessionFileName).
class TSessionSaveDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TSessionSaveDlg(QWidget *parent = nullptr);

    QLabel *lblSessionDesc;
    TPathEdit *edtSessionFile;
    QPushButton *btnSave, *btnBatch, *btnCancel;

    QString DefaultExt; // without the dot
    void SetFilter(const QString &filter);
    [[nodiscard]] QString FileName() const;

    bool Saved = false;
    bool MakeBatch = false;

    void btnSaveClick();
    void btnBatchClick();

private:
    // True when the name passed the checks; otherwise the message was shown.
    bool CheckFileName();
};

// The session manager's questions and dialog in window mode.
class TWindowSessionUi : public TSessionUi
{
public:
    bool Confirm(const QString &question) override;
    SaveChoice AskSaveFile(const TTaskSession &session, const QString &description) override;
};

} // namespace tarnwick
