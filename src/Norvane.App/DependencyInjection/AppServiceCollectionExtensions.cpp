/*
 * Tells the container how to make the application layer's services: settings, translation, file
 * systems, actions, key map and the view models above them. Simple services are registered by
 * their types, while those that need a value from the settings or a filled structure get a
 * factory. Most of them lead back to the one settings service, and the main window model sits at
 * the top and draws in the rest. What is asked for with GetService or Optional may be absent; what
 * is asked for with GetRequiredService must have been registered.
 */
#include "Norvane.App/DependencyInjection/AppServiceCollectionExtensions.h"

#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Actions/DefaultActions.h"
#include "Norvane.App/Input/DefaultKeymap.h"
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Localization/JsonLocalizationService.h"
#include "Norvane.App/Services/BookmarkService.h"
#include "Norvane.App/Services/ConfigurableFileColorClassifier.h"
#include "Norvane.App/Services/FileOperationCoordinator.h"
#include "Norvane.App/Services/IConnectionGateway.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IElevatedBrowseGateway.h"
#include "Norvane.App/Services/IOpenWithChooser.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/Services/IUiDispatcher.h"
#include "Norvane.App/Services/MacroService.h"
#include "Norvane.App/Services/ProcessCommandRunner.h"
#include "Norvane.App/Services/PropertiesService.h"
#include "Norvane.App/Services/ShellFileLauncher.h"
#include "Norvane.App/Services/ToolbarService.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Diagnostics/ISessionLog.h"
#include "Norvane.Core/Elevation/AdminFileSystemProvider.h"
#include "Norvane.Core/Elevation/IElevatedSession.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/Remote/ConnectionsFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"
#include "Norvane.Core/Operations/IOperationQueue.h"
#include "Norvane.Core/Operations/ITrashService.h"
#include "Norvane.Core/Platform/IElevationService.h"
#include "Norvane.Core/Security/InMemorySecretStore.h"

namespace Norvane {

// Returns the collection it was given, so calls can be chained. IDialogService and IUiDispatcher
// are required by services below but are not registered in this function, so the caller must add
// them before the main window model is requested.
ServiceCollection& AddNorvaneApp(ServiceCollection& services)
{
    services.AddSingleton<IFileOperationCoordinator>(
        [](ServiceProvider& sp) -> std::shared_ptr<IFileOperationCoordinator> {
            // The structure is filled by position, so this order must follow its members. The
            // first four services are required; settings, translation and elevation may be
            // missing.
            return std::make_shared<FileOperationCoordinator>(
                FileCommandServices { sp.GetRequiredService<IVfsRegistry>(), sp.GetRequiredService<IOperationQueue>(),
                    sp.GetRequiredService<ITrashService>(), sp.GetRequiredService<IDialogService>(),
                    sp.GetService<IConfigService>(), sp.GetService<ILocalizationService>(),
                    sp.GetService<IElevationService>() });
        });
    services.AddSingleton<ICommandRunner, ProcessCommandRunner>();
    // After the service and the implementing type come the services its constructor receives.
    // Optional marks one that need not be registered.
    services.AddSingleton<IFileLauncher, ShellFileLauncher, IVfsRegistry, Optional<IOpenWithChooser>>();
    services.AddSingleton<OperationQueueViewModel, OperationQueueViewModel, IOperationQueue, IUiDispatcher,
        Optional<ILocalizationService>>();
    // The desktop's services (theme, connection and elevation gateways) are optional, so the
    // model also stands without a window.
    services.AddSingleton<MainWindowViewModel>([](ServiceProvider& sp) {
        // The action, toolbar and macro services used here are registered further down. That works
        // because the factory runs when the model is requested, not when it is registered.
        PanelServices panels { sp.GetRequiredService<IVfsRegistry>(), sp.GetRequiredService<IVolumeService>(),
            sp.GetRequiredService<IFileColorClassifier>(), sp.GetService<IConnectionGateway>(),
            sp.GetService<IConfigService>(), sp.GetService<ILocalizationService>(),
            sp.GetRequiredService<IFileLauncher>(), sp.GetService<IElevatedBrowseGateway>() };
        return std::make_shared<MainWindowViewModel>(MainWindowServices { std::move(panels),
            sp.GetService<IThemeService>(), sp.GetRequiredService<IFileOperationCoordinator>(),
            sp.GetRequiredService<OperationQueueViewModel>(), sp.GetRequiredService<ICommandRunner>(),
            sp.GetService<IActionRegistry>(), sp.GetService<IToolbarService>(), sp.GetService<IMacroService>() });
    });
    services.AddSingleton<IConfigService, ConfigService, IConfigStore>();
    // The program's language files first, then the user's, which override single texts.
    services.AddSingleton<ILocalizationService>([](ServiceProvider& sp) -> std::shared_ptr<ILocalizationService> {
        const auto config = sp.GetRequiredService<IConfigService>();
        const QStringList folders { ConfigPaths::ProgramDirectory() + QStringLiteral("/lang"),
            ConfigPaths::ResolveDirectory() + QStringLiteral("/lang") };
        // The language is read when this service is created, so this code does not pass on a later
        // change of the setting. An unset language is handed over as an empty string.
        return std::make_shared<JsonLocalizationService>(folders, config->Current().Language().value_or(QString()));
    });
    services.AddSingleton<IBookmarkService, BookmarkService, IConfigService>();
    services.AddSingleton<IPropertiesService, PropertiesService, IVfsRegistry>();
    services.AddSingleton<IMacroService, MacroService, IConfigService>();
    services.AddSingleton<IToolbarService, ToolbarService, IConfigService>();
    // Passwords for this run only; the desktop layer puts the secrets file in its place.
    services.AddSingleton<ISecretStore, InMemorySecretStore>();
    services.AddSingleton<IConnectionService, ConnectionService, IConfigService, ISecretStore,
        All<RemoteFileSystemProvider>, Optional<ISessionLog>>();
    // The first of three registrations of IFileSystemProvider in this function, followed by the
    // search results and the administrator's view. They stand side by side for the registry to
    // collect, unlike the secret store above, where a later registration is meant to replace the
    // earlier one.
    services.AddSingleton<IFileSystemProvider, ConnectionsFileSystemProvider, IConnectionService>();
    // The registry holds every file system, this one too, so the search results ask for it
    // on each use instead of at creation. One object serves the registry and direct users.
    services.AddSingleton<SearchFeedProvider>([](ServiceProvider& sp) {
        // The container keeps this provider as a singleton, so a shared pointer to the container
        // in the lambda would form a cycle and neither would ever be freed. The weak pointer
        // avoids that, and once the container is gone the lookup gives null. It works only while
        // the container itself is owned by a shared pointer.
        return std::make_shared<SearchFeedProvider>([weak = sp.weak_from_this()]() -> std::shared_ptr<IVfsRegistry> {
            const auto container = weak.lock();
            return container ? container->GetRequiredService<IVfsRegistry>() : nullptr;
        });
    });
    services.AddSingleton<IFileSystemProvider>([](ServiceProvider& sp) -> std::shared_ptr<IFileSystemProvider> {
        return sp.GetRequiredService<SearchFeedProvider>();
    });
    // Protected local folders through the elevated worker; without a session every use
    // reports that no administrator session is active.
    services.AddSingleton<IFileSystemProvider>([](ServiceProvider& sp) -> std::shared_ptr<IFileSystemProvider> {
        return std::make_shared<AdminFileSystemProvider>(sp.GetService<IElevatedSession>());
    });
    services.AddSingleton<IFileColorClassifier>([](ServiceProvider& sp) -> std::shared_ptr<IFileColorClassifier> {
        const auto config = sp.GetRequiredService<IConfigService>();
        // The colour rules are taken from the settings at creation, so this classifier is not told
        // here of rules changed later.
        return std::make_shared<ConfigurableFileColorClassifier>(config->Current().ColorRules());
    });
    services.AddSingleton<IActionRegistry>([](ServiceProvider&) -> std::shared_ptr<IActionRegistry> {
        // The order of CreateAll becomes the registry's order, and the menu bar lists the entries
        // of each section in that order.
        return std::make_shared<ActionRegistry>(DefaultActions::CreateAll());
    });
    // Built once from the settings: changed bindings take effect at the next start.
    services.AddSingleton<Keymap>([](ServiceProvider& sp) {
        return std::make_shared<Keymap>(
            DefaultKeymap::Build(sp.GetRequiredService<IConfigService>()->Current().Keymap()));
    });
    return services;
}

} // namespace Norvane
