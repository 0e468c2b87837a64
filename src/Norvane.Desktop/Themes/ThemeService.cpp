#include "Norvane.Desktop/Themes/ThemeService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"

#include <QApplication>

namespace Norvane {

ThemeService::ThemeService(std::shared_ptr<IConfigService> config, ThemeResources* resources)
    : m_config(std::move(config))
    , m_resources(resources)
{
    if (!m_config)
        throw ArgumentError(QStringLiteral("config"));
    if (!m_resources)
        m_resources = &ThemeResources::Instance();
    // Read before any theme is applied, so that it is the desktop's own palette.
    SystemVariant();
    const auto& stored = m_config->Current().Theme();
    m_current = ParseAppTheme(stored.value_or(QString()), Qt::CaseInsensitive).value_or(AppTheme::Dark);
}

ThemeVariant ThemeService::SystemVariant()
{
    // The desktop's palette as Qt found it at start; ours replaces it once a theme is applied.
    static const bool dark = qobject_cast<QApplication*>(QCoreApplication::instance())
        && ThemeResources::IsDarkPalette(QGuiApplication::palette());
    return dark ? ThemeVariant::Dark : ThemeVariant::Light;
}

void ThemeService::Apply(AppTheme theme)
{
    m_current = theme;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ThemeVariant variant = ThemeVariant::Dark;
        if (theme == AppTheme::Light)
            variant = ThemeVariant::Light;
        else if (theme == AppTheme::System)
            variant = SystemVariant();
        m_resources->SetVariant(variant);
        ApplyPalette();
        m_resources->ApplyToApplication();
    }
    NorvaneConfig& settings = m_config->Current();
    const QString name = AppThemeName(theme);
    if (settings.Theme() == name)
        return;
    settings.SetTheme(name);
    m_config->Store().Save(settings);
}

void ThemeService::Toggle()
{
    Apply(m_current == AppTheme::Dark ? AppTheme::Light : AppTheme::Dark);
}

void ThemeService::ApplyPalette()
{
    const auto& palette = m_config->Current().Palette();
    for (const QString& className : ThemeTokens::FileColorClassNames()) {
        const QString key = ThemeTokens::FileBrushKey(className);
        const auto entry = std::find_if(palette.cbegin(), palette.cend(),
            [&](const PaletteEntryConfig& e) { return e.Class && EqualsOrdinalIgnoreCase(*e.Class, className); });
        const QColor color = entry != palette.cend() && entry->Color ? QColor::fromString(*entry->Color) : QColor();
        if (color.isValid())
            m_resources->SetOverride(key, color);
        else
            m_resources->RemoveOverride(key);
    }
}

} // namespace Norvane
