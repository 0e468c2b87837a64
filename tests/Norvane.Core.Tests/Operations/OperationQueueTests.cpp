/*
 * Drives the operation queue with fake jobs whose run blocks on signals, so a test decides when a
 * job may end. The usual path is to enqueue held jobs, wait for `started`, act on the queue or the
 * job, set `release`, then wait for `done`. Jobs run on the queue's own thread, so a state is
 * asserted after a signal or call that settles it, or after Dispose, which joins that thread. The
 * deadlock test instead lets a job report progress freely while another thread enqueues, and it
 * fails by timeout rather than hanging.
 */
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/OperationQueue.h"
#include "Support/FakeJob.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Fake jobs that hold until the test lets them go; `done` is set when a run has ended.
struct Held
{
    Signal started;
    Signal release;
    std::shared_ptr<FakeJob> job;
    // Shared because the handler in `watch` keeps its own reference, so the signal exists for as
    // long as the handler does.
    std::shared_ptr<Signal> done = std::make_shared<Signal>();
    // Declared last, so it is destroyed first, before the job it watches.
    Subscription watch;

    // The run captures `this`: a Held must stay where it was built and outlive its job's run.
    explicit Held(bool fail = false)
    {
        job = std::make_shared<FakeJob>(
            [this, fail](FakeJob&, IConflictResolver&, PauseToken pause, CancellationToken token) {
                started.Set();
                // Cancelling also ends this wait. The Dispose test never sets `release` and would
                // hang otherwise.
                release.WaitOrCancel(token);
                // A job paused before its release stays here until it is resumed or cancelled.
                pause.WaitWhilePaused(token);
                if (fail)
                    throw IoError(QStringLiteral("write failed"));
            });
        watch = job->Updated().Subscribe([done = done](IFileOperation& op) {
            if (IsFinished(op.State()))
                done->Set();
        });
    }
};

class OperationQueueTest : public ::testing::Test
{
protected:
    // The fixture outlives the locals of a test body, so a test using Held waits for its last run
    // or disposes the queue before it returns.
    std::shared_ptr<OperationQueue> queue
        = std::make_shared<OperationQueue>(std::make_shared<AutoSkipConflictResolver>());
};

TEST_F(OperationQueueTest, RunsJobsOneAtATimeInOrder)
{
    Held first, second;
    // Atomic, because Changed is raised both on this thread by Enqueue and on the queue's thread.
    std::atomic<int> changes { 0 };
    auto sub = queue->Changed().Subscribe([&](IOperationQueue&) { ++changes; });
    queue->Enqueue(first.job);
    queue->Enqueue(second.job);
    EXPECT_GE(changes.load(), 2);
    ASSERT_TRUE(first.started.Wait());
    // The first job is still blocked in its run, so a second one that had left Queued would mean
    // two at a time.
    EXPECT_EQ(second.job->State(), OperationState::Queued);
    first.release.Set();
    ASSERT_TRUE(second.started.Wait());
    EXPECT_EQ(first.job->State(), OperationState::Completed);
    second.release.Set();
    ASSERT_TRUE(second.done->Wait());
    // Finished jobs stay listed, in the order they were added, until they are removed.
    EXPECT_EQ(queue->Operations(), (QList<std::shared_ptr<IFileOperation>> { first.job, second.job }));
}

TEST_F(OperationQueueTest, ChangedOnEnqueueOnEveryJobChangeAndAfterTheRun)
{
    Held job;
    std::atomic<int> changes { 0 };
    auto sub = queue->Changed().Subscribe([&](IOperationQueue&) { ++changes; });
    queue->Enqueue(job.job);
    // Puts Running before Paused, and the held `release` keeps Completed after both, so the count
    // below does not depend on timing.
    ASSERT_TRUE(job.started.Wait());
    job.job->Pause(); // raised on this thread, forwarded by the queue
    job.job->Resume();
    job.release.Set();
    ASSERT_TRUE(job.done->Wait());
    queue->Dispose(); // joins the consumer, so its last event has been raised
    // enqueue, Running, Paused, Running, Completed, end of run
    EXPECT_EQ(changes.load(), 6);
}

TEST_F(OperationQueueTest, AFaultedJobDoesNotStopTheQueue)
{
    Held failing(true), next;
    queue->Enqueue(failing.job);
    queue->Enqueue(next.job);
    failing.release.Set();
    // Set before the job starts; the test relies on a signal staying set until someone waits for
    // it.
    next.release.Set();
    ASSERT_TRUE(next.done->Wait());
    EXPECT_EQ(failing.job->State(), OperationState::Faulted);
    EXPECT_EQ(failing.job->ErrorMessage(), QStringLiteral("write failed"));
    EXPECT_EQ(next.job->State(), OperationState::Completed);
}

TEST_F(OperationQueueTest, CancelWhileQueuedNeverRunsLater)
{
    Held first, second, third;
    queue->Enqueue(first.job);
    queue->Enqueue(second.job);
    queue->Enqueue(third.job);
    ASSERT_TRUE(first.started.Wait());
    // The queue's thread is still inside the first job, so the state has to change within Cancel
    // itself.
    second.job->Cancel();
    EXPECT_EQ(second.job->State(), OperationState::Canceled);
    first.release.Set();
    third.release.Set();
    ASSERT_TRUE(third.done->Wait());
    // The third job has ended, so the second one's turn has passed and this answer is final.
    EXPECT_FALSE(second.job->Ran());
    EXPECT_EQ(second.job->State(), OperationState::Canceled);
    EXPECT_EQ(third.job->State(), OperationState::Completed);
}

TEST_F(OperationQueueTest, RemoveTakesOnlyFinishedJobs)
{
    Held running, paused, queued;
    queue->Enqueue(running.job);
    ASSERT_TRUE(running.started.Wait());
    queue->Enqueue(queued.job);
    // A plain int is enough: the running job is held, so the changes counted here come from calls
    // on this thread.
    int changes = 0;
    auto sub = queue->Changed().Subscribe([&](IOperationQueue&) { ++changes; });
    EXPECT_FALSE(queue->Remove(queued.job));
    EXPECT_FALSE(queue->Remove(running.job));
    running.job->Pause();
    // Drops what Pause raised, so the zero below shows that a refused Remove raises nothing.
    changes = 0;
    EXPECT_FALSE(queue->Remove(running.job));
    EXPECT_EQ(changes, 0);
    // Ended before the queue's thread goes on, since that thread would then raise Changed into the
    // plain int.
    sub.Reset();

    running.job->Resume();
    running.release.Set();
    queued.release.Set();
    ASSERT_TRUE(queued.done->Wait());
    EXPECT_TRUE(queue->Remove(running.job));
    EXPECT_FALSE(queue->Remove(running.job));
    EXPECT_EQ(queue->Operations(), (QList<std::shared_ptr<IFileOperation>> { queued.job }));
    EXPECT_THROW(queue->Remove(nullptr), ArgumentError);
    EXPECT_THROW(queue->Enqueue(nullptr), ArgumentError);
}

TEST_F(OperationQueueTest, DisposeCancelsTheRunningJobAndThoseNotStarted)
{
    Held running, waiting;
    queue->Enqueue(running.job);
    queue->Enqueue(waiting.job);
    ASSERT_TRUE(running.started.Wait());
    queue->Dispose();
    // Checked without waiting: Dispose may return only once the running job has ended.
    EXPECT_EQ(running.job->State(), OperationState::Canceled);
    EXPECT_EQ(waiting.job->State(), OperationState::Canceled);
    EXPECT_FALSE(waiting.job->Ran());
    EXPECT_THROW(queue->Enqueue(std::make_shared<FakeJob>()), InvalidOperationError);
}

// The queue forwards a job's progress (raised on the job's thread) as Changed; a Changed
// handler that pauses and resumes that job from another thread must never deadlock with it.
TEST_F(OperationQueueTest, AChangedHandlerMayPauseAJobThatReportsProgressOnAnotherThread)
{
    // Shared with the job, which may start only after this test's body has returned (the
    // queue's thread can be that late on a busy machine).
    struct Flags
    {
        std::atomic<bool> stop = false;
        // Holds the default id, which matches no running thread, until the job starts.
        std::atomic<std::thread::id> jobThread;
    };
    const auto flags = std::make_shared<Flags>();
    std::atomic<bool>& stop = flags->stop;
    std::atomic<std::thread::id>& jobThread = flags->jobThread;
    auto busy = std::make_shared<FakeJob>(
        [flags](FakeJob& self, IConflictResolver&, PauseToken pause, CancellationToken token) {
            flags->jobThread = std::this_thread::get_id();
            for (qint64 i = 0; !flags->stop && !token.stop_requested(); ++i) {
                self.ReportProgress({ QString(), 0, i, 0, 0 }, true);
                pause.WaitWhilePaused(token);
            }
        });
    Subscription handler = queue->Changed().Subscribe([&](IOperationQueue&) {
        thread_local bool inside = false; // Pause/Resume raise Changed again on this thread
        if (std::this_thread::get_id() != jobThread.load() && !inside) {
            inside = true;
            busy->Pause();
            busy->Resume();
            inside = false;
        }
    });
    queue->Enqueue(busy);
    std::promise<void> finished;
    std::thread driver([&] {
        // Each Enqueue raises Changed on this thread while the job raises it on its own.
        for (int i = 0; i < 300; ++i)
            queue->Enqueue(std::make_shared<FakeJob>());
        finished.set_value();
    });
    const bool done = finished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Lets the busy job end, so the queue can go on to the 300 jobs behind it.
    stop = true;
    if (!done) {
        driver.detach();
        FAIL() << "the handler and the job deadlocked";
    }
    driver.join();
    handler.Reset();
}

TEST(OperationQueue, NullResolverIsRefused)
{
    EXPECT_THROW(OperationQueue(nullptr), ArgumentError);
}

} // namespace
