/*
 * Builds the field window's tabs through factories and keeps entry i aligned with tab i. The
 * selectors for BLOB, string and byte columns choose which views are created. The BLOB selector
 * also picks the front tab from the value's type and its first bytes. Tab changes made by code go
 * through SetActiveIndex with signals blocked, so the window's change handlers run only when the
 * user switches tabs. Each LeaveView hands the active view's edits to the link before the user
 * moves on.
 */
#include "view/dbviewformselector.h"

#include "app/rttiutil.h"
#include "view/extdbviewform.h"
#include "view/fielddatalink.h"
#include "view/hexdbviewform.h"
#include "view/htmldbviewform.h"
#include "view/imagedbviewform.h"
#include "view/memodbviewform.h"
#include "view/pdfdbviewform.h"
#include "view/richdbviewform.h"
#include "view/xmldbviewform.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnwick {

bool IsRtfContent(const QByteArray &head)
{
    // Example: a value starting "{\rtf1\ansi" has "rtf" at index 2 of its first ten bytes, so it
    // counts as RTF.
    return head.left(10).contains("rtf");
}

bool IsPdfContent(const QByteArray &head)
{
    return head.startsWith("%PDF");
}

bool RtfTest(TFieldDataLink *link)
{
    // Only the first 10 bytes are fetched, so a large value is not read whole for the test.
    return link && !link->IsNull() && IsRtfContent(link->Head(10));
}

bool PdfTest(TFieldDataLink *link)
{
    return link && !link->IsNull() && IsPdfContent(link->Head(4));
}

void TDBViewFormSelector::AddView(int imageIndex, const TViewFactory &create)
{
    auto *sheet = new QWidget(FPageControl);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab is added before the view is made. This way a failing factory still takes its place,
    // and entry indices keep matching tab indices.
    const int index = FPageControl->addTab(sheet, QString());
    FPageControl->setTabIcon(index, QIcon());
    // The icon index is kept as a dynamic property of the sheet rather than as a tab icon.
    sheet->setProperty("imageIndex", imageIndex);
    TEntry entry;
    try {
        TDBViewForm *view = create();
        if (!view)
            throw TError(QStringLiteral("no view"));
        view->setParent(sheet);
        layout->addWidget(view);
        view->show();
        entry.Caption = view->Caption();
        entry.View = view;
        FPageControl->setTabText(index, entry.Caption);
    } catch (const std::exception &) {
        // The failed tab stays in the control but is hidden, and a default entry with an empty
        // caption and a null view is still appended below.
        FPageControl->setTabVisible(index, false);
    }
    FEntries << entry;
}

TDBViewForm *TDBViewFormSelector::View(int index) const
{
    // QPointer::data returns null once a view has been deleted, and an out-of-range index also
    // gives null.
    return index >= 0 && index < FEntries.size() ? FEntries[index].View.data() : nullptr;
}

QString TDBViewFormSelector::ViewCaption(int index) const
{
    return index >= 0 && index < FEntries.size() ? FEntries[index].Caption : QString();
}

TDBViewForm *TDBViewFormSelector::ActiveView() const
{
    return FPageControl ? View(FPageControl->currentIndex()) : nullptr;
}

void TDBViewFormSelector::SetActiveIndex(int index)
{
    // Blocks currentChanged so that the window's tab-change handlers, such as LeaveView and
    // binding, do not run for changes made by code.
    const QSignalBlocker blocker(FPageControl);
    FPageControl->setCurrentIndex(index);
}

void TBlobDBViewFormSelector::CreateViews()
{
    // Tab order is Text 0, Rich 1, XML 2, HTML 3, Image 4, PDF 5, Hex 6, Open With 7. The icon
    // numbers differ from these tab indices.
    AddView<TMemoDBViewForm>(0);
    AddView<TRichDBViewForm>(1);
    AddView<TXmlDBViewForm>(2);
    AddView<THtmlDBViewForm>(3);
    AddView<TImageDBViewForm>(4);
    AddView<TPdfDBViewForm>(7);
    AddView<TBlobHexDBViewForm>(5);
    AddView<TExtDBViewForm>(6);
    SetActiveIndex(0);
}

int TBlobDBViewFormSelector::DefaultViewIndex() const
{
    // Gives -1 when the hex view could not be created.
    return IndexOfView<TBlobHexDBViewForm>();
}

int TBlobDBViewFormSelector::DetectViewIndex()
{
    TFieldDataLink *link = FDataLink;
    if (!link || link->IsNull())
        return DefaultViewIndex();
    switch (link->FieldType()) {
    case ftBlob: {
        // The image view is bound only for ImageTest and then unbound again, so detection leaves
        // no view bound. Image is tested first, then RTF, then PDF, and anything else goes to hex.
        if (TImageDBViewForm *image = ViewOfClass<TImageDBViewForm>()) {
            image->BindField(link);
            const bool isImage = image->ImageTest();
            image->UnbindField();
            if (isImage)
                return IndexOfView<TImageDBViewForm>();
        }
        if (RtfTest(link))
            return IndexOfView<TRichDBViewForm>();
        if (PdfTest(link))
            return IndexOfView<TPdfDBViewForm>();
        return DefaultViewIndex();
    }
    case ftMemo:
        return RtfTest(link) ? IndexOfView<TRichDBViewForm>() : IndexOfView<TMemoDBViewForm>();
    case ftGraphic:
        return IndexOfView<TImageDBViewForm>();
    case ftFmtMemo:
        return IndexOfView<TRichDBViewForm>();
    default:
        return DefaultViewIndex();
    }
}

void TBlobDBViewFormSelector::SelectView()
{
    SetActiveIndex(DetectViewIndex());
}

void TBlobDBViewFormSelector::LeaveView()
{
    if (TDBViewForm *view = ActiveView()) {
        // Edits go to the link before unbinding, since the view drops its state on unbind.
        view->ApplyPendingEdits();
        view->UnbindField();
    }
}

void TStringDBViewFormSelector::CreateViews()
{
    AddView<TMemoDBViewForm>(0);
    AddView<TStringHexDBViewForm>(5);
    SetActiveIndex(0);
}

void TStringDBViewFormSelector::LeaveView()
{
    // String and byte views stay bound when leaving. Only their pending edits are passed on.
    if (TDBViewForm *view = ActiveView())
        view->ApplyPendingEdits();
}

void TBinaryDBViewFormSelector::CreateViews()
{
    AddView<TBinaryHexDBViewForm>(5);
    SetActiveIndex(0);
}

void TBinaryDBViewFormSelector::LeaveView()
{
    if (TDBViewForm *view = ActiveView())
        view->ApplyPendingEdits();
}

} // namespace tarnwick
