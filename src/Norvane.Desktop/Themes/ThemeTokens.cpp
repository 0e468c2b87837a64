/*
 * Keeps the colours in one constant table, a dark and a light value per key, and answers lookups
 * by scanning it. ThemeResources asks Find for single colours and walks All to fill in style sheet
 * placeholders, while ThemeService goes through the class names to decide which keys the settings
 * may override.
 */
#include "Norvane.Desktop/Themes/ThemeTokens.h"

#include <array>

namespace Norvane {

namespace {

// clang-format off
constexpr std::array<ThemeToken, 24> Tokens{{
    {"Brush.Bg.Window",        0xFF0E1014, 0xFFF4F5F7},
    {"Brush.Bg.Panel",         0xFF15181E, 0xFFFFFFFF},
    {"Brush.Bg.PanelActive",   0xFF1B1F27, 0xFFF0F4FF},
    {"Brush.Border.Panel",     0xFF262B34, 0xFFDDE1E8},
    {"Brush.Border.Active",    0xFF4C8DFF, 0xFF2D6CDF},
    {"Brush.Text.Primary",     0xFFE7E9EE, 0xFF1C2027},
    {"Brush.Text.Secondary",   0xFF9AA1AD, 0xFF5B6472},
    {"Brush.Accent",           0xFF4C8DFF, 0xFF2D6CDF},
    {"Brush.Row.Alt",          0x0AFFFFFF, 0x06000000},
    {"Brush.Row.Marked",       0x26FFC83D, 0x33F0A800},
    {"Brush.Selection",        0x334C8DFF, 0x332D6CDF},
    {"Brush.Sel.Active",       0x664C8DFF, 0x552D6CDF},
    {"Brush.Sel.Inactive",     0x22FFFFFF, 0x18000000},
    {"Brush.File.Default",     0xFFE7E9EE, 0xFF1C2027},
    {"Brush.File.Parent",      0xFF8A93A0, 0xFF6B7480},
    {"Brush.File.Folder",      0xFF6FB3FF, 0xFF1F66C9},
    {"Brush.File.Archive",     0xFFE0A33E, 0xFFA66514},
    {"Brush.File.Image",       0xFFD779D7, 0xFF9C2E9C},
    {"Brush.File.Audio",       0xFF5FC9C0, 0xFF1E8C82},
    {"Brush.File.Video",       0xFFB58BF0, 0xFF6E3FC0},
    {"Brush.File.Executable",  0xFF69C96B, 0xFF1E8A2A},
    {"Brush.File.Source",      0xFF56C2E6, 0xFF1374A6},
    {"Brush.File.Document",    0xFFC7CCD4, 0xFF444B55},
    // Not a colour class, so the palette cannot override it.
    {"Brush.File.Marked",      0xFFFFD24A, 0xFFB8860B},
}};
// clang-format on

} // namespace

std::span<const ThemeToken> ThemeTokens::All()
{
    // The table has static storage, so the span stays valid for the whole run.
    return Tokens;
}

std::optional<QColor> ThemeTokens::Find(ThemeVariant variant, const QString& key)
{
    for (const ThemeToken& token : Tokens) {
        // The match is exact, including case and the "Brush." prefix. fromRgba keeps the alpha:
        // "Brush.Row.Alt" in Dark is 0x0AFFFFFF, white with alpha 10 of 255.
        if (key == QLatin1String(token.Key))
            return QColor::fromRgba(variant == ThemeVariant::Dark ? token.Dark : token.Light);
    }
    // ThemeResources::Color turns this into an invalid colour.
    return std::nullopt;
}

const QStringList& ThemeTokens::FileColorClassNames()
{
    // The order differs from the table's, where Parent precedes Folder; that is harmless because
    // keys are looked up by name.
    static const QStringList names {
        QStringLiteral("Default"),
        QStringLiteral("Folder"),
        QStringLiteral("Parent"),
        QStringLiteral("Archive"),
        QStringLiteral("Image"),
        QStringLiteral("Audio"),
        QStringLiteral("Video"),
        QStringLiteral("Executable"),
        QStringLiteral("Source"),
        QStringLiteral("Document"),
    };
    return names;
}

} // namespace Norvane
