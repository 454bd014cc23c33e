/*
 * Shows a PDF value in a multi-page, fit-to-width QPdfView over one QPdfDocument. Binding writes
 * the value to a QTemporaryFile held in FTemp and loads the document from it. ShowFile always
 * closes the previous document first. Every path that drops FTemp shows nothing or another file
 * beforehand, so the document never holds a file that is being deleted.
 */
#include "view/pdfdbviewform.h"

#include "app/rttiutil.h"
#include "app/sysutil.h"
#include "view/dbviewformselector.h"
#include "view/fielddatalink.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace tarnwick {

TPdfDBViewForm::TPdfDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    Document = new QPdfDocument(this);
    PdfView = new QPdfView(this);
    PdfView->setObjectName(QStringLiteral("PdfView"));
    PdfView->setDocument(Document);
    PdfView->setPageMode(QPdfView::PageMode::MultiPage);
    PdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PdfView);
}

TPdfDBViewForm::~TPdfDBViewForm()
{
    // Members such as FTemp are destroyed after this body, so closing here releases the file
    // before it is removed.
    Document->close();
}

QString TPdfDBViewForm::GetFileFilter() const
{
    return QStringLiteral("Pdf file (*.pdf)|*.pdf|All (*.*)|*.*");
}

QString TPdfDBViewForm::TemporaryFile() const
{
    return FTemp ? FTemp->fileName() : QString();
}

void TPdfDBViewForm::ShowFile(const QString &path)
{
    Document->close();
    FSource = path;
    if (!path.isEmpty())
        Document->load(path);
}

void TPdfDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    // The old document is closed before FTemp.reset deletes its file. A value PdfTest rejects, or
    // a failed write, leaves the view empty with no temporary file; a throw deletes the unfinished
    // file with it.
    ShowFile(QString());
    FTemp.reset();
    if (!PdfTest(link))
        return;
    // A file of its own per view: two windows or two programs never share one.
    auto temp = std::make_unique<QTemporaryFile>(GetAppDataFolder(QStringLiteral("mossbank"))
                                                 + QStringLiteral("temp-XXXXXX.pdf"));
    if (!temp->open())
        throw TError(QStringLiteral("Cannot create file \"") + temp->fileTemplate() + QStringLiteral("\". ")
                     + temp->errorString());
    link->SaveToStream(temp.get());
    if (!temp->flush())
        throw TError(QStringLiteral("Cannot write file \"") + temp->fileName() + QStringLiteral("\". ")
                     + temp->errorString());
    // Ownership moves only after a full write, so FTemp never points at a partial file.
    FTemp = std::move(temp);
    ShowFile(FTemp->fileName());
}

void TPdfDBViewForm::UnbindField()
{
    ShowFile(QString());
    FTemp.reset();
}

void TPdfDBViewForm::LoadValueFromPath(const QString &path)
{
    TDBViewForm::LoadValueFromPath(path);
    // The chosen file itself is shown, not a copy.
    FTemp.reset();
    // TemporaryFile then returns "", while Source gives the chosen path.
    ShowFile(path);
}

} // namespace tarnwick
