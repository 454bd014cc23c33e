// Renders the application icon's SVG into the PNG sizes of the hicolor icon
// theme, at build time, with no display:
//   tarnwick-iconpng ICON.svg OUTDIR SIZE...   writes OUTDIR/SIZExSIZE/tarnwick.png
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int Fail(const QString &message)
{
    std::fprintf(stderr, "tarnwick-iconpng: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering into an image needs no window system.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return Fail(QStringLiteral("usage: tarnwick-iconpng ICON.svg OUTDIR SIZE..."));
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid())
        return Fail(QStringLiteral("cannot read ") + args.at(1));
    const QString name = QFileInfo(args.at(1)).completeBaseName() + QStringLiteral(".png");
    for (const QString &arg : args.mid(3)) {
        bool ok = false;
        const int size = arg.toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return Fail(QStringLiteral("not a size: ") + arg);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString folder = args.at(2) + QStringLiteral("/%1x%1").arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + name))
            return Fail(QStringLiteral("cannot write ") + folder + QLatin1Char('/') + name);
    }
    return 0;
}
