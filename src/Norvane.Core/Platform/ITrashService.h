#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

namespace Norvane {

// Moves one local path to the recycle bin, or fails; never deletes for good instead.
class ITrashService
{
public:
    virtual ~ITrashService() = default;
    // Blocking form, for jobs that already run on a worker thread.
    virtual void SendToTrash(const VfsPath& path, CancellationToken token) = 0;
    virtual QFuture<void> SendToTrashAsync(const VfsPath& path, CancellationToken token)
    {
        return RunAsync(
            ThreadPools::Disk(), [this, path, token] { SendToTrash(path, token); }, token);
    }
};

} // namespace Norvane
