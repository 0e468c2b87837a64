/*
 * Turns a theme into its settings text and back; parsing compares against the names AppThemeName
 * returns, so both directions share one spelling.
 */
#include "Norvane.App/Services/IThemeService.h"

namespace Norvane {

QString AppThemeName(AppTheme theme)
{
    switch (theme) {
    case AppTheme::System:
        return QStringLiteral("System");
    case AppTheme::Light:
        return QStringLiteral("Light");
    case AppTheme::Dark:
        return QStringLiteral("Dark");
    }
    // A value outside the enum, say 7, becomes "7", which ParseAppTheme refuses.
    return QString::number(int(theme));
}

std::optional<AppTheme> ParseAppTheme(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    const QString trimmed = text.trimmed();
    for (AppTheme theme : { AppTheme::System, AppTheme::Light, AppTheme::Dark }) {
        if (trimmed.compare(AppThemeName(theme), caseSensitivity) == 0)
            return theme;
    }
    bool isNumber = false;
    // Reached only when no name matched: "2" gives Dark, "3" gives none.
    const int value = trimmed.toInt(&isNumber);
    // Only the values of members: a number that names none is no theme.
    if (isNumber && value >= int(AppTheme::System) && value <= int(AppTheme::Dark))
        return AppTheme(value);
    return std::nullopt;
}

} // namespace Norvane
