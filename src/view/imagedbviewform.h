#pragma once

#include "view/dbviewform.h"
#include "view/imageformat.h"

#include <QImage>

class QScrollArea;
class QTimer;
class QToolBar;
class QToolButton;

namespace tarnwick {

class TImageCanvas;
class TPictureDecoder;

// Shows the value as a picture with zoom. Binding only notes the field; the
// picture is decoded when the view is shown or asked for it, so the image
// test of the selector reads the first bytes alone. A shown view decodes on
// a worker thread while the window paints (busy cursor, progress); Picture
// waits for it.
class TImageDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TImageDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Image"); }
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;
    void SaveValueToFile() override;
    void LoadValueFromFile() override;
    // Writes the picture shown, re-encoded in the format of the extension.
    void SaveValueToPath(const QString &path) override;
    void LoadValueFromPath(const QString &path) override;

    // The bound value's format by its first bytes; Unknown without a value.
    [[nodiscard]] TImageFormat ImageFormat();
    // True when the bound value is a picture of a known format.
    [[nodiscard]] bool ImageTest() { return ImageFormat() != TImageFormat::Unknown; }
    // The decoded picture (decoding it now if needed); null when there is none.
    [[nodiscard]] QImage Picture();
    // Why the picture could not be shown ("" when it is shown).
    [[nodiscard]] QString PictureError();
    // True from a bind of the shown view until its picture or error shows.
    [[nodiscard]] bool Decoding() const;

    // Zoom in per cent; values of 0 or less are ignored.
    [[nodiscard]] double Zoom() const { return FZoom; }
    void SetZoom(double zoom);
    void btnZoomInClick() { SetZoom(FZoom + 20); }
    void btnZoomOutClick() { SetZoom(FZoom - 20); }
    void btnFitHeightClick();
    void btnFitWidthClick();
    void btnNormalSizeClick() { SetZoom(100); }

    QToolBar *tlbImage;
    QToolButton *btnZoomIn, *btnZoomOut, *btnFitHeight, *btnFitWidth, *btnNormalSize;
    QScrollArea *DBImage;

Q_SIGNALS:
    // A decode of the shown view ended: its picture or error is shown.
    void PictureShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class TFit { None, Height, Width };

    void EnsureLoaded();
    void StartDecoding();
    void StopDecoding();
    void DecodeProgress(qint64 bytesRead, qint64 size);
    void DecodeEnded();
    void Fit(TFit fit);
    void ShowPicture();

    TImageCanvas *FCanvas;
    // Starts the decode on the next pass of the event loop, so that a bind
    // undone at once (the selector's image test) decodes nothing.
    QTimer *FStartTimer;
    TPictureDecoder *FDecoder = nullptr;
    quint64 FDecodeGeneration = 0;
    TFit FPendingFit = TFit::None;
    bool FLoaded = false;
    QImage FImage;
    QString FError;
    QString FProgress;
    double FZoom = 100;
};

// The open dialog's filter of the image view and its save formats.
[[nodiscard]] QString ImageOpenFilter();
[[nodiscard]] QString ImageSaveFilter();

} // namespace tarnwick
