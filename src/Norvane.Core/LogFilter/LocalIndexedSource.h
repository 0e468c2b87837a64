#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/LogFilter/ILogFilterSource.h"

namespace Norvane {

// A local file read directly: sequential read-ahead hint and plain reads, never a mapping
// (a log shrunk by copytruncate under a mapping would kill the process with SIGBUS).
class LocalIndexedSource final : public ILogFilterSource
{
public:
    LocalIndexedSource(QString osPath, DetectedEncoding encoding);

    QString Mode() const override { return QStringLiteral("local"); }
    void Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
        const MatchedLineSink& sink, CancellationToken token) override;

    const QString& OsPath() const { return m_osPath; }

private:
    QString m_osPath;
    DetectedEncoding m_encoding;
};

} // namespace Norvane
