#pragma once

#include "Norvane.Core/Compare/IDirectorySyncService.h"

namespace Norvane {

struct FileSystemEntry;

// Reads listings only: opens no file, copies nothing. Names of both sides are matched by
// the left provider's comparer. The walk keeps its own stack, so a deep tree cannot
// overflow the thread's stack; rows are sorted at the end, so the walk order does not show.
//
// A folder that is not found counts as empty (a one-sided tree). A folder whose listing
// fails otherwise (denied, broken off, not supported) or leaves entries out is named in
// UnreadFolders and counts as what could be read: the caller must not act on rows there.
class DirectorySyncEngine final : public IDirectorySyncService
{
public:
    SyncComparison Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider, const VfsPath& leftRoot,
        const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightRoot, const SyncOptions& options,
        CancellationToken token) override;

    static SyncDifference ClassifyFiles(
        const FileSystemEntry& left, const FileSystemEntry& right, const SyncOptions& options);
};

} // namespace Norvane
