/*
 * Checks the operation queue's view model against a real queue, then the texts of a single row and
 * the equality of toolbar buttons. Queue tests enqueue fake jobs; work the view model hands to the
 * dispatcher is posted to the Qt event loop, so it runs only while a test pumps events. Gated jobs
 * announce that they have started and then block, which lets a test look at a row in mid-run
 * before it cancels or releases the job.
 */
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.App/ViewModels/ToolbarButtonViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Support/FakeJob.h"
#include "Support/Signal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace Norvane {
namespace {

using Testing::FakeJob;
using Testing::Signal;

// Runs posted work until the condition holds; the queue's worker raises events meanwhile.
template <typename Fn> bool Eventually(Fn condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // A condition that never holds ends after 30 seconds with false, so the calling assertion
        // fails instead of hanging.
        if (timer.elapsed() > 30000)
            return false;
        // Posted actions run here, on the test's own thread; the short sleep leaves the worker
        // time without a busy loop.
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

// Queues onto the test's main thread, as the desktop dispatcher queues onto the event loop.
class QueuedDispatcher final : public IUiDispatcher
{
public:
    void Post(std::function<void()> action) override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
    }
    void Post(const QObject* context, std::function<void()> action) override
    {
        // The action runs on the context's thread, and Qt drops the queued call if the context is
        // destroyed first. invokeMethod takes a non-const object, hence the cast.
        QMetaObject::invokeMethod(const_cast<QObject*>(context), std::move(action), Qt::QueuedConnection);
    }
};

// Handshake between a test and a running job: the job sets Started, the test sets Release.
struct Gate
{
    Signal Started;
    Signal Release;
};

// Builds a job that reports 3 of 10 and then waits for Release or cancellation. Progress is set
// before Started, so a test that has waited for Started knows the numbers are in place. The lambda
// shares ownership of the gate, which therefore lives as long as the job's body. With no failure
// given the body simply returns after the wait.
std::shared_ptr<FakeJob> GatedJob(std::shared_ptr<Gate> gate, std::function<void()> failure = {})
{
    return std::make_shared<FakeJob>(
        [gate, failure](FakeJob& job, IConflictResolver&, PauseToken, CancellationToken token) {
            job.SetProgress(OperationProgress { QStringLiteral("report.pdf"), 0, 0, 10, 3 });
            gate->Started.Set();
            gate->Release.WaitOrCancel(token);
            if (failure)
                failure();
        });
}

class OperationQueueViewModelTest : public ::testing::Test
{
protected:
    std::shared_ptr<OperationQueue> queue
        = std::make_shared<OperationQueue>(std::make_shared<AutoSkipConflictResolver>());
    std::shared_ptr<QueuedDispatcher> dispatcher = std::make_shared<QueuedDispatcher>();
    // Declared after the queue and the dispatcher because it is built from them; it is also
    // destroyed before them.
    OperationQueueViewModel model { queue, dispatcher };

    // Looked up anew on each call, so a caller must first know that the row exists.
    OperationItemViewModel* Row(int i) const { return model.Operations()->At(i); }
};

TEST_F(OperationQueueViewModelTest, JobCompletedBeforeTheFirstSyncNeverGetsARowAndLeavesTheQueue)
{
    auto job = std::make_shared<FakeJob>();
    // Runs the job on the test thread, so it is already Completed when the queue first sees it.
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(job->State(), OperationState::Completed);
    queue->Enqueue(job);
    ASSERT_TRUE(Eventually([&] { return queue->Operations().isEmpty(); }));
    EXPECT_EQ(model.Operations()->Count(), 0);
    EXPECT_FALSE(model.HasOperations());
}

TEST_F(OperationQueueViewModelTest, RunningRowShowsStateCountsAndItemThenCancelRemovesIt)
{
    auto gate = std::make_shared<Gate>();
    auto job = GatedJob(gate);
    queue->Enqueue(job);
    ASSERT_TRUE(gate->Started.Wait());
    ASSERT_TRUE(Eventually([&] { return model.Operations()->Count() == 1 && Row(0)->IsRunning(); }));
    // Polled separately from IsRunning, since the text may change in a later event. The last two
    // progress values, 10 and 3, give "3/10" and the fraction 0.3.
    ASSERT_TRUE(Eventually([&] { return Row(0)->Status() == QStringLiteral("Running 3/10 · report.pdf"); }));
    EXPECT_DOUBLE_EQ(Row(0)->Fraction(), 0.3);
    EXPECT_EQ(Row(0)->CancelCaption(), QStringLiteral("Cancel"));
    EXPECT_EQ(Row(0)->Title(), QStringLiteral("Fake"));
    EXPECT_TRUE(model.HasOperations());

    // Release is never set in this test, so only the cancellation can end the job's wait.
    Row(0)->CancelCommand()->Execute();
    ASSERT_TRUE(Eventually([&] { return model.Operations()->Count() == 0; }));
    EXPECT_EQ(job->State(), OperationState::Canceled);
    EXPECT_TRUE(Eventually([&] { return queue->Operations().isEmpty(); }));
}

TEST_F(OperationQueueViewModelTest, FaultedRowEndsWithTheMessageAndCloseRemovesIt)
{
    auto gate = std::make_shared<Gate>();
    auto job = GatedJob(gate, [] { throw IoError(QStringLiteral("disk full")); });
    queue->Enqueue(job);
    ASSERT_TRUE(gate->Started.Wait());
    gate->Release.Set();
    // The count is tested first, so Row(0) is not asked for before the row exists.
    ASSERT_TRUE(Eventually([&] { return model.Operations()->Count() == 1 && Row(0)->IsFaulted(); }));
    EXPECT_TRUE(Row(0)->Status().endsWith(QStringLiteral(" — disk full"))) << Row(0)->Status().toStdString();
    EXPECT_EQ(Row(0)->CancelCaption(), QStringLiteral("Close"));
    // On a faulted row Cancel dismisses it, which is why its caption reads "Close".
    Row(0)->Cancel();
    ASSERT_TRUE(Eventually([&] { return model.Operations()->Count() == 0; }));
    EXPECT_TRUE(queue->Operations().isEmpty());
}

TEST(OperationItemViewModelTexts, StateTextsAndTitles)
{
    // The last case casts a number that matches none of the states above it; its text is then the
    // number itself.
    const std::pair<OperationState, const char*> states[] = {
        { OperationState::Queued, "Queued" },
        { OperationState::Running, "Running" },
        { OperationState::Paused, "Paused" },
        { OperationState::Completed, "Completed" },
        { OperationState::Faulted, "Error" },
        { OperationState::Canceled, "Canceled" },
        { static_cast<OperationState>(42), "42" },
    };
    for (const auto& [state, text] : states)
        EXPECT_EQ(OperationItemViewModel::StateText(nullptr, state), QString::fromLatin1(text));

    auto dispatcher = std::make_shared<ImmediateUiDispatcher>();
    OperationItemViewModel row(std::make_shared<FakeJob>(), dispatcher);
    EXPECT_EQ(row.Status(), QStringLiteral("Queued"));
    EXPECT_EQ(row.Title(), QStringLiteral("Fake")); // not in the table: shown unchanged
}

TEST(ToolbarButtonViewModelTest, EqualityAndKinds)
{
    const ToolbarButtonViewModel a { QStringLiteral("Copy"), QStringLiteral("file.copy"), QStringLiteral("⧉"),
        ToolbarItemKind::Action, {}, {} };
    ToolbarButtonViewModel b = a;
    EXPECT_EQ(a, b);
    // Only the letter case of the label changes, which is enough to make the two buttons unequal.
    b.Label = QStringLiteral("copy");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.IsButton());
    EXPECT_FALSE(a.IsSeparator());
    const ToolbarButtonViewModel separator { {}, {}, {}, ToolbarItemKind::Separator, {}, {} };
    EXPECT_FALSE(separator.IsButton());
    const ToolbarButtonViewModel command { QStringLiteral("Term"), {}, {}, ToolbarItemKind::Command,
        QStringLiteral("xterm"), {} };
    // A command counts as a button as well, so IsButton is true for actions and commands and false
    // for separators.
    EXPECT_TRUE(command.IsButton());
    EXPECT_TRUE(command.IsCommand());
}

} // namespace
} // namespace Norvane
