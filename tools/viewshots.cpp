// Screenshots of the hex editor with its find and replace dialogs, of the
// XML editor, and of the field edit window on its Hex, Xml and Open With
// tabs, on fixture files.
#include "viewshots.h"

#include "db/bytesource.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbconnection.h"
#include "db/dbquery.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"
#include "view/extdbviewform.h"
#include "view/fieldeditform.h"
#include "view/fieldeditor.h"
#include "view/hexdbviewform.h"
#include "view/hexeditaction.h"
#include "view/hexeditor.h"
#include "view/hexfinddlg.h"
#include "view/xmldbviewform.h"
#include "view/xmlform.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

namespace tarnwick {

namespace {

// Reads a fixture by its path relative to the `fixtures` directory; if the file can't be opened
// the result is an empty array, so a missing fixture gives blank content and no error.
QByteArray Fixture(const QString &fixtures, const QString &name)
{
    QFile f(fixtures + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The field edit window over a table of fixture files, shown on the tab of
// `TView` for each row in `rows` (1-based), after `prepare`.
template <class TView>
void ShootFieldEditTab(TDataSource &source, int row, const QString &name,
                       const std::function<void(TView *)> &prepare,
                       const std::function<void(QWidget *, const QString &)> &shoot)
{
    // Moves the data set cursor to the 1-based `row`: row 1 stays on First, row 2 calls Next once,
    // and any row below 2 stays on the first record.
    source.DataSet()->First();
    for (int i = 1; i < row; ++i)
        source.DataSet()->Next();
    TMossbank editor;
    editor.SetDataSource(&source);
    editor.SetDataField(QStringLiteral("content"));
    // The lambda captures locals by reference, so it is queued before `Execute` and has to run
    // while this function is still on the stack.
    QTimer::singleShot(0, [&] {
        TFieldEditForm *form = editor.EditForm();
        form->resize(820, 540);
        // The tab index comes from the selector's index for `TView`, and `prepare` runs only if
        // the active view then casts to `TView`.
        form->pgcData->setCurrentIndex(form->Selector()->IndexOfView<TView>());
        if (auto *view = qobject_cast<TView *>(form->Selector()->ActiveView()))
            prepare(view);
        shoot(form, name);
        // Closes the form after the shot.
        form->reject();
    });
    editor.Execute();
}

void ShootFieldEditTabs(const QString &fixtures, const std::function<void(QWidget *, const QString &)> &shoot)
{
    // The database file lives in the temporary directory. `dir` is declared first, so it is
    // destroyed after the connection, data set and source that use it.
    QTemporaryDir dir;
    TDBConnection connection;
    connection.Database = dir.filePath(QStringLiteral("views.db"));
    connection.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    connection.Open();
    // Rows are read back ordered by id, and the tabs below use row 1 for the PDF and row 2 for the
    // XML file, following the insert order of the loop.
    connection.ExecSql(QStringLiteral("create table files(id integer primary key, name varchar(40), content blob)"));
    TDBQuery insert(&connection);
    // One prepared insert is reused: each pass rebinds both parameters and runs it again.
    insert.SetSQL(QStringLiteral("insert into files(name, content) values(:name, :content)"));
    for (const char *file : {"documents/report.pdf", "documents/catalogue.xml"}) {
        insert.SetParamValue(QStringLiteral("name"), QString::fromLatin1(file));
        insert.SetParamValue(QStringLiteral("content"), Fixture(fixtures, QString::fromLatin1(file)));
        insert.ExecSQL();
    }
    TDataSet dataSet(&connection);
    dataSet.SetSQL(QStringLiteral("select * from files order by id"));
    dataSet.Open();
    TDataSource source(&dataSet);
    ShootFieldEditTab<TBlobHexDBViewForm>(
        source, 1, QStringLiteral("field-edit-hex"),
        [](TBlobHexDBViewForm *view) {
            TFindRec rec;
            // The same text goes into both `FindText` and `SearchData`, with `IsText` set, before
            // calling `FindNext` on the view's hex editor.
            rec.FindText = rec.SearchData = QStringLiteral("/Type");
            rec.IsText = true;
            THexFindNextAction::FindNext(view->HexEditor, rec);
        },
        shoot);
    ShootFieldEditTab<TXmlDBViewForm>(
        source, 2, QStringLiteral("field-edit-xml"),
        [](TXmlDBViewForm *view) {
            TXmlForm *form = view->XmlEdit->Editor();
            form->stXmlTree->expandAll();
            // Selects the first child of the document root after the tree has been expanded.
            form->SelectNode(form->Document().Root().first_child());
        },
        shoot);
    ShootFieldEditTab<TExtDBViewForm>(
        source, 1, QStringLiteral("field-edit-openwith"),
        [](TExtDBViewForm *view) {
            view->btnGet->click();
            // After `btnGet` is clicked, an entry ending in "(.pdf)" is picked through the
            // double-click handler. If there is none, ".pdf" is typed into `edtExt`, so the tab
            // still shows that extension.
            const QList<QListWidgetItem *> pdf = view->ListBox1->findItems(QStringLiteral("(.pdf)"), Qt::MatchEndsWith);
            if (!pdf.isEmpty()) {
                view->ListBox1->setCurrentItem(pdf.first());
                view->ListBox1DblClick();
            } else {
                view->edtExt->setText(QStringLiteral(".pdf"));
            }
        },
        shoot);
}

} // namespace

// Each standalone widget lives in its own block, so it is destroyed right after its shot and
// before the field edit tabs open.
void ShootViews(const QString &fixtures, const std::function<void(QWidget *, const QString &)> &shoot)
{
    {
        // The PNG fixture with its IEND chunk found and two bytes typed over.
        THexEditor editor;
        editor.resize(760, 420);
        const QByteArray png = Fixture(fixtures, QStringLiteral("images/sample.png"));
        editor.SetSource(std::make_shared<TMemoryByteSource>(png));
        // Sets overwrite mode before two bytes are written at offset 0x20 of the in-memory copy of
        // the PNG, which leaves the file length unchanged.
        editor.SetInsertMode(false);
        editor.Model()->Overwrite(0x20, "\x13\x37");
        TFindRec rec;
        rec.FindText = rec.SearchData = QStringLiteral("IHDR");
        rec.IsText = true;
        THexFindNextAction::FindNext(&editor, rec);
        shoot(&editor, QStringLiteral("hex-editor"));
    }
    {
        TdlgFind find;
        find.edFind->setText(QStringLiteral("49 45 4E 44"));
        shoot(&find, QStringLiteral("hex-find-dialog"));
        // The find dialog is shot with its default checkboxes and a byte string. The replace
        // dialog gets `cbFindText` and `cbNoCase` checked, with words in both fields.
        TdlgReplace replace;
        replace.edFind->setText(QStringLiteral("Annual"));
        replace.cbFindText->setCheckState(Qt::Checked);
        replace.cbNoCase->setChecked(true);
        replace.edReplace->setText(QStringLiteral("Yearly"));
        shoot(&replace, QStringLiteral("hex-replace-dialog"));
    }
    {
        TXmlForm form;
        form.resize(820, 480);
        form.Document().Load(Fixture(fixtures, QStringLiteral("documents/catalogue.xml")));
        // `Rebuild` comes after `Load` and before `SelectNode` and `expandAll`, so the tree is
        // rebuilt from the loaded document before the "document" child of the root is selected and
        // expanded.
        form.Rebuild();
        form.SelectNode(form.Document().Root().child("document"));
        form.stXmlTree->expandAll();
        shoot(&form, QStringLiteral("xml-editor"));
    }
    // The field edit tabs are shot last, after the standalone editors and dialogs.
    ShootFieldEditTabs(fixtures, shoot);
}

} // namespace tarnwick
