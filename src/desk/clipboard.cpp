#include "desk/clipboard.h"

#include <QClipboard>

void Clipboard::copy(const QString& text) const
{
    QGuiApplication::clipboard()->setText(text);
}
