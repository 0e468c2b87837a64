#include "Norvane.App/Services/SizeFormatter.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace Norvane {

QString SizeFormatter::Humanize(qint64 bytes)
{
    static const std::array<QString, 6> units { QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
        QStringLiteral("GB"), QStringLiteral("TB"), QStringLiteral("PB") };
    if (bytes <= 0)
        return QStringLiteral("0 B");
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit < units.size() - 1) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0)
        return QString::number(bytes) + QStringLiteral(" B");
    // At most one decimal, halves rounded away from zero, and no trailing ".0": 1023.96 KB
    // is written "1024 KB", not moved up to the next unit.
    const double rounded = std::round(value * 10.0) / 10.0;
    static const QLocale invariant = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::OmitGroupSeparator);
        return c;
    }();
    const bool whole = std::fmod(rounded, 1.0) == 0.0;
    return invariant.toString(rounded, 'f', whole ? 0 : 1) + QLatin1Char(' ') + units[unit];
}

} // namespace Norvane
