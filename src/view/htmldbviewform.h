#pragma once

#include "view/dbviewform.h"

class QTextBrowser;

namespace tarnwick {

// Shows the value as HTML, not editable. Nothing that the page refers to is
// ever fetched: no network, no file, not even a picture beside the value.
class THtmlDBViewForm : public TDBViewForm
{
    Q_OBJECT
public:
    explicit THtmlDBViewForm(QWidget *parent = nullptr);
    [[nodiscard]] QString Caption() const override { return QStringLiteral("Html"); }
    [[nodiscard]] QString GetFileFilter() const override;
    void BindField(TFieldDataLink *link) override;

    QTextBrowser *WebBrowser;
};

// The value's text as the view hands it to the browser: blanks and control
// characters trimmed at both ends, "<html>" put in front unless it starts so.
[[nodiscard]] QString HtmlViewText(const QString &value);

} // namespace tarnwick
