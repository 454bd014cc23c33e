#pragma once

#include "view/dbviewform.h"

#include <memory>

class QPdfDocument;
class QPdfView;
class QTemporaryFile;

namespace tarnwick {

// Shows a PDF value page by page. The value is written to a private file of
// its own (mode 0600, unique name) in the folder "mossbank" of the user's
// data folder, created when missing; the file goes on unbind and with the view.
class TPdfDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit TPdfDBViewForm(QWidget *parent = nullptr);
    ~TPdfDBViewForm() override;
    [[nodiscard]] QString Caption() const override { return QStringLiteral("PDF"); }
    [[nodiscard]] QString GetFileFilter() const override;
    void BindField(TFieldDataLink *link) override;
    void UnbindField() override;
    void LoadValueFromPath(const QString &path) override;

    // The file shown ("" when none): the temporary file, or a loaded file.
    [[nodiscard]] QString Source() const { return FSource; }
    [[nodiscard]] QString TemporaryFile() const;

    QPdfView *PdfView;
    QPdfDocument *Document;

private:
    void ShowFile(const QString &path);

    std::unique_ptr<QTemporaryFile> FTemp;
    QString FSource;
};

} // namespace tarnwick
