/*
 * Declares the service that opens a filter source for a file or detects its encoding, with each
 * operation in an async and a blocking form.
 */
#pragma once

#include "Norvane.Core/LogFilter/ILogFilterService.h"

namespace Norvane {

class LogFilterService final : public ILogFilterService
{
public:
    QFuture<std::shared_ptr<ILogFilterSource>> OpenAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token) override;
    QFuture<DetectedEncoding> DetectEncodingAsync(
        std::shared_ptr<IFileSystemProvider> provider, const VfsPath& path, CancellationToken token) override;

    // The blocking forms, for code already on a pool thread.
    static std::shared_ptr<ILogFilterSource> Open(
        const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& path, CancellationToken token);
    // Takes a plain reference, so the caller must keep the provider alive during the call.
    static DetectedEncoding DetectEncoding(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token);
};

} // namespace Norvane
