// Screenshots of the field edit window, one per document tab, each on the
// fixture that suits it, in a database of their own.
#include "editorshots.h"

#include "app/rttiutil.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/dbconnection.h"
#include "db/dbquery.h"
#include "view/fielddatalink.h"
#include "view/fieldeditform.h"
#include "view/dbviewformselector.h"
#include "view/fieldeditor.h"
#include "view/pdfdbviewform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace tarnwick {

void ShootFieldEditor(const QString &fixtures, const QString &work,
                      const std::function<void(QWidget *, const QString &)> &shoot)
{
    struct TShot
    {
        const char *File, *Tab, *Name;
    };
    // The HTML and text rows are BLOBs too: detection leaves them on "Hex",
    // so their tab is picked as a user would.
    const TShot shots[] = {{"images/sample.png", "Image", "field-editor-image"},
                           {"documents/picture.rtf", "Rich", "field-editor-rich"},
                           {"documents/report.pdf", "PDF", "field-editor-pdf"},
                           {"documents/report.html", "Html", "field-editor-html"},
                           {"documents/text-utf8.txt", "Text", "field-editor-text"}};
    TDBConnection connection;
    connection.Database = QDir(work).filePath(QStringLiteral("editor-shots.db"));
    connection.SetSpecificOption(QStringLiteral("ForceCreateDatabase"), QStringLiteral("True"));
    connection.Open();
    TDBQuery query(&connection);
    query.SetSQL(QStringLiteral("create table documents(id integer primary key, name text, data blob)"));
    query.ExecSQL();
    query.SetSQL(QStringLiteral("insert into documents(name, data) values(:name, :data)"));
    for (const TShot &shot : shots) {
        QFile file(fixtures + QLatin1Char('/') + QLatin1String(shot.File));
        if (!file.open(QIODevice::ReadOnly))
            throw TError(QStringLiteral("Missing fixture ") + file.fileName());
        query.SetParamValue(QStringLiteral("name"), QString::fromLatin1(shot.File));
        query.SetParamValue(QStringLiteral("data"), file.readAll());
        query.ExecSQL();
    }
    TDataSet dataSet(&connection);
    dataSet.SetSQL(QStringLiteral("select * from documents order by id"));
    dataSet.Open();
    TDataSource source;
    source.SetDataSet(&dataSet);
    TMossbank editor;
    editor.SetDataSource(&source);
    editor.SetDataField(QStringLiteral("data"));
    for (const TShot &shot : shots) {
        QTimer::singleShot(0, [&editor, &shoot, shot] {
            TFieldEditForm *form = editor.EditForm();
            form->resize(820, 560);
            for (int i = 0; i < form->pgcData->count(); ++i)
                if (form->pgcData->tabText(i) == QLatin1String(shot.Tab))
                    form->pgcData->setCurrentIndex(i);
            // The fixture's first page is blank: show the second, where the text is.
            if (auto *pdf = qobject_cast<TPdfDBViewForm *>(form->Selector()->ActiveView()))
                pdf->PdfView->pageNavigator()->jump(1, QPointF(), 0);
            // The PDF view renders its pages on a thread of its own.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 1500) {
                QApplication::processEvents();
                QThread::msleep(20);
            }
            shoot(form, QString::fromLatin1(shot.Name));
            form->reject();
        });
        editor.Execute();
        dataSet.Next();
    }
}

} // namespace tarnwick
