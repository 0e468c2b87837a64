#pragma once

#include "Norvane.Core/Content/DetectedEncoding.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/LogFilter/ILogFilterSource.h"
#include "Norvane.Core/LogFilter/StreamingFilterSource.h"

#include <atomic>
#include <memory>

namespace Norvane {

class IRemoteCommandExecutor;

// A command's standard error, kept so that a failing server run is not shown as
// "0 matches" (missing or denied file, no awk, binary file).
class RemoteCommandFailedError : public IoError
{
public:
    using IoError::IoError;
};

// A log on an SSH host: grep or awk runs there when that gives the answer a local scan
// would, otherwise the file streams through the provider and is scanned here.
class RemoteExecFilterSource final : public ILogFilterSource
{
public:
    static constexpr qsizetype MaxErrorText = 2000;

    RemoteExecFilterSource(std::shared_ptr<IRemoteCommandExecutor> executor, VfsPath path,
        OpenStreamFunction openStream, DetectedEncoding encoding, qint64 totalLength);

    QString Mode() const override { return QStringLiteral("server"); }
    void Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
        const MatchedLineSink& sink, CancellationToken token) override;

    // Whether the server's C-locale tools give what the local scan gives for these options
    // on this file: UTF-8 text and no pattern whose case would be ignored above ASCII.
    bool ServerGivesLocalAnswer(const LineMatchOptions& options) const;
    // The probe that the login shell reads single quotes as a POSIX shell does, run once.
    static QString ProbeCommand();
    bool ShellQuotesPosix(CancellationToken token);

private:
    void RunOnServer(const QString& command, int maxMatches, const MatchedLineSink& sink, CancellationToken token);

    std::shared_ptr<IRemoteCommandExecutor> m_executor;
    VfsPath m_path;
    OpenStreamFunction m_openStream;
    DetectedEncoding m_encoding;
    qint64 m_totalLength;
    std::atomic<int> m_shellState { 0 }; // 0 unknown, 1 POSIX quoting, 2 not
};

} // namespace Norvane
