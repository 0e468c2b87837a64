/*
 * Drives the log filter's view model with a scripted source and checks how found lines are
 * batched, bounded, cancelled, reported and exported. The fake service hands out one fake source,
 * which passes lines to the model's sink in blocks and then ends, fails or waits for cancellation.
 * Tests set the source's fields before starting a run and read its records afterwards; the atomic
 * counters and signals are what they use while it runs. Where the timing of the user interface
 * matters, a queued dispatcher holds posted work until the test runs it.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/ViewModels/LogFilterViewModel.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/LogFilter/ILogFilterService.h"
#include "Norvane.Core/LogFilter/ILogFilterSource.h"
#include "Support/MemoryFileSystemProvider.h"
#include "Support/QueuedDispatcher.h"
#include "Support/Signal.h"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

using namespace Norvane;

namespace {

// Emits `lines` matches (every `contextEvery`-th line a context line when set), then ends as
// `ending` says.
class FakeSource final : public ILogFilterSource
{
public:
    // How a run ends once all its lines are handed over; a sink that refuses a block ends it
    // earlier.
    enum class Ending { Normal, WaitForCancel, IoFailure };
    // Counts context lines too: 4 lines with every second one context are 2 matches.
    int lines = 0;
    int contextEvery = 0;
    // The text of every line when set (shared, so a test can hand gigabytes cheaply).
    QString text;
    // Atomic because a test reads it while the scan runs. It grows before the sink is called, so a
    // refused block is included, and it is not reset between runs.
    std::atomic<int> handed { 0 };
    // Belongs to the latest run and is plain, so read it after the run has finished.
    bool stoppedBySink = false;
    // Set once `reachAt` lines have been handed to the sink.
    int reachAt = -1;
    Testing::Signal reached;
    // Set when every line has been handed and the run waits for its cancellation.
    Testing::Signal waiting;
    Ending ending = Ending::Normal;
    QString mode = QStringLiteral("streaming");
    std::atomic<int> runs { 0 };
    LineMatchOptions lastOptions;
    int lastCap = 0;

    QString Mode() const override { return mode; }
    // Checks neither the cap nor, while handing lines, the token: stopping early depends on the
    // sink's answer. The options and cap are kept for the tests to inspect.
    void Filter(const LineMatchOptions& options, int maxMatches, const ProgressSink& progress,
        const MatchedLineSink& sink, CancellationToken token) override
    {
        ++runs;
        lastOptions = options;
        lastCap = maxMatches;
        QList<MatchedLine> block;
        stoppedBySink = false;
        // Hands over the gathered block and empties it; false means the sink wants no more. The
        // signal is set before the sink is called, since the sink may hold the scan back.
        const auto hand = [&] {
            handed += int(block.size());
            if (reachAt >= 0 && handed >= reachAt)
                reached.Set();
            stoppedBySink = !sink(block);
            block.clear();
            return !stoppedBySink;
        };
        for (int i = 1; i <= lines; ++i) {
            const bool context = contextEvery > 0 && i % contextEvery == 0;
            block.append(MatchedLine { i, 0, text.isEmpty() ? QStringLiteral("line %1 é").arg(i) : text, context });
            // 700 lines go out as blocks of 300, 300 and 100, the last one after the loop.
            if (block.size() == 300 && !hand())
                return;
        }
        if (!block.isEmpty() && !hand())
            return;
        // Reported before the ending is acted on, so failing and cancelled runs get it too.
        if (progress)
            progress(1.0);
        if (ending == Ending::IoFailure)
            throw IoError(QStringLiteral("The connection was lost."));
        if (ending == Ending::WaitForCancel) {
            waiting.Set();
            // Nothing else can set this fresh signal, so cancellation is what ends the wait.
            Testing::Signal().WaitOrCancel(token);
        }
    }
};

class FakeService final : public ILogFilterService
{
public:
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    // Shows whether the model opened the file again or kept the source it had.
    int opened = 0;
    QFuture<std::shared_ptr<ILogFilterSource>> OpenAsync(
        std::shared_ptr<IFileSystemProvider>, const VfsPath&, CancellationToken) override
    {
        ++opened;
        return QtFuture::makeReadyFuture(std::shared_ptr<ILogFilterSource>(source));
    }
    QFuture<DetectedEncoding> DetectEncodingAsync(
        std::shared_ptr<IFileSystemProvider>, const VfsPath&, CancellationToken) override
    {
        return QtFuture::makeReadyFuture(DetectedEncoding {});
    }
};

// Keeps what was written and notes a close, so a test can tell whether the export closed a stream
// it was given.
class BytesStream final : public WriteStream
{
public:
    QByteArray bytes;
    bool closed = false;
    void Write(const char* data, qint64 size) override { bytes.append(data, size); }
    void Close() override { closed = true; }
    void Abort() noexcept override { }
};

class LogFilterModel : public ::testing::Test
{
protected:
    // Status texts group digits, as in "1,234", so the locale is fixed here and put back to C
    // afterwards.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::shared_ptr<Testing::MemoryFileSystemProvider> provider = std::make_shared<Testing::MemoryFileSystemProvider>();

    // Passes no dispatcher. The scheme decides whether the model treats the file as remote.
    std::unique_ptr<LogFilterViewModel> Make(const QString& scheme = QStringLiteral("file"))
    {
        return std::make_unique<LogFilterViewModel>(
            service, provider, VfsPath(scheme, QStringLiteral("/logs/app.log")));
    }
};

TEST_F(LogFilterModel, LinesFoundWhileTheUiIsBusyReachItGathered)
{
    // Ten blocks of 300 from the source; the UI runs nothing until the scan has ended.
    service->source->lines = 3000;
    auto ui = std::make_shared<Testing::QueuedDispatcher>();
    auto model = std::make_unique<LogFilterViewModel>(
        service, provider, VfsPath(QStringLiteral("file"), QStringLiteral("/logs/app.log")), ui);
    // Attached before the run, or the first insertions would be missed.
    QSignalSpy inserted(&model->Results(), &QAbstractItemModel::rowsInserted);
    model->SetPattern(QStringLiteral("x"));
    // Blocks this thread, and the queued dispatcher runs nothing meanwhile, so the batches pile up
    // until RunUntil.
    model->Filter().waitForFinished();
    ui->RunUntil([&] { return !model->IsScanning(); });
    QList<int> sizes;
    int total = 0;
    for (const QList<QVariant>& args : inserted) {
        // The signal carries parent, first and last row, both ends included: rows 0 to 299 are
        // 300.
        sizes.append(args.at(2).toInt() - args.at(1).toInt() + 1);
        total += sizes.back();
    }
    // The first block goes at once; the rest wait for the UI as one batch (two, should the
    // scan have taken longer than a batch's interval).
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.front(), 300);
    EXPECT_LE(sizes.size(), 3);
    EXPECT_EQ(total, 3000);
    EXPECT_EQ(model->MatchCount(), 3000);
    EXPECT_EQ(model->Progress(), 1.0);
    EXPECT_EQ(model->ModeText(), QStringLiteral("streaming"));
}

TEST_F(LogFilterModel, ResultsAreBoundedByBytesAndContextIsClamped)
{
    // Lines of 64 KiB: the byte bound ends the run long before the match cap.
    service->source->lines = 100'000;
    // Each character takes two bytes, so a line counts as 128 KiB. 100,000 of them would come to
    // about 12 GiB, while that number is still below the match cap of 200,000.
    service->source->text = QString(64 * 1024, QLatin1Char('x'));
    auto model = Make();
    model->SetPattern(QStringLiteral("x"));
    model->SetContextLines(1'000'000);
    model->Filter().waitForFinished();
    EXPECT_TRUE(service->source->stoppedBySink);
    EXPECT_GT(model->MatchCount(), 0);
    // Widened before multiplying, as the byte total can exceed an int.
    EXPECT_LE(qint64(model->MatchCount()) * 128 * 1024, LogFilterViewModel::MaxResultBytes);
    EXPECT_TRUE(model->StatusText().startsWith(QStringLiteral("Showing first"))) << model->StatusText().toStdString();
    EXPECT_EQ(service->source->lastOptions.ContextBefore, LineMatchOptions::MaxContextLines);
    EXPECT_EQ(service->source->lastOptions.ContextAfter, LineMatchOptions::MaxContextLines);
}

TEST_F(LogFilterModel, TheScanWaitsWhileTheUiFallsBehind)
{
    service->source->text = QString(1024, QLatin1Char('x'));
    // The estimated cost of one row: the row object plus two bytes for each of its 1024
    // characters.
    const qint64 rowBytes = qint64(sizeof(LogLineViewModel)) + service->source->text.size() * qint64(sizeof(QChar));
    const int inFlight = int((LogFilterViewModel::MaxPendingBytes + LogFilterViewModel::MaxBatchBytes) / rowBytes);
    // Four times what may be in flight, so a scan that did not wait would pass the limit clearly.
    const int total = 4 * inFlight;
    service->source->lines = total;
    // Signals when about a full queue of lines has been handed, not counting the batch still being
    // gathered.
    service->source->reachAt = int(LogFilterViewModel::MaxPendingBytes / rowBytes);
    auto ui = std::make_shared<Testing::QueuedDispatcher>();
    auto model = std::make_unique<LogFilterViewModel>(
        service, provider, VfsPath(QStringLiteral("file"), QStringLiteral("/logs/app.log")), ui);
    model->SetPattern(QStringLiteral("x"));
    QFuture<void> run = model->Filter();
    // The UI thread is busy elsewhere: nothing posted is shown.
    ASSERT_TRUE(service->source->reached.Wait());
    // Must come before the wait: the scan is held back by a queue that nobody empties, so waiting
    // first could hang.
    model->Cancel();
    run.waitForFinished();
    // Queued lines plus the batch being gathered, plus one block of the source.
    EXPECT_LE(service->source->handed, inFlight + 301);
    // What was found is shown once the UI gets to it.
    ui->RunUntil([&] { return !model->IsScanning(); });
    // Lines of the block the cancel cut short were never taken.
    EXPECT_LE(model->Results().Count(), int(service->source->handed));
    // At most the last block of 300 can be missing, because it was counted before the sink
    // answered.
    EXPECT_GE(model->Results().Count(), int(service->source->handed) - 300);
}

TEST_F(LogFilterModel, FoundStatusCountsMatchesOnly)
{
    struct Case
    {
        int lines;
        int contextEvery;
        QString status;
        int matches;
    };
    // Covers singular, zero, digit grouping, context lines and the cap. With 4 lines and every
    // second one context, 2 matches are reported but 4 rows shown. Reaching exactly 200,000
    // already gives the "Showing first" text.
    for (const Case& c : { Case { 1, 0, "1 match", 1 }, Case { 0, 0, "0 matches", 0 },
             Case { 1234, 0, "1,234 matches", 1234 }, Case { 4, 2, "2 matches", 2 },
             Case { 200000, 0, "Showing first 200,000 matches (narrow the pattern)", 200000 } }) {
        // All cases share one source, so both fields are set each time. No pattern is set either:
        // a local file can be filtered without one.
        service->source->lines = c.lines;
        service->source->contextEvery = c.contextEvery;
        auto model = Make();
        model->Filter().waitForFinished();
        EXPECT_EQ(model->StatusText(), c.status);
        EXPECT_EQ(model->MatchCount(), c.matches);
        EXPECT_EQ(model->Results().Count(), c.lines);
    }
    EXPECT_EQ(service->source->lastCap, LogFilterViewModel::MaxMatches);
}

TEST_F(LogFilterModel, CancelKeepsTheLinesTaken)
{
    service->source->lines = 700;
    service->source->ending = FakeSource::Ending::WaitForCancel;
    auto model = Make();
    QFuture<void> run = model->FilterCommand()->Execute();
    // By now all 700 lines are handed over, so the cancel cannot cut a block short and the counts
    // below are exact.
    ASSERT_TRUE(service->source->waiting.Wait());
    model->Filter(); // ignored while scanning
    model->CancelCommand()->Execute();
    run.waitForFinished();
    EXPECT_EQ(model->Results().Count(), 700);
    EXPECT_EQ(model->MatchCount(), 700);
    EXPECT_EQ(model->StatusText(), QStringLiteral("Stopped."));
    EXPECT_FALSE(model->IsScanning());
    // One run proves that the second Filter call did not start another.
    EXPECT_EQ(service->source->runs.load(), 1);
    model->Cancel(); // without a run: nothing
}

TEST_F(LogFilterModel, FailureKeepsFlushedLinesAndShowsTheMessage)
{
    service->source->lines = 700;
    service->source->ending = FakeSource::Ending::IoFailure;
    auto model = Make();
    model->Filter().waitForFinished();
    // Every block went to an idle UI at once, so all were shown before the failure.
    EXPECT_EQ(model->Results().Count(), 700);
    // The match count stays 0 after a failure although the rows remain, unlike after a cancel,
    // where it is 700.
    EXPECT_EQ(model->MatchCount(), 0);
    EXPECT_EQ(model->StatusText(), QStringLiteral("The connection was lost."));
    EXPECT_FALSE(model->IsScanning());
}

TEST_F(LogFilterModel, RemoteFileNeedsAPattern)
{
    auto model = Make(QStringLiteral("sftp"));
    EXPECT_TRUE(model->IsRemote());
    // Blank lines yield no pattern, so this counts as empty.
    model->SetPattern(QStringLiteral(" \n\r\n  "));
    model->Filter().waitForFinished();
    EXPECT_EQ(model->StatusText(), QStringLiteral("Enter a pattern to filter a remote file."));
    // The refusal comes before the remote file is opened.
    EXPECT_EQ(service->opened, 0);
    EXPECT_FALSE(model->IsScanning());
}

TEST_F(LogFilterModel, SecondRunReusesTheSourceAndBuildsTheRequest)
{
    auto model = Make();
    // Split at line breaks, trimmed, and emptied of blank lines, this gives "error" and "warn".
    model->SetPattern(QStringLiteral("  error \n\n warn  "));
    model->SetMatchAll(true);
    model->SetContextLines(2);
    model->SetIsRegex(true);
    model->Filter().waitForFinished();
    model->Filter().waitForFinished();
    // Two runs with one opening: the source is kept between them.
    EXPECT_EQ(service->opened, 1);
    EXPECT_EQ(service->source->runs.load(), 2);
    const LineMatchOptions& o = service->source->lastOptions;
    EXPECT_EQ(o.Patterns, (QStringList { "error", "warn" }));
    EXPECT_EQ(o.Combine, PatternCombine::And);
    EXPECT_EQ(o.ContextBefore, 2);
    EXPECT_EQ(o.ContextAfter, 2);
    EXPECT_TRUE(o.IsRegex);
    EXPECT_EQ(model->FileName(), QStringLiteral("app.log"));
}

TEST_F(LogFilterModel, ExportWritesUtf8WithCrLf)
{
    service->source->lines = 2;
    service->source->contextEvery = 2;
    auto model = Make();
    auto empty = std::make_shared<BytesStream>();
    // Exporting before the first run writes nothing and is no error.
    model->ExportAsync(empty).waitForFinished();
    EXPECT_TRUE(empty->bytes.isEmpty());
    model->Filter().waitForFinished();
    auto out = std::make_shared<BytesStream>();
    model->ExportAsync(out).waitForFinished();
    // The two escaped bytes are "é" in UTF-8, and the last line gets its line break too.
    EXPECT_EQ(out->bytes, QByteArray("line 1 \xC3\xA9\r\nline 2 \xC3\xA9\r\n"));
    // The export leaves the stream open, so closing it is up to the caller.
    EXPECT_FALSE(out->closed);
    EXPECT_THROW(model->ExportAsync(nullptr).waitForFinished(), ArgumentError);
}

// Zero and negative numbers mean that no line number is known; a context line with a number still
// shows it.
TEST(LogLineViewModel, LineNumberTextIsEmptyForUnnumberedLines)
{
    EXPECT_EQ((LogLineViewModel { 0, "x", false }).LineNumberText(), QString());
    EXPECT_EQ((LogLineViewModel { -1, "x", false }).LineNumberText(), QString());
    EXPECT_EQ((LogLineViewModel { 12, "x", true }).LineNumberText(), QStringLiteral("12"));
}

} // namespace
