#pragma once

#include <QQuickImageProvider>

// Draws the Desk's symbols from the program's own SVGs in any colour:
// image://glyph/<symbol>/<colour without the leading #>, e.g. image://glyph/pin.fill/d7fc4e.
class Glyphs : public QQuickImageProvider {
public:
    Glyphs();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
