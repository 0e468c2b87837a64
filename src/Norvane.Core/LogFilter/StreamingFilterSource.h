#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/LogFilter/ILogFilterSource.h"

#include <functional>
#include <memory>

namespace Norvane {

class ReadStream;

// Opens the file anew for every run (blocking, on the run's thread).
using OpenStreamFunction = std::function<std::unique_ptr<ReadStream>(CancellationToken)>;

// Any file read through its provider, scanned here.
class StreamingFilterSource final : public ILogFilterSource
{
public:
    StreamingFilterSource(OpenStreamFunction openStream, DetectedEncoding encoding, qint64 totalLength);

    QString Mode() const override { return QStringLiteral("streaming"); }
    void Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
        const MatchedLineSink& sink, CancellationToken token) override;

    // The scan of a stream from openStream; closed at the end, also on failure or early stop.
    static void ScanOpened(const OpenStreamFunction& openStream, const DetectedEncoding& encoding, qint64 totalLength,
        const LineMatchOptions& options, int maxMatches, const ProgressSink& progress, const MatchedLineSink& sink,
        CancellationToken token);

private:
    OpenStreamFunction m_openStream;
    DetectedEncoding m_encoding;
    qint64 m_totalLength;
};

} // namespace Norvane
