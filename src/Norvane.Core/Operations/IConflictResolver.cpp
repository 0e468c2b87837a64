#include "Norvane.Core/Operations/IConflictResolver.h"

#include <condition_variable>
#include <mutex>

namespace Norvane {

ConflictDecision IConflictResolver::Resolve(const ConflictInfo& conflict, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    QFuture<ConflictDecision> future = ResolveAsync(conflict, token);
    if (!future.isFinished()) {
        struct Signal
        {
            std::mutex mutex;
            std::condition_variable_any done;
            bool finished = false;
        };
        auto signal = std::make_shared<Signal>();
        auto wake = [signal] {
            {
                std::lock_guard lock(signal->mutex);
                signal->finished = true;
            }
            signal->done.notify_all();
        };
        // Both run on whichever thread finishes the future and only wake us; a future that
        // is cancelled without an exception skips then() and reaches onCanceled().
        auto watcher
            = future.then(QtFuture::Launch::Sync, [wake](QFuture<ConflictDecision>) { wake(); }).onCanceled(wake);
        std::unique_lock lock(signal->mutex);
        signal->done.wait(lock, token, [&] { return signal->finished; });
        ThrowIfCancellationRequested(token);
    }
    if (future.isCanceled() && future.resultCount() == 0) {
        // A cancelled future may still carry the resolver's own exception.
        future.waitForFinished();
        throw OperationCanceledError();
    }
    return future.result();
}

} // namespace Norvane
