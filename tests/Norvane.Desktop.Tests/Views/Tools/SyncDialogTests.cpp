/*
 * Drives the synchronising window over a running main window and checks both its model and the
 * files on disk. A test writes files into the two panels' folders, starts the shell, opens the
 * window through the tools.synchronize command and presses Compare, which fills the model's rows.
 * Sync then copies by the direction held in the rows, so a test that changes a direction does it
 * between the two buttons. Comparing and copying end later than the click, so the tests wait on
 * IsBusy together with a visible result before they look.
 */
#include "Views/Tools/PanelToolsFixture.h"

#include "Norvane.App/ViewModels/SyncViewModel.h"
#include "Norvane.Desktop/Shell/FolderWatcher.h"
#include "Norvane.Desktop/Views/ElidedLabel.h"
#include "Norvane.Desktop/Views/Tools/SyncDialog.h"

#include <QPushButton>

#include <utime.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

class SyncTool : public PanelTools
{
protected:
    SyncDialog* Open() { return OpenFromMenu<SyncDialog>("tools.synchronize"); }
    bool Closed() { return NoneShown<SyncDialog>(); }
    // Gives the position of the first row with that path, or -1 when there is none. The position
    // holds only while the rows stay as they are.
    static int RowOf(SyncViewModel* vm, const QString& path)
    {
        for (int i = 0; i < vm->Rows()->Count(); ++i) {
            if (vm->Rows()->At(i).Path() == path)
                return i;
        }
        return -1;
    }
};

TEST_F(SyncTool, TheActivePanelIsTheLeftSideAndAChangedDirectionIsCopiedAsChosen)
{
    Write(Left("only-left.txt"), "L");
    Write(Left("<b>x.txt"), "L2");
    Write(Left("same.txt"), "S");
    Write(Right("same.txt"), "S");
    Write(Right("only-right.txt"), "R");
    const QByteArray same = QFile::encodeName(Right("same.txt"));
    // Both copies of same.txt get one access and modification time, so they agree in content, size
    // and time. The two folders hold four different names, and the comparison below is expected to
    // give 3 rows: same.txt is left out.
    utimbuf times { 1'600'000'000, 1'600'000'000 };
    ::utime(same.constData(), &times);
    ::utime(QFile::encodeName(Left("same.txt")).constData(), &times);
    Start();
    OnRow(QStringLiteral("same.txt"));
    // OnRow left the focus in the left panel, so Tab makes the right panel the active one. The
    // wait must come before the window is opened, because the window takes its left side from the
    // panel that is active then.
    Press(Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return model->ActivePanel() == model->RightPanel(); }));
    SyncDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SyncViewModel* vm = dialog->Model();
    EXPECT_EQ(dialog->findChild<ElidedLabel*>(QStringLiteral("LeftLabel"))->Text(), Right());
    EXPECT_EQ(dialog->findChild<ElidedLabel*>(QStringLiteral("RightLabel"))->Text(), Left());
    // Nothing has been compared yet, so there is nothing to copy and nothing running to cancel.
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("SyncButton"))->isEnabled());
    EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->isVisible());

    Click(dialog, "CompareButton");
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->Rows()->Count() == 3; }));
    const int onlyLeft = RowOf(vm, QStringLiteral("only-left.txt"));
    const int onlyRight = RowOf(vm, QStringLiteral("only-right.txt"));
    // RowOf gives -1 for a missing path, which must not reach At below.
    ASSERT_GE(onlyLeft, 0);
    ASSERT_GE(onlyRight, 0);
    // The window's left is the right panel's folder: its own file goes to the left panel's.
    EXPECT_EQ(vm->Rows()->At(onlyRight).Direction, SyncDirection::ToRight);
    // only-left.txt lies on the window's right side. With None it has to stay uncopied, which the
    // look at the disk after the copy confirms.
    Choose(dialog->RowsList(), dialog->DirectionCell(onlyLeft), QStringLiteral("None"));
    ASSERT_TRUE(WaitUntil([&] { return vm->Rows()->At(onlyLeft).Direction == SyncDirection::None; }));
    GrabBothThemes(dialog, QStringLiteral("sync"));

    // The folders' watchers would read the panels again by themselves once the copies' changes
    // have been quiet for a moment, at a time of their own; the reads looked at here are the
    // ones the window's closing asks for.
    for (FolderWatcher* watcher : window->findChildren<FolderWatcher*>())
        watcher->SetPanel(nullptr);
    Click(dialog, "SyncButton");
    // Both panels must be idle as well: a read still under way would put its closing mark at the
    // head of the list recorded below.
    ASSERT_TRUE(WaitUntil([&] {
        return !vm->IsBusy() && QFile::exists(Left("only-right.txt")) && !model->LeftPanel()->IsLoading()
            && !model->RightPanel()->IsLoading();
    }));
    EXPECT_EQ(Read(Right("<b>x.txt")), "L2");
    EXPECT_FALSE(QFile::exists(Right("only-left.txt")));
    // Both panels are read again after the window closed: the left one first, the right
    // one once the left has been read.
    QStringList reads;
    // Context object of the connections below. It is declared after reads and so destroyed before
    // it, which cuts the connections while the list they append to still exists.
    QObject watch;
    for (FilePanelViewModel* panel : { model->LeftPanel(), model->RightPanel() }) {
        const QString side = panel == model->LeftPanel() ? QStringLiteral("left") : QStringLiteral("right");
        // The state is read when the signal arrives: '+' for a read that begins, '-' for one that
        // ends. One full read of the left panel leaves "left+" and "left-".
        QObject::connect(panel, &FilePanelViewModel::IsLoadingChanged, &watch,
            [&reads, panel, side] { reads.append(side + (panel->IsLoading() ? u'+' : u'-')); });
    }
    QTest::keyClick(dialog->RowsList(), Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    // Two panels with two marks each make 4. The test is >= so that a surplus mark shows up in the
    // comparison below instead of letting the wait run out.
    ASSERT_TRUE(WaitUntil([&] { return reads.size() >= 4; }));
    EXPECT_EQ(reads, (QStringList { "left+", "left-", "right+", "right-" }));
    EXPECT_TRUE(Shows(model->LeftPanel(), QStringLiteral("only-right.txt")));
    EXPECT_TRUE(Shows(model->RightPanel(), QStringLiteral("<b>x.txt")));
}

// The left panel stays active here, so the window's sides match the panels: a.txt and b.txt start
// as ToRight, c.txt as ToLeft.
TEST_F(SyncTool, SpaceOrAltDownOpensTheCurrentRowsDirectionAndTheKeysChooseIt)
{
    Write(Left("a.txt"), "A");
    Write(Left("b.txt"), "B");
    Write(Right("c.txt"), "C");
    Start();
    OnRow(QStringLiteral("a.txt"));
    SyncDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SyncViewModel* vm = dialog->Model();
    Click(dialog, "CompareButton");
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->Rows()->Count() == 3; }));
    QListView* list = dialog->RowsList();
    // Press names no widget, so the list must hold the focus before the first key is sent.
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));
    // Walks the rows with the arrows, as a person does.
    auto goTo = [&](const QString& path) {
        // Starting from Home means that Down alone can reach the row: a path in row 2 takes two
        // presses. The row count bounds the walk, so a path that is not there ends it too.
        Press(Qt::Key_Home);
        for (int i = 0; i < vm->Rows()->Count() && vm->Rows()->At(list->currentIndex().row()).Path() != path; ++i)
            Press(Qt::Key_Down);
        return RowOf(vm, path) == list->currentIndex().row();
    };

    ASSERT_TRUE(goTo(QStringLiteral("a.txt")));
    const int a = RowOf(vm, QStringLiteral("a.txt"));
    ASSERT_EQ(vm->Rows()->At(a).Direction, SyncDirection::ToRight);
    // Escape closes only the list: the window stays and the direction is kept.
    Press(Qt::Key_Space);
    ASSERT_NE(OpenChoice(list), nullptr);
    PressInPopup(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(vm->Rows()->At(a).Direction, SyncDirection::ToRight);
    // The popup had the keyboard; the next Space is meant for the list, so the focus has to be
    // back first.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));

    Press(Qt::Key_Space);
    ASSERT_NE(OpenChoice(list), nullptr);
    // The choice opens on the row's present direction, and one step up from ToRight is None.
    PressInPopup(Qt::Key_Up);
    PressInPopup(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return vm->Rows()->At(a).Direction == SyncDirection::None; }));
    EXPECT_TRUE(dialog->isVisible());

    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));
    ASSERT_TRUE(goTo(QStringLiteral("c.txt")));
    const int c = RowOf(vm, QStringLiteral("c.txt"));
    ASSERT_EQ(vm->Rows()->At(c).Direction, SyncDirection::ToLeft);
    Press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(OpenChoice(list), nullptr);
    // From ToLeft it takes two steps up to reach None, which fits the order None, ToRight, ToLeft.
    PressInPopup(Qt::Key_Up);
    PressInPopup(Qt::Key_Up);
    PressInPopup(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return vm->Rows()->At(c).Direction == SyncDirection::None; }));

    Click(dialog, "SyncButton");
    // b.txt is the one row that still has a direction. Its arrival shows that the copy has run,
    // which gives the two absences below their meaning.
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && QFile::exists(Right("b.txt")); }));
    EXPECT_FALSE(QFile::exists(Right("a.txt")));
    EXPECT_FALSE(QFile::exists(Left("c.txt")));
    dialog->reject();
    ASSERT_TRUE(Closed());
}

TEST_F(SyncTool, EscapeDuringACopyClosesTheWindowAndTheCopyRunsToItsEnd)
{
    // 384 * 1,048,576 = 402,653,184 bytes, large enough for the copy to be still running when
    // Escape is pressed.
    constexpr qint64 size = qint64(384) << 20;
    {
        QFile big(Left("big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Sets the length without writing the bytes, which keeps the set-up quick. The file is
        // closed at the end of the block, before the shell starts.
        ASSERT_TRUE(big.resize(size));
    }
    Start();
    OnRow(QStringLiteral("big.bin"));
    SyncDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SyncViewModel* vm = dialog->Model();
    Click(dialog, "CompareButton");
    ASSERT_TRUE(WaitUntil([&] { return !vm->IsBusy() && vm->HasActions(); }));
    Click(dialog, "SyncButton");
    // Checked straight after the click, with no waiting between, so that Escape surely arrives
    // during the copy.
    ASSERT_TRUE(vm->IsBusy());
    QTest::keyClick(dialog->RowsList(), Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    // The copy goes on without its window, and the panel is read again once it has ended.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(Right("big.bin")).size() == size; }));
    EXPECT_TRUE(Shows(model->RightPanel(), QStringLiteral("big.bin")));
}

} // namespace
