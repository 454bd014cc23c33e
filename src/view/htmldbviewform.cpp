#include "view/htmldbviewform.h"

#include "view/fielddatalink.h"

#include <QImage>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Resolves nothing: every resource a page names (pictures, style sheets,
// links) stays unloaded, so showing a value never touches a file or the
// network. The answer is an empty value, not a null one: on a null answer
// the document would read local files itself. A picture gets an empty one,
// since Qt reads the picture's name as a local file path when it gets no
// picture from here; it is transparent, as a background is a picture too.
class TSealedBrowser : public QTextBrowser
{
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl &) override
    {
        if (type != QTextDocument::ImageResource)
            return QVariant(QByteArray());
        QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        return none;
    }
};

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20 || c.unicode() == 0x7F;
}

} // namespace

QString HtmlViewText(const QString &value)
{
    qsizetype first = 0, last = value.size();
    while (first < last && IsBlankOrControl(value[first]))
        ++first;
    while (last > first && IsBlankOrControl(value[last - 1]))
        --last;
    QString text = value.mid(first, last - first);
    if (!text.startsWith(QLatin1String("<html>")))
        text.prepend(QLatin1String("<html>"));
    return text;
}

THtmlDBViewForm::THtmlDBViewForm(QWidget *parent) : TDBViewForm(parent)
{
    WebBrowser = new TSealedBrowser(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    WebBrowser->setOpenLinks(false);
    WebBrowser->setOpenExternalLinks(false);
    WebBrowser->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WithLargeValueNote(WebBrowser));
}

QString THtmlDBViewForm::GetFileFilter() const
{
    return QStringLiteral("Html file (*.htm;*.html)|*.htm;*.html|Text file (*.txt)|*.txt|All (*.*)|*.*");
}

void THtmlDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    // The page stays until the next bind, also after a load from a file.
    const bool shown = !HoldBackLargeValue(link) && link && link->HasField();
    WebBrowser->setHtml(HtmlViewText(shown ? link->Text() : QString()));
}

} // namespace tarnwick
