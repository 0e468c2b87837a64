/*
 * Puts the preferred families ahead of those of the system's fixed font, so the first one
 * installed is used and the later ones fill in.
 */
#include "Norvane.Desktop/Views/MonospaceFont.h"

#include <QApplication>
#include <QFontDatabase>

namespace Norvane {

QFont MonospaceFont::Get(int pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QStringList families { QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace") };
    families << font.families();
    font.setFamilies(families);
    // The style hint counts only when none of the listed families is found.
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPointSize(pointSize > 0 ? pointSize : QApplication::font().pointSize());
    return font;
}

} // namespace Norvane
