/*
 * Tests the window that compares two files side by side: how its files are picked, how changes are
 * stepped through and given a side, and how the merge is saved. The fixture writes a known pair of
 * files and opens the window through the menu; the tests then send keys and clicks and read the
 * outcome from DiffViewModel and from the files on disk. Loading and saving finish later than the
 * call that starts them, so nearly every step waits for a state of the model first. Two special
 * set-ups go further: a comparison service that can be held back, and a save run as a member of a
 * group.
 */
#include "Views/Tools/PanelToolsFixture.h"

#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/ViewModels/DiffViewModel.h"
#include "Norvane.Core.Tests/Support/GroupSharedFile.h"
#include "Norvane.Core/Compare/FileDiffService.h"
#include "Norvane.Desktop/Dialogs/ConfirmDialog.h"
#include "Norvane.Desktop/Views/Tools/DiffWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <condition_variable>
#include <mutex>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Holds every comparison until the test lets it go, then compares for real.
class StalledDiffs final : public IFileDiffService
{
public:
    ~StalledDiffs() override { Release(); }
    FileDiff Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider, const VfsPath& leftPath,
        const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightPath,
        CancellationToken token) override
    {
        {
            // The lock is confined to this block so that the real comparison runs without it, and
            // Entered and Release don't have to wait for a comparison to finish.
            std::unique_lock lock(m_mutex);
            ++m_entered;
            // The predicate covers both orders: a call that comes after Release doesn't wait at
            // all, and a spurious wake-up goes back to waiting.
            m_changed.wait(lock, [&] { return m_released; });
        }
        return FileDiffService().Compare(leftProvider, leftPath, rightProvider, rightPath, token);
    }
    // Lets the test find out that a comparison has really begun, and isn't merely queued, before
    // it closes the window.
    int Entered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    void Release()
    {
        {
            // The flag is set under the mutex, or a waiter could check it, miss the notification
            // and sleep for good.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    // Mutable because Entered is const and still has to lock.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Counts the calls that have begun, including those still held.
    int m_entered = 0;
    // Goes from false to true once and is not set back, so one Release lets go every later
    // comparison too.
    bool m_released = false;
};

// Adds the compared pair of files and the steps for opening, focusing and counting diff windows.
// The helpers record failures with EXPECT and go on, so a caller has to check a returned pointer
// before using it.
class DiffTool : public PanelTools
{
protected:
    // Ends the last line with a newline as well, so the two files don't differ in how they end.
    static QByteArray Lines(const QStringList& lines) { return (lines.join(QLatin1Char('\n')) + "\n").toUtf8(); }
    void WriteCompared()
    {
        QStringList left;
        QStringList right;
        for (int i = 1; i <= 80; ++i) {
            const QString line = QStringLiteral("line %1").arg(i);
            left << (i == 5 ? QStringLiteral("left five") : i == 40 ? QStringLiteral("only left 40") : line);
            if (i == 5)
                right << QStringLiteral("right five");
            else if (i != 40)
                right << line;
            if (i == 70)
                right << QStringLiteral("only right <b>x</b>");
        }
        left[10] = QStringLiteral("long ") + QString(70, QLatin1Char('w')) + QStringLiteral(" end");
        right[10] = left[10];
        Write(Left("a.txt"), Lines(left));
        Write(Right("a.txt"), Lines(right));
    }
    // Picks a.txt under both cursors and opens the window on them, as the menu item does.
    DiffWindow* StartOnCursorFiles()
    {
        OnRow(QStringLiteral("a.txt"));
        EXPECT_TRUE(WaitUntil([&] {
            // Asked again on each turn, because the right panel may not have listed its files yet
            // when the first attempt is made.
            model->RightPanel()->SelectByName(QStringLiteral("a.txt"));
            return model->RightPanel()->SelectedItem() && model->RightPanel()->SelectedItem()->Name() == "a.txt";
        }));
        TriggerMenu(QStringLiteral("tools.compareFiles"));
        DiffWindow* diff = WaitForWindow<DiffWindow>();
        EXPECT_NE(diff, nullptr);
        return diff;
    }
    // Waits for the result as well as for the end of loading. A binary pair has no rows to wait
    // for or to focus, so it is told apart by IsBinary.
    DiffWindow* OpenOnCursorFiles()
    {
        DiffWindow* diff = StartOnCursorFiles();
        if (diff) {
            EXPECT_TRUE(WaitUntil([&] {
                return !diff->Model()->IsLoading() && (diff->Model()->Rows()->Count() > 0 || diff->Model()->IsBinary());
            }));
            if (!diff->Model()->IsBinary())
                FocusRows(diff);
        }
        return diff;
    }
    // The window must be active before its list can become the application's focus widget, which
    // is where the key presses go.
    static void FocusRows(DiffWindow* diff)
    {
        diff->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(diff));
        diff->RowsList()->setFocus();
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == diff->RowsList(); }));
    }
    // The result of the wait is not passed on: a null pointer means that no dialog was found,
    // while one that was found but stayed hidden is still returned.
    ConfirmDialog* Question(DiffWindow* diff)
    {
        ConfirmDialog* dialog = nullptr;
        WaitUntil([&] {
            dialog = diff->findChild<ConfirmDialog*>(QStringLiteral("UnsavedChoicesDialog"));
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    // Counts visible windows only, so one that has closed but is not yet deleted is left out.
    int Windows()
    {
        int open = 0;
        for (auto* diff : window->findChildren<DiffWindow*>())
            open += diff->isVisible() ? 1 : 0;
        return open;
    }
};

TEST_F(DiffTool, ThePickTakesTwoMarkedFilesOrTheCursorFilesAndExplainsOtherwise)
{
    Write(Left("one.txt"), "1\n");
    Write(Left("two.txt"), "2\n");
    Write(Left("three.txt"), "3\n");
    Start();
    Mark({ QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt") });
    OnRow(QStringLiteral("one.txt"));
    TriggerMenu(QStringLiteral("tools.compareFiles"));
    // Three marked: a notice with one button, no window.
    ASSERT_TRUE(WaitUntil([&] { return dialogs->Errors.size() == 1; }));
    EXPECT_TRUE(dialogs->Questions.isEmpty());
    EXPECT_EQ(Windows(), 0);

    // Taking the mark off three.txt leaves exactly two marked files, the case in which the pair
    // comes from the marks.
    for (const auto& item : model->LeftPanel()->AllItems()) {
        if (item->Name() == QStringLiteral("three.txt"))
            model->LeftPanel()->ToggleMark(item);
    }
    TriggerMenu(QStringLiteral("tools.compareFiles"));
    DiffWindow* diff = WaitForWindow<DiffWindow>();
    ASSERT_NE(diff, nullptr);
    // Two files of one differing line each make a single row.
    ASSERT_TRUE(WaitUntil([&] { return !diff->Model()->IsLoading() && diff->Model()->Rows()->Count() == 1; }));
    EXPECT_EQ(diff->Model()->LeftHeader(), QStringLiteral("one.txt"));
    EXPECT_EQ(diff->Model()->RightHeader(), QStringLiteral("two.txt"));
    diff->close();
    // Still the one notice from the first attempt: the valid pick added none.
    EXPECT_EQ(dialogs->Errors.size(), 1);
}

TEST_F(DiffTool, KeysStepWithWrapAChangedChoiceIsAskedAboutAndTheMergeIsSavedToTheLeftFile)
{
    WriteCompared();
    Start();
    DiffWindow* diff = OpenOnCursorFiles();
    ASSERT_NE(diff, nullptr);
    DiffViewModel* vm = diff->Model();
    // The row numbers of the changes, taken from the model, so the steps below can name a change
    // by its position, 0 to 2.
    QList<int> changes;
    for (int i = 0; i < vm->Rows()->Count(); ++i) {
        if (vm->Rows()->At(i).IsChange())
            changes << i;
    }
    ASSERT_EQ(changes.size(), 3);
    QListView* list = diff->RowsList();
    // Looks at the vertical position only, since the rows may be wider than the viewport.
    auto visible = [&](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return rect.top() >= 0 && rect.bottom() <= list->viewport()->height();
    };
    // The load selects the first change; F8 and F7 step from there and wrap at both ends.
    ASSERT_TRUE(WaitUntil([&] { return vm->SelectedRow() == changes[0]; }));
    const struct
    {
        // Each entry holds a key and the change it should reach. From change 0, F8 goes to 1 and 2
        // and wraps to 0; F7 then wraps back to 2 and goes to 1.
        Qt::Key Key;
        int Change;
    } steps[] = { { Qt::Key_F8, 1 }, { Qt::Key_F8, 2 }, { Qt::Key_F8, 0 }, { Qt::Key_F7, 2 }, { Qt::Key_F7, 1 } };
    for (const auto& step : steps) {
        QTest::keyClick(list, step.Key);
        ASSERT_TRUE(WaitUntil([&] { return vm->SelectedRow() == changes[step.Change]; })) << vm->SelectedRow();
        EXPECT_EQ(list->currentIndex().row(), changes[step.Change]);
        // Scrolling may follow the selection a little later, so it is waited for.
        EXPECT_TRUE(WaitUntil([&] { return visible(changes[step.Change]); }));
    }
    // Long lines make the rows wider than the list: it scrolls sideways.
    EXPECT_GT(diff->Layout(0).Width, list->viewport()->width());
    QTest::keyClick(list, Qt::Key_F8);
    GrabBothThemes(diff, QStringLiteral("diff"));

    // Escape in an open choice list closes only the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, diff->ChoiceCell(changes[0]).center());
    QComboBox* popup = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        popup = list->viewport()->findChild<QComboBox*>(QStringLiteral("ChoicePopup"));
        return popup && popup->view()->isVisible();
    }));
    QTest::keyClick(popup->view(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !popup->view()->isVisible(); }));
    EXPECT_TRUE(diff->isVisible());
    // Gives the keys back to the rows, so that the next Escape is meant for the window and not for
    // the list just closed.
    FocusRows(diff);

    Choose(list, diff->ChoiceCell(changes[0]), QStringLiteral("Right"));
    ASSERT_TRUE(WaitUntil([&] { return vm->Rows()->At(changes[0]).Choice == MergeChoice::Right; }));
    EXPECT_TRUE(diff->HasUnsavedChoices());
    // With a choice not yet saved, Escape has to ask instead of closing.
    QTest::keyClick(list, Qt::Key_Escape);
    ConfirmDialog* question = Question(diff);
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->NoButton(), Qt::LeftButton);
    // Leaves time for a wrong close to happen, so that the check that the window is still open
    // means something.
    QTest::qWait(50);
    EXPECT_TRUE(diff->isVisible());
    EXPECT_EQ(vm->Rows()->At(changes[0]).Choice, MergeChoice::Right);

    QTest::mouseClick(diff->findChild<QPushButton*>(QStringLiteral("SaveLeftButton")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Read(Left("a.txt")).contains("right five"); }));
    const QByteArray merged = Read(Left("a.txt"));
    EXPECT_FALSE(merged.contains("left five"));
    EXPECT_TRUE(merged.contains("only left 40"));
    EXPECT_FALSE(merged.contains("only right"));
    // The save reloads the rows: nothing is left unsaved and Escape closes at once.
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsLoading() && !diff->HasUnsavedChoices(); }));
    // The click on the save button may have taken the focus from the rows.
    FocusRows(diff);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return Windows() == 0; }));
}

TEST_F(DiffTool, SpaceOrAltDownOpensTheCurrentChangesChoiceAndTheKeysChooseIt)
{
    WriteCompared();
    Start();
    DiffWindow* diff = OpenOnCursorFiles();
    ASSERT_NE(diff, nullptr);
    DiffViewModel* vm = diff->Model();
    QList<int> changes;
    for (int i = 0; i < vm->Rows()->Count(); ++i) {
        if (vm->Rows()->At(i).IsChange())
            changes << i;
    }
    ASSERT_EQ(changes.size(), 3);
    // The equal row above the first change is needed below, so the first change must not be row 0.
    ASSERT_GT(changes[0], 0);
    QListView* list = diff->RowsList();
    ASSERT_TRUE(WaitUntil([&] { return vm->SelectedRow() == changes[0]; }));

    // An equal row has no choice: Space there opens nothing.
    Press(Qt::Key_Up);
    ASSERT_EQ(vm->SelectedRow(), changes[0] - 1);
    Press(Qt::Key_Space);
    // A list opened by mistake could appear only after queued events have run, so they are
    // delivered before the check.
    DeliverQueuedEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    Press(Qt::Key_Down);
    ASSERT_EQ(vm->SelectedRow(), changes[0]);

    // Escape closes only the list, chooses nothing and leaves the keys with the rows.
    Press(Qt::Key_Space);
    ASSERT_NE(OpenChoice(list), nullptr);
    PressInPopup(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(diff->isVisible());
    EXPECT_FALSE(diff->HasUnsavedChoices());
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));

    // Space, Down, Enter: the right side. Alt+Down on the next changes, arrows both ways.
    const struct
    {
        // Each entry gives the modifier for the opening key and the arrows pressed in the list.
        // Down leads from the initial choice to Right; Down, Down, Up passes it and comes back, so
        // both arrows have to work for the third pick to end on Right as well.
        Qt::KeyboardModifiers Open;
        QList<int> Keys;
    } picks[] = { { Qt::NoModifier, { Qt::Key_Down } }, { Qt::AltModifier, { Qt::Key_Down } },
        { Qt::AltModifier, { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up } } };
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            Press(Qt::Key_F8);
        ASSERT_TRUE(WaitUntil([&] { return vm->SelectedRow() == changes[i]; }));
        // The first change is opened with Space, the others with Alt and Down.
        Press(i == 0 ? Qt::Key_Space : Qt::Key_Down, picks[i].Open);
        ASSERT_NE(OpenChoice(list), nullptr) << i;
        for (const int key : picks[i].Keys)
            PressInPopup(key);
        PressInPopup(Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return vm->Rows()->At(changes[i]).Choice == MergeChoice::Right; })) << i;
        // The focus must be back on the rows, or the F8 of the next turn would not reach them.
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; })) << i;
    }
    EXPECT_TRUE(diff->HasUnsavedChoices());

    QTest::mouseClick(diff->findChild<QPushButton*>(QStringLiteral("SaveLeftButton")), Qt::LeftButton);
    // The choices are cleared by the reload that follows the save, so this also tells that the
    // file has been written.
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsLoading() && !diff->HasUnsavedChoices(); }));
    const QByteArray merged = Read(Left("a.txt"));
    EXPECT_TRUE(merged.contains("right five"));
    EXPECT_FALSE(merged.contains("left five"));
    EXPECT_FALSE(merged.contains("only left 40"));
    EXPECT_TRUE(merged.contains("only right <b>x</b>"));
    diff->close();
}

TEST_F(DiffTool, AChoiceListStillOpenWhenTheRowsAreReloadedChoosesNothing)
{
    WriteCompared();
    Start();
    DiffWindow* diff = OpenOnCursorFiles();
    ASSERT_NE(diff, nullptr);
    DiffViewModel* vm = diff->Model();
    int change = -1;
    for (int i = 0; i < vm->Rows()->Count() && change < 0; ++i) {
        if (vm->Rows()->At(i).IsChange())
            change = i;
    }
    ASSERT_GE(change, 0);
    QListView* list = diff->RowsList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, diff->ChoiceCell(change).center());
    // A guarded pointer, because the reload may delete the box while the test still refers to it.
    QPointer<QComboBox> popup;
    ASSERT_TRUE(WaitUntil([&] {
        popup = list->viewport()->findChild<QComboBox*>(QStringLiteral("ChoicePopup"));
        return popup && popup->view()->isVisible();
    }));

    // The rows are read again (as after a save) while the list is open: the row it was
    // opened on has moved down.
    Write(Left("a.txt"), "new one\nnew two\nnew three\n" + Read(Left("a.txt")));
    // The new first line differs from the old one, so a changed text in row 0 shows that the
    // reloaded rows are in place and not just that loading has stopped.
    const QString firstBefore = vm->Rows()->At(0).LeftText();
    vm->LoadAsync();
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsLoading() && vm->Rows()->At(0).LeftText() != firstBefore; }));
    // Both outcomes are allowed: the reload may close the list or leave it open. If it is open,
    // Right is picked in it, and that late pick must have no effect.
    if (popup && popup->view()->isVisible()) {
        popup->view()->setCurrentIndex(popup->model()->index(popup->findText(QStringLiteral("Right")), 0));
        QTest::keyClick(popup->view(), Qt::Key_Return);
    }
    DeliverQueuedEvents();
    EXPECT_TRUE(popup.isNull() || !popup->isVisible());
    EXPECT_FALSE(diff->HasUnsavedChoices());
    // Looks at every row, since a stale pick could land on the old row number, now another line,
    // as well as on the moved change.
    for (int i = 0; i < vm->Rows()->Count(); ++i)
        EXPECT_NE(vm->Rows()->At(i).Choice, MergeChoice::Right) << i;
    diff->close();
}

TEST_F(DiffTool, BinaryFilesShowOneSentenceWithoutRowsOrSaveButtons)
{
    // The length is given because the data starts with a zero byte, at which the constructor would
    // otherwise stop. Three bytes plus " left" make 8, and three plus " right" make 9.
    Write(Left("a.txt"), QByteArray("\x00\x01\x02 left", 8));
    Write(Right("a.txt"), QByteArray("\x00\x01\x03 right", 9));
    Start();
    DiffWindow* diff = OpenOnCursorFiles();
    ASSERT_NE(diff, nullptr);
    ASSERT_TRUE(diff->Model()->IsBinary());
    EXPECT_TRUE(diff->findChild<QLabel*>(QStringLiteral("BinarySummary"))->isVisible());
    EXPECT_FALSE(diff->RowsList()->isVisible());
    // Stepping and saving make no sense without rows, so those buttons have to be hidden along
    // with the list.
    for (const char* name : { "SaveLeftButton", "SaveRightButton", "PrevButton", "NextButton" })
        EXPECT_FALSE(diff->findChild<QPushButton*>(QString::fromLatin1(name))->isVisible()) << name;
    GrabBothThemes(diff, QStringLiteral("diff-binary"));
    diff->close();
}

TEST_F(DiffTool, ClosingDuringAStalledLoadEndsCleanlyWhenTheLoadEnds)
{
    WriteCompared();
    // The test keeps its own reference, so it can release the comparison after the window is gone.
    auto stalled = std::make_shared<StalledDiffs>();
    // The service has to be registered before Start, since the window gets its comparison from
    // these services.
    Build([&](ServiceCollection& services) {
        services.AddSingleton<IFileDiffService>(std::static_pointer_cast<IFileDiffService>(stalled));
    });
    Start();
    QPointer<DiffWindow> diff = StartOnCursorFiles();
    ASSERT_NE(diff, nullptr);
    // From here on a comparison is inside Compare and held there, so the close below surely falls
    // into a running load.
    ASSERT_TRUE(WaitUntil([&] { return stalled->Entered() == 1; }));
    // Becomes null by itself when the model is deleted, which is how the test sees the end of its
    // life without prolonging it.
    QPointer<DiffViewModel> vm = diff->Model();
    EXPECT_TRUE(vm->IsLoading());
    FocusRows(diff);
    QTest::keyClick(diff->RowsList(), Qt::Key_Escape);
    // The window goes; the comparison it started is still held for its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return diff.isNull(); }, 30000));
    // The model must outlive its window here, since the held comparison still has to deliver its
    // result to it.
    ASSERT_FALSE(vm.isNull());
    EXPECT_TRUE(vm->IsLoading());

    stalled->Release();
    // The result lands in the model alone, which is then let go.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm.isNull(); }, 30000));
    EXPECT_EQ(Windows(), 0);
}

// At 9 bytes it fits under the limit of the failing save, so it can be written back while that
// limit is still in force.
const QByteArray SharedOldText("old text\n");
// Longer than the failing save may write.
const QByteArray MergedText = QByteArray("merged line\n").repeated(1000);

// The run of the test below as a member of the group that shares the right file: the merge
// saved to it fails while no file beyond 4 KiB may be written, then succeeds.
TEST_F(DiffTool, DISABLED_SaveToAGroupsFileAsAMember)
{
    const QString folder = qEnvironmentVariable(SharedFolderVariable);
    ASSERT_FALSE(folder.isEmpty());
    Write(Left("a.txt"), MergedText);
    // Built here and not through Start, because the right panel's folder has to be in the
    // configuration before the main window opens.
    Build();
    provider->GetRequiredService<IConfigService>()->Current().SetRightPanelPath(folder);
    StartMainWindow(window, model, Left(), folder);
    DiffWindow* diff = OpenOnCursorFiles();
    ASSERT_NE(diff, nullptr);
    DiffViewModel* vm = diff->Model();
    // Every change keeps the left side: the merge is the left file.
    {
        // The merge is 1000 lines of 12 bytes, 12,000 in all, so it runs into the limit of 4096
        // partway. The block ends the limit before the second save.
        FileSizeLimit limit(4096);
        Click(diff, "SaveRightButton");
        ASSERT_TRUE(WaitUntil([&] { return !vm->MergeStatus().isEmpty(); }));
    }
    EXPECT_TRUE(vm->MergeStatus().startsWith(QStringLiteral("Could not save: "))) << vm->MergeStatus().toStdString();
    EXPECT_TRUE(vm->MergeStatus().contains(QStringLiteral("the old content was put back")))
        << vm->MergeStatus().toStdString();
    // The message alone is not enough: the file itself must hold its old content again after the
    // failed write.
    EXPECT_EQ(Read(folder + QStringLiteral("/a.txt")), SharedOldText);

    // The button works again only when the failed save has let go of the command; an earlier click
    // could be lost.
    ASSERT_TRUE(WaitUntil([&] { return vm->SaveMergedToRightCommand()->CanExecute(); }));
    Click(diff, "SaveRightButton");
    ASSERT_TRUE(WaitUntil([&] { return vm->MergeStatus().startsWith(QStringLiteral("Saved merged result")); }))
        << vm->MergeStatus().toStdString();
}

TEST(DiffAsGroupMember, AMergeSavedToAGroupsFileKeepsItsGroupAclAttributeAndLinks)
{
    GroupSharedFolder shared;
    // An empty reason means the shared folder is ready. Any other text says why this machine can't
    // provide it, and the test is skipped rather than failed.
    if (const QString reason = shared.Make(QStringLiteral("a.txt"), SharedOldText); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // The name must match the test above exactly, prefix included, or the member's run would find
    // nothing to execute.
    shared.RunAsMember(QStringLiteral("DiffTool.DISABLED_SaveToAGroupsFileAsAMember"));
    // The merged text is expected because the member's run ends with the save that succeeds.
    shared.ExpectHolding(MergedText);
}

} // namespace
