#pragma once

#include "Norvane.Core/Compare/SyncItem.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <memory>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// Compares two folder trees by their listings: one row per entry name that is not a folder
// on both sides, sorted by relative path (ordinal ignoring case).
class IDirectorySyncService
{
public:
    virtual ~IDirectorySyncService() = default;

    virtual SyncComparison Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider, const VfsPath& leftRoot,
        const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightRoot, const SyncOptions& options,
        CancellationToken token)
        = 0;

    // Runs Compare on a pool (the network pool when either provider works there).
    QFuture<SyncComparison> CompareAsync(std::shared_ptr<IFileSystemProvider> leftProvider, const VfsPath& leftRoot,
        std::shared_ptr<IFileSystemProvider> rightProvider, const VfsPath& rightRoot, const SyncOptions& options,
        CancellationToken token);
};

} // namespace Norvane
