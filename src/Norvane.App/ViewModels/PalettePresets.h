#pragma once

#include "Norvane.App/Services/FileColorClass.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace Norvane {

// The built-in file colour palettes, and the one rule every palette colour passes before it
// is stored.
class PalettePresets
{
public:
    // "Theme default", "Vivid", "Classic", "Monochrome".
    static const QStringList& Names();
    // The preset's colours by class ("#RRGGBB"); a class without an entry keeps the theme's
    // colour. "Theme default" and every unknown name (ordinal) give the empty map.
    static const QMap<FileColorClass, QString>& Get(const QString& name);
    // Six or eight hex digits after blanks and any leading '#' are cut, as "#" + upper case
    // (eight digits are alpha first, as the theme reads them); false with `normalized` empty
    // for anything else.
    static bool TryNormalizeColor(const QString& text, QString& normalized);
};

} // namespace Norvane
