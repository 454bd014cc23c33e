/*
 * Completes and tests the file name chosen for a session, and drives saving. TSessionManager uses
 * its own TSessionUi or the shared default, and TSessionSaver asks the question and shows the save
 * dialog through it. The batch-file dialog follows only for a file that exists.
 */
#include "task/sessionmanager.h"

#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "task/batchfilecreator.h"
#include "task/tasksession.h"

#include <QDir>
#include <QFileInfo>

namespace tarnwick {

QString CompleteSessionFileName(QString &name, const QString &defaultExt)
{
    name = name.trimmed();
    // name is left trimmed here too, so for a blank entry the caller gets an empty name back.
    if (name.isEmpty())
        return QStringLiteral("Please choose/enter Sessoin file.");
    // A bare name such as "my task" with defaultExt "elt" becomes my_task.elt in the Tarnwick
    // folder of the documents folder.
    if (!name.contains(QLatin1Char('/'))) {
        const QString folder = GetDocumentsFolder() + QStringLiteral("/Tarnwick");
        QDir().mkpath(folder); // a failure shows up in the creation test below
        name = folder + QLatin1Char('/') + QString(name).replace(QLatin1Char(' '), QLatin1Char('_'));
    }
    // The command line, batch files and scheduled tasks run a task only by
    // its own extension, so "v1.2" or "a.txt" would make a task that never runs.
    if (QFileInfo(name).suffix() != defaultExt)
        name += (name.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + defaultExt;
    if (!QFileInfo::exists(name)) {
        try {
            // Only a TError from the write becomes a message; name stays completed so the caller
            // can show it.
            WriteTextFile(QString(), name);
        } catch (const TError &e) {
            return QStringLiteral("Can not create Session file \"") + name + QStringLiteral("\": ") + e.Message() +
                   QStringLiteral(", please select another file.");
        }
    }
    return {};
}

bool TSessionSaver::ShouldOfferSave()
{
    if (FSession.IsEmpty() || !FSession.IsModified())
        return false;
    // Without a UI nothing is asked and the result is false.
    return FUi && FUi->Confirm(QStringLiteral("Save changed session now?\r\n") + FSession.GetName());
}

void TSessionSaver::SaveWithDialog()
{
    if (!FUi)
        return;
    // CR LF in the name becomes two spaces, so the label shows the name on one line.
    const QString description = QStringLiteral("Save Session (") +
                                FSession.GetName().replace(QStringLiteral("\r\n"), QStringLiteral("  ")) +
                                QLatin1Char(')');
    const TSessionUi::SaveChoice choice = FUi->AskSaveFile(FSession, description);
    if (choice.Saved)
        FSession.SaveToFile(choice.FileName);
    // MakeBatch is taken even when nothing was saved; SaveSession acts on it only when the file
    // exists.
    MakeBatch = choice.MakeBatch;
}

namespace {

TSessionUi *&DefaultUi()
{
    // One pointer serves the whole program; it is returned by reference so SetDefaultUi can assign
    // it.
    static TSessionUi *ui = nullptr;
    return ui;
}

} // namespace

void TSessionManager::SetDefaultUi(TSessionUi *ui)
{
    DefaultUi() = ui;
}

TSessionUi *TSessionManager::ActiveUi() const
{
    return Ui ? Ui : DefaultUi();
}

bool TSessionManager::QuerySave(TTaskSession &session)
{
    return TSessionSaver(session, ActiveUi()).ShouldOfferSave();
}

bool TSessionManager::SaveSession(TTaskSession &session)
{
    TSessionSaver saver(session, ActiveUi());
    saver.SaveWithDialog();
    // A file that already existed counts as well, even if the user cancelled the dialog.
    const bool exists = !session.FileName.isEmpty() && QFileInfo::exists(session.FileName);
    if (exists && saver.MakeBatch && BatchFileCreator)
        BatchFileCreator->ShowDialogFor(session.FileName);
    return exists;
}

} // namespace tarnwick
