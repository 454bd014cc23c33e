#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QsciScintilla;

namespace tarnwick {

class TDBDictionary;
class TSqlMessageForm;
class TTableCreator;
class TTableInfo;

// "Create Table": designs a table in a columns grid and an indexes grid,
// shows the statements ("View SQL") and creates the table through a table
// creator. In view-only mode it shows an existing table's structure and runs
// nothing. The creator and the proposed columns are not owned.
class TCreateTableDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TCreateTableDlg(QWidget *parent = nullptr);
    ~TCreateTableDlg() override;

    // Columns grid positions.
    enum { colName, colType, colDefault, colNotNull, colPrimaryKey, colAutoIncrement, colCount };
    // Indexes grid positions.
    enum { idxName, idxColumns, idxType, idxCount };

    // View-only: nothing is editable, the insert and delete buttons are
    // hidden, OK and Cancel only close.
    void SetViewOnly();
    [[nodiscard]] bool IsViewOnly() const { return FViewOnly; }
    // Loads the type list and shows the columns the creator supports; null
    // detaches it.
    void SetCreator(TTableCreator *creator);
    void SetSchemas(TDBDictionary *dictionary);
    // Puts the normalized name into the "Table Name" box.
    void SetTableName(const QString &name);
    [[nodiscard]] QString GetTableName() const;
    // Fills the dialog from an existing table's description.
    void LoadTableInfo(const TTableInfo &info);
    // name=type entries that fill the columns grid (not owned).
    void SetProposedColumns(const QStringList *columns);
    // True when the last OK created the table.
    [[nodiscard]] bool Result() const { return FResult; }
    // The grid rows as a description, unvalidated.
    [[nodiscard]] std::unique_ptr<TTableInfo> GridToTableInfo() const;
    // The checks of OK in create mode; on failure shows the message with
    // the offending control focused and returns false.
    bool ValidateInput();

    void btnOKClick();
    void btnCancelClick();
    void mniViewSqlClick();
    void mniViewFormClick();
    void btnInsertColumnClick();
    void btnDeleteColumnClick();
    void btnInsertIndexClick();
    void btnDeleteIndexClick();

    QWidget *pnlDesign;
    QWidget *pnlSql;
    QLabel *lblSchema;
    QComboBox *cbbSchema;
    QLineEdit *edtTableName;
    QTabWidget *pcDesign;
    QTableWidget *grdColumns;
    QTableWidget *grdIndexes;
    QToolButton *btnInsertColumn;
    QToolButton *btnDeleteColumn;
    QToolButton *btnInsertIndex;
    QToolButton *btnDeleteIndex;
    QsciScintilla *memSql;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QToolButton *btnView;
    QAction *mniViewSql;
    QAction *mniViewForm;
    // "Sql Message", shown after a creation.
    TSqlMessageForm *MessageForm;

private:
    QWidget *CreateGridPage(QTableWidget *grid, QToolButton *&insert, QToolButton *&remove);
    void ClearGrids();
    void CommitEdits();
    void AddColumnRow(int row, const QString &name, const QString &type, const QString &defaultValue, bool notNull,
                      bool primaryKey, bool autoIncrement);
    void AddIndexRow(int row, const QString &name, const QString &columns, const QString &type);
    void InsertRow(QTableWidget *grid);
    void DeleteRow(QTableWidget *grid, const QString &message);
    void ColumnChanged(int row, int column);
    [[nodiscard]] QString CellText(const QTableWidget *grid, int row, int column) const;
    [[nodiscard]] bool Checked(int row, int column) const;
    void SelectCell(QTableWidget *grid, int row, int column);
    bool Fail(const QString &message, QWidget *focus = nullptr);
    [[nodiscard]] bool ValidateColumns();
    [[nodiscard]] bool ValidateIndexes();
    bool CreateTable();

    bool FViewOnly = false;
    bool FResult = false;
    TTableCreator *FCreator = nullptr;
    const QStringList *FProposedColumns = nullptr;
    QStringList FTypes;
};

} // namespace tarnwick
