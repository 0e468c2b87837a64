#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>

#include <memory>
#include <optional>

namespace Norvane {

struct EnterResult
{
    bool CanEnter = false;
    std::optional<VfsPath> Target;
    bool operator==(const EnterResult&) const = default;
};

// The provider of a path's scheme (schemes compare ignoring case), and what opening an
// item means: a folder, or the root of a local archive file.
class IVfsRegistry
{
public:
    virtual ~IVfsRegistry() = default;
    virtual std::shared_ptr<IFileSystemProvider> GetProvider(const VfsPath& path) const = 0;
    virtual QFuture<std::shared_ptr<IFileSystemProvider>> GetProviderAsync(const VfsPath& path) const = 0;
    virtual EnterResult TryEnter(const VfsPath& path, bool isDirectory) const = 0;
};

} // namespace Norvane
