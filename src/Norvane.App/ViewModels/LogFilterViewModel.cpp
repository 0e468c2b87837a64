#include "Norvane.App/ViewModels/LogFilterViewModel.h"

#include "Norvane.App/Localization/LocalizationExtensions.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/LogFilter/ILogFilterService.h"
#include "Norvane.Core/LogFilter/ILogFilterSource.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace Norvane {

namespace {

// Progress reaches the window at most about ten times a second.
constexpr qint64 ProgressIntervalMs = 100;
constexpr qsizetype ExportBufferChars = 4096;

} // namespace

// What one run owns; only its thread touches it until a batch is handed to posted work.
struct LogFilterViewModel::Run
{
    CancellationToken token;
    LineMatchOptions options;
    QList<LogLineViewModel> batch;
    qint64 batchBytes = 0;
    QElapsedTimer sinceBatch;
    int matches = 0;
    qint64 bytes = 0;
    bool truncated = false;
    QElapsedTimer sinceProgress;
    // Bytes of lines posted to the UI thread that it has not added yet; the scan waits while
    // there are too many, so a slow UI never has the whole file queued up for it.
    std::mutex pendingMutex;
    std::condition_variable_any pendingShown;
    qint64 pendingBytes = 0;

    void BatchShown(qint64 size)
    {
        {
            std::lock_guard lock(pendingMutex);
            pendingBytes -= size;
        }
        pendingShown.notify_all();
    }
    bool UiCaughtUp()
    {
        std::lock_guard lock(pendingMutex);
        return pendingBytes == 0;
    }
    void WaitForTheUi(qint64 size)
    {
        std::unique_lock lock(pendingMutex);
        const auto room = [this, size] { return pendingBytes == 0 || pendingBytes + size <= MaxPendingBytes; };
        if (!pendingShown.wait(lock, token, room))
            throw OperationCanceledError();
        pendingBytes += size;
    }
};

LogFilterViewModel::LogFilterViewModel(std::shared_ptr<ILogFilterService> service,
    std::shared_ptr<IFileSystemProvider> provider, VfsPath path, std::shared_ptr<IUiDispatcher> dispatcher,
    std::shared_ptr<ILocalizationService> localization, QObject* parent)
    : ViewModelBase(parent)
    , m_service(std::move(service))
    , m_provider(std::move(provider))
    , m_path(std::move(path))
    , m_dispatcher(dispatcher ? std::move(dispatcher) : ImmediateUiDispatcher::Instance())
    , m_localization(std::move(localization))
    , m_results(new BulkObservableCollection<LogLineViewModel>(
          { { "text", [](const LogLineViewModel& l) { return QVariant(l.Text); } },
              { "lineNumber", [](const LogLineViewModel& l) { return QVariant(l.LineNumberText()); } },
              { "isContext", [](const LogLineViewModel& l) { return QVariant(l.IsContext); } } },
          this))
{
    if (!m_service)
        throw ArgumentError(QStringLiteral("service"));
    if (!m_provider)
        throw ArgumentError(QStringLiteral("provider"));
    if (m_path.Path().isEmpty())
        throw ArgumentError(QStringLiteral("path"));
}

LogFilterViewModel::~LogFilterViewModel()
{
    Cancel();
    m_running.waitForFinished();
}

AsyncCommand* LogFilterViewModel::FilterCommand()
{
    if (!m_filterCommand)
        m_filterCommand = new AsyncCommand([this] { return Filter(); }, {}, this);
    return m_filterCommand;
}

Command* LogFilterViewModel::CancelCommand()
{
    if (!m_cancelCommand)
        m_cancelCommand = new Command([this] { Cancel(); }, {}, this);
    return m_cancelCommand;
}

QStringList LogFilterViewModel::SplitPatterns(const QString& text)
{
    QStringList patterns;
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            patterns.append(trimmed);
    }
    return patterns;
}

LineMatchOptions LogFilterViewModel::BuildOptions() const
{
    const int context = std::clamp(m_contextLines, 0, LineMatchOptions::MaxContextLines);
    return LineMatchOptions { SplitPatterns(m_pattern), m_isRegex, m_matchCase, m_invertMatch, m_wholeWord,
        m_matchAll ? PatternCombine::And : PatternCombine::Or, context, context };
}

void LogFilterViewModel::SetProgress(double value)
{
    if (m_progress == value || (std::isnan(m_progress) && std::isnan(value)))
        return;
    m_progress = value;
    RaisePropertyChanged(&LogFilterViewModel::ProgressChanged, "Progress");
}

void LogFilterViewModel::Post(std::function<void()> action)
{
    m_dispatcher->Post(this, std::move(action));
}

QString LogFilterViewModel::DescribeMode(const QString& mode) const
{
    if (mode == QLatin1String("server"))
        return Tr(m_localization, QStringLiteral("logfilter.modeServer"), QStringLiteral("server-side grep"));
    if (mode == QLatin1String("streaming"))
        return Tr(m_localization, QStringLiteral("logfilter.modeStreaming"), QStringLiteral("streaming"));
    return QString();
}

QString LogFilterViewModel::FoundStatus(int count, bool truncated) const
{
    const QString number = QLocale().toString(count);
    const QString noun = count == 1 ? Tr(m_localization, QStringLiteral("logfilter.match1"), QStringLiteral("match"))
                                    : Tr(m_localization, QStringLiteral("logfilter.matchN"), QStringLiteral("matches"));
    if (truncated) {
        return TrFormat(m_localization, QStringLiteral("logfilter.foundTruncated"),
            QStringLiteral("Showing first {0} {1} (narrow the pattern)"), number, noun);
    }
    return TrFormat(m_localization, QStringLiteral("logfilter.found"), QStringLiteral("{0} {1}"), number, noun);
}

QFuture<void> LogFilterViewModel::Filter()
{
    if (m_isScanning)
        return QtFuture::makeReadyFuture();
    if (SplitPatterns(m_pattern).isEmpty() && IsRemote()) {
        SetStatusText(Tr(m_localization, QStringLiteral("logfilter.needPatternRemote"),
            QStringLiteral("Enter a pattern to filter a remote file.")));
        return QtFuture::makeReadyFuture();
    }
    auto run = std::make_shared<Run>();
    {
        std::lock_guard lock(m_mutex);
        m_cancel.emplace();
        run->token = m_cancel->get_token();
    }
    m_results->Clear();
    SetMatchCount(0);
    SetIsScanning(true);
    SetProgress(0);
    SetStatusText(Tr(m_localization, QStringLiteral("logfilter.searching"), QStringLiteral("Filtering…")));
    run->options = BuildOptions();
    run->sinceBatch.start();
    run->sinceProgress.start();
    // The destructor cancels and waits for this work, so `this` outlives it.
    m_running = RunAsync(ThreadPools::Network(), [this, run] { RunBlocking(run); });
    return m_running;
}

void LogFilterViewModel::RunBlocking(const std::shared_ptr<Run>& run)
{
    const auto flush = [this, run] {
        run->sinceBatch.restart();
        if (run->batch.isEmpty())
            return;
        const qint64 size = std::exchange(run->batchBytes, 0);
        run->WaitForTheUi(size);
        Post([this, run, size, batch = std::exchange(run->batch, {})]() mutable {
            m_results->AddRange(std::move(batch));
            run->BatchShown(size);
        });
    };
    // A UI that has shown everything gets the next lines at once, so lines found just before
    // the source goes quiet (a remote grep between bursts) are not held back; a busy one
    // gets them gathered.
    const auto flushWhenDue = [run, &flush] {
        if (run->batchBytes >= MaxBatchBytes || run->sinceBatch.elapsed() >= BatchIntervalMs || run->UiCaughtUp())
            flush();
    };
    try {
        std::shared_ptr<ILogFilterSource> source;
        {
            std::lock_guard lock(m_mutex);
            source = m_source;
        }
        if (!source) {
            source = m_service->OpenAsync(m_provider, m_path, run->token).result();
            std::lock_guard lock(m_mutex);
            m_source = source;
        }
        Post([this, mode = DescribeMode(source->Mode())] { SetModeText(mode); });
        const auto progress = [this, run, &flushWhenDue](double fraction) {
            // A scan that finds little still shows what it has found.
            flushWhenDue();
            if (fraction < 1.0 && run->sinceProgress.elapsed() < ProgressIntervalMs)
                return;
            run->sinceProgress.restart();
            Post([this, fraction] { SetProgress(fraction); });
        };
        const auto sink = [run, &flushWhenDue](const QList<MatchedLine>& lines) {
            for (const MatchedLine& line : lines) {
                const qint64 size = qint64(sizeof(LogLineViewModel)) + line.Text.size() * qint64(sizeof(QChar));
                run->bytes += size;
                if (run->bytes > MaxResultBytes) {
                    run->truncated = true;
                    return false;
                }
                run->batch.append(LogLineViewModel::From(line));
                run->batchBytes += size;
                if (!line.IsContext && ++run->matches >= MaxMatches)
                    run->truncated = true;
                if (run->batchBytes >= MaxBatchBytes)
                    flushWhenDue();
            }
            flushWhenDue();
            return true;
        };
        source->Filter(run->options, MaxMatches, progress, sink, run->token);
        flush();
        Post([this, count = run->matches, status = FoundStatus(run->matches, run->truncated)] {
            SetMatchCount(count);
            SetStatusText(status);
        });
    } catch (const OperationCanceledError&) {
        // What was found is shown; a UI that fell behind is not waited for any more.
        if (!run->batch.isEmpty())
            Post([this, batch = std::move(run->batch)]() mutable { m_results->AddRange(std::move(batch)); });
        Post([this, count = run->matches] {
            SetMatchCount(count);
            SetStatusText(Tr(m_localization, QStringLiteral("logfilter.stopped"), QStringLiteral("Stopped.")));
        });
    } catch (const NorvaneError& e) {
        // Argument, I/O, access, not-supported and invalid-operation failures, and the match
        // limit of a regular expression, all end as the status line.
        Post([this, message = e.Message()] { SetStatusText(message); });
    } catch (const std::exception& e) {
        Post([this, message = QString::fromUtf8(e.what())] { SetStatusText(message); });
    }
    Post([this] {
        SetIsScanning(false);
        std::lock_guard lock(m_mutex);
        m_cancel.reset();
    });
}

void LogFilterViewModel::Cancel()
{
    // A copy shares the stop state; the stop callbacks (a remote channel closing) run
    // after the lock is released.
    std::optional<CancellationSource> source;
    {
        std::lock_guard lock(m_mutex);
        source = m_cancel;
    }
    if (source)
        source->request_stop();
}

QFuture<void> LogFilterViewModel::ExportAsync(std::shared_ptr<WriteStream> destination, CancellationToken token)
{
    if (!destination)
        return FailedFuture<void>(ArgumentError(QStringLiteral("destination")));
    QStringList texts;
    texts.reserve(m_results->Count());
    for (const LogLineViewModel& line : m_results->Rows())
        texts.append(line.Text);
    return RunAsync(ThreadPools::Disk(), [texts = std::move(texts), destination, token] {
        QString buffer;
        buffer.reserve(ExportBufferChars + 2);
        const auto write = [&] {
            destination->Write(buffer.toUtf8());
            buffer.clear();
        };
        for (const QString& text : texts) {
            ThrowIfCancellationRequested(token);
            buffer += text;
            buffer += QStringLiteral("\r\n");
            if (buffer.size() >= ExportBufferChars)
                write();
        }
        if (!buffer.isEmpty())
            write();
        destination->Flush();
    });
}

} // namespace Norvane
