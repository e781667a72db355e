/*
 * Forwards each colour read to the palette, keeping no copy.
 */
#include "desk/colours.h"

#include "desk/palette.h"

QColor Colours::lime() const
{
    return palette::lime();
}

QColor Colours::ink() const
{
    return palette::ink();
}
