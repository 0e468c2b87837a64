#include "Norvane.Core/LogFilter/ILogFilterSource.h"

namespace Norvane {

QFuture<void> ILogFilterSource::FilterAsync(const LineMatchOptions& options, int maxMatches, ProgressSink progress,
    MatchedLineSink sink, CancellationToken token)
{
    // The run may read a remote file, so it goes to the network pool, which never starves
    // disk work; a local scan only reads.
    return RunAsync(
        ThreadPools::Network(),
        [this, self = weak_from_this().lock(), options, maxMatches, progress = std::move(progress),
            sink = std::move(sink), token] { Filter(options, maxMatches, progress, sink, token); },
        token);
}

} // namespace Norvane
