/*
 * Tests how TSessionManager asks to save task sessions and saves them, with TScriptedUser standing
 * in for the dialogs. TScriptedUser records each question and the dialog text. Its AskSaveFile
 * passes the typed name through CompleteSessionFileName and reports Saved only when that returns
 * no message, so the manager gets the same result a real dialog would give. The manager asks only
 * about sessions that have something to lose. After SaveSession, the session's FileName is the
 * completed name. When a batch file is requested, the task file goes to the batch creator's dialog
 * hook. Other tests call CompleteSessionFileName directly to check completed names and error
 * messages.
 */
#include "app/sysutil.h"
#include "task/batchfilecreator.h"
#include "task/lobexportsession.h"
#include "task/sessionmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;

namespace {

// Plays the user: answers the question and fills the save dialog.
class TScriptedUser : public TSessionUi
{
public:
    // Value that Confirm returns, so one test can answer both yes and no.
    bool answer = true;
    QString typedName;
    bool cancel = false;
    bool makeBatch = false;
    // Each prompt passed to Confirm, in order, so a test can check that none was asked.
    QStringList questions;
    QString description;
    // Message returned by CompleteSessionFileName; it is empty when the name was accepted and the
    // file created.
    QString shownMessage;

    bool Confirm(const QString &question) override
    {
        questions.append(question);
        return answer;
    }

    SaveChoice AskSaveFile(const TTaskSession &session, const QString &desc) override
    {
        description = desc;
        SaveChoice choice;
        // A default SaveChoice, with Saved false and no file name, is how a cancelled dialog looks
        // to the manager.
        if (cancel)
            return choice;
        choice.FileName = typedName;
        shownMessage = CompleteSessionFileName(choice.FileName, session.DefaultExt());
        choice.Saved = shownMessage.isEmpty();
        // A batch is offered only after a successful save, so a rejected name never reaches the
        // batch dialog.
        choice.MakeBatch = makeBatch && choice.Saved;
        return choice;
    }
};

} // namespace

class TestSessionManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void querySaveAsksOnlyForChangedSessions()
    {
        TScriptedUser user;
        TLogonBatchFileCreator creator;
        TSessionManager manager(&creator);
        manager.Ui = &user;

        TLobExportSession fresh;
        // A new session has nothing to save, so QuerySave returns false without asking.
        QVERIFY(!manager.QuerySave(fresh));
        QVERIFY(user.questions.isEmpty());

        QTemporaryDir dir;
        TLobExportSession saved;
        saved.Table = QStringLiteral("docs");
        saved.UnloadFolder = dir.path();
        saved.SaveToFile(dir.filePath(QStringLiteral("t.elt")));
        // A session just written to its file matches it, so it is not asked about either.
        QVERIFY(!manager.QuerySave(saved));
        saved.Where = QStringLiteral("id > 3");
        // With a changed Where, the user is asked and QuerySave returns the answer, which is true
        // here.
        QVERIFY(manager.QuerySave(saved));
        // The prompt is the fixed question, a CR LF, and the session's file name.
        QCOMPARE(user.questions.last(), QStringLiteral("Save changed session now?\r\n") + dir.filePath(QStringLiteral("t.elt")));
        user.answer = false;
        QVERIFY(!manager.QuerySave(saved));
    }

    void saveNameCompletion()
    {
        TScriptedUser user;
        TLogonBatchFileCreator creator;
        QStringList batchFor;
        // The dialog shower is set on the class, not on this creator, so it is reset at the end of
        // the test to keep it out of later tests.
        TLogonBatchFileCreator::SetDialogShower(
            [&](TLogonBatchFileCreator &, const QString &taskFile) { batchFor.append(taskFile); });
        TSessionManager manager(&creator);
        manager.Ui = &user;

        TLobExportSession session;
        session.Table = QStringLiteral("docs");
        session.UnloadFolder = QStringLiteral("/tmp/out");

        // A bare name goes to the documents folder, blanks become "_".
        user.typedName = QStringLiteral("  my task ");
        QVERIFY(manager.SaveSession(session));
        // "  my task " is trimmed, its inner blank becomes "_" and ".elt" is added, and the file
        // lands in the program's subfolder of the documents folder.
        const QString expected = GetDocumentsFolder() + QStringLiteral("/Tarnwick/my_task.elt");
        QCOMPARE(session.FileName, expected);
        QVERIFY(QFile::exists(expected));
        // The dialog text is GetDescription's two lines joined by two blanks.
        QCOMPARE(user.description,
                 QStringLiteral("Save Session (From : docs  To : /tmp/out)"));
        // makeBatch is still false, so the recorder stays empty.
        QVERIFY(batchFor.isEmpty());

        // A full path without extension gets the default one; a batch is offered.
        QTemporaryDir dir;
        user.typedName = dir.filePath(QStringLiteral("a"));
        user.makeBatch = true;
        QVERIFY(manager.SaveSession(session));
        QCOMPARE(session.FileName, dir.filePath(QStringLiteral("a.elt")));
        QCOMPARE(batchFor, QStringList{dir.filePath(QStringLiteral("a.elt"))});

        // Cancel writes nothing and opens no batch dialog.
        TLobExportSession other;
        other.Table = QStringLiteral("x");
        user.cancel = true;
        QVERIFY(!manager.SaveSession(other));
        // Still the one entry from the earlier save with a batch.
        QCOMPARE(batchFor.size(), 1);
        TLogonBatchFileCreator::SetDialogShower({});
    }

    void saveNamesEndInTheTaskExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // Only a lowercase "elt" suffix counts as the task's own. Any other suffix keeps ".elt"
        // appended after it, and a final dot is reused, not doubled.
        QTest::newRow("none") << "a" << "a.elt";
        QTest::newRow("own") << "a.elt" << "a.elt";
        QTest::newRow("version number") << "export v1.2" << "export v1.2.elt";
        QTest::newRow("import task's") << "a.ilt" << "a.ilt.elt";
        QTest::newRow("upper case") << "a.ELT" << "a.ELT.elt";
        QTest::newRow("final dot") << "a." << "a.elt";
    }

    void saveNamesEndInTheTaskExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        QString name = dir.filePath(typed);
        // An empty return means success. The name is rewritten in place, and the file then exists.
        QCOMPARE(CompleteSessionFileName(name, QStringLiteral("elt")), QString());
        QCOMPARE(name, dir.filePath(saved));
        QVERIFY(QFileInfo::exists(name));
    }

    void saveNameErrors()
    {
        QString name = QStringLiteral("   ");
        // A name of blanks only gets the prompt to choose a file, not a file error.
        QCOMPARE(CompleteSessionFileName(name, QStringLiteral("elt")), QStringLiteral("Please choose/enter Sessoin file."));
        QTemporaryDir dir;
        // Missing parent folders are not created. The message quotes the completed name, with the
        // default extension added, before the system's reason.
        name = dir.filePath(QStringLiteral("missing/dir/t"));
        const QString message = CompleteSessionFileName(name, QStringLiteral("ilt"));
        QVERIFY2(message.startsWith(QStringLiteral("Can not create Session file \"") + dir.filePath(QStringLiteral("missing/dir/t.ilt")) +
                                    QStringLiteral("\": ")),
                 qPrintable(message));
        QVERIFY(message.endsWith(QStringLiteral(", please select another file.")));
    }
};

QTEST_GUILESS_MAIN(TestSessionManager)
#include "test_sessionmanager.moc"
