/*
 * Checks property change signals and the synchronous and asynchronous commands of the view-model
 * layer. Commands report a thrown error through their Failed signal instead of letting it out, and
 * an asynchronous command accepts one run at a time. Its work runs in a thread pool or is driven
 * by hand through promises, and the tests spin the event loop until the end of a run has reached
 * the command.
 */
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Mvvm/ViewModelBase.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Threading.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPromise>
#include <QSignalSpy>

using namespace Norvane;

namespace {

// Q_OBJECT in a .cpp file needs the moc output included at the end of the same file; without it
// the signal and meta-object code would be undefined at link time.
class SampleModel : public ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value NOTIFY ValueChanged)

public:
    int Value() const { return m_value; }
    // The result tells whether the value changed; a change raises both the typed signal and
    // PropertyChanged with the name "Value".
    bool SetValue(int value) { return SetField(m_value, value, &SampleModel::ValueChanged, "Value"); }

signals:
    void ValueChanged();

private:
    int m_value = 0;
};

// Runs the event loop until the condition holds; a long grace guards against hangs only.
template <typename Pred> bool SpinUntil(Pred pred)
{
    QDeadlineTimer deadline(60000);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked once more after the loop, so the caller gets false after a timeout but true if the
    // last pass met the condition.
    return pred();
}

} // namespace

TEST(ViewModelBase, ChangesRaiseTheirOwnSignalAndTheNamedOneOnlyWhenTheValueDiffers)
{
    SampleModel model;
    QSignalSpy own(&model, &SampleModel::ValueChanged);
    QSignalSpy named(&model, &ViewModelBase::PropertyChanged);
    EXPECT_TRUE(model.SetValue(3));
    EXPECT_FALSE(model.SetValue(3));
    EXPECT_EQ(own.count(), 1);
    ASSERT_EQ(named.count(), 1);
    EXPECT_EQ(named.at(0).at(0).toString(), QStringLiteral("Value"));
}

TEST(Command, RunsOnlyWhenAllowedAndReportsErrorsInsteadOfThrowing)
{
    bool allowed = false;
    int runs = 0;
    // Both lambdas capture by reference, so the command sees the changed flag at the next Execute.
    Command command([&] { ++runs; }, [&] { return allowed; });
    EXPECT_FALSE(command.Execute());
    allowed = true;
    EXPECT_TRUE(command.Execute());
    EXPECT_EQ(runs, 1);

    Command failing([] { throw IoError(QStringLiteral("disk gone")); });
    QSignalSpy failed(&failing, &Command::Failed);
    // Execute returns false for a throwing action just as for a refused one; the message travels
    // in Failed.
    EXPECT_FALSE(failing.Execute());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("disk gone"));
}

TEST(AsyncCommand, RefusesASecondRunUntilTheFirstHasEnded)
{
    // The job holds a share of the gate, so the gate outlives the test function if a failed ASSERT
    // leaves early.
    auto gate = std::make_shared<Testing::Signal>();
    int starts = 0;
    AsyncCommand command([&] {
        ++starts;
        return RunAsync(ThreadPools::Disk(), [gate] { (void)gate->Wait(); });
    });
    QSignalSpy running(&command, &AsyncCommand::IsRunningChanged);
    QSignalSpy refused(&command, &AsyncCommand::Refused);
    const QFuture<void> first = command.Execute();
    EXPECT_TRUE(command.IsRunning());
    EXPECT_FALSE(command.CanExecute());
    const QFuture<void> second = command.Execute();
    // The refused call gets a future that has already ended, so a caller waiting on it does not
    // hang.
    EXPECT_TRUE(second.isFinished());
    EXPECT_TRUE(second.isCanceled());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(refused.count(), 1); // the refusal is told, never silent
    EXPECT_FALSE(command.RunningFuture().isFinished());

    gate->Set();
    ASSERT_TRUE(SpinUntil([&] { return !command.IsRunning(); }));
    EXPECT_TRUE(first.isFinished());
    // One change to running and one back.
    EXPECT_EQ(running.count(), 2);
    command.Execute();
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(SpinUntil([&] { return !command.IsRunning(); }));
}

TEST(AsyncCommand, FailuresGoToFailedAndCancellationIsNotAFailure)
{
    int mode = 0;
    AsyncCommand command([&]() -> QFuture<void> {
        // Three ways for a run to go wrong: its future fails, the call throws before there is a
        // future, or the run is cancelled.
        switch (mode) {
        case 0:
            return RunAsync(ThreadPools::Disk(), [] { throw AccessDeniedError(QStringLiteral("denied")); });
        case 1:
            throw IoError(QStringLiteral("thrown at once"));
        default:
            return RunAsync(ThreadPools::Disk(), [] { throw OperationCanceledError(); });
        }
    });
    QSignalSpy failed(&command, &AsyncCommand::Failed);
    QSignalSpy finished(&command, &AsyncCommand::Finished);
    for (mode = 0; mode < 3; ++mode) {
        command.Execute();
        // Finished comes for all three modes. Waiting for it matters, as an Execute during a run
        // would be refused and the count would fall short.
        ASSERT_TRUE(SpinUntil([&] { return finished.count() == mode + 1; }));
    }
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("denied"));
    EXPECT_EQ(failed.at(1).at(0).toString(), QStringLiteral("thrown at once"));
    EXPECT_TRUE(command.LastError() != nullptr); // the cancelled run keeps its error for callers
}

// A run released at the queue frees the command at once; its late end leaves the next run
// running, and its failure is still told.
TEST(AsyncCommand, AReleasedRunFreesTheCommandAndItsLateEndLeavesTheNextRunAlone)
{
    // Keeping the promises lets the test end each run at a chosen moment; a QPromise destroyed
    // early would cancel its future.
    QList<std::shared_ptr<QPromise<void>>> runs;
    AsyncCommand command([&] {
        runs << std::make_shared<QPromise<void>>();
        runs.last()->start();
        return runs.last()->future();
    });
    QSignalSpy failed(&command, &AsyncCommand::Failed);
    QSignalSpy finished(&command, &AsyncCommand::Finished);
    command.Execute();
    command.ReleaseRun();
    EXPECT_FALSE(command.IsRunning());
    EXPECT_EQ(finished.count(), 1);

    command.Execute();
    ASSERT_EQ(runs.size(), 2);
    // The exception has to be set before finish, as a finished future accepts no more.
    runs[0]->setException(std::make_exception_ptr(IoError(QStringLiteral("late failure"))));
    runs[0]->finish();
    ASSERT_TRUE(SpinUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("late failure"));
    EXPECT_TRUE(command.IsRunning()); // the second run still holds the command
    // Still one: the first run was already counted when it was released.
    EXPECT_EQ(finished.count(), 1);

    runs[1]->finish();
    ASSERT_TRUE(SpinUntil([&] { return !command.IsRunning(); }));
    EXPECT_EQ(finished.count(), 2);
}

#include "CommandTests.moc"
