/*
 * Copies the base font, appends the emoji family and sets the size in pixels.
 */
#include "Norvane.Desktop/Views/GlyphFont.h"

#include <QStringList>

namespace Norvane {

QFont GlyphFont::Get(const QFont& base, int pixelSize)
{
    QFont font = base;
    QStringList families = font.families();
    // Without the base family in the list, the emoji face would come first for plain text too.
    if (families.isEmpty())
        families << font.family();
    families << QStringLiteral("Noto Color Emoji");
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace Norvane
