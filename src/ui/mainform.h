#pragma once

#include <QMainWindow>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QTabBar;
class QTreeWidget;

namespace tarnwick {

class TDBDictionary;
class TDBFacade;
class TDBObjectFactory;
class TDBObjectView;
class TDialogFactory;
class TTarnwickFormManager;

// The MDI main window: object tree on the left, toolbar and tab strip on
// top, query and data windows in the MDI area. Every command is an action;
// they switch between the logged-off and logged-on states.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Opens the import or export window loaded from a task file.
    void LoadImportTaskFile(const QString &fileName);
    void LoadExportTaskFile(const QString &fileName);

    [[nodiscard]] TTarnwickFormManager *FormManager() const { return FFormManager.get(); }
    [[nodiscard]] TDBObjectView *ObjectView() const { return FObjectView.get(); }
    [[nodiscard]] TDialogFactory *DialogFactory() const { return FDialogFactory.get(); }
    [[nodiscard]] bool IsLoggedOn() const { return FLoggedOn; }

    // On the first showing: log on when not connected, then offer the
    // start-task dialog once. Tests switch it off.
    bool LogonOnShow = true;

    QAction *actLogon, *actLogoff, *actNewSql, *actEditData, *actOpen, *actSave, *actExit;
    QAction *actImportLob, *actExportLob, *actMergeLOBs, *actOpenImportTask, *actOpenExportTask;
    QAction *actCreateBatchFile;
    QAction *actTaskList; // the "Task List" toolbar button
    QAction *mniScheduledTasks, *mniOptions;
    QAction *mniTableRefresh, *mniTableInfo, *mniCreateTable, *mniDropTable;
    QAction *mniHelpContent, *mniHomepage, *mniSupportEmail, *mniSupportInfo, *mniShowLog;
    QAction *mniOpenExceptionFile, *mniCheckUpgrade, *mniAbout;
    QAction *mniTreeEditData; // the tree menu's View/Edit Data entry
    QMenu *mniLoadTask;
    QMenu *mnuWindow;
    QMenu *pmTree;
    QLabel *lblSchema;
    QComboBox *cbbSchema;
    QTreeWidget *tvObjects;
    QTabBar *pcTabs;
    QMdiArea *mdiArea;

    // The Window menu's commands, enabled while child windows exist.
    QAction *mniWindowClose, *mniCascade, *mniTileHorizontally, *mniTileVertically, *mniMinimizeAll;
    QAction *mniArrange;

    void actLogonExecute();
    void actLogoffExecute();
    void actNewSqlExecute();
    void actEditDataExecute();
    void actOpenExecute();
    void actSaveExecute();
    void actImportLobExecute();
    void actExportLobExecute();
    void actOpenImportTaskExecute();
    void actOpenExportTaskExecute();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreatePanels();
    void SetLoggedOnState(bool loggedOn);
    void UpdateWindowMenu();
    void TileChildren(Qt::Orientation orientation);
    void ArrangeIcons();
    void OpenHelpFile();
    void OpenExceptionFile();
    void tvObjectsDblClick();
    void FormShown();
    // Opens a task open dialog with the given extension and filter.
    QString ChooseTaskFile(const QString &ext, const QString &filter);

    std::unique_ptr<TDialogFactory> FDialogFactory;
    TDBObjectFactory *FFactory = nullptr; // the application's, not owned
    std::unique_ptr<TDBFacade> FDBFacade;
    std::unique_ptr<TTarnwickFormManager> FFormManager;
    std::unique_ptr<TDBObjectView> FObjectView;
    TDBDictionary *FDictionary = nullptr; // the factory's, after each logon
    bool FLoggedOn = false;
    bool FShownOnce = false;
};

} // namespace tarnwick
