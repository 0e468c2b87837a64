/*
 * Checks how a job moves between its states when it is run, paused, resumed, cancelled or fails,
 * and that these calls stay consistent when they come from several threads. The work is a lambda
 * inside a FakeJob; signals hold it at a known point while the test acts on the job, and the
 * cancellation token or a release lets it go on. The later tests cover what a job reports
 * (progress events, fractions), how a resolver's answer is awaited, and how the pause gate
 * measures time, with a fake clock in place of real waiting.
 */
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/FileOperationBase.h"
#include "Support/FakeClock.h"
#include "Support/FakeJob.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <barrier>
#include <future>
#include <optional>
#include <thread>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Run refuses a null resolver, so jobs get this one even where their work asks nothing.
const auto kSkip = std::make_shared<AutoSkipConflictResolver>();

FileSystemEntry Entry(const QString& name)
{
    FileSystemEntry entry { name, VfsPath::FromLocal(QStringLiteral("/") + name), 0, {}, {}, FileEntryAttributes::None,
        false, false };
    return entry;
}

// A job that signals when its work has started and then holds until released (or until
// its token is cancelled), passing the pause gate on the way out.
struct HeldJob
{
    Signal started;
    Signal release;
    // The lambda holds this, so a HeldJob has to stay where it is and outlive its run. The token
    // goes to both waits: a cancelled job gets out of the hold without release, and out of the
    // gate without Resume.
    std::shared_ptr<FakeJob> job
        = std::make_shared<FakeJob>([this](FakeJob&, IConflictResolver&, PauseToken pause, CancellationToken token) {
              started.Set();
              release.WaitOrCancel(token);
              pause.WaitWhilePaused(token);
          });
    QFuture<void> run;

    // Comes back once the work is inside its hold, so a Pause or Cancel that follows meets a
    // running job and not one still queued.
    void Start()
    {
        run = job->RunAsync(kSkip, {});
        ASSERT_TRUE(started.Wait());
    }
    // The work passes the gate after the release, so a paused job must be resumed or cancelled
    // first, or this waits for good.
    void Finish()
    {
        release.Set();
        run.waitForFinished();
    }
};

enum class Setup { Queued, Running, Paused, Completed, Faulted, Canceled };
enum class Action { Pause, Resume, Cancel };

struct StateCase
{
    Setup setup;
    Action action;
    OperationState immediately; // right after the action
    OperationState finally; // after the work has been let go
    // Cancel of a running job acts through the work, which may end before we look.
    bool mayAlreadyBeFinal = false;
};

class StateTable : public ::testing::TestWithParam<StateCase>
{
};

// Brings a job into the setup state, applies one action, and looks at the state twice: right after
// the action and once the work has ended.
TEST_P(StateTable, ActionMovesOnlyWhereAllowed)
{
    const StateCase c = GetParam();
    HeldJob held;
    switch (c.setup) {
    case Setup::Queued:
        break;
    case Setup::Running:
        held.Start();
        break;
    case Setup::Paused:
        held.Start();
        held.job->Pause();
        break;
    case Setup::Completed:
        // Run blocks this thread until the work returns, so the release has to come first.
        held.release.Set();
        held.job->Run(kSkip, {});
        break;
    case Setup::Faulted: {
        FakeJob::Work fail = [](FakeJob&, IConflictResolver&, PauseToken, CancellationToken) {
            throw IoError(QStringLiteral("disk on fire"));
        };
        // Takes the place of the holding job: this one throws as soon as it runs, so it needs no
        // release.
        held.job = std::make_shared<FakeJob>(fail);
        held.job->Run(kSkip, {});
        break;
    }
    case Setup::Canceled:
        held.job->Cancel();
        break;
    }

    switch (c.action) {
    case Action::Pause:
        held.job->Pause();
        break;
    case Action::Resume:
        held.job->Resume();
        break;
    case Action::Cancel:
        held.job->Cancel();
        break;
    }
    const OperationState now = held.job->State();
    if (!(c.mayAlreadyBeFinal && now == c.finally)) {
        EXPECT_EQ(now, c.immediately);
    }

    // The future is valid only after Start, that is for Running and Paused. Jobs that were
    // finished in the setup take neither branch, and their state is simply read again.
    if (held.run.isValid()) {
        held.job->Resume(); // a paused job has to be let through the gate to finish
        held.Finish();
    } else if (c.setup == Setup::Queued) {
        // A job still queued is run now. A Pause made before must not have closed the gate, or
        // this Run would wait there; after a Cancel, Run must leave the state at Canceled.
        held.release.Set();
        held.job->Run(kSkip, {});
    }
    EXPECT_EQ(held.job->State(), c.finally);
}

using S = OperationState;
// A row reads setup, action, state at once, state at the end. Paused, Resume, Running, Completed:
// a held job is paused, Resume makes it Running, and it completes when released. The trailing true
// stands on the two rows where Cancel meets work in progress, whose thread may reach Canceled
// before the test reads the state.
INSTANTIATE_TEST_SUITE_P(Operations, StateTable,
    ::testing::Values(
        // Queued: only Cancel acts, and the work then never runs.
        StateCase { Setup::Queued, Action::Pause, S::Queued, S::Completed },
        StateCase { Setup::Queued, Action::Resume, S::Queued, S::Completed },
        StateCase { Setup::Queued, Action::Cancel, S::Canceled, S::Canceled },
        StateCase { Setup::Running, Action::Pause, S::Paused, S::Completed },
        StateCase { Setup::Running, Action::Resume, S::Running, S::Completed },
        StateCase { Setup::Running, Action::Cancel, S::Running, S::Canceled, true },
        StateCase { Setup::Paused, Action::Pause, S::Paused, S::Completed },
        StateCase { Setup::Paused, Action::Resume, S::Running, S::Completed },
        // Pause then Cancel: Paused straight to Canceled.
        StateCase { Setup::Paused, Action::Cancel, S::Paused, S::Canceled, true },
        // Finished states are final.
        StateCase { Setup::Completed, Action::Pause, S::Completed, S::Completed },
        StateCase { Setup::Completed, Action::Resume, S::Completed, S::Completed },
        StateCase { Setup::Completed, Action::Cancel, S::Completed, S::Completed },
        StateCase { Setup::Faulted, Action::Pause, S::Faulted, S::Faulted },
        StateCase { Setup::Faulted, Action::Cancel, S::Faulted, S::Faulted },
        StateCase { Setup::Canceled, Action::Pause, S::Canceled, S::Canceled },
        StateCase { Setup::Canceled, Action::Resume, S::Canceled, S::Canceled }));

TEST(FileOperationBase, CancelWhileQueuedNeverRunsTheWork)
{
    auto job = std::make_shared<FakeJob>();
    job->Cancel();
    job->Run(kSkip, {});
    EXPECT_FALSE(job->Ran());
    EXPECT_EQ(job->State(), OperationState::Canceled);
    // Being cancelled is not a failure, so there is no error to report.
    EXPECT_EQ(job->Error(), nullptr);
}

TEST(FileOperationBase, PauseThenCancelNeverPassesThroughRunning)
{
    HeldJob held;
    held.Start();
    held.job->Pause();
    QList<OperationState> seen;
    // Subscribed after Pause, so the Running state from the start of the job is not recorded and
    // one seen here could come only from the cancellation.
    auto sub = held.job->Updated().Subscribe([&](IFileOperation& op) { seen.append(op.State()); });
    held.job->Cancel();
    // Neither release nor Resume is called: the cancelled token alone has to bring the work out of
    // its hold and past the closed gate.
    held.run.waitForFinished();
    EXPECT_EQ(held.job->State(), OperationState::Canceled);
    EXPECT_FALSE(seen.contains(OperationState::Running));
}

// Pause and Resume hammered from another thread while runs end: a finished job must
// stay finished (the old read-then-write let a late Pause turn Completed into Paused).
TEST(FileOperationBase, PauseRacingTheEndNeverReopensAFinishedJob)
{
    for (int i = 0; i < 300; ++i) {
        auto job = std::make_shared<FakeJob>([](FakeJob&, IConflictResolver&, PauseToken pause,
                                                 CancellationToken token) { pause.WaitWhilePaused(token); });
        std::atomic<bool> done { false };
        std::jthread hammer([&] {
            while (!done) {
                job->Pause();
                // Each Pause is paired with a Resume, so work caught at the gate is let through
                // and Run can end.
                job->Resume();
            }
            // The flag is set after Run has returned, so this Pause is certain to reach a job that
            // is already finished, even if the loop missed the moment.
            job->Pause();
        });
        job->Run(kSkip, {});
        done = true;
        hammer.join();
        ASSERT_EQ(job->State(), OperationState::Completed) << "iteration " << i;
    }
}

// A Pause and a Resume from two threads at once: whichever wins, the job's state and its
// gate agree afterwards (the gate used to change after the state, outside the lock, so a
// Running job could be left behind a closed gate for good).
TEST(FileOperationBase, PauseAndResumeFromTwoThreadsKeepStateAndGateTogether)
{
    HeldJob held;
    PauseToken gate;
    // Keeps a copy of the token the job gave its work, so that the gate can be compared with the
    // state from outside. It is stored before started is set, and Start waits for that signal, so
    // the test thread reads it safely ordered after the write.
    held.job = std::make_shared<FakeJob>([&](FakeJob&, IConflictResolver&, PauseToken pause, CancellationToken token) {
        gate = pause;
        held.started.Set();
        held.release.WaitOrCancel(token);
    });
    held.Start();
    constexpr int Rounds = 20000;
    // Three parties: the two threads and this one. Each round meets here twice, first to let Pause
    // and Resume go at the same moment, then to be sure both have returned before state and gate
    // are compared.
    std::barrier sync(3);
    std::jthread pauser([&] {
        for (int i = 0; i < Rounds; ++i) {
            sync.arrive_and_wait();
            held.job->Pause();
            sync.arrive_and_wait();
        }
    });
    std::jthread resumer([&] {
        for (int i = 0; i < Rounds; ++i) {
            sync.arrive_and_wait();
            held.job->Resume();
            sync.arrive_and_wait();
        }
    });
    int mismatches = 0;
    for (int i = 0; i < Rounds; ++i) {
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        if ((held.job->State() == OperationState::Paused) != gate.IsPaused())
            ++mismatches;
        // Whoever won, the next round begins from Running. The other two threads cannot start it
        // yet, as they need this one at the barrier.
        held.job->Resume();
    }
    EXPECT_EQ(mismatches, 0);
    held.Finish();
    EXPECT_EQ(held.job->State(), OperationState::Completed);
}

// Cancel runs the work's stop callbacks; one that asks the job for its state must not
// meet the job's own lock still held.
TEST(FileOperationBase, AStopCallbackMayReadTheJobsState)
{
    Signal started;
    std::optional<OperationState> seen;
    auto job = std::make_shared<FakeJob>([&](FakeJob& self, IConflictResolver&, PauseToken, CancellationToken token) {
        // Registered before started is set, so Cancel is sure to find it. Stop callbacks run on
        // the thread that requests the stop, here inside Cancel. The destructor waits for a
        // callback still under way on another thread, so seen is written before the run ends.
        std::stop_callback onStop(token, [&] { seen = self.State(); });
        started.Set();
        Signal never;
        never.WaitOrCancel(token);
    });
    QFuture<void> run = job->RunAsync(kSkip, {});
    ASSERT_TRUE(started.Wait());
    std::promise<void> cancelled;
    // Cancel gets a thread of its own so that a deadlock shows as a timeout here instead of
    // blocking the test thread.
    std::thread canceller([&] {
        job->Cancel();
        cancelled.set_value();
    });
    const bool returned = cancelled.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ASSERT_TRUE(returned) << "Cancel deadlocked in the stop callback";
    canceller.join();
    run.waitForFinished();
    // Cancel only asks the work to stop; the state turns to Canceled when the work has ended, so
    // the callback still sees Running.
    EXPECT_EQ(seen, OperationState::Running);
    EXPECT_EQ(job->State(), OperationState::Canceled);
}

TEST(FileOperationBase, AnOwnedJobOutlivesItsCallerWhileItRuns)
{
    Signal started;
    Signal release;
    std::weak_ptr<FakeJob> weak;
    QFuture<void> run;
    {
        auto job = std::make_shared<FakeJob>([&](FakeJob&, IConflictResolver&, PauseToken, CancellationToken token) {
            started.Set();
            release.WaitOrCancel(token);
        });
        // The weak pointer watches the job without keeping it alive. The end of this scope drops
        // the test's own pointer while the work is held, so what keeps the job after that is the
        // run itself.
        weak = job;
        run = job->RunAsync(kSkip, {});
        ASSERT_TRUE(started.Wait());
    }
    EXPECT_FALSE(weak.expired()) << "the run holds its job";
    release.Set();
    run.waitForFinished();
}

// Sorts the ways work can end. A plain return completes the job and an exception faults it with
// its message, while a declined question cancels it without an error.
TEST(FileOperationBase, OutcomeOfTheWork)
{
    struct Case
    {
        const char* name;
        FakeJob::Work work;
        OperationState state;
        QString message;
    };
    const QList<Case> cases = {
        { "returns", [](FakeJob&, IConflictResolver&, PauseToken, CancellationToken) {}, S::Completed, {} },
        { "io error",
            [](FakeJob&, IConflictResolver&, PauseToken, CancellationToken) {
                throw IoError(QStringLiteral("broken"));
            },
            S::Faulted, QStringLiteral("broken") },
        { "library timeout reported as cancellation",
            [](FakeJob&, IConflictResolver&, PauseToken, CancellationToken) {
                // Nobody cancelled this job, so a cancellation error out of the work counts as a
                // failure and its text is kept; shown as Canceled, a timeout would pass for the
                // user's own wish.
                throw OperationCanceledError(QStringLiteral("timed out"));
            },
            S::Faulted, QStringLiteral("timed out") },
        { "timeout error",
            [](FakeJob&, IConflictResolver&, PauseToken, CancellationToken) {
                throw TimeoutError(QStringLiteral("slow"));
            },
            S::Faulted, QStringLiteral("slow") },
        { "resolver declined",
            [](FakeJob& job, IConflictResolver&, PauseToken, CancellationToken token) {
                struct Declining final : IConflictResolver
                {
                    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
                    {
                        return FailedFuture<ConflictDecision>(OperationCanceledError());
                    }
                } declining;
                const FileSystemEntry entry = Entry(QStringLiteral("x"));
                // The resolver fails with the same error type as the timeout case above, but
                // through AskResolver it means that the question was declined, and the job ends
                // Canceled.
                job.AskResolver(declining, ConflictInfo { entry, entry }, token);
            },
            S::Canceled, {} },
    };
    for (const Case& c : cases) {
        auto job = std::make_shared<FakeJob>(c.work);
        job->Run(kSkip, {});
        EXPECT_EQ(job->State(), c.state) << c.name;
        EXPECT_EQ(job->ErrorMessage(), c.message) << c.name;
        EXPECT_EQ(job->Error() != nullptr, c.state == S::Faulted) << c.name;
    }
}

TEST(FileOperationBase, NullResolverIsRefusedAndChangesNothing)
{
    auto job = std::make_shared<FakeJob>();
    try {
        job->Run(nullptr, {});
        FAIL() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), QStringLiteral("resolver"));
    }
    // The check comes before any change of state, so the refused job is still Queued.
    EXPECT_EQ(job->State(), OperationState::Queued);
    EXPECT_THROW(job->RunAsync(nullptr, {}).waitForFinished(), ArgumentError);
}

TEST(FileOperationBase, ProgressEventsAreCoalesced)
{
    auto clock = std::make_shared<FakeClock>();
    int events = 0;
    auto job = std::make_shared<FakeJob>(
        [&](FakeJob& self, IConflictResolver&, PauseToken, CancellationToken) {
            // Events are counted from here, which leaves out those raised before the work began.
            // The count then goes 1 for a hundred blocks at one instant, 2 after the interval has
            // passed, 3 for a forced report, 5 after two calls of SetProgress.
            const int before = events;
            for (int block = 1; block <= 100; ++block)
                self.ReportProgress({ QStringLiteral("big"), 100, block, 1, 0 });
            EXPECT_EQ(events - before, 1) << "only the first block is reported while time stands still";
            EXPECT_EQ(self.Progress().BytesDone, 100) << "the snapshot itself is always current";
            clock->Advance(FileOperationBase::ProgressIntervalMilliseconds);
            self.ReportProgress({ QStringLiteral("big"), 100, 100, 1, 1 });
            EXPECT_EQ(events - before, 2);
            // The same values with no time passed would be held back; the true argument sends the
            // event anyway.
            self.ReportProgress({ QStringLiteral("big"), 100, 100, 1, 1 }, true);
            EXPECT_EQ(events - before, 3);
            // SetProgress raises every time, equal values included.
            self.SetProgress(self.Progress());
            self.SetProgress(self.Progress());
            EXPECT_EQ(events - before, 5);
        },
        clock);
    auto sub = job->Updated().Subscribe([&](IFileOperation&) { ++events; });
    job->Run(kSkip, {});
    EXPECT_EQ(job->State(), OperationState::Completed);
}

// Bytes decide when their total is known: 50 of 200 gives 0.25 although 9 of 9 items are done.
// With a byte total of 0 the items count, 1 of 3, and with nothing to do at all the result is 0
// rather than a division by zero.
TEST(OperationProgress, Fraction)
{
    EXPECT_DOUBLE_EQ((OperationProgress { {}, 0, 0, 3, 1 }.Fraction()), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(OperationProgress::Empty().Fraction(), 0.0);
    EXPECT_DOUBLE_EQ((OperationProgress { {}, 200, 50, 9, 9 }.Fraction()), 0.25);
}

TEST(ConflictResolvers, AutomaticAnswers)
{
    const FileSystemEntry entry = Entry(QStringLiteral("a"));
    EXPECT_EQ(AutoSkipConflictResolver().Resolve({ entry, entry }, {}),
        (ConflictDecision { ConflictAction::Skip, true, std::nullopt }));
    EXPECT_EQ(AutoOverwriteConflictResolver().Resolve({ entry, entry }, {}),
        (ConflictDecision { ConflictAction::Overwrite, true, std::nullopt }));
}

// A resolver that answers later from another thread (the dialog), or never.
class LaterResolver final : public IConflictResolver
{
public:
    QFuture<ConflictDecision> ResolveAsync(const ConflictInfo&, CancellationToken) override
    {
        asked.Set();
        return promise.future();
    }
    // The test owns the answer: it has to start the promise before asking and finish it itself.
    // The asked signal tells the answering thread that the question has been put.
    QPromise<ConflictDecision> promise;
    Signal asked;
};

TEST(ConflictResolvers, ResolveWaitsForALateAnswerAndHonoursTheToken)
{
    const FileSystemEntry entry = Entry(QStringLiteral("a"));
    {
        LaterResolver later;
        later.promise.start();
        std::jthread answer([&] {
            ASSERT_TRUE(later.asked.Wait());
            later.promise.addResult(ConflictDecision { ConflictAction::Rename, false, QStringLiteral("b") });
            later.promise.finish();
        });
        // Blocks until the other thread has answered. That thread is declared after the resolver,
        // so it is joined before the resolver goes away.
        EXPECT_EQ(later.Resolve({ entry, entry }, {}).NewName, QStringLiteral("b"));
    }
    {
        // Closed without an answer.
        LaterResolver later;
        later.promise.start();
        std::jthread close([&] {
            ASSERT_TRUE(later.asked.Wait());
            // Cancelling the future without a result stands for a closed dialog; Resolve must turn
            // that into an error and not wait on or read a missing answer.
            later.promise.future().cancel();
            later.promise.finish();
        });
        EXPECT_THROW(later.Resolve({ entry, entry }, {}), OperationCanceledError);
    }
    {
        // The job is cancelled while the question is open.
        LaterResolver later;
        later.promise.start();
        CancellationSource source;
        std::jthread cancel([&] {
            ASSERT_TRUE(later.asked.Wait());
            source.request_stop();
        });
        EXPECT_THROW(later.Resolve({ entry, entry }, source.get_token()), OperationCanceledError);
        // The promise is finished only after Resolve has thrown, so it was the token and not an
        // answer that ended the wait.
        later.promise.finish();
    }
}

TEST(PauseToken, DefaultNeverWaitsAndPausedTimeIsMeasured)
{
    // A token without a source has no gate to close: the blocking wait returns at once and the
    // asynchronous one is already finished.
    PauseToken none;
    EXPECT_NO_THROW(none.WaitWhilePaused({}));
    EXPECT_TRUE(none.WaitWhilePausedAsync().isFinished());

    auto clock = std::make_shared<FakeClock>();
    PauseTokenSource gate(clock);
    gate.Pause();
    EXPECT_FALSE(gate.WaitWhilePausedAsync().isFinished());
    clock->Advance(700);
    // The pause still going on is counted too, not just those that have ended.
    EXPECT_EQ(gate.PausedMilliseconds(), 700);
    QFuture<void> waiting = gate.WaitWhilePausedAsync();
    gate.Resume();
    // The future was taken while the gate was closed, and Resume finishes it before returning.
    EXPECT_TRUE(waiting.isFinished());
    clock->Advance(300);
    // Time after Resume does not count: of the 1000 milliseconds on the clock, 700 were paused.
    EXPECT_EQ(gate.PausedMilliseconds(), 700);
}

} // namespace
