/*
 * Pairs each MDI child with a tab in a tab strip and keeps the two selections in step. AddChild
 * gives every frame a fresh integer key, stored as the tab's data, and the pager later finds a
 * child from a tab (ChildOfTab) or a tab from a key (TabOfKey) by linear search. Choosing or
 * clicking a tab restores and raises the matching child. Activating a child through the MDI area
 * selects its tab with the strip's signals blocked, so the two handlers do not trigger each other.
 * A frame's accepted close calls back into ChildClosed, which removes the tab and activates a
 * neighbour; the context menu acts on PopupIndex, which PreparePopup sets before the menu shows.
 */
#include "ui/mdipager.h"

#include "ui/tabrenamedlg.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QTabBar>

namespace tarnwick {

// Closing deletes the frame, and with it the wrapped child widget; the key is fixed for the
// frame's lifetime.
TMdiChildWindow::TMdiChildWindow(int key, QWidget *parent) : QMdiSubWindow(parent), FKey(key)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void TMdiChildWindow::closeEvent(QCloseEvent *event)
{
    // The base handler may leave the event ignored; only an accepted close reports back, so a
    // refused close leaves the tab in place.
    QMdiSubWindow::closeEvent(event);
    if (event->isAccepted() && OnClosed)
        OnClosed(this);
}

void TMdiChildWindow::changeEvent(QEvent *event)
{
    // Records whether the frame was maximised only on the step into the minimised state; a later
    // state change that keeps it minimised does not overwrite the record. Example: maximised then
    // minimised records true; normal then minimised records false.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if (!(old & Qt::WindowMinimized))
            FMaximizedBeforeMinimize = old & Qt::WindowMaximized;
    }
    QMdiSubWindow::changeEvent(event);
}

// showNormal alone would lose maximisation, so the flag recorded in changeEvent picks the call; a
// frame that is not minimised is left as it is.
void TMdiChildWindow::Restore()
{
    if (!isMinimized())
        return;
    if (FMaximizedBeforeMinimize)
        showMaximized();
    else
        showNormal();
}

// The main form owns the pager and the rename dialog; the tab strip stays hidden until the first
// child is added.
TMDIPager::TMDIPager(QMainWindow *mainForm, QMdiArea *mdiArea, QTabBar *tabs)
    : QObject(mainForm), FMainForm(mainForm), FMdiArea(mdiArea), FTabs(tabs)
{
    PopupMenu = new QMenu(tabs);
    mniClose = PopupMenu->addAction(QStringLiteral("Close"), this, &TMDIPager::mniCloseClick);
    mniRename = PopupMenu->addAction(QStringLiteral("Rename"), this, &TMDIPager::mniRenameClick);
    RenameDlg = new TTabRenameDlg(mainForm);

    FTabs->setContextMenuPolicy(Qt::CustomContextMenu);
    FTabs->setVisible(false);
    connect(FTabs, &QTabBar::currentChanged, this, &TMDIPager::TabChanged);
    // A click on the tab that is already current changes nothing, yet its
    // window may be minimised.
    connect(FTabs, &QTabBar::tabBarClicked, this, &TMDIPager::BringToFront);
    // PreparePopup runs before the menu shows, so the right-clicked tab is current and PopupIndex
    // names it when an entry is chosen.
    connect(FTabs, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PreparePopup(pos);
        PopupMenu->popup(FTabs->mapToGlobal(pos));
    });
    // A child brought forward some other way (the Window menu) selects its tab.
    connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
        // Windows without a key or without a tab are ignored; blocking the strip's signals stops
        // TabChanged from bringing the window forward a second time.
        auto *child = qobject_cast<TMdiChildWindow *>(window);
        const int index = child ? TabOfKey(child->Key()) : -1;
        if (index >= 0 && index != FTabs->currentIndex()) {
            const QSignalBlocker block(FTabs);
            FTabs->setCurrentIndex(index);
        }
    });
}

TMDIPager::~TMDIPager() = default;

TMdiChildWindow *TMDIPager::AddChild(QWidget *child, const QString &caption)
{
    // Keys start at 1 and only grow, so a key is never reused, even after its tab is removed.
    auto *frame = new TMdiChildWindow(FNextKey++);
    frame->setWidget(child);
    // The frame prefers the child's own title; the tab always shows caption.
    frame->setWindowTitle(child->windowTitle().isEmpty() ? caption : child->windowTitle());
    frame->setWindowIcon(child->windowIcon());
    FMdiArea->addSubWindow(frame);
    // Ties the frame's accepted close to ChildClosed, which removes its tab.
    frame->OnClosed = [this](TMdiChildWindow *closed) { ChildClosed(closed); };
    frame->showMaximized();

    int index;
    {
        // With signals blocked, TabChanged does not raise the window here; setActiveSubWindow
        // below does that once, and the activation handler then finds the tab already current.
        const QSignalBlocker block(FTabs);
        index = FTabs->addTab(caption);
        FTabs->setTabData(index, frame->Key());
        FTabs->setCurrentIndex(index);
    }
    FTabs->setVisible(true);
    FMdiArea->setActiveSubWindow(frame);
    return frame;
}

// Linear search over the tab data; -1 when no tab holds the key, for instance after its tab was
// removed.
int TMDIPager::TabOfKey(int key) const
{
    for (int i = 0; i < FTabs->count(); ++i)
        if (FTabs->tabData(i).toInt() == key)
            return i;
    return -1;
}

// An out-of-range index, or a key with no live subwindow, gives nullptr.
TMdiChildWindow *TMDIPager::ChildOfTab(int index) const
{
    if (index < 0 || index >= FTabs->count())
        return nullptr;
    const int key = FTabs->tabData(index).toInt();
    for (QMdiSubWindow *window : FMdiArea->subWindowList()) {
        auto *child = qobject_cast<TMdiChildWindow *>(window);
        if (child && child->Key() == key)
            return child;
    }
    return nullptr;
}

void TMDIPager::BringToFront(int index)
{
    // Restores first, so that a minimised child is shown before it is activated and raised.
    if (TMdiChildWindow *child = ChildOfTab(index)) {
        child->Restore();
        FMdiArea->setActiveSubWindow(child);
        child->raise();
    }
}

// Out-of-range indexes do nothing. The tab is selected with signals blocked so TabChanged does not
// act as well; BringToFront then raises the child once.
void TMDIPager::ActivateChild(int index)
{
    if (index < 0 || index >= FTabs->count())
        return;
    {
        const QSignalBlocker block(FTabs);
        FTabs->setCurrentIndex(index);
    }
    BringToFront(index);
}

int TMDIPager::ChildCount() const
{
    return FTabs->count();
}

void TMDIPager::CloseAllChildren()
{
    // Closes the newest window first. The list is a copy, so frames that ChildClosed removes
    // during the loop do not disturb it; a window that refuses to close stays.
    const QList<QMdiSubWindow *> windows = FMdiArea->subWindowList(QMdiArea::CreationOrder);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        (*it)->close();
}

// An unknown key (a repeated report, or a frame that never had a tab) does nothing. Example: with
// tabs 0 to 3, removing 2 activates 1; removing 0 activates 2, the new last tab.
void TMDIPager::ChildClosed(TMdiChildWindow *child)
{
    const int removed = TabOfKey(child->Key());
    if (removed < 0)
        return;
    {
        const QSignalBlocker block(FTabs);
        FTabs->removeTab(removed);
    }
    // A PopupIndex past the end after the removal is reset to -1.
    if (PopupIndex >= FTabs->count())
        PopupIndex = -1;
    if (FTabs->count() == 0) {
        FTabs->setVisible(false);
        return;
    }
    // Removing the first tab activates the last one, otherwise the one before.
    ActivateChild(removed == 0 ? FTabs->count() - 1 : removed - 1);
}

void TMDIPager::TabChanged(int index)
{
    BringToFront(index);
}

void TMDIPager::PreparePopup(const QPoint &pos)
{
    // tabAt gives -1 outside any tab; the clicked tab is activated so the menu acts on the child
    // the user sees.
    PopupIndex = FTabs->tabAt(pos);
    if (PopupIndex >= 0)
        ActivateChild(PopupIndex);
}

void TMDIPager::mniCloseClick()
{
    // ChildOfTab turns -1 or a stale index into nullptr, so nothing closes.
    if (TMdiChildWindow *child = ChildOfTab(PopupIndex))
        child->close();
}

void TMDIPager::mniRenameClick()
{
    if (PopupIndex < 0 || PopupIndex >= FTabs->count())
        return;
    // The key is read before the modal dialog runs, because the index may no longer name this tab
    // afterwards.
    const int key = FTabs->tabData(PopupIndex).toInt();
    RenameDlg->SetCurrentName(FTabs->tabText(PopupIndex));
    // Reset so that an earlier acceptance is not read as this one's.
    RenameDlg->Result = false;
    RenameDlg->exec();
    const QString text = RenameDlg->NewName();
    // A cancelled dialog or a blank name leaves the caption unchanged.
    if (!RenameDlg->Result || text.trimmed().isEmpty())
        return;
    // The dialog is modal but the tab may have moved meanwhile: match by key.
    const int index = TabOfKey(key);
    if (index < 0)
        return;
    FTabs->setTabText(index, text);
    // Both the frame and the wrapped widget take the name, in line with AddChild, which takes the
    // frame title from the widget.
    if (TMdiChildWindow *child = ChildOfTab(index)) {
        child->setWindowTitle(text);
        if (child->widget())
            child->widget()->setWindowTitle(text);
    }
}

} // namespace tarnwick
