#pragma once

#include <QString>

namespace tarnwick {

class TTaskSession;
class TLogonBatchFileCreator;

// What the session manager asks of the user; the window layer implements it.
class TSessionUi
{
public:
    virtual ~TSessionUi() = default;
    // A Yes/No confirmation; true for Yes.
    virtual bool Confirm(const QString &question) = 0;

    struct SaveChoice
    {
        bool Saved = false;
        bool MakeBatch = false;
        QString FileName; // completed by CompleteSessionFileName
    };
    // The modal "Save Session" dialog, its file field filled with
    // `session.FileName`; `description` is its label text.
    virtual SaveChoice AskSaveFile(const TTaskSession &session, const QString &description) = 0;
};

// The checks of the save dialog's buttons: the trimmed name; a bare file name
// gets "_" for blanks and goes into the folder "Tarnwick" of the documents
// folder (created when missing); a name without extension gets "." +
// defaultExt; a file that does not exist yet is created with one empty line
// as a test. Returns the completed name in `name`, and the message to show
// (empty when the checks pass).
QString CompleteSessionFileName(QString &name, const QString &defaultExt);

// A short-lived helper that decides and performs the saving of one session.
class TSessionSaver
{
public:
    TSessionSaver(TTaskSession &session, TSessionUi *ui) : FSession(session), FUi(ui) {}

    bool MakeBatch = false;

    // False for empty or unmodified sessions; otherwise asks
    // "Save changed session now?" + CR LF + the session's name.
    [[nodiscard]] bool ShouldOfferSave();
    // Shows the save dialog and saves when the user chose to.
    void SaveWithDialog();

private:
    TTaskSession &FSession;
    TSessionUi *FUi;
};

// Offers to save changed sessions and saves them through the save dialog,
// optionally followed by the batch-file dialog. One per application.
class TSessionManager
{
public:
    explicit TSessionManager(TLogonBatchFileCreator *creator) : BatchFileCreator(creator) {}

    TLogonBatchFileCreator *BatchFileCreator; // not owned
    TSessionUi *Ui = nullptr;                 // not owned; null: the default below

    // The window layer's questions and dialog, used by every manager whose
    // Ui is not set; not owned. Without one nothing is asked or saved.
    static void SetDefaultUi(TSessionUi *ui);

    [[nodiscard]] bool QuerySave(TTaskSession &session);
    // True when a file exists at the session's FileName afterwards.
    bool SaveSession(TTaskSession &session);

private:
    [[nodiscard]] TSessionUi *ActiveUi() const;
};

} // namespace tarnwick
