#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.App/Services/ConfigurableFileColorClassifier.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/IConfigStore.h"

namespace Norvane {

ServiceCollection& AddNorvaneApp(ServiceCollection& services)
{
    services.AddSingleton<IConfigService, ConfigService, IConfigStore>();
    // The program's language files first, then the user's, which override single texts.
    services.AddSingleton<ILocalizationService>([](ServiceProvider& sp) -> std::shared_ptr<ILocalizationService> {
        const auto config = sp.GetRequiredService<IConfigService>();
        const QStringList folders { ConfigPaths::ProgramDirectory() + QStringLiteral("/lang"),
            ConfigPaths::ResolveDirectory() + QStringLiteral("/lang") };
        return std::make_shared<JsonLocalizationService>(folders, config->Current().Language().value_or(QString()));
    });
    services.AddSingleton<IFileColorClassifier>([](ServiceProvider& sp) -> std::shared_ptr<IFileColorClassifier> {
        const auto config = sp.GetRequiredService<IConfigService>();
        return std::make_shared<ConfigurableFileColorClassifier>(config->Current().ColorRules());
    });
    return services;
}

} // namespace Norvane
