#pragma once

#include <QDialog>
#include <QGroupBox>

#include "ui/pathedit.h"

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace tarnwick {

class TDBDictionary;
class TLobSessionExecutor;
class TTaskSession;
class TDBObjectFactory;
class TGUIProgressMonitor;
class TPlainTextMemo;
class TProgressConvertOutputer;

// A titled group of radio buttons with an item index, as the transfer
// windows' option groups are.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);
    [[nodiscard]] int ItemIndex() const;
    // An index outside the items selects nothing.
    void SetItemIndex(int index);
    [[nodiscard]] QAbstractButton *Button(int index) const;

Q_SIGNALS:
    // The user or the program chose another item.
    void Changed(int index);

private:
    QButtonGroup *FGroup;
};

// The common part of the export, import and merge windows: the output pages
// ("Progress" and a log page), the progress outputer bound to them, the Stop
// button, the checks with their message boxes, and running on the main
// thread with the event loop serviced between records. Closing while a run
// goes stops the run first and closes when it has ended.
class TLobTransferForm : public QDialog
{
    Q_OBJECT
public:
    ~TLobTransferForm() override;

    QTabWidget *pcOutput;
    QProgressBar *pbProgress;
    QLabel *lblProgress;
    QLabel *lblPercent;
    QLabel *lblNotify;
    QPlainTextEdit *memLog;
    QPushButton *btnStop;

    [[nodiscard]] TProgressConvertOutputer &Outputer() { return *FOutputer; }
    [[nodiscard]] bool Running() const { return FRunning; }
    [[nodiscard]] TGUIProgressMonitor &Monitor() { return *FMonitor; }

    void done(int result) override;

protected:
    TLobTransferForm(const QString &caption, const QString &logPageCaption, QWidget *parent);

    // The output pages, for the subclass to put below its settings.
    [[nodiscard]] QWidget *OutputArea() const;
    // Shows `message` in a plain message box with the application's title,
    // focuses `control` and returns false.
    bool Fail(const QString &message, QWidget *control);
    // Runs `run` with Stop enabled and the starting buttons disabled; an
    // error of `run` goes to the application's handler once the run has ended.
    void RunGuarded(const std::function<void()> &run);
    // Runs a handler that may raise; errors go to the application's handler.
    void Guarded(const std::function<void()> &handler);
    virtual void StopRun() = 0;
    // For the windows that edit a task session: runs it through its executor
    // and shows the outcome; saves it; asks before closing when it changed.
    void RunSession(TLobSessionExecutor &executor);
    void SaveSession(TTaskSession &session);
    void AskSaveSession(TTaskSession &session);
    // After a task run: a run ended by an error or by Stop says so in the
    // notice (the summary only counts records).
    void ShowRunOutcome(bool ok, bool stopped, const QString &error);
    // Called before the window closes (not during a run).
    virtual void BeforeClose() {}
    // Buttons that must not start a second run or change the session mid-run.
    QList<QWidget *> FRunButtons;

    [[nodiscard]] static TDBObjectFactory *Factory();
    [[nodiscard]] static TDBDictionary *Dictionary();
    // Replaces the items; selects the first when asked and there is one.
    static void LoadCombo(QComboBox *box, const QStringList &items, bool selectFirst);
    // Selects the item equal to `text`; anything else leaves the selection.
    static void SelectIfPresent(QComboBox *box, const QString &text);
    // Fills the schema and table boxes as the windows' FillLists does.
    void FillSchemaAndTables(QComboBox *schemaBox, QComboBox *tableBox);
    // Selects the named schema and table without their change handlers; a
    // name not listed leaves its box without a selection.
    static void PreselectSchemaAndTable(QComboBox *schemaBox, QComboBox *tableBox, const QString &schema,
                                        const QString &table);
    // The schema-changed steps before the table-changed handler: the LOB
    // box's text emptied, the tables of the chosen schema listed, the table
    // kept when listed, else the first selected.
    void LoadTablesOfSchema(QComboBox *schemaBox, QComboBox *tableBox, QComboBox *lobBox);

private:
    void btnStopClick();

    std::unique_ptr<TProgressConvertOutputer> FOutputer;
    std::unique_ptr<TPlainTextMemo> FMemo;
    TGUIProgressMonitor *FMonitor; // the outputer's
    QWidget *FOutputArea;
    bool FRunning = false;
    bool FCloseRequested = false;
    int FCloseResult = 0;
};

} // namespace tarnwick
