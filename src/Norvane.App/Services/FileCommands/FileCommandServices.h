#pragma once

#include <memory>

namespace Norvane {

class IConfigService;
class IDialogService;
class IElevationService;
class ILocalizationService;
class IOperationQueue;
class ITrashService;
class IVfsRegistry;

// The services of the file commands. The first four are required; without settings the
// defaults hold, without texts the English ones, and without elevation a denied copy is
// not offered again with administrator rights.
struct FileCommandServices
{
    std::shared_ptr<IVfsRegistry> Registry = nullptr;
    std::shared_ptr<IOperationQueue> Queue = nullptr;
    std::shared_ptr<ITrashService> Trash = nullptr;
    std::shared_ptr<IDialogService> Dialogs = nullptr;
    std::shared_ptr<IConfigService> Config = nullptr;
    std::shared_ptr<ILocalizationService> Localization = nullptr;
    std::shared_ptr<IElevationService> Elevation = nullptr;
};

} // namespace Norvane
