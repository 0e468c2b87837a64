/*
 * Turns the chosen theme into a variant, hands it and the settings' file colours to the colour
 * resources, and has those install palette and style sheet on the application. Construction only
 * reads the stored theme and the desktop's palette; nothing is installed until Apply is called or
 * the desktop changes its palette. A filter on the application reports palette changes, and
 * m_installing and m_installed tell the service's own installs from the desktop's, so that only
 * the latter decide the system variant again.
 */
#include "Norvane.Desktop/Themes/ThemeService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>

namespace Norvane {

// Qt 6.4 has no colour-scheme signal; a desktop that switches between light and dark
// installs a new application palette, which arrives as this event.
class ThemeService::PaletteWatcher final : public QObject
{
public:
    explicit PaletteWatcher(ThemeService& owner)
        : m_owner(owner)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application sees the events of every object, so the receiver is tested
        // too. The result is always false: the event goes on to its receiver.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
            m_owner.OnApplicationPaletteChanged();
        return false;
    }

private:
    ThemeService& m_owner;
};

ThemeService::ThemeService(std::shared_ptr<IConfigService> config, ThemeResources* resources)
    : m_config(std::move(config))
    , m_resources(resources)
{
    if (!m_config)
        throw ArgumentError(QStringLiteral("config"));
    if (!m_resources)
        m_resources = &ThemeResources::Instance();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Read before any theme is applied, so that it is the desktop's own palette.
    m_systemVariant
        = app && ThemeResources::IsDarkPalette(QGuiApplication::palette()) ? ThemeVariant::Dark : ThemeVariant::Light;
    if (app) {
        m_watcher = std::make_unique<PaletteWatcher>(*this);
        app->installEventFilter(m_watcher.get());
    }
    const auto& stored = m_config->Current().Theme();
    // A missing name, or one that does not parse, gives Dark.
    m_current = ParseAppTheme(stored.value_or(QString()), Qt::CaseInsensitive).value_or(AppTheme::Dark);
}

ThemeService::~ThemeService() = default;

void ThemeService::ApplyVariant()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    ThemeVariant variant = ThemeVariant::Dark;
    if (m_current == AppTheme::Light)
        variant = ThemeVariant::Light;
    else if (m_current == AppTheme::System)
        variant = m_systemVariant;
    // The variant and the overrides must be in place before ApplyToApplication, which builds
    // palette and sheet from them.
    m_resources->SetVariant(variant);
    ApplyPalette();
    {
        // Setting the palette raises the very event the filter waits for; without the flag this
        // would call itself again. The flag falls back when the block ends.
        const QScopedValueRollback guard(m_installing, true);
        m_resources->ApplyToApplication();
    }
    m_installed = QGuiApplication::palette();
}

void ThemeService::OnApplicationPaletteChanged()
{
    const QPalette now = QGuiApplication::palette();
    // An event that arrives after the flag has dropped is still recognised as ours by its equal
    // palette.
    if (m_installing || now == m_installed)
        return;
    // Kept up to date under a fixed theme as well, so a later switch to System starts from the
    // desktop's latest palette.
    m_systemVariant = ThemeResources::IsDarkPalette(now) ? ThemeVariant::Dark : ThemeVariant::Light;
    // Another theme keeps its colours: put ours back over the desktop's.
    ApplyVariant();
}

void ThemeService::Apply(AppTheme theme)
{
    m_current = theme;
    ApplyVariant();
    NorvaneConfig& settings = m_config->Current();
    const QString name = AppThemeName(theme);
    // Only the save is skipped for an unchanged name; the colours have been applied again by then.
    if (settings.Theme() == name)
        return;
    settings.SetTheme(name);
    m_config->Store().Save(settings);
}

void ThemeService::Toggle()
{
    // Light and System both go to Dark, so toggling never returns to System.
    Apply(m_current == AppTheme::Dark ? AppTheme::Light : AppTheme::Dark);
}

void ThemeService::ApplyPalette()
{
    const auto& palette = m_config->Current().Palette();
    for (const QString& className : ThemeTokens::FileColorClassNames()) {
        const QString key = ThemeTokens::FileBrushKey(className);
        // The first entry for a class wins; entries without a class are passed over.
        const auto entry = std::find_if(palette.cbegin(), palette.cend(),
            [&](const PaletteEntryConfig& e) { return e.Class && EqualsOrdinalIgnoreCase(*e.Class, className); });
        // A missing entry, a missing colour and text that is no colour all end as an invalid
        // QColor, which removes the override and brings the token's colour back.
        const QColor color = entry != palette.cend() && entry->Color ? QColor::fromString(*entry->Color) : QColor();
        if (color.isValid())
            m_resources->SetOverride(key, color);
        else
            m_resources->RemoveOverride(key);
    }
}

} // namespace Norvane
