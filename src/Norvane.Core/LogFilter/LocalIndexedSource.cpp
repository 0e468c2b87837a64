/*
 * Runs a filter over a local file by opening a fresh stream for each call and passing it to
 * LogFilterEngine::Scan with the encoding fixed at construction.
 */
#include "Norvane.Core/LogFilter/LocalIndexedSource.h"

#include "Norvane.Core/FileSystem/LocalFileStreams.h"
#include "Norvane.Core/LogFilter/LogFilterEngine.h"

namespace Norvane {

LocalIndexedSource::LocalIndexedSource(QString osPath, DetectedEncoding encoding)
    : m_osPath(std::move(osPath))
    , m_encoding(std::move(encoding))
{
    if (m_osPath.isEmpty())
        throw ArgumentError(QStringLiteral("osPath"));
}

void LocalIndexedSource::Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
    const MatchedLineSink& sink, CancellationToken token)
{
    // LocalReadStream hints sequential access and reads a block straight from the kernel.
    std::unique_ptr<LocalReadStream> stream = LocalReadStream::Open(m_osPath);
    // An unknown length becomes 0, for which Scan reports no fractions, only the closing 1.0.
    const qint64 length = stream->Length().value_or(0);
    LogFilterEngine::Scan(*stream, m_encoding, options, maxMatches, length, progress, sink, token);
    stream->Close();
}

} // namespace Norvane
