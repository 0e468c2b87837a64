// Quitting while a job runs: the window asks first, No keeps the program and the job, Yes
// cancels the job and closes once it has ended. The end of the program that follows runs in a
// child process, as the program's own does, so that the sanitizers' exit check is seen.
#include "Shell/DialogShellFixture.h"

#include "Norvane.Core/Operations/IFileOperation.h"
#include "Norvane.Core/Operations/IOperationQueue.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class QuitDuringACopy : public DialogShell
{
protected:
    // A copy of 8 MiB at 64 KB/s: it runs for minutes unless cancelled.
    void StartSlowCopy()
    {
        Write(Left(QStringLiteral("big.bin")), QByteArray(8 * 1024 * 1024, 'b'));
        Settings().SetTransferSpeedLimitKBps(64);
        Start();
        if (HasFatalFailure())
            return;
        CursorTo(QStringLiteral("big.bin"));
        Press(Qt::Key_F5);
        ConfirmDialog* copy = Shown<ConfirmDialog>();
        ASSERT_NE(copy, nullptr);
        QTest::mouseClick(copy->YesButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] {
            const auto jobs = Queue().Operations();
            return jobs.size() == 1 && jobs.first()->State() == OperationState::Running
                && jobs.first()->Progress().BytesDone > 0;
        }));
        job = Queue().Operations().first();
        FocusLeftList();
    }

    IOperationQueue& Queue() { return *provider->GetRequiredService<IOperationQueue>(); }

    // The question about the running jobs, open, with the focus in it where the question puts
    // it (never on Yes).
    ConfirmDialog* JobsQuestion()
    {
        ConfirmDialog* question = Shown<ConfirmDialog>();
        if (!question)
            return nullptr;
        const bool settled = WaitUntil([&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == question || question->isAncestorOf(focus)) && focus != question->YesButton();
        });
        return settled ? question : nullptr;
    }

    // Yes as a keyboard user gives it: Tab to the button, then Space.
    static void AnswerYesByKeys(ConfirmDialog* question)
    {
        for (int tabs = 0; tabs < 4 && QApplication::focusWidget() != question->YesButton(); ++tabs)
            Press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), question->YesButton());
        Press(Qt::Key_Space);
    }

    // A close during the copy, its question answered Yes by keys, until the window is gone.
    void QuitAnsweringYes()
    {
        EXPECT_FALSE(window->close());
        ConfirmDialog* question = JobsQuestion();
        ASSERT_NE(question, nullptr);
        AnswerYesByKeys(question);
        ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    }

    bool TargetFolderEmpty() const
    {
        return QDir(Right()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    }

    std::shared_ptr<IFileOperation> job;
};

TEST_F(QuitDuringACopy, NoKeepsTheProgramAndTheCopyYesCancelsItAndCloses)
{
    StartSlowCopy();
    ASSERT_NE(job, nullptr);
    QSignalSpy saved(window.get(), &MainWindow::SessionSaved);

    EXPECT_FALSE(window->close());
    ConfirmDialog* question = JobsQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->MessageText()->text(), QStringLiteral("1 jobs are still running. Cancel them and quit?"));
    EXPECT_FALSE(question->YesButton()->autoDefault());
    // A second close while the question is open asks nothing more.
    EXPECT_FALSE(window->close());
    // Enter answers No.
    Press(Qt::Key_Return);
    ASSERT_TRUE(Gone<ConfirmDialog>());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(saved.count(), 0);
    const qint64 before = job->Progress().BytesDone;
    ASSERT_TRUE(WaitUntil([&] { return job->Progress().BytesDone > before; }))
        << "state " << int(job->State()) << ", " << before << " bytes before, " << job->Progress().BytesDone << " now";
    EXPECT_EQ(job->State(), OperationState::Running);

    // Asked again; Yes cancels the copy, and the window closes once it has ended.
    EXPECT_FALSE(window->close());
    question = JobsQuestion();
    ASSERT_NE(question, nullptr);
    AnswerYesByKeys(question);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(job->State(), OperationState::Canceled);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(TargetFolderEmpty())
        << QDir(Right()).entryList(QDir::AllEntries | QDir::Hidden).join(u' ').toStdString();
}

TEST_F(QuitDuringACopy, WithTheExitSettingOnlyTheJobsAreAskedAbout)
{
    Settings().SetConfirmExit(true);
    StartSlowCopy();
    ASSERT_NE(job, nullptr);
    QuitAnsweringYes();
    EXPECT_EQ(job->State(), OperationState::Canceled);
}

// Ends as the program does: the window goes, then the services, before main returns.
TEST_F(QuitDuringACopy, DISABLED_ChildQuitsDuringACopy)
{
    StartSlowCopy();
    ASSERT_NE(job, nullptr);
    QuitAnsweringYes();
    EXPECT_TRUE(TargetFolderEmpty());
    job.reset();
    window.reset();
    ServiceHost::Shutdown();
}

TEST(QuitDuringACopyProcess, YesEndsTheProgramCleanly)
{
    ExpectChildTestEndsCleanly(QStringLiteral("QuitDuringACopy.DISABLED_ChildQuitsDuringACopy"));
}

} // namespace
