#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// The theme the user chose; the settings keep the member's name.
enum class AppTheme : int {
    System = 0,
    Light = 1,
    Dark = 2,
};

QString AppThemeName(AppTheme theme);
// A member name (compared with the given case rule) or its decimal value; none otherwise.
std::optional<AppTheme> ParseAppTheme(const QString& text, Qt::CaseSensitivity caseSensitivity);

// Light, dark or the desktop's own choice, with the user's file colours over it.
class IThemeService
{
public:
    virtual ~IThemeService() = default;

    // The theme last applied, or the one read from the settings at construction.
    virtual AppTheme Current() const = 0;
    // Applies the theme and the palette of the settings and stores the theme in the settings.
    virtual void Apply(AppTheme theme) = 0;
    // Light when the current theme is Dark, otherwise Dark.
    virtual void Toggle() = 0;
};

} // namespace Norvane
