/*
 * Registers the desktop side of the service interfaces as singletons: theme, dispatcher, dialogs,
 * trash, elevation, connections and secrets. The calls name the interface, then the
 * implementation, then the services it depends on, so a constructor change has to be matched here.
 * The dialog service is the common link, as conflict resolving and both gateways build on it. The
 * secret store alone is made by a factory, because its folder has to be computed from another
 * service.
 */
#include "Norvane.Desktop/DependencyInjection/DesktopServiceCollectionExtensions.h"

#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Services/ConnectionGateway.h"
#include "Norvane.App/Services/ElevatedBrowseGateway.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"
#include "Norvane.Core/Elevation/ElevationService.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/ITlsTrustStore.h"
#include "Norvane.Core/Operations/IConflictResolver.h"
#include "Norvane.Core/Platform/ITrashService.h"
#include "Norvane.Core/Platform/SystemTrashService.h"
#include "Norvane.Core/Platform/UserKeySecretProtector.h"
#include "Norvane.Core/Security/FileSecretStore.h"
#include "Norvane.Desktop/Services/DesktopUiDispatcher.h"
#include "Norvane.Desktop/Services/DialogConflictResolver.h"
#include "Norvane.Desktop/Services/DialogService.h"
#include "Norvane.Desktop/Themes/ThemeService.h"

#include <QFileInfo>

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
    // The dependency list follows the order of the constructor's parameters; the ones wrapped in
    // Optional are requested differently from the two plain ones before them.
    services.AddSingleton<IConnectionGateway, ConnectionGateway, IConnectionService, IDialogService,
        Optional<ILocalizationService>, Optional<IHostKeyStore>, Optional<ITlsTrustStore>, Optional<ISessionLog>>();
    services.AddSingleton<IElevatedSession, ElevatedWorkerSession>();
    // Depends on the session interface registered just above, not on the concrete worker session.
    services.AddSingleton<IElevatedBrowseGateway, ElevatedBrowseGateway, IDialogService, IElevatedSession,
        Optional<ILocalizationService>>();
    services.AddSingleton<ISecretProtector, UserKeySecretProtector>();
    // The secrets file lives beside the settings file; its key does not (see the protector).
    services.AddSingleton<ISecretStore>([](ServiceProvider& sp) -> std::shared_ptr<ISecretStore> {
        // Worked out when the factory runs, since it needs the provider: a settings file
        // "/home/u/cfg/settings.json" gives the folder "/home/u/cfg".
        QString folder = QFileInfo(sp.GetRequiredService<IConfigStore>()->FilePath()).path();
        // A bare file name has the path ".", which would tie the secrets to whatever directory the
        // program was started from; the configuration directory is used instead.
        if (folder.isEmpty() || folder == QLatin1String("."))
            folder = ConfigPaths::ResolveDirectory();
        return std::make_shared<FileSecretStore>(folder, sp.GetRequiredService<ISecretProtector>());
    });
    return services;
}

} // namespace Norvane
