#pragma once

#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QLocale;
class QMdiArea;
class QPlainTextEdit;
class QsciScintilla;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolBar;

namespace tarnwick {

class TDataGrid;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TDBConnection;
class TDBScript;
class TFieldEditor;

// The query window, also the data window of a table: an SQL editor above
// either a result grid (with a record navigator) or an information pane.
// Statements that start with "select" open the result in the grid; anything
// else runs as a script and reports its duration, unless its last statement
// returns rows, which then fill the grid. Errors never leave the window:
// they show in red in the information pane.
class TSqlForm : public QWidget
{
    Q_OBJECT
public:
    // `connection` is not owned and must outlive the window's open result.
    explicit TSqlForm(TDBConnection *connection = nullptr, QWidget *parent = nullptr);
    ~TSqlForm() override;

    void SetConnection(TDBConnection *connection);
    [[nodiscard]] TDBConnection *Connection() const { return FConnection; }

    // Puts the text into the editor unchanged.
    void SetSqlText(const QString &text);
    // The whole editor text.
    [[nodiscard]] QString GetSqlText() const;

    // The "Run" action (F8, F5).
    void actRunExecute();
    void actClearExecute();
    // The toolbar's open and save buttons: a file dialog, then the file.
    void tbOpenClick();
    void tbSaveClick();
    // Replaces the editor text with the file's; raises TError.
    void LoadSqlFile(const QString &fileName);
    // A SQL file's text (a byte-order mark honoured, else UTF-8); raises TError.
    [[nodiscard]] static QString ReadSqlFile(const QString &fileName);
    // Writes the editor text (UTF-8); raises TError.
    void SaveSqlFile(const QString &fileName);

    // A window the main window created itself (no tab) closes its result
    // when it closes.
    bool CloseQueryOnClose = false;
    // How long Last and Ctrl+End may read rows before the window counts the
    // rest in the background instead (milliseconds).
    int EndFetchBudgetMs = 100;

    [[nodiscard]] TDataSet *Query() const { return FQuery; }
    [[nodiscard]] TDataSource *DataSource() const { return FDataSource; }
    [[nodiscard]] TDataSetModel *Model() const { return FModel; }
    // Milliseconds of the last run.
    [[nodiscard]] double ElapsedTime() const { return FElapsedTime; }
    [[nodiscard]] bool GridPaneVisible() const;
    [[nodiscard]] bool InfoPaneVisible() const;
    [[nodiscard]] bool InfoIsRed() const;
    // The three field editors: text columns' buttons, byte columns' buttons
    // and LOB cells. Replaceable; the window owns them.
    [[nodiscard]] TFieldEditor *StringEditor() const { return FStringEditor.get(); }
    [[nodiscard]] TFieldEditor *BinaryEditor() const { return FBinaryEditor.get(); }
    [[nodiscard]] TFieldEditor *LobEditor() const { return FLobEditor.get(); }
    void SetFieldEditors(std::unique_ptr<TFieldEditor> stringEditor, std::unique_ptr<TFieldEditor> binaryEditor,
                         std::unique_ptr<TFieldEditor> lobEditor);

    // Opens `editor` on the cell's field (the row becomes current). The grid
    // is disabled around the call and enabled again in every case.
    void OpenFieldEditor(TFieldEditor *editor, int row, int column);

    // The duration line: seconds with the locale's decimal separator and " seconds. ".
    [[nodiscard]] static QString DurationText(double milliseconds, const QLocale &locale);

    QAction *actRun, *actClear, *actOpenSql, *actSaveSql, *actWordWrap;
    QAction *navFirst, *navPrior, *navNext, *navLast, *navInsert, *navDelete, *navEdit, *navPost, *navCancel;
    QToolBar *tbTools;
    QsciScintilla *memSql;
    QSplitter *splSql;
    QStackedWidget *pnlResult;
    QWidget *pnlGrid;
    QToolBar *navData;
    TDataGrid *grdData;
    QPlainTextEdit *memInfo;
    QStatusBar *sbStatus;
    QLabel *pnlStatus;
    QLabel *lblRowTotal; // the result's row count, once every row is known

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateActions();
    void CreateControls();
    [[nodiscard]] QString StatementText() const;
    [[nodiscard]] QString FirstLine() const;
    bool OpenQuery(const QString *givenText = nullptr);
    void ExecuteScript(const QString &text);
    void SetupGridColumns();
    void ShowGridPane();
    void ShowInfoPane();
    void AddInfoLine(const QString &line);
    void SetInfoRed(bool red);
    void AddErrorLines(const QString &message);
    void UpdateError(const QString &message);
    // Commits an open cell editor and posts a pending edit; false when the
    // post failed (the edit stays, the error is shown).
    bool FinishPendingEdit();
    void UpdateNavigator();
    void ShowRowTotal();
    void WidenColumns();
    void SyncGridToDataSet();
    void WindowMoved();
    void GridRowChanged(int row);
    void CellButtonClicked(int row, int column);
    void CellImageClicked(int row, int column);
    void NavigatorAction(void (TDataSet::*action)());
    void navInsertClick();
    void navDeleteClick();
    void navLastClick();
    // Where the grid goes once every row is known.
    enum class TEndMove { None, Last, CtrlEnd };
    // True when every row is known now, so `move` can go ahead; otherwise
    // the rows are counted in the background, the window stays live, and
    // the move follows when the count is done (unless the user moved on).
    bool RowsKnownForEnd(TEndMove move);
    void FetchFinished();
    void CancelPendingEnd();

    TDBConnection *FConnection = nullptr;
    TDataSet *FQuery;
    std::unique_ptr<TDBScript> FScript;
    TDataSource *FDataSource;
    TDataSetModel *FModel;
    std::unique_ptr<TFieldEditor> FStringEditor, FBinaryEditor, FLobEditor;
    double FElapsedTime = 0;
    bool FSyncing = false;
    TEndMove FPendingEnd = TEndMove::None;
    QTimer *FWidenTimer;
};

// The application's connection; nullptr when there is no application object.
[[nodiscard]] TDBConnection *ApplicationConnection();

// "select * from " + the quoted name, from the application's data dictionary.
[[nodiscard]] QString SelectAllSql(const QString &schema, const QString &name);

// A query window made directly in the MDI area, without a tab: it closes
// its result when closed and is freed. Returns the window, shown maximized.
TSqlForm *OpenUntabbedSqlForm(QMdiArea *mdiArea, const QString &sqlText);

// The query window of the MDI area's active child; nullptr when none.
[[nodiscard]] TSqlForm *ActiveSqlForm(QMdiArea *mdiArea);

} // namespace tarnwick
