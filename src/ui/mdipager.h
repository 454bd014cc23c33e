#pragma once

#include <QMdiSubWindow>
#include <QObject>

#include <functional>

class QMainWindow;
class QMdiArea;
class QMenu;
class QTabBar;

namespace tarnwick {

class TTabRenameDlg;

// The MDI frame of a child: reports an accepted close to its pager, the
// stand-in for the close handler the pager installs on every child.
class TMdiChildWindow : public QMdiSubWindow
{
    Q_OBJECT
public:
    TMdiChildWindow(int key, QWidget *parent = nullptr);
    [[nodiscard]] int Key() const { return FKey; }
    std::function<void(TMdiChildWindow *)> OnClosed;
    // Shows a minimised child again as it was before (maximised or not).
    void Restore();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int FKey;
    bool FMaximizedBeforeMinimize = false;
};

// Keeps one tab per MDI child. Tabs and children are matched by an integer
// key stored with both, never by caption, so captions may repeat.
class TMDIPager : public QObject
{
    Q_OBJECT
public:
    TMDIPager(QMainWindow *mainForm, QMdiArea *mdiArea, QTabBar *tabs);
    ~TMDIPager() override;

    // Wraps `child` in an MDI window with a tab showing `caption`; the MDI
    // area owns it. Returns the child's frame.
    TMdiChildWindow *AddChild(QWidget *child, const QString &caption);
    void ActivateChild(int index);
    [[nodiscard]] int ChildCount() const;
    void CloseAllChildren();

    [[nodiscard]] TMdiChildWindow *ChildOfTab(int index) const;
    [[nodiscard]] int TabOfKey(int key) const;

    // The tab strip's context menu and its two entries, in this order.
    QMenu *PopupMenu;
    QAction *mniClose;
    QAction *mniRename;
    TTabRenameDlg *RenameDlg;
    // The tab last right-clicked; -1 when the click hit no tab.
    int PopupIndex = -1;

    // Selects the tab under `pos` (tab-strip coordinates) as a right-click does.
    void PreparePopup(const QPoint &pos);
    void mniCloseClick();
    void mniRenameClick();

private:
    void ChildClosed(TMdiChildWindow *child);
    void TabChanged(int index);
    void BringToFront(int index);

    QMainWindow *FMainForm;
    QMdiArea *FMdiArea;
    QTabBar *FTabs;
    int FNextKey = 1;
};

} // namespace tarnwick
