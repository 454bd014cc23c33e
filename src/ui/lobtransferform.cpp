/*
 * Supplies the shared base of the LOB transfer dialogs and a radio group widget. The base form
 * builds a Progress tab and a log tab and wires them to a GUI progress monitor held inside an
 * outputer. Its helpers fill schema, table and field combo boxes from the data dictionary with
 * their signals blocked. Runs go through RunGuarded, which disables the run buttons, enables Stop,
 * catches exceptions and, if a close was asked for during the run, closes the dialog after the run
 * returns. done() defers a close while a run is in progress; otherwise it calls BeforeClose and
 * then closes.
 */
#include "ui/lobtransferform.h"

#include "app/app.h"
#include "app/rttiutil.h"
#include "app/tarnwick.h"
#include "db/dbdictionary.h"
#include "db/dbobjectfactory.h"
#include "task/lobsessionexecutor.h"
#include "task/sessionmanager.h"
#include "ui/guiprogressmonitor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Holds a label whose text changes many times a second during a run. A new
// text makes a label ask its layout for room, and the layout then measures
// the whole window again; here the label has no layout and simply fills the
// holder, which is one line high and as wide as its own layout makes it.
class TLabelHolder : public QWidget
{
public:
    TLabelHolder(QLabel *label, QWidget *parent) : QWidget(parent), FLabel(label)
    {
        label->setParent(this);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The holder is exactly one line of the label's font high, plus the label's margin above
        // and below.
        setFixedHeight(label->fontMetrics().height() + 2 * label->margin());
    }

protected:
    // The label simply follows the holder's size. Because it is in no layout, nothing gets
    // measured again.
    void resizeEvent(QResizeEvent *) override { FLabel->setGeometry(rect()); }

private:
    QLabel *FLabel;
};

} // namespace

// Button ids are their positions from 0, so an id equals its item index. Buttons fill the grid row
// by row; with 2 columns, the third item goes to row 1, column 0.
TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this))
{
    auto *layout = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        FGroup->addButton(button, i);
        layout->addWidget(button, i / columns, i % columns);
    }
    // Changed fires once per switch, for the newly checked button only; the unchecked button's
    // toggle is ignored.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT Changed(id);
    });
}

int TRadioGroup::ItemIndex() const
{
    // The result is -1 when no button is checked.
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // Checking the button with this index unchecks the others through the exclusive group.
    if (QAbstractButton *button = FGroup->button(index)) {
        button->setChecked(true);
        return;
    }
    // Any other index, such as -1, clears the selection. An exclusive group will not uncheck its
    // checked button, so exclusivity is lifted for this one change.
    if (QAbstractButton *checked = FGroup->checkedButton()) {
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
}

QAbstractButton *TRadioGroup::Button(int index) const
{
    return FGroup->button(index);
}

TLobTransferForm::TLobTransferForm(const QString &caption, const QString &logPageCaption, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    pcOutput = new QTabWidget(this);
    auto *progressPage = new QWidget;
    pbProgress = new QProgressBar(progressPage);
    lblProgress = new QLabel(progressPage);
    lblProgress->setAlignment(Qt::AlignCenter);
    lblPercent = new QLabel(progressPage);
    // Fixed in both directions, so a new percentage never relayouts the window.
    lblPercent->setFixedSize(lblPercent->fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 8,
                             lblPercent->fontMetrics().height());
    lblPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblNotify = new QLabel(progressPage);
    for (QLabel *label : {lblProgress, lblNotify}) {
        // Long texts keep the window's width; the hint holds the whole text.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setTextFormat(Qt::PlainText);
    }
    auto *barRow = new QHBoxLayout;
    barRow->addWidget(pbProgress, 1);
    barRow->addWidget(lblPercent);
    auto *progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addLayout(barRow);
    // Only lblProgress, whose text changes constantly during a run, is placed in a TLabelHolder;
    // lblNotify stays directly in the layout.
    progressLayout->addWidget(new TLabelHolder(lblProgress, progressPage));
    progressLayout->addWidget(lblNotify);
    progressLayout->addStretch();
    memLog = new QPlainTextEdit;
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    pcOutput->addTab(progressPage, QStringLiteral("Progress"));
    pcOutput->addTab(memLog, logPageCaption);
    FOutputArea = pcOutput;

    // The outputer receives ownership of the monitor. FMonitor keeps a raw pointer to it for
    // ShowRunOutcome.
    auto monitor = std::make_unique<TGUIProgressMonitor>();
    FMonitor = monitor.get();
    monitor->Setup(pbProgress, lblProgress, lblNotify, lblPercent);
    FOutputer = std::make_unique<TProgressConvertOutputer>(std::move(monitor));
    FMemo = std::make_unique<TPlainTextMemo>(memLog);
    FOutputer->SetMemo(FMemo.get());

    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    // The Stop button is enabled only while RunGuarded is running.
    btnStop->setEnabled(false);
    connect(btnStop, &QPushButton::clicked, this, &TLobTransferForm::btnStopClick);
}

TLobTransferForm::~TLobTransferForm() = default;

QWidget *TLobTransferForm::OutputArea() const
{
    return FOutputArea;
}

TDBObjectFactory *TLobTransferForm::Factory()
{
    // The application's current factory is looked up again on every call.
    return TTarnwick::Current()->DBObjectFactory.get();
}

TDBDictionary *TLobTransferForm::Dictionary()
{
    return Factory()->GetDBDictionary();
}

bool TLobTransferForm::Fail(const QString &message, QWidget *control)
{
    // exec() blocks until the message is dismissed; focus then moves to the control that needs
    // correcting.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tarnwick"), message, QMessageBox::Ok, this);
    box.exec();
    if (control)
        control->setFocus();
    // This always returns false, so validators can return Fail(...) directly.
    return false;
}

void TLobTransferForm::Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const TAbort &) {
    } catch (const std::exception &e) {
        TApp::Instance()->HandleException(ExceptionMessage(e));
    }
}

void TLobTransferForm::RunGuarded(const std::function<void()> &run)
{
    // A second run started while one is in progress is ignored.
    if (FRunning)
        return;
    FRunning = true;
    btnStop->setEnabled(true);
    for (QWidget *w : std::as_const(FRunButtons))
        w->setEnabled(false);
    QString error;
    // After a TAbort or std::exception, control still reaches the restore below; exceptions of
    // other types are not caught here.
    try {
        run();
    } catch (const TAbort &) {
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
    }
    btnStop->setEnabled(false);
    for (QWidget *w : std::as_const(FRunButtons))
        w->setEnabled(true);
    FRunning = false;
    // The error is reported only after the buttons and FRunning have been restored.
    if (!error.isEmpty())
        TApp::Instance()->HandleException(error);
    // A close requested during the run happens now. It goes through done() again with FRunning
    // false, so BeforeClose runs.
    if (FCloseRequested) {
        FCloseRequested = false;
        done(FCloseResult);
    }
}

void TLobTransferForm::ShowRunOutcome(bool ok, bool stopped, const QString &error)
{
    // If ok is false, the error text follows a fixed prefix. A stopped run appends "Stopped." to
    // the monitor's current notice, and a successful run leaves the monitor as the run left it.
    if (!ok)
        FMonitor->ShowMessage(QStringLiteral("Error, please see log.    ") + error);
    else if (stopped)
        FMonitor->ShowMessage(FMonitor->NotifyText() + QStringLiteral("Stopped."));
}

void TLobTransferForm::RunSession(TLobSessionExecutor &executor)
{
    // The previous run's output is cleared before the new run starts.
    Outputer().Clear();
    RunGuarded([this, &executor] {
        const bool ok = executor.Execute();
        // LastError is shown only when Execute returned false.
        ShowRunOutcome(ok, executor.Stopped(), executor.LastError);
    });
}

void TLobTransferForm::SaveSession(TTaskSession &session)
{
    TTarnwick::Current()->SessionManager->SaveSession(session);
}

void TLobTransferForm::AskSaveSession(TTaskSession &session)
{
    // The session is saved only when QuerySave returns true.
    if (TTarnwick::Current()->SessionManager->QuerySave(session))
        SaveSession(session);
}

void TLobTransferForm::btnStopClick()
{
    // Outside a run, Stop does nothing.
    if (FRunning)
        StopRun();
}

void TLobTransferForm::done(int result)
{
    if (FRunning) {
        // The run is below us on the stack: stop it, and close once it has returned.
        FCloseRequested = true;
        FCloseResult = result;
        StopRun();
        return;
    }
    // BeforeClose runs under Guarded, so an exception there is reported and the dialog still
    // closes.
    Guarded([this] { BeforeClose(); });
    QDialog::done(result);
}

void TLobTransferForm::LoadCombo(QComboBox *box, const QStringList &items, bool selectFirst)
{
    // With signals blocked, no change handler runs during the refill; callers then call their
    // table handler themselves.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
    // Index -1 leaves nothing selected, which is also the result for an empty list.
    box->setCurrentIndex(selectFirst && !items.isEmpty() ? 0 : -1);
}

void TLobTransferForm::SelectIfPresent(QComboBox *box, const QString &text)
{
    // The match is exact and case-sensitive, so "orders" does not select "ORDERS".
    const int index = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // If the text is not found, the current selection stays as it was.
    if (index >= 0) {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(index);
    }
}

void TLobTransferForm::FillSchemaAndTables(QComboBox *schemaBox, QComboBox *tableBox)
{
    TDBDictionary *dictionary = Dictionary();
    // Schemas are listed without a selection, and the default schema is then selected if it is
    // listed. The tables are always those of the default schema, even when that schema is not in
    // the list.
    LoadCombo(schemaBox, dictionary->GetSchemas(), false);
    const QString schema = dictionary->GetDefaultSchema();
    SelectIfPresent(schemaBox, schema);
    LoadCombo(tableBox, dictionary->GetTables(schema), true);
}

void TLobTransferForm::PreselectSchemaAndTable(QComboBox *schemaBox, QComboBox *tableBox, const QString &schema,
                                               const QString &table)
{
    // Unlike SelectIfPresent, a name that is not found sets index -1 and clears the selection. An
    // empty name or an empty box changes nothing.
    const auto select = [](QComboBox *box, const QString &text) {
        if (text.isEmpty() || box->count() == 0)
            return;
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    };
    select(schemaBox, schema);
    select(tableBox, table);
}

void TLobTransferForm::LoadTablesOfSchema(QComboBox *schemaBox, QComboBox *tableBox, QComboBox *lobBox)
{
    {
        // The LOB field is cleared first so that no field of the old table stays selected for the
        // new one.
        const QSignalBlocker blocker(lobBox);
        if (lobBox->isEditable())
            lobBox->setEditText(QString());
        else
            lobBox->setCurrentIndex(-1);
    }
    const QString current = tableBox->currentText();
    const QStringList tables = Dictionary()->GetTables(schemaBox->currentText());
    const QSignalBlocker blocker(tableBox);
    tableBox->clear();
    tableBox->addItems(tables);
    // The current table is kept if the new schema has a table of the same name; otherwise the
    // first table is chosen, and an empty list leaves none selected.
    const int keep = tables.indexOf(current);
    tableBox->setCurrentIndex(keep >= 0 ? keep : (tables.isEmpty() ? -1 : 0));
    // An editable box with no tables keeps its text, for example a name typed before the schema
    // was changed.
    if (tableBox->isEditable() && keep < 0 && tables.isEmpty())
        tableBox->setEditText(current);
}

} // namespace tarnwick
