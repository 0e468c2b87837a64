#pragma once

#include "Norvane.Core/LogFilter/LineMatchOptions.h"
#include "Norvane.Core/LogFilter/MatchedLine.h"
#include "Norvane.Core/Threading.h"

namespace Norvane {

class ReadStream;
struct DetectedEncoding;

// The streaming scan of the log filter: reads a stream in blocks of 1 MiB and hands each
// block's reported lines to a sink. Never holds more than one block, one partial line of at
// most 64 KiB and one block's results.
class LogFilterEngine
{
public:
    static constexpr qsizetype BlockSize = 1 << 20;
    static constexpr qsizetype MaxLineBytes = 65536;

    // Blocking; runs on the caller's (pool) thread. Throws ArgumentError for an invalid
    // pattern before reading, RegexMatchLimitError, OperationCanceledError and the stream's
    // errors.
    static void Scan(ReadStream& stream, const DetectedEncoding& encoding, const LineMatchOptions& options,
        int maxMatches, qint64 totalLength, const ProgressSink& progress, const MatchedLineSink& sink,
        CancellationToken token);
};

} // namespace Norvane
