#include "desk/glyphs.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

Glyphs::Glyphs() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage Glyphs::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QString symbol = slash < 0 ? id : id.left(slash);
    QColor colour = Qt::white;
    if (slash >= 0)
        colour = QColor(QLatin1Char('#') + id.mid(slash + 1));
    if (!colour.isValid())
        colour = Qt::white;

    const QSize extent(requestedSize.width() > 0 ? requestedSize.width() : 24,
                       requestedSize.height() > 0 ? requestedSize.height() : 24);
    if (size)
        *size = extent;

    QImage image(extent, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Symbols are names from a fixed set; anything else draws as an empty square.
    QSvgRenderer renderer(QStringLiteral(":/murmurline/glyphs/%1.svg").arg(symbol));
    if (!renderer.isValid())
        return image;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), extent));
    // The drawings are black; keep their shape and take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}
