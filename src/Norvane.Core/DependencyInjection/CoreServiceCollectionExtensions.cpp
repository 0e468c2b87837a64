#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalVolumeService.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Hashing/ChecksumService.h"
#include "Norvane.Core/Search/SearchEngine.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Norvane.Core/Operations/UnavailableTrashService.h"

namespace Norvane {

namespace {

void AddFileSystems(ServiceCollection& services)
{
    services.AddSingleton<IFileSystemProvider, LocalFileSystemProvider>();
    services.AddSingleton<IFileSystemProvider, ArchiveFileSystemProvider>();
    services.AddSingleton<IVfsRegistry, VfsRegistry, All<IFileSystemProvider>>();
    services.AddSingleton<IVolumeService, LocalVolumeService>();
}

void AddOperations(ServiceCollection& services)
{
    // Try-adds: a layer registered earlier may already have put in the real ones.
    services.TryAddSingleton<IConflictResolver, AutoSkipConflictResolver>();
    services.TryAddSingleton<ITrashService, UnavailableTrashService>();
    services.AddSingleton<IOperationQueue, OperationQueue, IConflictResolver>();
}

void AddSettings(ServiceCollection& services)
{
    services.TryAddSingleton<IConfigStore>([](ServiceProvider&) -> std::shared_ptr<IConfigStore> {
        return std::make_shared<JsonConfigStore>(ConfigPaths::ResolveDirectory());
    });
}

void AddTools(ServiceCollection& services)
{
    services.AddSingleton<ISearchService, SearchEngine>();
    services.AddSingleton<IChecksumService, ChecksumService>();
}

} // namespace

ServiceCollection& AddNorvaneCore(ServiceCollection& services)
{
    AddFileSystems(services);
    AddOperations(services);
    AddSettings(services);
    AddTools(services);
    return services;
}

} // namespace Norvane
