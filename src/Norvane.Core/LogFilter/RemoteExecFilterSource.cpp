#include "Norvane.Core/LogFilter/RemoteExecFilterSource.h"

#include "Norvane.Core/FileSystem/Remote/IRemoteCommandExecutor.h"
#include "Norvane.Core/LogFilter/LineMatcher.h"
#include "Norvane.Core/LogFilter/RemoteGrepCommand.h"

namespace Norvane {

namespace {

// A backslash pair inside single quotes: a POSIX shell keeps both, a shell that reads
// escapes there (fish) prints one, and then a quote in a pattern or path could end the
// quoting and run commands.
const QString ProbeText = QStringLiteral("a\\\\b");

} // namespace

RemoteExecFilterSource::RemoteExecFilterSource(std::shared_ptr<IRemoteCommandExecutor> executor, VfsPath path,
    OpenStreamFunction openStream, DetectedEncoding encoding, qint64 totalLength)
    : m_executor(std::move(executor))
    , m_path(std::move(path))
    , m_openStream(std::move(openStream))
    , m_encoding(std::move(encoding))
    , m_totalLength(totalLength)
{
    if (!m_executor)
        throw ArgumentError(QStringLiteral("executor"));
    if (m_path.Path().isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    if (!m_openStream)
        throw ArgumentError(QStringLiteral("openStream"));
}

QString RemoteExecFilterSource::ProbeCommand()
{
    return QStringLiteral("LC_ALL=C printf '%s\\n' '") + ProbeText + QLatin1Char('\'');
}

bool RemoteExecFilterSource::ServerGivesLocalAnswer(const LineMatchOptions& options) const
{
    if (m_encoding.Encoding.Codec != QStringConverter::Utf8)
        return false;
    if (options.MatchCase)
        return true;
    // LC_ALL=C folds ASCII letters only.
    for (const QString& p : options.EffectivePatterns()) {
        if (!LineMatcher::IsAscii(p))
            return false;
    }
    return true;
}

bool RemoteExecFilterSource::ShellQuotesPosix(CancellationToken token)
{
    int state = m_shellState.load();
    if (state == 0) {
        QStringList output;
        const RemoteCommandResult result = m_executor->Execute(
            m_path, ProbeCommand(),
            [&output](const QString& line) {
                if (output.size() < 4)
                    output.append(line);
            },
            token);
        const bool posix = result.Succeeded() && output == QStringList { ProbeText };
        state = posix ? 1 : 2;
        m_shellState.store(state);
    }
    return state == 1;
}

void RemoteExecFilterSource::Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
    const MatchedLineSink& sink, CancellationToken token)
{
    std::optional<QString> command;
    if (ServerGivesLocalAnswer(options))
        command = RemoteGrepCommand::TryBuild(options, m_path.Path(), maxMatches);
    if (command && !ShellQuotesPosix(token))
        command.reset();
    if (!command) {
        StreamingFilterSource::ScanOpened(
            m_openStream, m_encoding, m_totalLength, options, maxMatches, progress, sink, token);
        return;
    }
    RunOnServer(*command, maxMatches, sink, token);
}

void RemoteExecFilterSource::RunOnServer(
    const QString& command, int maxMatches, const MatchedLineSink& sink, CancellationToken token)
{
    const int lineLimit = maxMatches > 0 ? maxMatches : RemoteGrepCommand::DefaultLineLimit;
    // Ends the command early when the cap is reached or the consumer stops.
    LinkedCancellationSource stopper(token);
    int matches = 0;
    bool stoppedHere = false;
    QList<MatchedLine> one;
    RemoteCommandResult result;
    try {
        result = m_executor->Execute(
            m_path, command,
            [&](const QString& text) {
                if (stoppedHere)
                    return;
                std::optional<MatchedLine> line = RemoteGrepCommand::ParseOutputLine(text);
                if (!line)
                    return;
                one = { std::move(*line) };
                const bool counted = !one.first().IsContext;
                if (!sink(one) || (counted && maxMatches > 0 && ++matches >= maxMatches)) {
                    stoppedHere = true;
                    stopper.Cancel();
                }
            },
            stopper.Token());
    } catch (const OperationCanceledError&) {
        if (!stoppedHere || token.stop_requested())
            throw;
        return;
    }
    if (stoppedHere)
        return;
    // Below the head limit the tool's own errors are the reason for a short answer; at the
    // limit head closed the pipe and grep's complaint about that is no fault.
    const QString errors = result.StandardError.trimmed();
    if (result.LineCount < lineLimit && !errors.isEmpty())
        throw RemoteCommandFailedError(errors.left(MaxErrorText));
}

} // namespace Norvane
