#pragma once

#include "Norvane.Core/Platform/ITrashService.h"

namespace Norvane {

// The engine's recycle bin where the platform offers none: every request fails with
// NotSupportedError, and the file commands then delete permanently.
class UnavailableTrashService final : public ITrashService
{
public:
    static QString MessageText() { return QStringLiteral("A recycle bin is not available on this platform."); }

    void SendToTrash(const VfsPath&, CancellationToken) override { throw NotSupportedError(MessageText()); }
    QFuture<void> SendToTrashAsync(const VfsPath&, CancellationToken) override
    {
        return FailedFuture<void>(NotSupportedError(MessageText()));
    }
};

} // namespace Norvane
