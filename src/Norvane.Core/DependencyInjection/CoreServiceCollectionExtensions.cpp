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

namespace Norvane {

namespace {

void AddFileSystems(ServiceCollection& services)
{
    services.AddSingleton<IFileSystemProvider, LocalFileSystemProvider>();
    services.AddSingleton<IFileSystemProvider, ArchiveFileSystemProvider>();
    services.AddSingleton<IVfsRegistry, VfsRegistry, All<IFileSystemProvider>>();
    services.AddSingleton<IVolumeService, LocalVolumeService>();
}

void AddOperations(ServiceCollection&) { }

void AddSettings(ServiceCollection& services)
{
    services.TryAddSingleton<IConfigStore>([](ServiceProvider&) -> std::shared_ptr<IConfigStore> {
        return std::make_shared<JsonConfigStore>(ConfigPaths::ResolveDirectory());
    });
}

void AddTools(ServiceCollection&) { }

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
