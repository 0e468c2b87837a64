#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"

#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Operations/ITrashService.h"
#include "Norvane.Core/Platform/SystemTrashService.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

namespace Norvane {

ServiceCollection& AddDesktopServices(ServiceCollection& services)
{
    services.AddSingleton<IThemeService, ThemeService, IConfigService>();
    services.AddSingleton<IUiDispatcher, DesktopUiDispatcher>();
    services.AddSingleton<ITrashService, SystemTrashService>();
    return services;
}

} // namespace Norvane
