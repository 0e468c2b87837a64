#pragma once

#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Desktop/Themes/ThemeResources.h"

#include <QPalette>

#include <memory>

class QObject;

namespace Norvane {

// Sets the application's light, dark or system theme, lays the user's file colours (the
// palette of the settings) over the theme's, and remembers the theme in the settings. Used
// on the UI thread only.
class ThemeService final : public IThemeService
{
public:
    // `resources` defaults to the application's.
    explicit ThemeService(std::shared_ptr<IConfigService> config, ThemeResources* resources = nullptr);
    ~ThemeService() override;
    ThemeService(const ThemeService&) = delete;
    ThemeService& operator=(const ThemeService&) = delete;

    AppTheme Current() const override { return m_current; }
    void Apply(AppTheme theme) override;
    void Toggle() override;

    // Puts each file colour class's palette colour over its token, or takes the override
    // away where the palette has no usable colour for it.
    void ApplyPalette();

    // What the desktop shows for System: dark or light, decided by the desktop's palette
    // (Qt 6.4 has no colour-scheme query). Follows the desktop while the program runs: a
    // palette that the desktop installs switches a System theme at once.
    ThemeVariant SystemVariant() const { return m_systemVariant; }

private:
    class PaletteWatcher;

    void ApplyVariant();
    void OnApplicationPaletteChanged();

    std::shared_ptr<IConfigService> m_config;
    ThemeResources* m_resources;
    AppTheme m_current = AppTheme::Dark;
    ThemeVariant m_systemVariant = ThemeVariant::Light;
    // What we installed last, so our own palette is never taken for the desktop's.
    QPalette m_installed;
    bool m_installing = false;
    std::unique_ptr<QObject> m_watcher;
};

} // namespace Norvane
