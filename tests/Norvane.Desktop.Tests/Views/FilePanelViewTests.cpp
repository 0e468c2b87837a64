/*
 * Drives two real panel views in one window with synthetic mouse, key, drag and menu events, then
 * checks the panel models, the files on disk and the calls recorded by the host. The fixture lists
 * a temporary folder on the left and its empty docs subfolder on the right, with the left panel
 * active. Navigation, renaming and focus changes may finish in later turns of the event loop, so
 * tests poll for those results. Checks that nothing happened first wait or process events, to give
 * a wrong action time to show. Volume lookup is tested on plain paths without a window.
 */
#include "Views/FilePanelTestSupport.h"

#include "ScopedEnvironment.h"

#include "Norvane.App/ViewModels/ColumnLayoutViewModel.h"
#include "Norvane.App/ViewModels/ColumnState.h"
#include "Norvane.Desktop/Views/FilePanelView.h"
#include "Norvane.Desktop/Views/FilePanelWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// One window with a left and a right panel view over two panels of a temporary folder.
class PanelViewTest : public ::testing::Test
{
protected:
    // The files must exist before the panels navigate, and the window must be active because
    // hasFocus is false for widgets of an inactive window. Afterwards the left panel has five
    // rows: the parent row, docs, photo.jpeg, report.txt and zeta.md. The right panel has just its
    // parent row.
    void SetUp() override
    {
        ASSERT_TRUE(world.dir.isValid());
        world.MakeFolder(QStringLiteral("docs"));
        world.MakeFile(QStringLiteral("report.txt"));
        world.MakeFile(QStringLiteral("photo.jpeg"));
        world.MakeFile(QStringLiteral("zeta.md"));
        host.Panels = { left.get(), right.get() };
        auto* layout = new QHBoxLayout(&window);
        leftView = new FilePanelView(&window);
        rightView = new FilePanelView(&window);
        layout->addWidget(leftView);
        layout->addWidget(rightView);
        leftView->SetHost(&host);
        rightView->SetHost(&host);
        leftView->SetPanel(left.get());
        rightView->SetPanel(right.get());
        window.resize(900, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(Await(left->NavigateCoreAsync(world.Local(), true)));
        ASSERT_TRUE(Await(right->NavigateCoreAsync(world.Local(QStringLiteral("docs")), true)));
        // Leaves one entry in host.Activated before a test body starts, which is why tests look at
        // the last entry and not at the size.
        host.SetActivePanel(left.get());
        QApplication::processEvents();
    }

    QListView* List(FilePanelView* view) const { return view->findChild<QListView*>(QStringLiteral("FileList")); }
    // Looked up afresh on each call and null while no rename box exists, so callers test the
    // pointer before asking for focus.
    QLineEdit* RenameBox(FilePanelView* view) const { return view->findChild<QLineEdit*>(QStringLiteral("RenameBox")); }
    // In viewport coordinates, which is why the clicks go to the viewport and not to the list.
    QPoint RowCentre(FilePanelView* view, int row) const
    {
        return List(view)->visualRect(List(view)->model()->index(row, 0)).center();
    }
    // Moves the model's cursor without a click, so it neither activates the panel nor arms a
    // rename. The name must already be listed, otherwise the row is -1.
    void SetCursor(const QString& name) { left->SetSelectedItem(left->Items()->At(RowOf(*left, name))); }
    // A key sent to a widget the way the window delivers it; whether anyone took it.
    static bool Send(
        QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        // Qt offers an ignored key press to the parent widgets in turn, so false means that
        // nothing up to the window took it.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
        return press.isAccepted();
    }

    // The order of these members matters. The panels are made by world, so it has to come first.
    // Destruction runs backwards, so the window and its views go before the panels and the host
    // they point to.
    LocalPanels world;
    RecordingHost host;
    std::unique_ptr<FilePanelViewModel> left = world.MakePanel(QStringLiteral("Left"));
    std::unique_ptr<FilePanelViewModel> right = world.MakePanel(QStringLiteral("Right"));
    QWidget window;
    // Owned by the window as its children; the fixture must not delete them.
    FilePanelView* leftView = nullptr;
    FilePanelView* rightView = nullptr;
};

} // namespace

TEST_F(PanelViewTest, TheListShowsThePanelRowsAndMovesItsCursor)
{
    QListView* list = List(leftView);
    ASSERT_NE(list, nullptr);
    // A view over the panel's own rows, painted by a delegate: no copy, no widget per row.
    EXPECT_EQ(list->model(), left->Items());
    EXPECT_TRUE(list->uniformItemSizes());
    EXPECT_EQ(list->findChildren<QLineEdit*>().size(), 0);
    EXPECT_EQ(left->SelectedIndex(), 0);

    list->setFocus();
    QApplication::processEvents();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(left->SelectedIndex(), 1);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(left->SelectedItem()->Name(), QStringLiteral("zeta.md"));

    // Typing is for the window's command line: the list neither searches nor takes it.
    EXPECT_FALSE(Send(list, Qt::Key_R, Qt::NoModifier, QStringLiteral("r")));
    // An item view searches by typed letters unless told otherwise, and "r" would then have moved
    // the cursor to report.txt.
    EXPECT_EQ(left->SelectedItem()->Name(), QStringLiteral("zeta.md"));

    // A click moves the cursor and activates the panel; the model's cursor shows in the list.
    QTest::mouseClick(List(rightView)->viewport(), Qt::LeftButton, {}, RowCentre(rightView, 0));
    EXPECT_EQ(host.Activated.last(), right.get());
    EXPECT_TRUE(right->IsActive());
    EXPECT_FALSE(left->IsActive());
    // Moved in the model while the other panel is active: the list has to follow without focus or
    // a click.
    left->MoveCursor(-1);
    EXPECT_EQ(list->currentIndex().row(), left->SelectedIndex());
}

TEST_F(PanelViewTest, EndRightAfterABigListingReachesTheLastRowInSight)
{
    // Four times the rows the list places in one turn of the event loop.
    const int files = FilePanelList::LayoutBatchRows * 4;
    world.MakeFolder(QStringLiteral("many"));
    // Padding to six digits, as in f000007, makes the order by name the same as the order of
    // creation.
    for (int i = 0; i < files; ++i)
        QFile(world.PathOf(QStringLiteral("many/f%1").arg(i, 6, 10, QLatin1Char('0')))).open(QIODevice::WriteOnly);
    QListView* list = List(leftView);
    list->setFocus();
    // Stays -1 until the queued key press has run, which is what the poll below waits for.
    int reached = -1;
    // Pressed as soon as the rows are in, before the list had the turns to place them all.
    const auto pressEnd = QObject::connect(left->Items(), &QAbstractItemModel::modelReset, list, [&] {
        // A full listing has the parent row as well, so it counts files + 1. Resets with fewer
        // rows, such as an emptied list, are passed over.
        if (left->Items()->Count() <= files)
            return;
        // Queued so that the key arrives after the other receivers of modelReset, the list among
        // them, have dealt with the reset. Pressing inside the signal could reach a list that
        // still holds its old layout.
        QMetaObject::invokeMethod(
            list,
            [&] {
                QTest::keyClick(list, Qt::Key_End);
                reached = left->SelectedIndex();
            },
            Qt::QueuedConnection);
    });
    ASSERT_TRUE(Await(left->NavigateCoreAsync(world.Local(QStringLiteral("many")), true)));
    ASSERT_TRUE(SpinUntil([&] { return reached >= 0; }));
    // Another listing would reset the model and press End again in the middle of the checks below.
    QObject::disconnect(pressEnd);
    EXPECT_EQ(reached, left->Items()->Count() - 1);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->currentIndex())));
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_LT(left->SelectedIndex(), reached);
    // A page in a window 400 pixels high is far less than 100 rows. The bound catches a jump to
    // the top or to a row where the layout had stopped.
    EXPECT_GT(left->SelectedIndex(), reached - 100);
}

TEST_F(PanelViewTest, SlowClickRenamesOnlyTheCursorRowOfTheActivePanel)
{
    QListView* list = List(leftView);
    const int report = RowOf(*left, QStringLiteral("report.txt"));
    // Not the cursor row: the click moves the cursor only.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(leftView, report));
    EXPECT_EQ(left->SelectedIndex(), report);
    // Waits longer than the slow-click delay, so a rename that was wrongly armed would have
    // started by now.
    QTest::qWait(FilePanelView::SlowClickMs + 200);
    EXPECT_EQ(left->EditingItem(), nullptr);

    // The cursor row of the inactive panel: the click only activates that panel.
    QTest::mouseClick(List(rightView)->viewport(), Qt::LeftButton, {}, RowCentre(rightView, 0));
    // The left cursor is still on report.txt from the first click, so the inactive panel is the
    // one thing that keeps this click from renaming.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(leftView, report));
    EXPECT_TRUE(left->IsActive());
    QTest::qWait(FilePanelView::SlowClickMs + 200);
    EXPECT_EQ(left->EditingItem(), nullptr);

    // A later single click on the cursor row of the active panel starts the rename.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(leftView, report));
    ASSERT_TRUE(SpinUntil([&] { return RenameBox(leftView) && RenameBox(leftView)->hasFocus(); }));
    EXPECT_EQ(left->EditingItem(), left->Items()->At(report));

    // A click on another row commits the typed name.
    RenameBox(leftView)->selectAll();
    // Works on a full selection: typed over the stem "report" alone, the text would end as
    // "renamed.txt.txt".
    QTest::keyClicks(RenameBox(leftView), QStringLiteral("renamed.txt"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(leftView, 0));
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(world.PathOf(QStringLiteral("renamed.txt"))); }));
    EXPECT_FALSE(QFile::exists(world.PathOf(QStringLiteral("report.txt"))));
    // The panel shows the new name once the folder is listed again.
    ASSERT_TRUE(SpinUntil([&] { return RowOf(*left, QStringLiteral("renamed.txt")) >= 0 && !left->IsLoading(); }));
}

TEST_F(PanelViewTest, DoubleClickOnTheCursorRowOpensItWithoutRenaming)
{
    const int docs = RowOf(*left, QStringLiteral("docs"));
    SetCursor(QStringLiteral("docs"));
    // The first press of the double click is on the cursor row of the active panel.
    QTest::mouseClick(List(leftView)->viewport(), Qt::LeftButton, {}, RowCentre(leftView, docs));
    // The single click before this meets the conditions for a slow-click rename, so the double
    // click has to call that off.
    QTest::mouseDClick(List(leftView)->viewport(), Qt::LeftButton, {}, RowCentre(leftView, docs));
    ASSERT_TRUE(SpinUntil([&] { return left->CurrentPath() == world.Local(QStringLiteral("docs")); }));
    // The folder is already open here. A rename timer that was left running would fire during this
    // wait.
    QTest::qWait(FilePanelView::SlowClickMs + 200);
    EXPECT_EQ(left->EditingItem(), nullptr);
}

// Selected is the text that should be marked when the box opens; Folder decides whether Name is
// made as a folder or as a file.
struct SelectionCase
{
    const char* Name;
    bool Folder;
    const char* Selected;
};

class RenameSelection : public PanelViewTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(RenameSelection, F2SelectsTheNameWithoutItsExtension)
{
    const SelectionCase& c = GetParam();
    const QString name = QString::fromUtf8(c.Name);
    if (c.Folder)
        world.MakeFolder(name);
    else
        world.MakeFile(name);
    // The entry was made after the fixture's listing, and SetCursor finds it only once the folder
    // has been read again.
    ASSERT_TRUE(Await(left->RefreshAsync()));
    SetCursor(name);
    List(leftView)->setFocus();
    QTest::keyClick(List(leftView), Qt::Key_F2);
    ASSERT_TRUE(SpinUntil([&] { return RenameBox(leftView) && RenameBox(leftView)->hasFocus(); }));
    EXPECT_EQ(RenameBox(leftView)->text(), name);
    EXPECT_EQ(RenameBox(leftView)->selectedText(), QString::fromUtf8(c.Selected));
    EXPECT_EQ(RenameBox(leftView)->selectionStart(), 0);
}

// The selection ends before the last dot, so archive.tar.gz gives archive.tar. The whole name is
// selected when the one dot leads it, when there is no dot, and for a folder, where ".old" is not
// an extension.
INSTANTIATE_TEST_SUITE_P(Names, RenameSelection,
    ::testing::Values(SelectionCase { "photo.jpeg", false, "photo" },
        SelectionCase { "archive.tar.gz", false, "archive.tar" }, SelectionCase { ".bashrc", false, ".bashrc" },
        SelectionCase { "notes.old", true, "notes.old" }, SelectionCase { "Makefile", false, "Makefile" }));

TEST_F(PanelViewTest, KeysInTheRenameBoxNeverMoveTheCursorAndEscapeRenamesNothing)
{
    SetCursor(QStringLiteral("photo.jpeg"));
    const int cursor = left->SelectedIndex();
    List(leftView)->setFocus();
    // F2 on the parent row renames nothing.
    left->SetSelectedItem(left->Items()->At(0));
    QTest::keyClick(List(leftView), Qt::Key_F2);
    // Gives a box that opens in a later turn of the loop the chance to appear before the check.
    QApplication::processEvents();
    EXPECT_EQ(left->EditingItem(), nullptr);

    left->SetSelectedItem(left->Items()->At(cursor));
    QTest::keyClick(List(leftView), Qt::Key_F2);
    ASSERT_TRUE(SpinUntil([&] { return RenameBox(leftView) && RenameBox(leftView)->hasFocus(); }));
    QLineEdit* box = RenameBox(leftView);
    // Right and End are pressed with the caret at the end, Left and Home with it at 0. There the
    // box has nothing left to do with the key and might pass it on to the list, which would move
    // the cursor.
    struct KeyCase
    {
        int Key;
        int Caret; // -1: at the end
    };
    for (const KeyCase& k : { KeyCase { Qt::Key_Up, 2 }, KeyCase { Qt::Key_Down, 2 }, KeyCase { Qt::Key_PageDown, 2 },
             KeyCase { Qt::Key_PageUp, 2 }, KeyCase { Qt::Key_Right, -1 }, KeyCase { Qt::Key_End, -1 },
             KeyCase { Qt::Key_Left, 0 }, KeyCase { Qt::Key_Home, 0 }, KeyCase { Qt::Key_Tab, 2 } }) {
        // For photo.jpeg, -1 becomes position 10, behind the last letter.
        box->setCursorPosition(k.Caret < 0 ? static_cast<int>(box->text().size()) : k.Caret);
        QTest::keyClick(box, static_cast<Qt::Key>(k.Key));
        EXPECT_EQ(left->SelectedIndex(), cursor) << k.Key;
        EXPECT_TRUE(box->hasFocus()) << k.Key;
    }
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("other.jpeg"));
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(left->EditingItem(), nullptr);
    EXPECT_TRUE(List(leftView)->hasFocus());
    // Time for a rename that Escape failed to stop to reach the disk; without it the two file
    // checks could pass too early.
    QTest::qWait(50);
    EXPECT_TRUE(QFile::exists(world.PathOf(QStringLiteral("photo.jpeg"))));
    EXPECT_FALSE(QFile::exists(world.PathOf(QStringLiteral("other.jpeg"))));

    // Enter renames.
    QTest::keyClick(List(leftView), Qt::Key_F2);
    ASSERT_TRUE(SpinUntil([&] { return RenameBox(leftView) && RenameBox(leftView)->hasFocus(); }));
    RenameBox(leftView)->selectAll();
    QTest::keyClicks(RenameBox(leftView), QStringLiteral("picture.jpeg"));
    QTest::keyClick(RenameBox(leftView), Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(world.PathOf(QStringLiteral("picture.jpeg"))); }));
    // The file changes on disk first and the panel lists it later. The cursor may be empty in
    // between, hence the null test before the name.
    ASSERT_TRUE(SpinUntil([&] { return left->SelectedItem() && left->SelectedItem()->Name() == "picture.jpeg"; }));
}

TEST_F(PanelViewTest, PathBoxAndQuickFilter)
{
    auto* pathBox = leftView->findChild<QLineEdit*>(QStringLiteral("PathBox"));
    auto* filterBox = leftView->findChild<QLineEdit*>(QStringLiteral("FilterBox"));
    ASSERT_TRUE(pathBox && filterBox);
    EXPECT_FALSE(pathBox->isVisible());

    leftView->BeginPathEdit();
    ASSERT_TRUE(SpinUntil([&] { return pathBox->hasFocus(); }));
    EXPECT_EQ(pathBox->selectedText(), world.dir.path());
    // Editing starts with the whole path selected. End drops the selection, so "/docs" is appended
    // instead of replacing the path.
    QTest::keyClick(pathBox, Qt::Key_End);
    QTest::keyClicks(pathBox, QStringLiteral("/docs"));
    QTest::keyClick(pathBox, Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return left->CurrentPath() == world.Local(QStringLiteral("docs")); }));
    EXPECT_FALSE(pathBox->isVisible());
    EXPECT_TRUE(List(leftView)->hasFocus());

    // Escape, or a click into the other panel, closes the box without going anywhere.
    leftView->BeginPathEdit();
    ASSERT_TRUE(SpinUntil([&] { return pathBox->hasFocus(); }));
    // This time the path is still selected, so the typed text replaces it, and Escape has to throw
    // it away.
    QTest::keyClicks(pathBox, QStringLiteral("/nowhere"));
    QTest::keyClick(pathBox, Qt::Key_Escape);
    EXPECT_FALSE(left->IsEditingPath());
    leftView->BeginPathEdit();
    ASSERT_TRUE(SpinUntil([&] { return pathBox->hasFocus(); }));
    QTest::keyClicks(pathBox, QStringLiteral("/nowhere"));
    QTest::mouseClick(List(rightView)->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_FALSE(left->IsEditingPath());
    // A navigation to the typed path could still be queued; it gets its turn before the path is
    // compared.
    QApplication::processEvents();
    EXPECT_EQ(left->CurrentPath(), world.Local(QStringLiteral("docs")));

    ASSERT_TRUE(Await(left->NavigateCoreAsync(world.Local(), true)));
    leftView->BeginFilter();
    ASSERT_TRUE(SpinUntil([&] { return filterBox->hasFocus(); }));
    // Upper case on purpose: the filter finds photo.jpeg regardless of case.
    QTest::keyClicks(filterBox, QStringLiteral("PHO"));
    EXPECT_EQ(left->FilterText(), QStringLiteral("PHO"));
    EXPECT_EQ(left->Items()->Count(), 2); // the parent row and photo.jpeg
    // Enter leaves the box but keeps the filter in force, whereas Escape further down clears it.
    QTest::keyClick(filterBox, Qt::Key_Return);
    EXPECT_TRUE(List(leftView)->hasFocus());
    EXPECT_TRUE(left->IsFiltering());
    leftView->BeginFilter(); // hides it again, clearing the text
    EXPECT_FALSE(filterBox->isVisible());
    EXPECT_EQ(left->FilterText(), QString());
    leftView->BeginFilter();
    ASSERT_TRUE(SpinUntil([&] { return filterBox->hasFocus(); }));
    QTest::keyClicks(filterBox, QStringLiteral("zz"));
    QTest::keyClick(filterBox, Qt::Key_Escape);
    EXPECT_FALSE(left->IsFiltering());
    EXPECT_EQ(left->FilterText(), QString());
    // No file matches "zz", so five rows again means that the filter is really gone and not just
    // hidden.
    EXPECT_EQ(left->Items()->Count(), 5);
}

TEST_F(PanelViewTest, DriveListKeys)
{
    const ScopedEnvironment noHome { { "HOME", std::nullopt } }; // no quick-access folders
    world.MakeFolder(QStringLiteral("docs/deep"));
    // Adds a third entry: 0 is the root, 1 the temporary folder, 2 docs. All three hold docs/deep,
    // which the index checks below build on.
    world.volumes->Volumes.append(VolumeEntry { QStringLiteral("docs"), world.Local(QStringLiteral("docs")) });
    ASSERT_TRUE(Await(left->NavigateCoreAsync(world.Local(QStringLiteral("docs/deep")), true)));
    auto* box = leftView->findChild<QComboBox*>(QStringLiteral("DriveBox"));
    ASSERT_NE(box, nullptr);
    // Hands the key straight to the view's handler; the result tells whether the handler took it.
    const auto key = [&](int k) {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
        return leftView->HandleDriveKey(&event);
    };
    // Reads the highlighted row of the open list, which differs from the box's current index until
    // a choice is confirmed.
    const auto selected = [&] { return box->view()->currentIndex().row(); };
    // Closed: every key is left alone.
    EXPECT_FALSE(key(Qt::Key_Down));

    // The longest root holding the folder is selected at opening.
    leftView->OpenDriveSelector();
    ASSERT_EQ(box->count(), 3);
    const int n = box->count();
    EXPECT_EQ(selected(), 2);
    // A letter is not taken and does not close the list either, as the Enter that follows is still
    // handled.
    EXPECT_FALSE(key(Qt::Key_A));
    // Enter on the unchanged selection goes nowhere.
    EXPECT_TRUE(key(Qt::Key_Return));
    QApplication::processEvents();
    EXPECT_EQ(left->CurrentPath(), world.Local(QStringLiteral("docs/deep")));

    leftView->OpenDriveSelector();
    // The highlight stops at both ends and does not wrap. With three entries the rows run 0, 0, 1,
    // 2, 2, 1.
    for (const auto& [k, expected] : { std::pair { Qt::Key_Home, 0 }, { Qt::Key_Up, 0 }, { Qt::Key_Down, 1 },
             { Qt::Key_End, n - 1 }, { Qt::Key_Down, n - 1 }, { Qt::Key_Up, n - 2 } }) {
        EXPECT_TRUE(key(k));
        EXPECT_EQ(selected(), expected) << k;
    }
    // Escape closes without going anywhere.
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_Up));
    QApplication::processEvents();
    EXPECT_EQ(left->CurrentPath(), world.Local(QStringLiteral("docs/deep")));
    // Row 1 was highlighted when Escape came, yet the box still shows docs.
    EXPECT_EQ(box->currentIndex(), 2);

    // Closed from outside (a click elsewhere): dismissed, whatever was highlighted.
    leftView->OpenDriveSelector();
    EXPECT_TRUE(key(Qt::Key_Home));
    // Hides the popup's own window, past the key handler, so the view has to notice the closing by
    // itself.
    box->view()->window()->hide();
    EXPECT_FALSE(key(Qt::Key_Down));
    QApplication::processEvents();
    EXPECT_EQ(left->CurrentPath(), world.Local(QStringLiteral("docs/deep")));

    // Enter on another entry opens it, and the list gets the focus back.
    leftView->OpenDriveSelector();
    // Opens on docs at row 2, so one step up is the temporary folder at row 1.
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_TRUE(key(Qt::Key_Return));
    ASSERT_TRUE(SpinUntil([&] { return left->CurrentPath() == world.Local(); }));
    // Asks the window which of its widgets holds the focus, which does not depend on the window
    // being active, unlike hasFocus.
    ASSERT_TRUE(SpinUntil([&] { return window.focusWidget() == List(leftView); }));
    EXPECT_EQ(box->currentIndex(), 1);

    // Nothing selected (a folder under no entry): Up takes the last entry.
    world.volumes->Volumes = { VolumeEntry { QStringLiteral("docs"), world.Local(QStringLiteral("docs")) } };
    // The panel stands in the temporary folder. The one volume left, docs, lies below that folder
    // and does not hold it, so no row is selected.
    leftView->OpenDriveSelector();
    EXPECT_EQ(selected(), -1);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(selected(), box->count() - 1);
    EXPECT_TRUE(key(Qt::Key_Escape));
}

struct UnderCase
{
    const char* Root;
    const char* Path;
    bool Under;
};

// A shared beginning is not enough: "/database" starts with "/data" but goes on within the same
// segment. A path counts as under itself, "/" holds what is below it, and case matters.
TEST(FilePanelViewLocation, IsUnderComparesWholeSegmentsOrdinally)
{
    for (const UnderCase& c : { UnderCase { "/data", "/data/x", true }, UnderCase { "/data", "/data", true },
             UnderCase { "/data", "/database", false }, UnderCase { "/", "/anything/below", true },
             UnderCase { "/Data", "/data/x", false }, UnderCase { "/data/x", "/data", false },
             UnderCase { "/mnt/a b", "/mnt/a b/c", true } }) {
        EXPECT_EQ(FilePanelView::IsUnder(
                      VfsPath::FromLocal(QString::fromUtf8(c.Root)), VfsPath::FromLocal(QString::fromUtf8(c.Path))),
            c.Under)
            << c.Root << " " << c.Path;
    }
}

TEST(FilePanelViewLocation, TheCurrentVolumeIsTheLongestRootOrTheConnection)
{
    // Entries 1 and 2 share a root on purpose, and entry 3 lies below entry 4, so both the tie and
    // the longest match are exercised.
    const QList<VolumeEntry> volumes { { QStringLiteral("/"), VfsPath::FromLocal(QStringLiteral("/")) },
        { QStringLiteral("data"), VfsPath::FromLocal(QStringLiteral("/data")) },
        { QStringLiteral("data too"), VfsPath::FromLocal(QStringLiteral("/data")) },
        { QStringLiteral("server"), VfsPath(QStringLiteral("net"), QStringLiteral("/c1")) },
        { QStringLiteral("Network connections"), VfsPath(QStringLiteral("net"), QStringLiteral("/")) } };
    // "/" matches as well but is shorter. Of the two equal "/data" roots the first wins, hence 1
    // and not 2.
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes, VfsPath::FromLocal(QStringLiteral("/data/sub"))), 1);
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes, VfsPath::FromLocal(QStringLiteral("/database"))), 0);
    // A path on a server has another scheme than the volume entry. It is matched by its connection
    // id: "c1" leads to the entry net "/c1".
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes,
                  VfsPath(QStringLiteral("sftp"), QStringLiteral("/home"), std::nullopt, QStringLiteral("c1"))),
        3);
    // Ids are compared with case. The local "/" entry does not catch this path either, because its
    // scheme differs.
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes,
                  VfsPath(QStringLiteral("sftp"), QStringLiteral("/home"), std::nullopt, QStringLiteral("C1"))),
        -1);
    // The saved-connections list is held by its own entry, a listed connection's node by its.
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes, VfsPath(QStringLiteral("net"), QStringLiteral("/"))), 4);
    // Both net entries hold this path, and the longer "/c1" wins over "/".
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes, VfsPath(QStringLiteral("net"), QStringLiteral("/c1"))), 3);
    EXPECT_EQ(FilePanelView::VolumeIndexOf(volumes, std::nullopt), -1);
}

TEST_F(PanelViewTest, DropsCopyLocalFilesFromElsewhereAndTellTheSourceCopy)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The space in the name checks that the file URL is turned back into the plain path.
    const QString outside = elsewhere.path() + QStringLiteral("/in coming.txt");
    QFile(outside).open(QIODevice::WriteOnly);
    QMimeData data;
    // One file from outside, one from the panel's own folder and one web address; the last must be
    // left out of the recorded sources.
    data.setUrls({ QUrl::fromLocalFile(outside), QUrl::fromLocalFile(world.PathOf(QStringLiteral("zeta.md"))),
        QUrl(QStringLiteral("https://example.org/file.txt")) });
    const QPoint over = leftView->rect().center();

    // The first pass is a plain drop and is recorded with Move false, the second holds Shift and
    // is recorded with Move true.
    for (const bool shift : { false, true }) {
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        QDragEnterEvent enter(over, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(leftView, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(over, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(leftView, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Copy is reported even for a move. A drag source told "move" may delete its files itself,
        // while here the queued operation is responsible for the move.
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
    // Items of the folder itself are queued too: the job answers for them.
    const QList<VfsPath> both { VfsPath::FromLocal(outside),
        VfsPath::FromLocal(world.PathOf(QStringLiteral("zeta.md"))) };
    ASSERT_EQ(host.Operations.Drops.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(host.Operations.Drops[i].Target, left.get());
        EXPECT_EQ(host.Operations.Drops[i].Sources, both);
        EXPECT_EQ(host.Operations.Drops[i].Move, i == 1);
    }

    // Nothing local: refused.
    QMimeData remote;
    remote.setUrls({ QUrl(QStringLiteral("sftp://h/x")) });
    QDragEnterEvent enter(over, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(leftView, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(over, Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(leftView, &drop);
    // Still the two drops from the loop: the refused data queued nothing.
    EXPECT_EQ(host.Operations.Drops.size(), 2);
}

TEST_F(PanelViewTest, ContextMenuActsOnTheRowUnderThePointer)
{
    const int photo = RowOf(*left, QStringLiteral("photo.jpeg"));
    // Makes the left panel inactive, so that its activation below can come from the context menu
    // request alone.
    host.SetActivePanel(right.get());
    QContextMenuEvent request(QContextMenuEvent::Mouse, RowCentre(leftView, photo),
        List(leftView)->viewport()->mapToGlobal(RowCentre(leftView, photo)));
    QApplication::sendEvent(List(leftView)->viewport(), &request);
    EXPECT_EQ(left->SelectedIndex(), photo);
    EXPECT_TRUE(left->IsActive());
    QMenu* menu = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        // The view has other menus among its children, such as the one for the headers, so the
        // visible one is picked.
        for (QMenu* m : leftView->findChildren<QMenu*>())
            if (m->isVisible())
                menu = m;
        return menu != nullptr;
    }));
    QStringList ids;
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        ids.append(action->data().toString());
        // The key is part of the text, behind a tab that Qt menus show as a right-hand column. A
        // real shortcut on the action would make Qt react to the key as well.
        EXPECT_TRUE(action->shortcut().isEmpty());
        if (action->data().toString() == QLatin1String("file.copy")) {
            copy = action;
            EXPECT_TRUE(action->text().endsWith(QStringLiteral("\tF5")));
        }
    }
    EXPECT_EQ(ids,
        (QStringList { "panel.enter", "file.copy", "file.move", "file.makeDirectory", "file.delete",
            "file.deletePermanently", "bookmark.addCurrent", "file.editComment", "file.properties" }));
    ASSERT_NE(copy, nullptr);
    // Triggering the action must reach the host with the id stored in its data, once and with
    // nothing else.
    copy->trigger();
    menu->hide();
    EXPECT_EQ(host.Invoked, QStringList { "file.copy" });
}

TEST_F(PanelViewTest, HeadersSortAndHideColumns)
{
    QList<FilePanelHeaderButton*> headers = leftView->findChildren<FilePanelHeaderButton*>();
    ASSERT_EQ(headers.size(), 7);
    // Reads the arrows afresh on each call, in header order, so one comparison shows both where
    // the arrow is and that no second one is left over.
    const auto arrows = [&] {
        QStringList all;
        for (FilePanelHeaderButton* header : headers)
            all.append(header->Arrow());
        return all;
    };
    EXPECT_EQ(arrows(), (QStringList { "▲", "", "", "", "", "", "" }));
    QTest::mouseClick(headers[1], Qt::LeftButton);
    ASSERT_TRUE(SpinUntil([&] { return left->SortBy() == SortColumn::Size; }));
    EXPECT_EQ(arrows(), (QStringList { "", "▲", "", "", "", "", "" }));
    // A second click on the same header keeps the column and reverses the order.
    QTest::mouseClick(headers[1], Qt::LeftButton);
    EXPECT_FALSE(left->SortAscending());
    EXPECT_EQ(arrows(), (QStringList { "", "▼", "", "", "", "", "" }));

    // Hiding a column from the header menu reaches the column layout at once.
    EXPECT_TRUE(headers[2]->isVisible());
    EXPECT_EQ(headers[2]->width(), 150);
    QMenu* menu = headers[0]->parentWidget()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 6);
    // The first header has no entry in the menu, so the positions are shifted by one: action 1
    // belongs to header 2, and action 3 to header 4.
    menu->actions()[1]->trigger();
    EXPECT_FALSE(left->Columns()->Modified()->Visible());
    EXPECT_FALSE(headers[2]->isVisible());
    left->Columns()->Created()->SetVisible(true);
    EXPECT_TRUE(menu->actions()[3]->isChecked());
    // Shown where the row has room beside the name; cut, header and cells alike, where not.
    EXPECT_FALSE(headers[4]->isVisible());
    // Two views share the window, so each has roughly 450 pixels at first and 800 now. The column
    // was switched on all along and appears once the name leaves room for it.
    leftView->window()->resize(1600, 400);
    QApplication::processEvents();
    EXPECT_TRUE(headers[4]->isVisible());
}
