#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

#include <memory>

namespace Norvane {

class IFileSystemProvider;
class ILogFilterSource;
class VfsPath;

// Opens files for the log filter: detects the encoding and picks how the file is scanned.
class ILogFilterService
{
public:
    virtual ~ILogFilterService() = default;
    virtual QFuture<std::shared_ptr<ILogFilterSource>> OpenAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token)
        = 0;
    virtual QFuture<DetectedEncoding> DetectEncodingAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token)
        = 0;
};

} // namespace Norvane
