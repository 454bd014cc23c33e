#pragma once

#include "view/dbviewform.h"
#include "view/imageformat.h"

#include <QImage>

class QLabel;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace tarnwick {

class TImageCanvas;

// Shows the value as a picture with zoom. Binding only notes the field; the
// picture is decoded when the view is shown or asked for it, so the image
// test of the selector reads the first bytes alone.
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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void EnsureLoaded();
    [[nodiscard]] QImage DecodeLinkedValue(TImageFormat format);
    void ShowPicture();

    TImageCanvas *FCanvas;
    bool FLoaded = false;
    QImage FImage;
    QString FError;
    double FZoom = 100;
};

// The open dialog's filter of the image view and its save formats.
[[nodiscard]] QString ImageOpenFilter();
[[nodiscard]] QString ImageSaveFilter();

} // namespace tarnwick
