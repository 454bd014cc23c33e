/*
 * Implements the modal Save Session dialog and the window layer's TSessionUi. AskSaveFile fills
 * the dialog from the session, runs it, and returns its Saved and MakeBatch flags with the file
 * name. Both save buttons go through CheckFileName, which completes the name with
 * CompleteSessionFileName, and the dialog closes only once the checks pass.
 */
#include "task/sessionsavedlg.h"

#include "task/tasksession.h"
#include "ui/pathedit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

TSessionSaveDlg::TSessionSaveDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Save Session"));
    lblSessionDesc = new QLabel(this);
    lblSessionDesc->setTextFormat(Qt::PlainText);
    lblSessionDesc->setWordWrap(true);
    edtSessionFile = new TPathEdit(TPathEdit::TKind::SaveFile, this);
    auto *buttons = new QDialogButtonBox(this);
    // The accept-role button is wired to btnSaveClick, not to the box's accepted signal, so the
    // dialog closes only after the name passes the checks.
    btnSave = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    // "&&" shows a single ampersand in the button text.
    btnBatch = buttons->addButton(QStringLiteral("Save && Make Batch File"), QDialogButtonBox::ActionRole);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnSave->setDefault(true);
    connect(btnSave, &QPushButton::clicked, this, &TSessionSaveDlg::btnSaveClick);
    connect(btnBatch, &QPushButton::clicked, this, &TSessionSaveDlg::btnBatchClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSessionDesc);
    layout->addWidget(edtSessionFile);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(520);
    edtSessionFile->setFocus();
}

void TSessionSaveDlg::SetFilter(const QString &filter)
{
    edtSessionFile->Filter = QtFileFilter(filter);
}

QString TSessionSaveDlg::FileName() const
{
    return edtSessionFile->Text();
}

bool TSessionSaveDlg::CheckFileName()
{
    QString name = edtSessionFile->Text();
    const QString message = CompleteSessionFileName(name, DefaultExt);
    // The completed name is written back even when a check fails, so the user sees the path that
    // was tried; an empty result leaves the field as typed.
    if (!name.isEmpty())
        edtSessionFile->SetText(name);
    if (message.isEmpty())
        return true;
    QMessageBox::warning(this, QStringLiteral("Tarnwick"), message);
    edtSessionFile->setFocus();
    return false;
}

void TSessionSaveDlg::btnSaveClick()
{
    if (!CheckFileName())
        return;
    Saved = true;
    accept();
}

void TSessionSaveDlg::btnBatchClick()
{
    if (!CheckFileName())
        return;
    Saved = true;
    MakeBatch = true;
    accept();
}

bool TWindowSessionUi::Confirm(const QString &question)
{
    // Yes is the default button, so Enter confirms.
    return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Tarnwick"), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

TSessionUi::SaveChoice TWindowSessionUi::AskSaveFile(const TTaskSession &session, const QString &description)
{
    TSessionSaveDlg dlg(QApplication::activeWindow());
    dlg.lblSessionDesc->setText(description);
    dlg.edtSessionFile->SetText(session.FileName);
    dlg.DefaultExt = session.DefaultExt();
    dlg.SetFilter(session.FileFilter());
    // The exec result is not used: the flags set by the button handlers say what was chosen, and
    // the file name is returned even after Cancel.
    dlg.exec();
    SaveChoice choice;
    choice.Saved = dlg.Saved;
    choice.MakeBatch = dlg.MakeBatch;
    choice.FileName = dlg.FileName();
    return choice;
}

} // namespace tarnwick
