/*
 * Fills a ServiceCollection with the engine's services, one helper per area, run in turn by
 * AddNorvaneCore. Most entries only record how to build an object on its first request; the remote
 * file systems, their trust stores and the session log are built during registration. Order
 * carries meaning: a request for all services of a type follows registration order, a single
 * request gets the last one, and try-adds give way to entries already present.
 */
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"

#include "Norvane.Core/Compare/DirectorySyncEngine.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Core/Config/ConfigPaths.h"
#include "Norvane.Core/Config/IConfigStore.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Diagnostics/FileSessionLog.h"
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/IVolumeService.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalVolumeService.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/WebDavSessionFactory.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Hashing/ChecksumService.h"
#include "Norvane.Core/LogFilter/LogFilterService.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Norvane.Core/Platform/UnavailableTrashService.h"
#include "Norvane.Core/Search/SearchEngine.h"

namespace Norvane {

namespace {

// Trust stores, the session log and the remote providers are made at once: every remote
// provider is registered twice (as itself for the saved connections, as a file system for
// the scheme registry) and both registrations must hand out the same object.
void AddRemoteFileSystems(ServiceCollection& services)
{
    // The settings directory is resolved during registration here, while AddSettings resolves it
    // only when the store is first created.
    const QString settings = ConfigPaths::ResolveDirectory();
    auto log = std::make_shared<FileSessionLog>(settings);
    auto hostKeys = std::make_shared<FileKnownHostsStore>(settings, log);
    auto certificates = std::make_shared<FileTlsTrustStore>(settings, log);
    // These are the same objects that the session factories below receive, so whoever requests a
    // store works with the one the connections use. As ready objects they are not disposed by the
    // container.
    services.AddSingleton<IHostKeyStore>(std::shared_ptr<IHostKeyStore>(hostKeys));
    services.AddSingleton<ITlsTrustStore>(std::shared_ptr<ITlsTrustStore>(certificates));
    services.AddSingleton<ISessionLog>(std::shared_ptr<ISessionLog>(log));

    // FTP and WebDAV share one certificate store; SFTP uses the host key store.
    const std::vector<std::shared_ptr<RemoteFileSystemProvider>> remotes {
        std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(certificates)),
        std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(hostKeys)),
        std::make_shared<RemoteFileSystemProvider>(std::make_shared<WebDavSessionFactory>(certificates)),
    };
    // Under this type a request for all gives FTP, SFTP, WebDAV in that order, and a single
    // request gives WebDAV.
    for (const auto& remote : remotes)
        services.AddSingleton<RemoteFileSystemProvider>(remote);
    for (const auto& remote : remotes)
        services.AddSingleton<IFileSystemProvider>(std::shared_ptr<IFileSystemProvider>(remote));
}

void AddFileSystems(ServiceCollection& services)
{
    services.AddSingleton<IFileSystemProvider, LocalFileSystemProvider>();
    services.AddSingleton<IFileSystemProvider, ArchiveFileSystemProvider>();
    AddRemoteFileSystems(services);
    // All<> is resolved when the registry is first created, so it also receives file systems
    // registered after this line, provided they were added before the service provider was built.
    // From this function it gets local, archive, then the three remote ones.
    services.AddSingleton<IVfsRegistry, VfsRegistry, All<IFileSystemProvider>>();
    services.AddSingleton<IVolumeService, LocalVolumeService>();
}

void AddOperations(ServiceCollection& services)
{
    // Try-adds: a layer registered earlier may already have put in the real ones.
    services.TryAddSingleton<IConflictResolver, AutoSkipConflictResolver>();
    // Only earlier entries are noticed; a later plain registration of the same type still wins a
    // single request.
    services.TryAddSingleton<ITrashService, UnavailableTrashService>();
    // The queue gets whichever conflict resolver was registered last, not necessarily the default
    // above.
    services.AddSingleton<IOperationQueue, OperationQueue, IConflictResolver>();
}

void AddSettings(ServiceCollection& services)
{
    // The factory runs on the first request, and is not added at all when a store is already
    // registered.
    services.TryAddSingleton<IConfigStore>([](ServiceProvider&) -> std::shared_ptr<IConfigStore> {
        return std::make_shared<JsonConfigStore>(ConfigPaths::ResolveDirectory());
    });
}

void AddTools(ServiceCollection& services)
{
    services.AddSingleton<ISearchService, SearchEngine>();
    services.AddSingleton<IChecksumService, ChecksumService>();
    services.AddSingleton<IDirectorySyncService, DirectorySyncEngine>();
    services.AddSingleton<IFileDiffService, FileDiffService>();
    services.AddSingleton<ILogFilterService, LogFilterService>();
}

} // namespace

// Meant to be called once per collection: the plain additions do not look for duplicates, so a
// second call would list each file system twice.
ServiceCollection& AddNorvaneCore(ServiceCollection& services)
{
    AddFileSystems(services);
    AddOperations(services);
    AddSettings(services);
    AddTools(services);
    return services;
}

} // namespace Norvane
