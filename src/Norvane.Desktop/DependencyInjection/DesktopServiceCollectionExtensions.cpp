#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"

#include "Norvane.App/Services/ElevatedBrowseGateway.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Elevation/ElevationService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Operations/ITrashService.h"
#include "Norvane.Core/Operations/IConflictResolver.h"
#include "Norvane.Core/Platform/SystemTrashService.h"
#include "Norvane.Desktop/Services/DialogConflictResolver.h"
#include "Norvane.Desktop/Services/DialogService.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

namespace Norvane {

ServiceCollection& AddDesktopServices(ServiceCollection& services)
{
    services.AddSingleton<IThemeService, ThemeService, IConfigService>();
    services.AddSingleton<IUiDispatcher, DesktopUiDispatcher>();
    services.AddSingleton<IDialogService, DialogService>();
    // After the engine's automatic skipper: the queue's jobs ask the user.
    services.AddSingleton<IConflictResolver, DialogConflictResolver, IDialogService>();
    services.AddSingleton<IElevationService, ElevationService>();
    services.AddSingleton<ITrashService, SystemTrashService>();
    services.AddSingleton<IElevatedSession, ElevatedWorkerSession>();
    services.AddSingleton<IElevatedBrowseGateway, ElevatedBrowseGateway, IDialogService, IElevatedSession,
                          Optional<ILocalizationService>>();
    return services;
}

} // namespace Norvane
