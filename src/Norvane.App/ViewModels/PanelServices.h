#pragma once

#include <memory>

namespace Norvane {

class ICommandRunner;
class IActionRegistry;
class IConfigService;
class IConnectionGateway;
class IElevatedBrowseGateway;
class IFileColorClassifier;
class IFileLauncher;
class IFileOperationCoordinator;
class ILocalizationService;
class IMacroService;
class IThemeService;
class IToolbarService;
class IVfsRegistry;
class IVolumeService;
class OperationQueueViewModel;

// The services a file panel uses. The registry and the volume service are required; every
// other one may be null, and what needs it then does nothing (or uses a default).
struct PanelServices
{
    std::shared_ptr<IVfsRegistry> Registry = nullptr;
    std::shared_ptr<IVolumeService> Volumes = nullptr;
    std::shared_ptr<IFileColorClassifier> Classifier = nullptr;
    std::shared_ptr<IConnectionGateway> Connections = nullptr;
    std::shared_ptr<IConfigService> Settings = nullptr;
    std::shared_ptr<ILocalizationService> Localization = nullptr;
    std::shared_ptr<IFileLauncher> Launcher = nullptr;
    std::shared_ptr<IElevatedBrowseGateway> ElevatedBrowse = nullptr;
};

// The services of the main window: those of its panels and the window's own. Only the
// panels' registry and volume service are required.
struct MainWindowServices
{
    PanelServices Panels = {};
    std::shared_ptr<IThemeService> Theme = nullptr;
    std::shared_ptr<IFileOperationCoordinator> Coordinator = nullptr;
    std::shared_ptr<OperationQueueViewModel> OperationQueue = nullptr;
    std::shared_ptr<ICommandRunner> CommandRunner = nullptr;
    std::shared_ptr<IActionRegistry> Actions = nullptr;
    std::shared_ptr<IToolbarService> Toolbar = nullptr;
    std::shared_ptr<IMacroService> Macros = nullptr;
};

} // namespace Norvane
