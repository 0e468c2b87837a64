/*
 * Scans a log for matching lines on a pool thread and feeds them to a list model in batches.
 * Filter snapshots the options and services into a shared Run; RunBlocking opens or reuses the
 * source, whose sink and progress callbacks gather lines that are posted to the model. Batch size,
 * elapsed time and the bytes still pending decide when lines are sent, and WaitForTheUi holds the
 * scan back while the UI lags. The model's mutex guards the cancellation source, and the scanning
 * flag stays set until the run's last posted action clears it.
 */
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
#include <QPointer>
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

// The source opened by the first run, kept for the next ones.
struct LogFilterViewModel::SourceCache
{
    // Held only while the pointer is read or stored, not during the opening of the source, which
    // may take long.
    std::mutex mutex;
    std::shared_ptr<ILogFilterSource> source;
};

// What one run owns; only its thread touches it until a batch is handed to posted work. It
// holds everything the scan uses, so the model may go while the scan still runs.
struct LogFilterViewModel::Run
{
    explicit Run(VfsPath file)
        : path(std::move(file))
    {
    }
    // Set and read on the UI thread only.
    QPointer<LogFilterViewModel> owner;
    std::shared_ptr<IUiDispatcher> dispatcher;
    std::shared_ptr<ILogFilterService> service;
    std::shared_ptr<IFileSystemProvider> provider;
    VfsPath path;
    std::shared_ptr<ILocalizationService> localization;
    std::shared_ptr<SourceCache> sources;
    CancellationToken token;
    LineMatchOptions options;
    QList<LogLineViewModel> batch;
    // Size of the lines in batch, reset whenever they are handed over. The bytes field below is
    // the total of the whole run and is not reset.
    qint64 batchBytes = 0;
    QElapsedTimer sinceBatch;
    int matches = 0;
    qint64 bytes = 0;
    bool truncated = false;
    QElapsedTimer sinceProgress;
    // Bytes of lines posted to the UI thread that it has not added yet; the scan waits while
    // there are too many, so a slow UI never has the whole file queued up for it.
    std::mutex pendingMutex;
    // The _any kind is needed because only it offers a wait that takes a stop token.
    std::condition_variable_any pendingShown;
    qint64 pendingBytes = 0;

    // Called from the posted action once its rows are added. When the model has gone, that action
    // is dropped and the bytes stay counted; a waiting scan then ends through the token, which the
    // model's destructor has stopped.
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
    // Reserves room for a batch before it is posted. With a limit of 100, 70 pending and a batch
    // of 40, the scan waits, as 110 is too much. A batch of 150 passes once nothing is pending;
    // without that first condition it would wait for ever.
    void WaitForTheUi(qint64 size)
    {
        std::unique_lock lock(pendingMutex);
        const auto room = [this, size] { return pendingBytes == 0 || pendingBytes + size <= MaxPendingBytes; };
        // The wait gives false only when a stop was requested and there is still no room. With
        // room free, a stopped run gets through here and its batch is posted.
        if (!pendingShown.wait(lock, token, room))
            throw OperationCanceledError();
        pendingBytes += size;
    }
    // Runs the action on the UI thread while the model is there; dropped once it has gone.
    void Post(std::function<void(LogFilterViewModel&)> action)
    {
        dispatcher->Post([model = owner, action = std::move(action)] {
            if (model)
                action(*model);
        });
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
    , m_sourceCache(std::make_shared<SourceCache>())
{
    // The checks read the members, since the parameters have already been moved from.
    if (!m_service)
        throw ArgumentError(QStringLiteral("service"));
    if (!m_provider)
        throw ArgumentError(QStringLiteral("provider"));
    if (m_path.Path().isEmpty())
        throw ArgumentError(QStringLiteral("path"));
}

LogFilterViewModel::~LogFilterViewModel()
{
    // Requests the stop without waiting for the scan, which can finish on what its Run holds;
    // actions it posts afterwards are dropped.
    Cancel();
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

// Gives one pattern for each non-blank line. "error\r\n warn \n" splits into "error", "", " warn "
// and "", which leaves "error" and "warn". Regular expressions are trimmed too, so spaces at their
// ends do not count.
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
    // A negative count becomes 0 and a too large one the maximum; the same value fills both
    // context fields.
    const int context = std::clamp(m_contextLines, 0, LineMatchOptions::MaxContextLines);
    return LineMatchOptions { SplitPatterns(m_pattern), m_isRegex, m_matchCase, m_invertMatch, m_wholeWord,
        m_matchAll ? PatternCombine::And : PatternCombine::Or, context, context };
}

void LogFilterViewModel::SetProgress(double value)
{
    // NaN is unequal to itself, so without the second test a repeated NaN would raise the change
    // signal each time.
    if (m_progress == value || (std::isnan(m_progress) && std::isnan(value)))
        return;
    m_progress = value;
    RaisePropertyChanged(&LogFilterViewModel::ProgressChanged, "Progress");
}

QString LogFilterViewModel::DescribeMode(const ILocalizationService* localization, const QString& mode)
{
    if (mode == QLatin1String("server"))
        return Tr(localization, QStringLiteral("logfilter.modeServer"), QStringLiteral("server-side grep"));
    if (mode == QLatin1String("streaming"))
        return Tr(localization, QStringLiteral("logfilter.modeStreaming"), QStringLiteral("streaming"));
    // An unknown mode gives a null string, so the caller shows no mode text rather than a raw key.
    return QString();
}

// The number follows the default locale: in US English 1 gives "1 match" and 1200 gives "1,200
// matches". With truncated set, the count is worded as the first part of a longer result.
QString LogFilterViewModel::FoundStatus(const ILocalizationService* localization, int count, bool truncated)
{
    const QString number = QLocale().toString(count);
    const QString noun = count == 1 ? Tr(localization, QStringLiteral("logfilter.match1"), QStringLiteral("match"))
                                    : Tr(localization, QStringLiteral("logfilter.matchN"), QStringLiteral("matches"));
    if (truncated) {
        return TrFormat(localization, QStringLiteral("logfilter.foundTruncated"),
            QStringLiteral("Showing first {0} {1} (narrow the pattern)"), number, noun);
    }
    return TrFormat(localization, QStringLiteral("logfilter.found"), QStringLiteral("{0} {1}"), number, noun);
}

QFuture<void> LogFilterViewModel::Filter()
{
    // One run at a time: a call during a scan returns a ready future and leaves the running one
    // untouched.
    if (m_isScanning)
        return QtFuture::makeReadyFuture();
    // A local file may be filtered without a pattern; a remote one is refused here, before the old
    // results are cleared.
    if (SplitPatterns(m_pattern).isEmpty() && IsRemote()) {
        SetStatusText(Tr(m_localization, QStringLiteral("logfilter.needPatternRemote"),
            QStringLiteral("Enter a pattern to filter a remote file.")));
        return QtFuture::makeReadyFuture();
    }
    auto run = std::make_shared<Run>(m_path);
    {
        std::lock_guard lock(m_mutex);
        // Each run needs a new source, because a stop request cannot be taken back. The lock is
        // there because Cancel copies the same member.
        m_cancel.emplace();
        run->token = m_cancel->get_token();
    }
    m_results->Clear();
    SetMatchCount(0);
    SetIsScanning(true);
    SetProgress(0);
    SetStatusText(Tr(m_localization, QStringLiteral("logfilter.searching"), QStringLiteral("Filtering…")));
    // Taken before the task starts, so edits to the pattern or the switches during the scan affect
    // only the next run.
    run->options = BuildOptions();
    run->owner = this;
    run->dispatcher = m_dispatcher;
    run->service = m_service;
    run->provider = m_provider;
    run->localization = m_localization;
    run->sources = m_sourceCache;
    run->sinceBatch.start();
    run->sinceProgress.start();
    m_running = RunAsync(ThreadPools::Network(), [run] { RunBlocking(run); });
    return m_running;
}

void LogFilterViewModel::RunBlocking(const std::shared_ptr<Run>& run)
{
    const ILocalizationService* localization = run->localization.get();
    const auto flush = [run] {
        run->sinceBatch.restart();
        if (run->batch.isEmpty())
            return;
        const qint64 size = std::exchange(run->batchBytes, 0);
        // Waits before the batch is taken out of the run. If the wait is cancelled, the lines are
        // still in run->batch and the handler for cancellation below can show them.
        run->WaitForTheUi(size);
        run->Post([run, size, batch = std::exchange(run->batch, {})](LogFilterViewModel& model) mutable {
            model.m_results->AddRange(std::move(batch));
            run->BatchShown(size);
        });
    };
    // A UI that has shown everything gets the next lines at once, so lines found just before
    // the source goes quiet (a remote grep between bursts) are not held back; a busy one
    // gets them gathered.
    const auto flushWhenDue = [run, &flush] {
        // Any one of the three reasons is enough: a full batch, an old batch, or a UI with nothing
        // left to add.
        if (run->batchBytes >= MaxBatchBytes || run->sinceBatch.elapsed() >= BatchIntervalMs || run->UiCaughtUp())
            flush();
    };
    try {
        std::shared_ptr<ILogFilterSource> source;
        {
            std::lock_guard lock(run->sources->mutex);
            source = run->sources->source;
        }
        if (!source) {
            // Blocks this pool thread until the source is open and rethrows a failure to open. The
            // cache is filled only after success, so the next run tries again after a failure.
            source = run->service->OpenAsync(run->provider, run->path, run->token).result();
            std::lock_guard lock(run->sources->mutex);
            run->sources->source = source;
        }
        run->Post([mode = DescribeMode(localization, source->Mode())](
                      LogFilterViewModel& model) { model.SetModeText(mode); });
        const auto progress = [run, &flushWhenDue](double fraction) {
            // A scan that finds little still shows what it has found.
            flushWhenDue();
            // Reports closer together than the interval are skipped, except one of 1.0 or above,
            // so the end of the scan is not lost to the throttle.
            if (fraction < 1.0 && run->sinceProgress.elapsed() < ProgressIntervalMs)
                return;
            run->sinceProgress.restart();
            run->Post([fraction](LogFilterViewModel& model) { model.SetProgress(fraction); });
        };
        const auto sink = [run, &flushWhenDue](const QList<MatchedLine>& lines) {
            for (const MatchedLine& line : lines) {
                // Estimates memory rather than file size: a line of 100 characters counts 200
                // bytes for its text plus the fixed size of the row object. Context lines count as
                // well.
                const qint64 size = qint64(sizeof(LogLineViewModel)) + line.Text.size() * qint64(sizeof(QChar));
                run->bytes += size;
                // The line that crosses the limit is not added. Lines accepted earlier stay in the
                // batch and go out with the flush after the scan.
                if (run->bytes > MaxResultBytes) {
                    run->truncated = true;
                    return false;
                }
                run->batch.append(LogLineViewModel::From(line));
                run->batchBytes += size;
                // Context lines do not use up the match limit. The line is appended before it is
                // counted, so the match that reaches the limit is still shown.
                if (!line.IsContext && ++run->matches >= MaxMatches)
                    run->truncated = true;
                if (run->batchBytes >= MaxBatchBytes)
                    flushWhenDue();
            }
            flushWhenDue();
            return true;
        };
        source->Filter(run->options, MaxMatches, progress, sink, run->token);
        // Sends the remainder that no callback found due. It stays inside the try because its wait
        // can be cancelled like any other.
        flush();
        run->Post([count = run->matches, status = FoundStatus(localization, run->matches, run->truncated)](
                      LogFilterViewModel& model) {
            model.SetMatchCount(count);
            model.SetStatusText(status);
        });
    } catch (const OperationCanceledError&) {
        // What was found is shown; a UI that fell behind is not waited for any more.
        if (!run->batch.isEmpty())
            run->Post([batch = std::move(run->batch)](
                          LogFilterViewModel& model) mutable { model.m_results->AddRange(std::move(batch)); });
        // The count covers the matches found up to the stop, so it goes with the rows that remain
        // on show.
        run->Post([count = run->matches,
                      status = Tr(localization, QStringLiteral("logfilter.stopped"), QStringLiteral("Stopped."))](
                      LogFilterViewModel& model) {
            model.SetMatchCount(count);
            model.SetStatusText(status);
        });
    } catch (const NorvaneError& e) {
        // Argument, I/O, access, not-supported and invalid-operation failures, and the match
        // limit of a regular expression, all end as the status line.
        run->Post([message = e.Message()](LogFilterViewModel& model) { model.SetStatusText(message); });
    } catch (const std::exception& e) {
        run->Post([message = QString::fromUtf8(e.what())](LogFilterViewModel& model) { model.SetStatusText(message); });
    }
    // Posted after success, cancellation and the handled failures alike. Until it has run, Filter
    // refuses a new scan, so it cannot reset the cancellation source of a later run.
    run->Post([](LogFilterViewModel& model) {
        model.SetIsScanning(false);
        std::lock_guard lock(model.m_mutex);
        model.m_cancel.reset();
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
    // Empty when no run is active, which makes a cancel outside a scan do nothing.
    if (source)
        source->request_stop();
}

QFuture<void> LogFilterViewModel::ExportAsync(std::shared_ptr<WriteStream> destination, CancellationToken token)
{
    // A null destination is reported through the future, not thrown at the caller.
    if (!destination)
        return FailedFuture<void>(ArgumentError(QStringLiteral("destination")));
    // Copied before the task starts, so the pool thread does not touch the results, which a new
    // run may clear meanwhile. Context lines are exported too; line numbers are not.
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
            // Checked before each line; text already written to the destination stays there after
            // a cancellation.
            ThrowIfCancellationRequested(token);
            buffer += text;
            buffer += QStringLiteral("\r\n");
            // Tested only after a whole line, so a write cannot split a surrogate pair before the
            // UTF-8 conversion. Lines of 100 characters take 102 each with the line end: 40 make
            // 4080, and the 41st reaches 4182 and triggers the write.
            if (buffer.size() >= ExportBufferChars)
                write();
        }
        if (!buffer.isEmpty())
            write();
        // Reached with no results as well, in which case nothing has been written.
        destination->Flush();
    });
}

} // namespace Norvane
