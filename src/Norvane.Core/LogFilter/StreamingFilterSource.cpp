/*
 * Filters a file by opening a new stream and running LogFilterEngine::Scan over it on the calling
 * thread. Filter just passes its stored members to ScanOpened, which is static and keeps no state,
 * so the same scan can run without an instance.
 */
#include "Norvane.Core/LogFilter/StreamingFilterSource.h"

#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/LogFilter/LogFilterEngine.h"

namespace Norvane {

StreamingFilterSource::StreamingFilterSource(
    OpenStreamFunction openStream, DetectedEncoding encoding, qint64 totalLength)
    : m_openStream(std::move(openStream))
    , m_encoding(std::move(encoding))
    , m_totalLength(totalLength)
{
    // The member is tested because the parameter has been moved from. Without this an empty
    // function would fail only when Filter calls it.
    if (!m_openStream)
        throw ArgumentError(QStringLiteral("openStream"));
}

void StreamingFilterSource::ScanOpened(const OpenStreamFunction& openStream, const DetectedEncoding& encoding,
    qint64 totalLength, const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
    const MatchedLineSink& sink, CancellationToken token)
{
    std::unique_ptr<ReadStream> stream = openStream(token);
    if (!stream)
        throw InvalidOperationError(QStringLiteral("The file could not be opened for reading."));
    // The destructor releases the stream on failure; only a full pass closes it for real.
    LogFilterEngine::Scan(*stream, encoding, options, maxMatches, totalLength, progress, sink, token);
    stream->Close();
}

void StreamingFilterSource::Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
    const MatchedLineSink& sink, CancellationToken token)
{
    ScanOpened(m_openStream, m_encoding, m_totalLength, options, maxMatches, progress, sink, token);
}

} // namespace Norvane
