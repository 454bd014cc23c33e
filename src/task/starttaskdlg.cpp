/*
 * Builds the start dialog from two group boxes of link labels and two split tool buttons whose
 * menus list recent task files. Every link, button click and menu entry passes a closure to Run,
 * which accepts the dialog first and then calls the closure, which triggers an action or loads a
 * file on the main form. The recent menus are filled once, in the constructor, from the recent
 * lists of the import and export sessions. The check box writes the launch setting as soon as it
 * is clicked.
 */
#include "task/starttaskdlg.h"

#include "app/appsettings.h"
#include "task/lobexportsession.h"
#include "task/lobimportsession.h"
#include "task/tasksession.h"
#include "ui/mainform.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Builds a label whose whole caption is one link; the href is the object name, which the handlers
// below ignore. Only the caption is HTML-escaped, so a caption such as "A & B" shows as typed, and
// the accessible name is the plain caption rather than the markup. Keyboard link access plus
// strong focus let Tab reach the label.
QLabel *LinkLabel(const QString &caption, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(name, caption.toHtmlEscaped()), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(caption);
    return label;
}

} // namespace

TStartTaskDlg::TStartTaskDlg(TMainForm *mainForm) : QDialog(mainForm), FMainForm(mainForm)
{
    setWindowTitle(QStringLiteral("Start a task - Tarnwick"));

    auto *newBox = new QGroupBox(QStringLiteral("Start New Task"), this);
    alblEditLob = LinkLabel(QStringLiteral("View/Edit LOB data"), QStringLiteral("alblEditLob"), newBox);
    alblNewImportLob = LinkLabel(QStringLiteral("Import LOB From Files"), QStringLiteral("alblNewImportLob"), newBox);
    alblNewExportLob = LinkLabel(QStringLiteral("Export LOB To Files"), QStringLiteral("alblNewExportLob"), newBox);
    auto *newLayout = new QVBoxLayout(newBox);
    for (QLabel *l : {alblEditLob, alblNewImportLob, alblNewExportLob})
        newLayout->addWidget(l);

    auto *loadBox = new QGroupBox(QStringLiteral("Load Saved Task"), this);
    alblLoadImportTask = LinkLabel(QStringLiteral("Import LOB From Files"), QStringLiteral("alblLoadImportTask"), loadBox);
    alblLoadExportTask = LinkLabel(QStringLiteral("Export LOB To Files"), QStringLiteral("alblLoadExportTask"), loadBox);
    pmImportTasks = new QMenu(this);
    pmExportTasks = new QMenu(this);
    // Makes a split button: clicking its main part emits clicked, which opens the file dialog,
    // while the arrow only drops down the recent-files menu.
    auto makeButton = [loadBox](QMenu *menu, const QString &tip) {
        auto *button = new QToolButton(loadBox);
        button->setText(QStringLiteral("..."));
        button->setToolTip(tip);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        return button;
    };
    btnImportTasks = makeButton(pmImportTasks, QStringLiteral("Open an import task file; the arrow lists recent ones"));
    btnExportTasks = makeButton(pmExportTasks, QStringLiteral("Open an export task file; the arrow lists recent ones"));
    auto *loadLayout = new QGridLayout(loadBox);
    loadLayout->addWidget(alblLoadImportTask, 0, 0);
    loadLayout->addWidget(btnImportTasks, 0, 1);
    loadLayout->addWidget(alblLoadExportTask, 1, 0);
    loadLayout->addWidget(btnExportTasks, 1, 1);
    loadLayout->setColumnStretch(0, 1);

    // Import and export menus read separate recent lists; the flag picks which main-form loader
    // each entry calls.
    FillRecent(pmImportTasks, QLatin1String(TLobImportSession::RecentListKey), true);
    FillRecent(pmExportTasks, QLatin1String(TLobExportSession::RecentListKey), false);

    chkNotShow = new QCheckBox(QStringLiteral("Do not show on start"), this);
    chkNotShow->setChecked(!TAppSettings::ShowLaunch);
    // clicked, unlike toggled, is not emitted by setChecked, so setting the initial state above
    // does not save the settings.
    connect(chkNotShow, &QCheckBox::clicked, this, &TStartTaskDlg::chkNotShowClick);
    auto *buttons = new QDialogButtonBox(this);
    btnClose = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // An empty command: this link only closes the dialog and runs nothing afterwards.
    connect(alblEditLob, &QLabel::linkActivated, this, [this] { Run({}); });
    connect(alblNewImportLob, &QLabel::linkActivated, this, [this] { Run([m = FMainForm] { m->actImportLob->trigger(); }); });
    connect(alblNewExportLob, &QLabel::linkActivated, this, [this] { Run([m = FMainForm] { m->actExportLob->trigger(); }); });
    auto openImport = [this] { Run([m = FMainForm] { m->actOpenImportTask->trigger(); }); };
    auto openExport = [this] { Run([m = FMainForm] { m->actOpenExportTask->trigger(); }); };
    connect(alblLoadImportTask, &QLabel::linkActivated, this, openImport);
    connect(btnImportTasks, &QToolButton::clicked, this, openImport);
    connect(alblLoadExportTask, &QLabel::linkActivated, this, openExport);
    connect(btnExportTasks, &QToolButton::clicked, this, openExport);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(chkNotShow);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(newBox);
    layout->addWidget(loadBox);
    layout->addLayout(bottom);
    setMinimumWidth(380);
    // Focus starts on Close instead of on the first link label, which also accepts focus.
    btnClose->setFocus();
}

void TStartTaskDlg::FillRecent(QMenu *menu, const QString &key, bool import)
{
    const QStringList items = TRecentList(key).Items();
    for (const QString &path : items) {
        QString caption = path;
        // A single & in a menu caption marks a shortcut key, so each one is doubled: "a&b.ini"
        // becomes "a&&b.ini" and shows as typed.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // path and import are captured by value; the loader gets the path unchanged, and only the
        // caption is altered.
        menu->addAction(caption, this, [this, path, import] {
            Run([m = FMainForm, path, import] {
                if (import)
                    m->LoadImportTaskFile(path);
                else
                    m->LoadExportTaskFile(path);
            });
        });
    }
    // An empty list still gets one disabled entry, so the arrow never opens an empty menu.
    if (items.isEmpty())
        menu->addAction(QStringLiteral("(no recent task files)"))->setEnabled(false);
}

void TStartTaskDlg::Run(const std::function<void()> &command)
{
    // The dialog goes away before the command's own window opens over it.
    accept();
    if (command)
        command();
}

void TStartTaskDlg::chkNotShowClick()
{
    // Saved at once, so the choice stands even when the dialog is then closed with Close or
    // Escape.
    TAppSettings::ShowLaunch = !chkNotShow->isChecked();
    TAppSettings::Save();
}

} // namespace tarnwick
