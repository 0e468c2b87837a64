#pragma once

#include "Norvane.Core/Hashing/ChecksumAlgorithm.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QString>

#include <memory>

namespace Norvane {

class IFileSystemProvider;
class VfsPath;

// The digest of one file of any location, as lower-case hexadecimal text.
class IChecksumService
{
public:
    virtual ~IChecksumService() = default;

    // Blocking form for code already on a worker thread. A missing provider is an
    // ArgumentError ("provider"); errors of opening and reading pass through unchanged.
    virtual QString Compute(const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& file,
        ChecksumAlgorithm algorithm, CancellationToken token)
        = 0;

    // Runs Compute on the provider's pool: reading and digesting never happen on the caller's
    // thread.
    virtual QFuture<QString> ComputeAsync(const std::shared_ptr<IFileSystemProvider>& provider, const VfsPath& file,
        ChecksumAlgorithm algorithm, CancellationToken token);
};

} // namespace Norvane
