/*
 * Maps a variant to an arrow; anything but a real bool holding true, even the number 1, points
 * down.
 */
#include "Norvane.Desktop/Converters/SortGlyphConverter.h"

#include <QVariant>

namespace Norvane {

QString SortGlyphConverter::Convert(const QVariant& ascending)
{
    const bool up = ascending.metaType() == QMetaType::fromType<bool>() && ascending.toBool();
    return up ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC");
}

} // namespace Norvane
