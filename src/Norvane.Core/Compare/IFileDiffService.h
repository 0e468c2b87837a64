#pragma once

#include "Norvane.Core/Compare/FileDiff.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <memory>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// Compares two files that may lie in any two locations, as text (line by line) or, when
// either is not text, as bytes.
class IFileDiffService
{
public:
    virtual ~IFileDiffService() = default;

    // The blocking form, for code already on a worker thread.
    virtual FileDiff Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider, const VfsPath& leftPath,
        const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightPath, CancellationToken token)
        = 0;

    // Runs Compare on a pool (the network pool when either provider works there).
    QFuture<FileDiff> CompareAsync(std::shared_ptr<IFileSystemProvider> leftProvider, const VfsPath& leftPath,
        std::shared_ptr<IFileSystemProvider> rightProvider, const VfsPath& rightPath, CancellationToken token);
};

} // namespace Norvane
