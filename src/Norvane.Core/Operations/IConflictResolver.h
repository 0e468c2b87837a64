#pragma once

#include "Norvane.Core/Operations/ConflictDecision.h"
#include "Norvane.Core/Operations/ConflictInfo.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>

namespace Norvane {

// Asked by copy-like jobs when a target exists. The answer may come at once (the automatic
// resolvers) or from the user on the UI thread (the conflict dialog); jobs wait for it on
// their own thread. An OperationCanceledError from it means "declined" and cancels the job.
class IConflictResolver
{
public:
    virtual ~IConflictResolver() = default;
    virtual QFuture<ConflictDecision> ResolveAsync(const ConflictInfo& conflict, CancellationToken token) = 0;

    // Waits for ResolveAsync on the calling (worker) thread. A cancelled token ends the wait
    // with OperationCanceledError; so does a future that was cancelled without an answer.
    ConflictDecision Resolve(const ConflictInfo& conflict, CancellationToken token);
};

} // namespace Norvane
