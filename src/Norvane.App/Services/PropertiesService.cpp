/*
 * Answers metadata and size queries by finding the provider of a path in the registry and running
 * the work on that provider's thread pool. The two single-path queries look the provider up before
 * queuing, and the selection query looks it up again for each path inside the run. Both size
 * queries share Measure for walking a folder. The service's only state is the registry pointer.
 */
#include "Norvane.App/Services/PropertiesService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

namespace Norvane {

PropertiesService::PropertiesService(std::shared_ptr<IVfsRegistry> registry)
    : m_registry(std::move(registry))
{
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
}

// Walks the tree with an explicit list instead of recursion, so deep nesting does not use up the
// call stack. A folder that cannot be listed adds no contents, even the starting one, so the
// result may be lower than the real total.
FolderSize PropertiesService::Measure(IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token)
{
    FolderSize total;
    QList<VfsPath> pending { folder };
    while (!pending.isEmpty()) {
        // Taking from the end goes depth first and keeps removal cheap; the order does not affect
        // the sums.
        const VfsPath current = pending.takeLast();
        QList<FileSystemEntry> entries;
        try {
            entries = provider.Enumerate(current, token);
        } catch (const ItemError&) {
            continue; // this folder adds nothing more; its siblings are still measured
        }
        for (const FileSystemEntry& entry : entries) {
            // Checked for each entry, so a huge folder can be cancelled midway; the partial total
            // is then lost.
            ThrowIfCancellationRequested(token);
            if (entry.IsDirectory) {
                ++total.Folders;
                // A linked folder is counted but not entered, which keeps a link to a parent from
                // looping forever and content outside the tree from being added.
                if (!entry.IsSymlink)
                    pending.append(entry.Path);
            } else {
                ++total.Files;
                total.Bytes += entry.Size;
            }
        }
    }
    return total;
}

QFuture<std::optional<EntryProperties>> PropertiesService::GetMetadataAsync(
    const VfsPath& path, CancellationToken token)
{
    std::shared_ptr<IFileSystemProvider> provider;
    try {
        provider = m_registry->GetProvider(path);
    } catch (...) {
        // A failed lookup reaches the caller through the future, like errors of the run itself,
        // and not as an exception from the call.
        return FailedFuture<std::optional<EntryProperties>>(std::current_exception());
    }
    // The lambda holds its own copies of the provider pointer and the path, because it may run
    // after the caller's reference is gone.
    return RunAsync(
        provider->Pool(),
        [provider, path, token]() -> std::optional<EntryProperties> {
            const std::optional<FileSystemEntry> entry = provider->GetEntry(path, token);
            if (!entry)
                return std::nullopt;
            return EntryProperties { entry->Name, entry->Path.Path(), entry->IsDirectory, entry->IsSymlink, entry->Size,
                entry->Created, entry->Modified, entry->Attributes };
        },
        token);
}

QFuture<FolderSize> PropertiesService::MeasureFolderAsync(const VfsPath& folder, CancellationToken token)
{
    std::shared_ptr<IFileSystemProvider> provider;
    try {
        provider = m_registry->GetProvider(folder);
    } catch (...) {
        return FailedFuture<FolderSize>(std::current_exception());
    }
    // Measure is static, so the run needs nothing from this object.
    return RunAsync(
        provider->Pool(), [provider, folder, token] { return Measure(*provider, folder, token); }, token);
}

QFuture<SelectionTotals> PropertiesService::MeasureSelectionAsync(const QList<VfsPath>& paths, CancellationToken token)
{
    // Copied so that the run keeps the registry alive without touching this service.
    auto registry = m_registry;
    // A selection comes from one panel, so its first item's provider names the pool; a path
    // no provider takes fails inside the run, as it did before.
    QThreadPool* pool = ThreadPools::Disk();
    if (!paths.isEmpty()) {
        try {
            pool = registry->GetProvider(paths.first())->Pool();
        } catch (const NorvaneError&) {
        }
    }
    return RunAsync(
        pool,
        [registry, paths, token] {
            SelectionTotals totals;
            for (const VfsPath& path : paths) {
                ThrowIfCancellationRequested(token);
                const std::shared_ptr<IFileSystemProvider> provider = registry->GetProvider(path);
                const std::optional<FileSystemEntry> entry = provider->GetEntry(path, token);
                // An entry that no longer exists is left out and the rest are still counted.
                if (!entry)
                    continue;
                if (!entry->IsDirectory) {
                    ++totals.Files;
                    totals.Bytes += entry->Size;
                    continue;
                }
                ++totals.Folders;
                // For a 10-byte file and a folder holding a 5-byte file and an empty subfolder,
                // the totals are Files 2, Folders 2, Bytes 15. A selected link to a folder adds
                // just itself. Paths are not compared, so one listed twice counts twice.
                const FolderSize inner = entry->IsSymlink ? FolderSize {} : Measure(*provider, path, token);
                totals.Files += static_cast<qint32>(inner.Files);
                totals.Folders += static_cast<qint32>(inner.Folders);
                totals.Bytes += inner.Bytes;
            }
            return totals;
        },
        token);
}

} // namespace Norvane
