// Renders the application's SVG icon into the PNG sizes desktops expect:
// iconsizes SVG OUTDIR SIZE... writes OUTDIR/SIZExSIZE/murmurline.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Loads the SVG once, then paints it onto a new transparent square for each size, in the order
// given, without needing a display. The first bad size or failed write ends the run, and sizes
// already written stay on disk. Exit code 2 means wrong arguments, 1 a file that could not be read
// or written.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: iconsizes SVG OUTDIR SIZE...\n", stderr);
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "iconsizes: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        const int size = arguments.at(i).toInt();
        // toInt() gives 0 for text that is not a number, so "48px" ends here too.
        if (size <= 0)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialized pixels, which would show wherever the icon paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2").arg(arguments.at(2)).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/murmurline.png"))) {
            std::fprintf(stderr, "iconsizes: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
