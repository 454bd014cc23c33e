// RTF reading and writing: any input reads to its end; what the writer makes
// of it reads back to the same text with the same character styles, and
// writing that again gives the same bytes.
#include "view/rtfdocument.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tarnwick;

namespace {

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_rtf: %s\n", what);
        std::abort();
    }
}

// Fails naming the first line where two texts differ.
void Same(const QString &read, const QString &readBack, const char *what)
{
    if (read == readBack)
        return;
    const QStringList a = read.split(QLatin1Char('\n')), b = readBack.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i)) {
            std::fprintf(stderr, "line %lld:\n  read:      %s\n  read back: %s\n", qlonglong(i),
                         qPrintable(a.value(i).left(200)), qPrintable(b.value(i).left(200)));
            break;
        }
    Check(false, what);
}

// Text with the styles the writer keeps, one line per run of equal styles
// (where fragments split may differ between two readings of the same text).
QString Runs(const QTextDocument &doc)
{
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        out += QStringLiteral("|block %1\n").arg(int(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask));
        QString key, text;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString next;
            if (f.isImageFormat()) {
                next = QStringLiteral("[picture]");
            } else {
                // The writer names a font for every run: no font reads back as its default.
                const QString family = f.fontFamilies().toStringList().value(0, QStringLiteral("Arial"));
                next = QStringLiteral("%1%2%3%4 %5 %6 %7 %8")
                           .arg(f.fontWeight() >= QFont::DemiBold ? 'b' : '-')
                           .arg(f.fontItalic() ? 'i' : '-')
                           .arg(f.fontUnderline() ? 'u' : '-')
                           .arg(f.fontStrikeOut() ? 's' : '-')
                           .arg(f.fontPointSize())
                           .arg(f.foreground().style() == Qt::NoBrush ? QString() : f.foreground().color().name())
                           .arg(int(f.verticalAlignment()))
                           .arg(family.isEmpty() ? QStringLiteral("Arial") : family);
            }
            if (next != key && !key.isEmpty()) {
                out += key + QLatin1Char(':') + text + QLatin1Char('\n');
                text.clear();
            }
            key = next;
            text += it.fragment().text();
        }
        if (!key.isEmpty())
            out += key + QLatin1Char(':') + text + QLatin1Char('\n');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument first;
    ReadRtf(input, &first);
    const QByteArray written = WriteRtf(&first);
    QTextDocument second;
    ReadRtf(written, &second);
    Same(first.toPlainText(), second.toPlainText(), "text changed by a round trip");
    Same(Runs(first), Runs(second), "styles changed by a round trip");
    Same(QString::fromLatin1(written), QString::fromLatin1(WriteRtf(&second)), "writing is not stable");
    return 0;
}
