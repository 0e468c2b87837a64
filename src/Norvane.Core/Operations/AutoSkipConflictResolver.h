#pragma once

#include "Norvane.Core/Operations/IConflictResolver.h"

namespace Norvane {

// The engine's default answer when nobody can be asked: skip every conflict.
class AutoSkipConflictResolver final : public IConflictResolver
{
public:
    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
    {
        return QtFuture::makeReadyFuture(ConflictDecision { ConflictAction::Skip, true, std::nullopt });
    }
};

} // namespace Norvane
