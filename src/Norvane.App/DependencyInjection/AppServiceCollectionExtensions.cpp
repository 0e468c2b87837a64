#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"

#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/IConfigStore.h"

namespace Norvane {

ServiceCollection& AddNorvaneApp(ServiceCollection& services)
{
    services.AddSingleton<IConfigService, ConfigService, IConfigStore>();
    return services;
}

} // namespace Norvane
