#pragma once

#include "Norvane.Core/LogFilter/LineMatchOptions.h"
#include "Norvane.Core/LogFilter/MatchedLine.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QString>

#include <memory>

namespace Norvane {

// One file opened for filtering. Every run is a new, independent pass over the whole file;
// a source holds nothing open between runs, so dropping it leaks nothing.
class ILogFilterSource : public std::enable_shared_from_this<ILogFilterSource>
{
public:
    virtual ~ILogFilterSource() = default;

    // "local", "streaming" or "server".
    virtual QString Mode() const = 0;

    // Hands every matching line, with its context lines, to `sink` in file order, block by
    // block. maxMatches <= 0: no cap. Blocks the calling thread until the run ends.
    virtual void Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
        const MatchedLineSink& sink, CancellationToken token)
        = 0;

    // The same run on a pool thread; a source held by a shared_ptr keeps itself alive for it.
    QFuture<void> FilterAsync(const LineMatchOptions& options, int maxMatches, ProgressSink progress,
        MatchedLineSink sink, CancellationToken token);

    // Nothing to release; completes at once.
    QFuture<void> DisposeAsync() { return QtFuture::makeReadyFuture(); }
};

} // namespace Norvane
