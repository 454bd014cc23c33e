/*
 * Shows a field's value as a picture, with toolbar buttons to zoom in, zoom out and fit the view.
 * BindField resets the state and, when the form is visible, starts a zero-interval single-shot
 * timer. StartDecoding then detects the format from the value's head and starts a TPictureDecoder,
 * whose Progress and Finished signals drive DecodeProgress and DecodeEnded. FLoaded records that
 * the current value has been attempted, and FDecodeGeneration ties a decode to one generation of
 * the value, so a value that changes during a decode is decoded again. Picture, PictureError and
 * Fit use EnsureLoaded to decode synchronously when needed, while a fit requested during a decode
 * is held in FPendingFit.
 */
#include "view/imagedbviewform.h"

#include "app/rttiutil.h"
#include "view/fielddatalink.h"
#include "view/picturedecoder.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tarnwick {

// Paints the picture at the view's zoom, or why there is none.
class TImageCanvas : public QWidget
{
public:
    using QWidget::QWidget;
    // The canvas takes the zoomed picture size, e.g. 200x100 at zoom 50 gives 100x50. expandedTo
    // keeps it at least 1x1, so a 1x1 picture at 10 rounds to 0x0 and is then raised to 1x1.
    void SetImage(const QImage &image, const QString &message, double zoom)
    {
        FImage = image;
        FMessage = message;
        FZoom = zoom;
        // Without a picture the canvas is as large as its message, which
        // would not show on a canvas of one pixel.
        const QSize text = fontMetrics().size(0, message) + QSize(16, 16);
        const QSize size = image.isNull() ? text : (QSizeF(image.size()) * zoom / 100).toSize().expandedTo({1, 1});
        resize(size);
        update();
    }

protected:
    // Only the exposed rectangle is drawn, mapped back into picture pixels by dividing by the
    // scale, e.g. at zoom 200 the area (100,40,50,20) takes source (50,20,25,10). Smoothing is
    // used only when the picture is shrunk.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        if (FImage.isNull()) {
            painter.drawText(rect(), Qt::AlignCenter, FMessage);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform, FZoom < 100);
        const QRectF target = event->rect();
        const double scale = FZoom / 100;
        const QRectF source(target.x() / scale, target.y() / scale, target.width() / scale, target.height() / scale);
        painter.drawImage(target, FImage, source);
    }

private:
    QImage FImage;
    QString FMessage;
    double FZoom = 100;
};

// The filters are "caption|patterns" pairs joined by '|', and FileFilterToNameFilters turns them
// into dialog name filters.
QString ImageOpenFilter()
{
    return QStringLiteral(
        "Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pxm;*.wbmp;*.jp2;"
        "*.j2k;*.dcx;*.crw;*.avi;*.mpg;*.wmv)|*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;"
        "*.emf;*.tga;*.pxm;*.pbm;*.pgm;*.ppm;*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.avi;*.mpg;*.wmv"
        "|All Files (*.*)|*.*"
        "|TIFF Bitmap (*.tif)|*.tif;*.tiff|CompuServe Bitmap (*.gif)|*.gif|JPEG Bitmap (*.jpg)|*.jpg;*.jpeg"
        "|PaintBrush (*.pcx)|*.pcx|Windows Bitmap (*.bmp)|*.bmp|Windows Icon (*.ico)|*.ico"
        "|Portable Network Graphics (*.png)|*.png|Targa Bitmap (*.tga)|*.tga"
        "|Portable Pixmap, GrayMap, BitMap (*.pxm)|*.pxm;*.ppm;*.pgm;*.pbm|Wireless Bitmap (*.wbmp)|*.wbmp"
        "|JPEG2000 (*.jp2)|*.jp2|JPEG2000 Code Stream (*.j2k)|*.j2k|Multipage PCX (*.dcx)|*.dcx");
}

QString ImageSaveFilter()
{
    return QStringLiteral(
        "JPEG Bitmap (*.jpg)|*.jpg|CompuServe Bitmap (*.gif)|*.gif|TIFF Bitmap (*.tif)|*.tif"
        "|PaintBrush (*.pcx)|*.pcx|Portable Network Graphics (*.png)|*.png|Windows Bitmap (*.bmp)|*.bmp"
        "|OS/2 Bitmap (*.bmp)|*.bmp|Targa Bitmap (*.tga)|*.tga|Portable PixMap (*.pxm)|*.pxm"
        "|Portable PixMap (*.ppm)|*.ppm|Portable GrayMap (*.pgm)|*.pgm|Portable BitMap (*.pbm)|*.pbm"
        "|JPEG2000 (*.jp2)|*.jp2|JPEG2000 Code Stream (*.j2k)|*.j2k|Multipage PCX (*.dcx)|*.dcx");
}

TImageDBViewForm::TImageDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    tlbImage = new QToolBar(this);
    tlbImage->setIconSize(QSize(16, 16));
    // Each button is given to the toolbar through addWidget and calls the given member function on
    // this form.
    const auto button = [this](const QString &hint, QStyle::StandardPixmap icon, void (TImageDBViewForm::*click)()) {
        auto *b = new QToolButton;
        b->setToolTip(hint);
        b->setText(hint);
        b->setIcon(QApplication::style()->standardIcon(icon));
        connect(b, &QToolButton::clicked, this, click);
        tlbImage->addWidget(b);
        return b;
    };
    btnZoomIn = button(QStringLiteral("Zoom In"), QStyle::SP_ArrowUp, &TImageDBViewForm::btnZoomInClick);
    btnZoomOut = button(QStringLiteral("Zoom Out"), QStyle::SP_ArrowDown, &TImageDBViewForm::btnZoomOutClick);
    btnFitHeight = button(QStringLiteral("Fit Height"), QStyle::SP_TitleBarUnshadeButton, &TImageDBViewForm::btnFitHeightClick);
    btnFitWidth = button(QStringLiteral("Fit Width"), QStyle::SP_TitleBarShadeButton, &TImageDBViewForm::btnFitWidthClick);
    btnNormalSize = button(QStringLiteral("Normal Size"), QStyle::SP_TitleBarNormalButton, &TImageDBViewForm::btnNormalSizeClick);
    DBImage = new QScrollArea(this);
    DBImage->setObjectName(QStringLiteral("DBImage"));
    DBImage->setAlignment(Qt::AlignCenter);
    FCanvas = new TImageCanvas;
    DBImage->setWidget(FCanvas);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tlbImage);
    layout->addWidget(DBImage, 1);
    // A zero interval defers the decode until control returns to the event loop, so several binds
    // in a row start only one decode; StartDecoding stops the timer first.
    FStartTimer = new QTimer(this);
    FStartTimer->setSingleShot(true);
    FStartTimer->setInterval(0);
    connect(FStartTimer, &QTimer::timeout, this, &TImageDBViewForm::StartDecoding);
}

// StopDecoding runs before the state is cleared, so the previous value's decoder is cancelled.
// When the form is hidden, the decode waits for showEvent.
void TImageDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    StopDecoding();
    FLoaded = false;
    FImage = QImage();
    FError.clear();
    // The last row's picture must not stay in view until this one decodes.
    ShowPicture();
    if (isVisible())
        FStartTimer->start();
}

// Clearing FDataLink makes showEvent, StartDecoding and EnsureLoaded do nothing until the next
// bind.
void TImageDBViewForm::UnbindField()
{
    StopDecoding();
    FDataLink = nullptr;
    FLoaded = false;
    FImage = QImage();
    FError.clear();
    ShowPicture();
}

void TImageDBViewForm::showEvent(QShowEvent *event)
{
    TDBViewForm::showEvent(event);
    // A form that was bound while hidden starts its decode on the first show.
    if (!FLoaded && FDataLink)
        FStartTimer->start();
}

// This also counts the pending start timer, so Fit defers a click made before the decode has
// begun.
bool TImageDBViewForm::Decoding() const
{
    return FDecoder || FStartTimer->isActive();
}

TImageFormat TImageDBViewForm::ImageFormat()
{
    if (!FDataLink || FDataLink->IsNull())
        return TImageFormat::Unknown;
    return DetectImageFormat(FDataLink->Head(ImageHeadSize), FDataLink->Size());
}

// FLoaded is set before any work is done, so a NULL value, an unknown format or an exception is
// not tried again on each show. Those cases show FError and emit PictureShown at once, while the
// decoder path returns and emits from DecodeEnded.
void TImageDBViewForm::StartDecoding()
{
    FStartTimer->stop();
    if (FLoaded || !FDataLink)
        return;
    FLoaded = true;
    try {
        if (FDataLink->IsNull()) {
            FError = QStringLiteral("NULL");
        } else if (const TImageFormat format = ImageFormat(); format == TImageFormat::Unknown) {
            FError = QStringLiteral("Unknown image format");
        } else {
            // The value is read where it lies, a piece at a time on this
            // thread, and decoded on a worker: the picture is never held
            // beside a copy of the value's bytes (unless another view of the
            // row has read them already and shares them).
            FDecodeGeneration = FDataLink->ValueGeneration();
            const QPointer<TFieldDataLink> link = FDataLink;
            const quint64 generation = FDecodeGeneration;
            FDecoder = new TPictureDecoder(
                FDataLink->ValueSource(), format,
                [link, generation] { return link && link->ValueGeneration() == generation; }, this);
            connect(FDecoder, &TPictureDecoder::Progress, this, &TImageDBViewForm::DecodeProgress);
            connect(FDecoder, &TPictureDecoder::Finished, this, &TImageDBViewForm::DecodeEnded);
            setCursor(Qt::BusyCursor);
            // Shows "0%" with the size at once, before the first Progress signal arrives.
            DecodeProgress(0, FDecoder->Size());
            return;
        }
    } catch (const std::exception &e) {
        FError = ExceptionMessage(e);
    }
    FPendingFit = TFit::None;
    ShowPicture();
    Q_EMIT PictureShown();
}

void TImageDBViewForm::StopDecoding()
{
    FStartTimer->stop();
    // A pending fit is dropped, and clearing FDecoder makes Decoding() false and DecodeEnded
    // return at once.
    FPendingFit = TFit::None;
    if (FDecoder) {
        FDecoder->Cancel();
        FDecoder->deleteLater();
        FDecoder = nullptr;
        unsetCursor();
    }
    FProgress.clear();
}

void TImageDBViewForm::DecodeProgress(qint64 bytesRead, qint64 size)
{
    // For example, 512 KiB read of 2 MiB gives 25; a size of 0 gives 100 rather than a division by
    // zero.
    const int percent = size > 0 ? int(bytesRead * 100 / size) : 100;
    FProgress = QStringLiteral("Reading the picture (") + QLocale().formattedDataSize(size) + QStringLiteral(")... ")
        + QString::number(percent) + QLatin1Char('%');
    ShowPicture();
}

void TImageDBViewForm::DecodeEnded()
{
    TPictureDecoder *decoder = FDecoder;
    if (!decoder)
        return;
    FDecoder = nullptr;
    decoder->deleteLater();
    unsetCursor();
    FProgress.clear();
    // When the generation has moved on, the result is thrown away and FLoaded is cleared, so the
    // timer (or EnsureLoaded's next round) decodes the new value.
    if (FDataLink && FDataLink->ValueGeneration() != FDecodeGeneration) {
        // The value changed under the decode: show the new one instead.
        FLoaded = false;
        if (isVisible())
            FStartTimer->start();
        ShowPicture();
        return;
    }
    FImage = decoder->Picture();
    FError = FImage.isNull() ? decoder->Error() : QString();
    ShowPicture();
    // Reads the pending fit and clears it in one step, so Fit, which calls Decoding and Picture,
    // never finds it set again.
    const TFit fit = std::exchange(FPendingFit, TFit::None);
    if (fit != TFit::None)
        Fit(fit);
    Q_EMIT PictureShown();
}

// Each round decodes synchronously: StartDecoding returns at once when a decoder already runs, and
// Wait then DecodeEnded finish it. A second round happens only when DecodeEnded found the value
// changed and cleared FLoaded.
void TImageDBViewForm::EnsureLoaded()
{
    // A value changed under a decode is decoded again, at most once here.
    for (int round = 0; round < 2 && FDataLink && (!FLoaded || FDecoder); ++round) {
        StartDecoding();
        if (FDecoder) {
            FDecoder->Wait();
            DecodeEnded();
        }
    }
}

void TImageDBViewForm::ShowPicture()
{
    // The picture comes first, then the progress text, and the error only when neither is there.
    FCanvas->SetImage(FImage, FImage.isNull() ? (FProgress.isEmpty() ? FError : FProgress) : QString(), FZoom);
}

QImage TImageDBViewForm::Picture()
{
    EnsureLoaded();
    return FImage;
}

QString TImageDBViewForm::PictureError()
{
    EnsureLoaded();
    return FError;
}

void TImageDBViewForm::SetZoom(double zoom)
{
    // The zoom is a percentage; zero or a negative value is ignored.
    if (zoom <= 0)
        return;
    FZoom = zoom;
    ShowPicture();
}

void TImageDBViewForm::Fit(TFit fit)
{
    // A click during the decode (or before it starts) applies once the
    // picture is there, rather than holding up the window until then.
    if (Decoding()) {
        FPendingFit = fit;
        return;
    }
    // When nothing has been decoded yet (a hidden form with no timer running), Picture decodes
    // here synchronously. E.g. a viewport 300 pixels high and a picture 600 high give zoom 50.
    const QImage image = Picture();
    if (image.isNull())
        return;
    if (fit == TFit::Height)
        SetZoom(100.0 * DBImage->viewport()->height() / image.height());
    else
        SetZoom(100.0 * DBImage->viewport()->width() / image.width());
}

void TImageDBViewForm::btnFitHeightClick()
{
    Fit(TFit::Height);
}

void TImageDBViewForm::btnFitWidthClick()
{
    Fit(TFit::Width);
}

void TImageDBViewForm::SaveValueToFile()
{
    QFileDialog *dialog = SaveDialog();
    dialog->setNameFilters(FileFilterToNameFilters(ImageSaveFilter()));
    const QString path = RunFileDialog(dialog);
    if (path.isEmpty())
        return;
    // For example, the filter "Portable Network Graphics (*.png)" appends ".png"; only the first
    // pattern of a filter is used.
    QString target = path;
    // The chosen type gives the extension when the name has none.
    if (QFileInfo(path).suffix().isEmpty()) {
        const QString filter = dialog->selectedNameFilter();
        const qsizetype dot = filter.indexOf(QLatin1String("(*."));
        if (dot >= 0)
            target += filter.mid(dot + 2, filter.indexOf(QLatin1Char(')'), dot) - dot - 2);
    }
    SaveValueToPath(target);
}

void TImageDBViewForm::LoadValueFromFile()
{
    QFileDialog *dialog = OpenDialog();
    dialog->setNameFilters(FileFilterToNameFilters(ImageOpenFilter()));
    const QString path = RunFileDialog(dialog);
    if (!path.isEmpty())
        LoadValueFromPath(path);
}

// Throws a TError that carries the decode error when there is no picture. The picture is encoded
// for the given path and written there.
void TImageDBViewForm::SaveValueToPath(const QString &path)
{
    const QImage image = Picture();
    if (image.isNull())
        throw TError(QStringLiteral("There is no picture to save. ") + FError);
    WriteBytesToFile(EncodeImage(image, path), path);
    ShowSaved(path);
}

// Binding again after the base load resets the view and decodes the newly loaded value.
void TImageDBViewForm::LoadValueFromPath(const QString &path)
{
    TDBViewForm::LoadValueFromPath(path);
    BindField(FDataLink);
}

} // namespace tarnwick
