#pragma once

#include "Norvane.Core/Operations/IConflictResolver.h"

namespace Norvane {

// For runs that must replace their targets without asking (folder synchronisation).
class AutoOverwriteConflictResolver final : public IConflictResolver
{
public:
    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
    {
        return QtFuture::makeReadyFuture(ConflictDecision { ConflictAction::Overwrite, true, std::nullopt });
    }
};

} // namespace Norvane
