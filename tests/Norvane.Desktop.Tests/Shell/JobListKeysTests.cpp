#include "Shell/ShellWindowFixture.h"

#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Desktop/Shell/OperationQueueView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// The copy's block under a speed limit.
constexpr qint64 Block = 64 * 1024;

class JobListKeys : public ShellWindow
{
protected:
    JobListKeys()
    {
        // 32 MiB at 256 KiB/s: two minutes, far longer than any of these tests takes.
        Write(Left("big.bin"), QByteArray(32 << 20, 'b'));
        provider->GetRequiredService<IConfigService>()->Current().SetTransferSpeedLimitKBps(256);
    }

    std::shared_ptr<IOperationQueue> Queue() const { return provider->GetRequiredService<IOperationQueue>(); }
    OperationQueueView* List() const
    {
        return window->findChild<OperationQueueView*>(QStringLiteral("OperationQueue"));
    }

    // The copy (F5) or move (F6) of one file of the left panel by its key, as far as its job
    // in the queue.
    std::shared_ptr<IFileOperation> CopyByKey(const QString& name, Qt::Key key = Qt::Key_F5)
    {
        model->LeftPanel()->SelectByName(name);
        FocusLeftList();
        const qsizetype before = Queue()->Operations().size();
        Press(key);
        if (!WaitUntil([&] { return Queue()->Operations().size() == before + 1; }))
            return nullptr;
        return Queue()->Operations().last();
    }
    void WaitRunning(const std::shared_ptr<IFileOperation>& job)
    {
        ASSERT_TRUE(
            WaitUntil([&] { return job->State() == OperationState::Running && job->Progress().BytesDone > 0; }));
    }

    void FocusJobListByKey()
    {
        Press(Qt::Key_J, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == List(); }));
    }
    bool FocusInLeftPanel() const
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && window->LeftPanelView()->isAncestorOf(focus);
    }

    QList<QWidget*> Rows() const
    {
        QList<QWidget*> rows;
        for (QWidget* row : List()->findChildren<QWidget*>(QStringLiteral("OperationRow")))
            rows << row;
        return rows;
    }
    QString Tip(int row, const char* button) const
    {
        QWidget* shown = Rows().value(row);
        auto* found = shown ? shown->findChild<QPushButton*>(QString::fromLatin1(button)) : nullptr;
        return found ? found->toolTip() : QStringLiteral("(no button)");
    }
    QString StatusOf(int row) const
    {
        QWidget* shown = Rows().value(row);
        auto* status = shown ? shown->findChild<OperationStatusLabel*>(QStringLiteral("OperationStatus")) : nullptr;
        return status ? status->Status() : QString();
    }

    // Nothing of the copy is left in the target folder, not even under a hidden name.
    QStringList LeftInTarget() const
    {
        return QDir(Right()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(JobListKeys, ASlowCopyIsPausedResumedAndCancelledByKeys)
{
    Start();
    const std::shared_ptr<IFileOperation> job = CopyByKey(QStringLiteral("big.bin"));
    ASSERT_NE(job, nullptr);
    WaitRunning(job);
    ASSERT_TRUE(WaitUntil([&] { return List()->isVisible() && Rows().size() == 1; }));

    FocusJobListByKey();
    EXPECT_EQ(List()->CurrentRow(), 0);

    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitUntil(
        [&] { return job->State() == OperationState::Paused && StatusOf(0).startsWith(QStringLiteral("Paused")); }));
    EXPECT_EQ(Tip(0, "PauseResumeButton"), QStringLiteral("Resume (Space)"));
    // A paused copy moves at most the block it was writing; running, it would move four a second.
    const qint64 held = job->Progress().BytesDone;
    QTest::qWait(1000);
    EXPECT_LE(job->Progress().BytesDone, held + Block);
    EXPECT_EQ(job->State(), OperationState::Paused);

    Press(Qt::Key_Space);
    const qint64 resumedFrom = job->Progress().BytesDone;
    ASSERT_TRUE(WaitUntil(
        [&] { return job->State() == OperationState::Running && job->Progress().BytesDone > resumedFrom + Block; }));
    EXPECT_EQ(Tip(0, "PauseResumeButton"), QStringLiteral("Pause (Space)"));
    EXPECT_EQ(Tip(0, "CancelButton"), QStringLiteral("Cancel (Delete)"));

    // Escape and Tab give the focus back to the panel that had it, without switching panels.
    for (const Qt::Key leave : { Qt::Key_Escape, Qt::Key_Tab }) {
        SCOPED_TRACE(leave == Qt::Key_Escape ? "Escape" : "Tab");
        Press(leave);
        ASSERT_TRUE(WaitUntil([&] { return FocusInLeftPanel(); }));
        EXPECT_EQ(model->ActivePanel(), model->LeftPanel());
        FocusJobListByKey();
    }

    Press(Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([&] { return job->State() == OperationState::Canceled && !List()->isVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return FocusInLeftPanel(); }));
    EXPECT_TRUE(WaitUntil([&] { return LeftInTarget().isEmpty(); })) << LeftInTarget().join(u' ').toStdString();
    // The list's Delete never reached the panel's delete.
    EXPECT_TRUE(QFile::exists(Left("big.bin")));
    EXPECT_TRUE(dialogs->Questions.filter(QStringLiteral("Delete")).isEmpty())
        << dialogs->Questions.join(u'\n').toStdString();
}

TEST_F(JobListKeys, TheArrowsWalkTheRowsAndDeleteClosesAFailedOne)
{
    Write(Left("small.txt"), "small");
    QDir(Right()).mkdir(QStringLiteral("into"));
    Start();
    const std::shared_ptr<IFileOperation> running = CopyByKey(QStringLiteral("big.bin"));
    ASSERT_NE(running, nullptr);
    WaitRunning(running);
    // Queued behind the slow copy (a move: the copy command runs one at a time), into a folder
    // that a file takes the place of before its turn comes: it will fail.
    FilePanelViewModel* right = model->RightPanel();
    right->NavigateCoreAsync(VfsPath::FromLocal(Right("into")), true);
    ASSERT_TRUE(WaitUntil([&] { return right->CurrentPathText() == Right("into") && !right->IsLoading(); }));
    const std::shared_ptr<IFileOperation> doomed = CopyByKey(QStringLiteral("small.txt"), Qt::Key_F6);
    ASSERT_NE(doomed, nullptr);
    ASSERT_TRUE(QDir(Right()).rmdir(QStringLiteral("into")));
    Write(Right("into"), "in the way");
    ASSERT_TRUE(WaitUntil([&] { return Rows().size() == 2; }));

    FocusJobListByKey();
    EXPECT_EQ(List()->CurrentRow(), 0);
    Press(Qt::Key_Down);
    EXPECT_EQ(List()->CurrentRow(), 1);
    Press(Qt::Key_Down);
    EXPECT_EQ(List()->CurrentRow(), 1);
    // The keys act on the current row only: the waiting job has nothing to pause.
    Press(Qt::Key_Space);
    DeliverQueuedEvents();
    EXPECT_EQ(running->State(), OperationState::Running);
    EXPECT_EQ(doomed->State(), OperationState::Queued);
    Press(Qt::Key_Up);
    EXPECT_EQ(List()->CurrentRow(), 0);
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return running->State() == OperationState::Paused; }));
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(0).startsWith(QStringLiteral("Paused")); }));
    GrabBothThemes(*provider->GetRequiredService<IThemeService>(), List(), QStringLiteral("job-list-focused-row"));

    // Cancelling the paused copy lets the next job run, and fail; its row takes the place.
    Press(Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([&] {
        return running->State() == OperationState::Canceled && doomed->State() == OperationState::Faulted
            && Rows().size() == 1 && StatusOf(0).startsWith(QStringLiteral("Error"));
    })) << StatusOf(0).toStdString();
    EXPECT_EQ(QApplication::focusWidget(), List());
    EXPECT_EQ(List()->CurrentRow(), 0);
    EXPECT_EQ(Tip(0, "CancelButton"), QStringLiteral("Close (Delete)"));

    Press(Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([&] { return Queue()->Operations().isEmpty() && !List()->isVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return FocusInLeftPanel(); }));
    EXPECT_TRUE(WaitUntil([&] { return LeftInTarget() == QStringList { QStringLiteral("into") }; }))
        << LeftInTarget().join(u' ').toStdString();
    EXPECT_TRUE(QFile::exists(Left("big.bin")));
    EXPECT_TRUE(QFile::exists(Left("small.txt")));
}

} // namespace
