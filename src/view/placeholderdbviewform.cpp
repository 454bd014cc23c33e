/*
 * Shows any value as its size plus a hex dump of at most PreviewBytes from its start, read through
 * link->Head. The subclasses differ only in caption and file filter.
 */
#include "view/placeholderdbviewform.h"

#include "view/fielddatalink.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnwick {

QString HexDump(const QByteArray &bytes)
{
    QString out;
    for (qsizetype offset = 0; offset < bytes.size(); offset += 16) {
        const QByteArray line = bytes.mid(offset, 16);
        QString hex = QString::fromLatin1(line.toHex(' ').toUpper());
        // Pads the hex column to 47 characters (16 × 3 − 1), so a short last line keeps the text
        // column aligned.
        hex = hex.leftJustified(16 * 3 - 1, QLatin1Char(' '));
        QString chars;
        for (char c : line)
            chars += (c >= 0x20 && c < 0x7f) ? QLatin1Char(c) : QLatin1Char('.');
        out += QStringLiteral("%1  %2  %3\n").arg(offset, 8, 16, QLatin1Char('0')).arg(hex, chars);
    }
    return out;
}

TPlaceholderDBViewForm::TPlaceholderDBViewForm(const QString &caption, QWidget *parent)
    : TDBViewForm(parent), FCaption(caption)
{
    lblSize = new QLabel;
    memHex = new QPlainTextEdit;
    memHex->setReadOnly(true);
    memHex->setLineWrapMode(QPlainTextEdit::NoWrap);
    memHex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblSize);
    layout->addWidget(memHex, 1);
}

void TPlaceholderDBViewForm::BindField(TFieldDataLink *link)
{
    TDBViewForm::BindField(link);
    if (!link || link->IsNull()) {
        lblSize->setText(QStringLiteral("NULL"));
        memHex->clear();
        return;
    }
    const qint64 size = link->Size();
    const QByteArray head = link->Head(PreviewBytes);
    QString text = QString::number(size) + QStringLiteral(" bytes");
    // A 10000-byte value reads "10000 bytes, the first 4096 shown"; a value within the preview
    // shows just its size.
    if (size > head.size())
        text += QStringLiteral(", the first ") + QString::number(head.size()) + QStringLiteral(" shown");
    lblSize->setText(text);
    memHex->setPlainText(HexDump(head));
}

void TPlaceholderDBViewForm::UnbindField()
{
    lblSize->clear();
    memHex->clear();
}

} // namespace tarnwick
