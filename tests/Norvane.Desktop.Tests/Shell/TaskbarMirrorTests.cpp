/*
 * Checks how TaskbarFigure::Of folds the rows of the operation queue into one taskbar state and
 * one fraction. A table of cases lists rows as state and fraction. The test turns each row into a
 * StillJob, wraps it in an OperationItemViewModel, and hands the resulting list to Of. StillJob
 * never moves, so the figure depends on nothing but the table.
 */
#include "Norvane.App/Services/ImmediateUiDispatcher.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Desktop/Shell/TaskbarMirror.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QUuid>

using namespace Norvane;

namespace {

// A job frozen in one state at one fraction.
class StillJob final : public IFileOperation
{
public:
    // The fraction becomes a count out of 1000, the total that Progress reports: 0.25 gives 250.
    // The cast truncates, so a fraction finer than three decimals would lose its tail and miss the
    // expected mean.
    StillJob(OperationState state, double fraction)
        : m_state(state)
        , m_done(static_cast<qint64>(fraction * 1000))
    {
    }
    QUuid Id() const override { return m_id; }
    QString Title() const override { return QStringLiteral("Copy"); }
    OperationState State() const override { return m_state; }
    OperationProgress Progress() const override { return { {}, 1000, m_done, 0, 0 }; }
    std::exception_ptr Error() const override
    {
        // An error exists in the Faulted state alone, with the same text as ErrorMessage, so the
        // two agree in every state.
        return m_state == OperationState::Faulted ? std::make_exception_ptr(IoError(QStringLiteral("Disk full.")))
                                                  : nullptr;
    }
    QString ErrorMessage() const override
    {
        return m_state == OperationState::Faulted ? QStringLiteral("Disk full.") : QString();
    }
    Event<IFileOperation&>& Updated() override { return m_updated; }
    void Run(const std::shared_ptr<IConflictResolver>&, CancellationToken) override { }
    QFuture<void> RunAsync(std::shared_ptr<IConflictResolver>, CancellationToken) override
    {
        return QtFuture::makeReadyFuture();
    }
    void Pause() override { }
    void Resume() override { }
    void Cancel() override { }

private:
    QUuid m_id = QUuid::createUuid();
    OperationState m_state;
    qint64 m_done;
    Event<IFileOperation&> m_updated;
};

struct Row
{
    OperationState State;
    double Fraction;
};

struct FigureCase
{
    const char* Name;
    QList<Row> Rows;
    TaskbarFigure Expected;
};

TEST(TaskbarFigures, FollowEveryRowOfTheQueue)
{
    using S = OperationState;
    // The mean runs over all rows: (1.0 + 0.1 + 0.1) / 3 = 0.4. One failed job replaces it with
    // Error at 0, although 1.0 and 0.3 would average 0.65.
    const QList<FigureCase> cases {
        { "no rows", {}, {} },
        { "two running at a quarter and three quarters show one half", { { S::Running, 0.25 }, { S::Queued, 0.75 } },
            { TaskbarProgressState::Normal, 0.5 } },
        { "a paused job counts", { { S::Paused, 0.4 } }, { TaskbarProgressState::Normal, 0.4 } },
        // Rows waiting for removal count with their own fraction.
        { "finished rows count in the mean", { { S::Completed, 1.0 }, { S::Canceled, 0.1 }, { S::Running, 0.1 } },
            { TaskbarProgressState::Normal, 0.4 } },
        { "a failed job alone shows the error", { { S::Completed, 1.0 }, { S::Faulted, 0.3 } },
            { TaskbarProgressState::Error, 0 } },
        { "a failed job beside an active one shows the error", { { S::Faulted, 0.3 }, { S::Running, 0.5 } },
            { TaskbarProgressState::Error, 0 } },
    };
    const auto dispatcher = std::make_shared<ImmediateUiDispatcher>();
    for (const FigureCase& c : cases) {
        // The list handed to Of holds raw pointers, so this vector must keep the view models alive
        // until the figure is computed.
        std::vector<std::unique_ptr<OperationItemViewModel>> owned;
        QList<OperationItemViewModel*> rows;
        for (const Row& r : c.Rows) {
            owned.push_back(
                std::make_unique<OperationItemViewModel>(std::make_shared<StillJob>(r.State, r.Fraction), dispatcher));
            rows.append(owned.back().get());
        }
        const TaskbarFigure figure = TaskbarFigure::Of(rows);
        EXPECT_EQ(figure.State, c.Expected.State) << c.Name;
        // A mean such as 1.2 / 3 is not exact in binary, hence the tolerance.
        EXPECT_NEAR(figure.Fraction, c.Expected.Fraction, 1e-9) << c.Name;
    }
}

} // namespace
