/*
 * Checks how actions are started by key, by direct call and by macro replay, and what becomes of
 * their results. Each test builds a registry of small actions through the fixture, starts them on
 * the invoker, and then compares three traces: the ids that ran, the steps the macro service
 * recorded, and the messages reported. Work that ends later is modelled with a QPromise the test
 * finishes by hand, so the event loop has to be pumped before its outcome can be seen. Replay
 * differs from a direct call in that it records nothing and returns its error to the caller
 * instead of reporting it.
 */
#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/ActionInvoker.h"
#include "Norvane.App/Actions/ActionRegistry.h"
#include "Norvane.App/Services/MacroService.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/FileOperationBase.h"
#include "Norvane.Core/Threading.h"

#include "Support/ActionTestDoubles.h"
#include "Support/RecordingConfigService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>

#include <stdexcept>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Polls the condition for up to 10 seconds, handling Qt events between checks so that queued
// continuations can run. The condition is tested before the deadline, so one that already holds
// returns true without any events being handled.
bool WaitUntil(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A registry of test actions, an invoker over it with a recording macro service, and the
// runs and reports it saw.
class InvokerFixture : public testing::Test
{
protected:
    // Recording is on in every test here, so an empty list of recorded steps shows that the
    // invoker recorded nothing, not that recording was off.
    void SetUp() override { macros->StartRecording(); }

    // Wraps work so that each run leaves its id in runs. The id is added before the inner work is
    // called, so a step that then fails or stays pending is still listed. Without inner work the
    // action is done at once.
    ActionWork Counting(const QString& id, ActionWork then = {})
    {
        return [this, id, then](const ActionContext& context) {
            runs << id;
            return then ? then(context) : NullShellView::Done();
        };
    }

    // Must be called before a test uses the invoker, which is null until then. Reported messages
    // land in reports in the order they arrive.
    void Build(QList<ActionDefinition> actions)
    {
        registry = std::make_shared<ActionRegistry>(std::move(actions));
        invoker = std::make_unique<ActionInvoker>(
            registry, macros, &shell, [this](const QString& message) { reports << message; });
    }

    // Declared before the invoker, which holds its address, and so destroyed after it.
    NullShellView shell;
    std::shared_ptr<RecordingConfigService> config = std::make_shared<RecordingConfigService>();
    // Members are initialised in declaration order, so config has to stand above this line.
    std::shared_ptr<MacroService> macros = std::make_shared<MacroService>(config);
    std::shared_ptr<ActionRegistry> registry;
    std::unique_ptr<ActionInvoker> invoker;
    QStringList runs;
    QStringList reports;
};

TEST_F(InvokerFixture, AScopeOneActionFromAButtonIsLeftToTheButtonWhileTheMenuRunsIt)
{
    // The trailing 1 gives panel.enter scope 1, while file.copy keeps the default scope.
    Build({ MakeAction(QStringLiteral("panel.enter"), ActionCategory::Navigation, Counting(QStringLiteral("enter")), 1),
        MakeAction(QStringLiteral("file.copy"), ActionCategory::FileOperations, Counting(QStringLiteral("copy"))) });
    const auto none = HotkeyModifiers::None;

    // The last argument says that the key came from a button. A default result, no run and no
    // recorded step together show that the key was left alone.
    EXPECT_EQ(invoker->DispatchKey(QStringLiteral("panel.enter"), StandInModel(), none, true), KeyDispatchResult {});
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(macros->RecordedSteps().isEmpty());

    EXPECT_TRUE(invoker->Invoke(QStringLiteral("panel.enter"), StandInModel()));
    EXPECT_EQ(invoker->DispatchKey(QStringLiteral("panel.enter"), StandInModel(), none, false),
        (KeyDispatchResult { true, false }));
    // Scope 0 runs from a button too.
    EXPECT_EQ(invoker->DispatchKey(QStringLiteral("file.copy"), StandInModel(), none, true),
        (KeyDispatchResult { true, false }));
    // The two "enter" runs come from Invoke and from the key pressed outside a button; the refused
    // button key adds none.
    EXPECT_EQ(runs, (QStringList { "enter", "enter", "copy" }));
    EXPECT_EQ(macros->RecordedSteps(), (QStringList { "panel.enter", "panel.enter", "file.copy" }));
}

TEST_F(InvokerFixture, AnActionThatCannotRunIsNeitherRunNorRecordedAndLeavesTheKey)
{
    // The last argument is the predicate that decides whether the action can run; here it refuses
    // each time, and both ways of starting the action must respect it.
    Build({ MakeAction(QStringLiteral("a"), ActionCategory::Panel, Counting(QStringLiteral("a")), 0, true,
        [](const ActionContext&) { return false; }) });
    EXPECT_FALSE(invoker->DispatchKey(QStringLiteral("a"), StandInModel(), HotkeyModifiers::Alt, false).Handled);
    EXPECT_FALSE(invoker->Invoke(QStringLiteral("a"), StandInModel()));
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(macros->RecordedSteps().isEmpty());
}

TEST_F(InvokerFixture, UnknownIdsAndAMissingModelDoNothing)
{
    Build({ MakeAction(QStringLiteral("a"), ActionCategory::Panel, Counting(QStringLiteral("a"))) });
    EXPECT_FALSE(invoker->DispatchKey(QStringLiteral("no.such"), StandInModel(), HotkeyModifiers::None, false).Handled);
    // Ids are matched by exact case, so "A" does not find the action "a".
    EXPECT_FALSE(invoker->Invoke(QStringLiteral("A"), StandInModel()));
    EXPECT_FALSE(invoker->Invoke(QStringLiteral("a"), nullptr));
    EXPECT_FALSE(invoker->DispatchKey(QStringLiteral("a"), nullptr, HotkeyModifiers::None, false).Handled);
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(InvokerFixture, AnAltChordSwallowsTheNextAltRelease)
{
    Build({ MakeAction(QStringLiteral("search.files")) });
    // The second flag of the result follows Alt among the modifiers: Alt with Shift sets it,
    // Control alone leaves it false although the key is handled in both cases.
    EXPECT_EQ(invoker->DispatchKey(
                  QStringLiteral("search.files"), StandInModel(), HotkeyModifiers::Alt | HotkeyModifiers::Shift, false),
        (KeyDispatchResult { true, true }));
    EXPECT_EQ(invoker->DispatchKey(QStringLiteral("search.files"), StandInModel(), HotkeyModifiers::Control, false),
        (KeyDispatchResult { true, false }));
}

// One kind of failure and whether the user should hear of it. Error is a factory, so each use gets
// a newly made exception; Name labels a failed check.
struct FailureCase
{
    const char* Name;
    std::function<std::exception_ptr()> Error;
    bool Reported;
};

// Besides the program's own error types the list holds a plain std::runtime_error, so reporting
// must not depend on a known type. Cancellation is the single case that stays silent.
std::vector<FailureCase> FailureCases()
{
    return {
        { "io", [] { return std::make_exception_ptr(IoError(QStringLiteral("disk gone"))); }, true },
        { "access", [] { return std::make_exception_ptr(AccessDeniedError(QStringLiteral("no entry"))); }, true },
        { "timeout", [] { return std::make_exception_ptr(TimeoutError(QStringLiteral("server slow"))); }, true },
        { "invalid data", [] { return std::make_exception_ptr(InvalidDataError(QStringLiteral("bad reply"))); }, true },
        { "plain std", [] { return std::make_exception_ptr(std::runtime_error("odd")); }, true },
        { "cancelled", [] { return std::make_exception_ptr(OperationCanceledError()); }, false },
    };
}

// Runs six failures in three ways each, 18 rounds on one invoker. The action captures way and
// error by reference, so the loop changes its behaviour without building it again.
TEST_F(InvokerFixture, ReportsEveryFailureButCancellationWhetherItComesAtOnceOrLater)
{
    auto pending = std::make_shared<QPromise<void>>();
    std::function<std::exception_ptr()> error;
    enum class Way { Throw, Failed, Later } way = Way::Throw;
    Build({ MakeAction(QStringLiteral("a"), ActionCategory::Panel, [&](const ActionContext&) -> QFuture<void> {
        switch (way) {
        // Throw leaves the work before any future exists, Failed returns a future that already
        // holds the error, and Later returns one that is still running.
        case Way::Throw:
            std::rethrow_exception(error());
        case Way::Failed:
            return FailedFuture<void>(error());
        case Way::Later:
            break;
        }
        // A finished promise cannot be used again, so each later round needs a new one.
        pending = std::make_shared<QPromise<void>>();
        pending->start();
        return pending->future();
    }) });
    for (const FailureCase& c : FailureCases()) {
        for (Way w : { Way::Throw, Way::Failed, Way::Later }) {
            // Cleared each round, so that a message from the round before cannot pass for this
            // one.
            reports.clear();
            way = w;
            error = c.Error;
            // True means that the action was found and started, not that it succeeded: it is
            // returned even when the work throws.
            EXPECT_TRUE(invoker->Invoke(QStringLiteral("a"), StandInModel())) << c.Name;
            if (w == Way::Later) {
                EXPECT_TRUE(reports.isEmpty()) << c.Name;
                // The exception has to be stored before finish, because a finished future no
                // longer accepts one.
                pending->setException(c.Error());
                pending->finish();
                // A report can be waited for, but its absence cannot, so the silent case handles
                // the pending events once and then checks that nothing came.
                if (c.Reported)
                    ASSERT_TRUE(WaitUntil([&] { return !reports.isEmpty(); })) << c.Name;
                else
                    QCoreApplication::processEvents();
            }
            // The whole list is compared, so a failure reported twice is caught as well as one not
            // reported.
            const QStringList expected = c.Reported ? QStringList { ErrorMessageOf(c.Error()) } : QStringList {};
            EXPECT_EQ(reports, expected) << c.Name << " way " << int(w);
        }
    }
}

TEST_F(InvokerFixture, WorkThatSucceedsLaterOrIsCancelledIsNotReported)
{
    auto pending = std::make_shared<QPromise<void>>();
    Build({ MakeAction(QStringLiteral("a"), ActionCategory::Panel, [&](const ActionContext&) {
        // Each call gets its own promise, which the test then ends in a different way: finished
        // normally, cancelled through its future, or dropped.
        pending = std::make_shared<QPromise<void>>();
        pending->start();
        return pending->future();
    }) });
    invoker->Invoke(QStringLiteral("a"), StandInModel());
    pending->finish();
    invoker->Invoke(QStringLiteral("a"), StandInModel());
    pending->future().cancel();
    pending->finish();
    invoker->Invoke(QStringLiteral("a"), StandInModel());
    pending.reset(); // a promise dropped unfinished ends cancelled
    QCoreApplication::processEvents();
    // The second pass is for events queued while the first was running.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(InvokerFixture, WorkStillRunningWhenTheInvokerGoesIsNeitherReportedNorContinued)
{
    auto pending = std::make_shared<QPromise<void>>();
    pending->start();
    // The direct call and the first step of the replay both wait on the same promise, so one late
    // failure tests both.
    Build({ MakeAction(
        QStringLiteral("a"), ActionCategory::Panel, [&](const ActionContext&) { return pending->future(); }) });
    invoker->Invoke(QStringLiteral("a"), StandInModel());
    // Two steps are given, so the replay still has one to go when the invoker is destroyed.
    QFuture<void> playback = invoker->PlayAsync({ "a", "a" }, StandInModel());
    invoker.reset();
    // A replay cut short by the invoker's end ends cancelled instead of hanging.
    EXPECT_TRUE(playback.isFinished());
    EXPECT_TRUE(playback.isCanceled());
    // The failure arrives after the invoker is gone; a continuation that still used it would touch
    // a destroyed object.
    pending->setException(std::make_exception_ptr(IoError(QStringLiteral("late"))));
    pending->finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(InvokerFixture, ReplayAwaitsEachStepSkipsUnknownIdsAndRecordsNothing)
{
    auto first = std::make_shared<QPromise<void>>();
    first->start();
    Build({ MakeAction(QStringLiteral("slow"), ActionCategory::Panel,
                Counting(QStringLiteral("slow"), [&](const ActionContext&) { return first->future(); })),
        MakeAction(QStringLiteral("quick"), ActionCategory::Panel, Counting(QStringLiteral("quick"))),
        MakeAction(QStringLiteral("never"), ActionCategory::Panel, Counting(QStringLiteral("never")), 0, true,
            [](const ActionContext&) { return false; }),
        MakeAction(QStringLiteral("button.only"), ActionCategory::Panel, Counting(QStringLiteral("scoped")), 1) });

    // Of the six steps, "no.such" is unknown and "never" is refused by its predicate, so both are
    // skipped. "button.only" has scope 1 but runs, as replay does not count as a button; it logs
    // itself as "scoped".
    QFuture<void> playback
        = invoker->PlayAsync({ "slow", "no.such", "never", "quick", "button.only", "quick" }, StandInModel());
    // The first step has already run when PlayAsync returns; the events handled next must not
    // start another while it is pending.
    EXPECT_EQ(runs, QStringList { "slow" });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, QStringList { "slow" });
    EXPECT_FALSE(playback.isFinished());

    first->finish();
    ASSERT_TRUE(WaitUntil([&] { return playback.isFinished(); }));
    EXPECT_EQ(runs, (QStringList { "slow", "quick", "scoped", "quick" }));
    EXPECT_FALSE(playback.isCanceled());
    // waitForFinished rethrows a stored exception, so this shows that skipped steps do not count
    // as failures.
    EXPECT_NO_THROW(playback.waitForFinished());
    EXPECT_TRUE(macros->RecordedSteps().isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(InvokerFixture, ReplayStopsAtTheFirstFailingStepAndHandsTheErrorToItsCaller)
{
    auto first = std::make_shared<QPromise<void>>();
    first->start();
    Build({ MakeAction(QStringLiteral("slow"), ActionCategory::Panel,
                Counting(QStringLiteral("slow"), [&](const ActionContext&) { return first->future(); })),
        MakeAction(QStringLiteral("fails"), ActionCategory::Panel,
            Counting(QStringLiteral("fails"),
                [](const ActionContext&) { return FailedFuture<void>(IoError(QStringLiteral("broken"))); })),
        MakeAction(QStringLiteral("after"), ActionCategory::Panel, Counting(QStringLiteral("after"))) });

    QFuture<void> playback = invoker->PlayAsync({ "fails", "after" }, StandInModel());
    // A step that fails at once ends the replay inside PlayAsync, without any help from the event
    // loop.
    ASSERT_TRUE(playback.isFinished());
    EXPECT_THROW(playback.waitForFinished(), IoError);
    EXPECT_EQ(runs, QStringList { "fails" });

    // The second half repeats the check with a step that fails only after the replay has begun to
    // wait for it.
    runs.clear();
    playback = invoker->PlayAsync({ "slow", "after" }, StandInModel());
    first->setException(std::make_exception_ptr(TimeoutError(QStringLiteral("late"))));
    first->finish();
    ASSERT_TRUE(WaitUntil([&] { return playback.isFinished(); }));
    EXPECT_THROW(playback.waitForFinished(), TimeoutError);
    EXPECT_EQ(runs, QStringList { "slow" });
    // Playback reports nothing itself: whoever started it does.
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(InvokerFixture, ReplayWithoutAModelOrStepsFinishesAtOnce)
{
    Build({ MakeAction(QStringLiteral("a"), ActionCategory::Panel, Counting(QStringLiteral("a"))) });
    // With no model the step is not run, yet the replay still ends and leaves no caller waiting.
    EXPECT_TRUE(invoker->PlayAsync({ "a" }, nullptr).isFinished());
    EXPECT_TRUE(invoker->PlayAsync({}, StandInModel()).isFinished());
    EXPECT_TRUE(runs.isEmpty());
}

} // namespace
