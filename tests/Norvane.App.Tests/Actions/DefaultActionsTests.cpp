/*
 * Pins down the built-in actions in two steps: first their table of ids, names, categories, scopes
 * and menu flags, then what running them does. For the second step the fixture supplies a main
 * model, a recording coordinator, a recording shell and an in-memory file system. An action is
 * found by id and executed directly, and the test then looks at the recorded calls or the state of
 * the model. Actions that ask the coordinator or the shell are covered by one parameterised test,
 * those that change panels or tabs by separate ones.
 */
#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/MenuBar.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Support/MainWindowTestSupport.h"

namespace Norvane {
namespace {

using namespace Testing;

// The expected properties of one action, compared field by field with the definition at the same
// position.
struct ActionRow
{
    const char* id;
    const char* name;
    ActionCategory category;
    // Scope 1 marks an action that a key pressed on a button does not start; 0 marks one that runs
    // from there too.
    int scope;
    bool menu;
};

// One-letter names for the categories, used in the table below.
constexpr ActionCategory F = ActionCategory::FileOperations;
constexpr ActionCategory T = ActionCategory::Tools;
constexpr ActionCategory S = ActionCategory::Selection;
constexpr ActionCategory P = ActionCategory::Panel;
constexpr ActionCategory N = ActionCategory::Navigation;
constexpr ActionCategory B = ActionCategory::Bookmarks;
constexpr ActionCategory V = ActionCategory::View;
constexpr ActionCategory H = ActionCategory::Help;

// The order of the rows is part of the expectation, since they are compared by index. Of the 67
// actions nine are kept out of the menu: the two mark toggles, panel.enter and the six cursor
// moves. An action added to the program needs its row at the same place here.
const ActionRow Rows[] = {
    { "file.copy", "Copy", F, 0, true },
    { "file.move", "Move", F, 0, true },
    { "file.makeDirectory", "Create Folder", F, 0, true },
    { "file.createFile", "Create File…", F, 0, true },
    { "file.rename", "Rename", F, 0, true },
    { "file.delete", "Delete (to Recycle Bin)", F, 0, true },
    { "file.deletePermanently", "Delete Permanently", F, 0, true },
    { "file.wipe", "Securely Wipe…", F, 0, true },
    { "file.view", "View File", F, 0, true },
    { "file.edit", "Edit File", F, 0, true },
    { "file.filterLines", "Filter Lines (grep)…", F, 0, true },
    { "file.properties", "Properties", F, 0, true },
    { "file.editComment", "Edit Comment…", F, 0, true },
    { "search.files", "Search Files…", T, 0, true },
    { "file.multiRename", "Multi-Rename…", T, 0, true },
    { "archive.pack", "Pack to ZIP…", T, 0, true },
    { "archive.unpack", "Unpack Archive…", T, 0, true },
    { "tools.checksum", "Checksums…", T, 0, true },
    { "tools.split", "Split File…", T, 0, true },
    { "tools.combine", "Combine Files…", T, 0, true },
    { "tools.compareDirectories", "Compare Directories", T, 0, true },
    { "tools.compareFiles", "Compare Files by Content…", T, 0, true },
    { "tools.synchronize", "Synchronize Directories…", T, 0, true },
    { "macro.record", "Record Macro (toggle)", T, 0, true },
    { "macro.play", "Macros…", T, 0, true },
    { "mark.selectByMask", "Select by Mask", S, 0, true },
    { "mark.unselectByMask", "Unselect by Mask", S, 0, true },
    { "mark.all", "Select All", S, 1, true },
    { "mark.invert", "Invert Selection", S, 1, true },
    { "mark.toggle", "Toggle Mark & Advance", S, 1, false },
    { "mark.toggleWithSize", "Toggle Mark (with folder size)", S, 1, false },
    { "panel.switch", "Switch Panel", P, 0, true },
    { "panel.newTab", "New Tab", P, 0, true },
    { "panel.closeTab", "Close Tab", P, 0, true },
    { "panel.nextTab", "Next Tab", P, 0, true },
    { "panel.previousTab", "Previous Tab", P, 0, true },
    { "panel.driveLeft", "Left Panel Drive…", P, 0, true },
    { "panel.driveRight", "Right Panel Drive…", P, 0, true },
    { "panel.pinTab", "Pin/Unpin Tab", P, 0, true },
    { "panel.tabSets", "Tab Sets…", P, 0, true },
    { "net.connect", "Connect to (FTP / SFTP / WebDAV)…", N, 0, true },
    { "net.connections", "Network Connections", N, 0, true },
    { "panel.enter", "Open / Enter", N, 1, false },
    { "panel.navigateUp", "Go to Parent Folder", N, 1, true },
    { "panel.back", "Back", N, 1, true },
    { "panel.forward", "Forward", N, 1, true },
    { "panel.refresh", "Refresh", N, 1, true },
    { "panel.editPath", "Edit Path", N, 1, true },
    { "panel.toggleFilter", "Quick Filter", N, 1, true },
    { "cursor.up", "Cursor Up", N, 1, false },
    { "cursor.down", "Cursor Down", N, 1, false },
    { "cursor.pageUp", "Cursor Page Up", N, 1, false },
    { "cursor.pageDown", "Cursor Page Down", N, 1, false },
    { "cursor.top", "Cursor to Top", N, 1, false },
    { "cursor.bottom", "Cursor to Bottom", N, 1, false },
    { "bookmark.open", "Bookmarks…", B, 0, true },
    { "bookmark.addCurrent", "Add Current Folder to Bookmarks", B, 0, true },
    { "view.commandPalette", "Command Palette", V, 0, true },
    { "view.toggleTheme", "Toggle Light/Dark Theme", V, 0, true },
    { "view.quickView", "Quick View Panel", V, 0, true },
    { "view.thumbnails", "Thumbnails", V, 0, true },
    { "view.folderTree", "Folder Tree", V, 0, true },
    { "view.jobList", "Job List", V, 0, true },
    { "view.customizeToolbar", "Customize Toolbar…", V, 0, true },
    { "view.settings", "Settings…", V, 0, true },
    { "view.sessionLog", "Open Session Log", V, 0, true },
    { "help.about", "About…", H, 0, true },
};

TEST(DefaultActions, CreateAllGivesTheTableInMenuOrder)
{
    const QList<ActionDefinition> all = DefaultActions::CreateAll();
    // This has to stop the test on a mismatch, because the loop indexes Rows by the position in
    // the other list and would read past its end.
    ASSERT_EQ(all.size(), static_cast<qsizetype>(std::size(Rows)));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const ActionRow& row = Rows[i];
        // Adds the id to any failure below, which would otherwise show just the differing values.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(all[i].Id(), QString::fromLatin1(row.id));
        // Names are read as UTF-8 because many end in an ellipsis character, which Latin-1 would
        // turn into garbage; the ids are plain ASCII.
        EXPECT_EQ(all[i].Name(), QString::fromUtf8(row.name));
        EXPECT_EQ(all[i].Category(), row.category);
        EXPECT_EQ(all[i].Scope(), row.scope);
        EXPECT_EQ(all[i].ShowInMenu(), row.menu);
        // None of the built-in actions has a predicate, so an action with nothing to work on has
        // to cope with that itself.
        EXPECT_FALSE(all[i].CanExecute());
    }
}

TEST(DefaultActions, MenuSectionsHoldTheirInMenuActions)
{
    const ActionRegistry registry(DefaultActions::CreateAll());
    QStringList counts;
    for (const MenuSection& section : MenuBar::Build(&registry, nullptr, nullptr))
        counts << QStringLiteral("%1 %2").arg(section.Title).arg(section.Entries.size());
    // Each number is the count of rows in that category with the menu flag set. Navigation, for
    // example, has 15 rows, of which panel.enter and six cursor moves are hidden, leaving 8. The
    // numbers add up to 58, which is 67 less the nine hidden ones. The sections have an order of
    // their own, not that of the table.
    EXPECT_EQ(counts,
        (QStringList { QStringLiteral("Files 13"), QStringLiteral("Mark 4"), QStringLiteral("Navigation 8"),
            QStringLiteral("Tools 12"), QStringLiteral("Bookmarks 2"), QStringLiteral("View 9"),
            QStringLiteral("Panel 9"), QStringLiteral("Help 1") }));
}

class ActionsTest : public MainWindowFixture
{
protected:
    // Executes an action without the invoker, so there is no predicate check, macro recording or
    // error report, and the future is the one the action itself returned. An unknown id fails the
    // test and gives a finished future, so the null pointer is not followed.
    QFuture<void> Run(const QString& id)
    {
        const ActionDefinition* action = actions->Find(id);
        EXPECT_NE(action, nullptr) << id.toStdString();
        // The context is a temporary that is gone when Run returns, even if the future is still
        // pending, so an action must not keep a reference to it for its later work.
        return action ? action->Execute()(ActionContext(model.get(), &shell)) : QtFuture::makeReadyFuture();
    }
};

// The one call an action is expected to make, written as the recording doubles spell it. Each case
// fills one of the two call fields and leaves the other empty.
struct EffectCase
{
    const char* id;
    const char* coordinatorCall; // "" when the action asks the window
    const char* shellCall;
};

class ActionEffectTest : public ActionsTest, public ::testing::WithParamInterface<EffectCase>
{
};

TEST_P(ActionEffectTest, ReachesTheRightCommandOrWindowMember)
{
    const EffectCase c = GetParam();
    ASSERT_TRUE(Await(Run(QString::fromLatin1(c.id))));
    const QString call = QString::fromLatin1(c.coordinatorCall);
    // Both lists are compared whole, so a second call or a call to the other side fails too. For
    // file.view the coordinator must have no calls and the shell exactly "ShowViewerAsync".
    EXPECT_EQ(coordinator->Calls, call.isEmpty() ? QStringList() : QStringList { call });
    const QString asked = QString::fromLatin1(c.shellCall);
    EXPECT_EQ(shell.Calls, asked.isEmpty() ? QStringList() : QStringList { asked });
}

// Related actions often share a call and differ in its last argument: file.copy passes false and
// file.move true to CopyAsync, and the two deletes differ likewise in DeleteAsync. Actions that
// just change the model, such as panel.newTab, have no case here and are tested below.
INSTANTIATE_TEST_SUITE_P(DefaultActions, ActionEffectTest,
    ::testing::Values(EffectCase { "file.copy", "CopyAsync(L,R,false)", "" },
        EffectCase { "file.move", "CopyAsync(L,R,true)", "" },
        EffectCase { "file.makeDirectory", "MakeDirectoryAsync(L)", "" },
        EffectCase { "file.createFile", "CreateFileAsync(L)", "" }, EffectCase { "file.rename", "RenameAsync(L)", "" },
        EffectCase { "file.delete", "DeleteAsync(L,false)", "" },
        EffectCase { "file.deletePermanently", "DeleteAsync(L,true)", "" },
        EffectCase { "file.wipe", "WipeAsync(L)", "" }, EffectCase { "file.editComment", "EditCommentAsync(L)", "" },
        EffectCase { "archive.pack", "PackAsync(L,R)", "" }, EffectCase { "archive.unpack", "UnpackAsync(L,R)", "" },
        EffectCase { "tools.combine", "CombineAsync(L,R)", "" },
        EffectCase { "mark.selectByMask", "MarkByMaskAsync(L,true)", "" },
        EffectCase { "mark.unselectByMask", "MarkByMaskAsync(L,false)", "" },
        EffectCase { "file.view", "", "ShowViewerAsync" }, EffectCase { "file.edit", "", "ShowEditorAsync" },
        EffectCase { "file.filterLines", "", "ShowLogFilterAsync" },
        EffectCase { "file.properties", "", "ShowPropertiesAsync" },
        EffectCase { "search.files", "", "ShowSearchAsync" },
        EffectCase { "file.multiRename", "", "ShowMultiRenameAsync" },
        EffectCase { "tools.checksum", "", "ShowChecksumAsync" }, EffectCase { "tools.split", "", "ShowSplitAsync" },
        EffectCase { "tools.compareFiles", "", "ShowDiffAsync" },
        EffectCase { "tools.synchronize", "", "ShowSyncAsync" },
        EffectCase { "macro.record", "", "ToggleMacroRecordingAsync" },
        EffectCase { "macro.play", "", "ShowMacrosAsync" }, EffectCase { "panel.switch", "", "FocusActivePanel" },
        EffectCase { "panel.driveLeft", "", "OpenDriveSelector(left)" },
        EffectCase { "panel.driveRight", "", "OpenDriveSelector(right)" },
        EffectCase { "panel.tabSets", "", "ShowTabSetsAsync" }, EffectCase { "net.connect", "", "ShowConnectAsync" },
        EffectCase { "panel.editPath", "", "BeginPathEdit" }, EffectCase { "panel.toggleFilter", "", "BeginFilter" },
        EffectCase { "bookmark.open", "", "ShowBookmarksAsync" },
        EffectCase { "bookmark.addCurrent", "", "AddCurrentBookmarkAsync" },
        EffectCase { "view.commandPalette", "", "ShowCommandPaletteAsync" },
        EffectCase { "view.jobList", "", "FocusJobList" },
        EffectCase { "view.customizeToolbar", "", "ShowToolbarCustomizeAsync" },
        EffectCase { "view.settings", "", "ShowSettingsAsync" },
        EffectCase { "view.sessionLog", "", "OpenSessionLogAsync" }, EffectCase { "help.about", "", "ShowAboutAsync" }),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in the name of a case, so
        // "file.copy" becomes "file_copy".
        return QString::fromLatin1(info.param.id).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    });

// The steps build on each other and cannot be reordered freely: the switch makes the right side
// active, and the tab actions after it then work on that side.
TEST_F(ActionsTest, ViewAndTabActionsDriveTheModel)
{
    ASSERT_TRUE(Await(Run(QStringLiteral("panel.switch"))));
    EXPECT_EQ(model->ActiveSide(), model->RightSide());
    ASSERT_TRUE(Await(Run(QStringLiteral("panel.newTab"))));
    EXPECT_EQ(model->RightSide()->Count(), 2);
    // Pinning has to come before closing, since the pin is what makes panel.closeTab leave both
    // tabs in place.
    ASSERT_TRUE(Await(Run(QStringLiteral("panel.pinTab"))));
    EXPECT_TRUE(model->ActivePanel()->IsPinned());
    ASSERT_TRUE(Await(Run(QStringLiteral("panel.closeTab"))));
    EXPECT_EQ(model->RightSide()->Count(), 2); // pinned
    ASSERT_TRUE(Await(Run(QStringLiteral("view.folderTree"))));
    EXPECT_TRUE(model->ShowFolderTree());
    ASSERT_TRUE(Await(Run(QStringLiteral("view.thumbnails"))));
    EXPECT_TRUE(model->ActivePanel()->ShowThumbnails());
    ASSERT_TRUE(Await(Run(QStringLiteral("view.quickView"))));
    EXPECT_TRUE(model->IsQuickView());
    ASSERT_TRUE(Await(Run(QStringLiteral("net.connections"))));
    EXPECT_EQ(model->ActivePanel()->CurrentPath(), VfsPath(QStringLiteral("net"), QStringLiteral("/")));
}

TEST_F(ActionsTest, CursorActionsReachTheEndsOfFiveHundredRows)
{
    // Numbers are padded to three digits, f000 to f499, so sorting by name and by number gives the
    // same order.
    for (int i = 0; i < 500; ++i)
        memory->AddFile(QStringLiteral("/many/f%1").arg(i, 3, 10, QLatin1Char('0')), "x");
    Open(model->ActivePanel(), memory->PathOf(QStringLiteral("/many")));
    FilePanelViewModel* panel = model->ActivePanel();
    // With just the 500 files in the list this is 499; the check below also accepts further rows.
    const int last = panel->Items()->Count() - 1;
    ASSERT_GE(last, 499);

    ASSERT_TRUE(Await(Run(QStringLiteral("cursor.bottom"))));
    EXPECT_EQ(panel->SelectedIndex(), last);
    ASSERT_TRUE(Await(Run(QStringLiteral("cursor.pageUp"))));
    // One page is 15 rows here, so from row 499 the cursor lands on 484.
    EXPECT_EQ(panel->SelectedIndex(), last - 15);
    ASSERT_TRUE(Await(Run(QStringLiteral("cursor.top"))));
    EXPECT_EQ(panel->SelectedIndex(), 0);
    // From row 0 the cursor moves down to 1; the toggle marks that row and advances, which leaves
    // one mark and the cursor on row 2.
    ASSERT_TRUE(Await(Run(QStringLiteral("cursor.down"))));
    ASSERT_TRUE(Await(Run(QStringLiteral("mark.toggle"))));
    EXPECT_EQ(panel->MarkedCount(), 1);
    EXPECT_EQ(panel->SelectedIndex(), 2);
}

TEST_F(ActionsTest, MarkAndEnterOnAnEmptyPanelDoNothing)
{
    memory->AddFolder(QStringLiteral("/"));
    Open(model->ActivePanel(), memory->PathOf(QStringLiteral("/")));
    FilePanelViewModel* panel = model->ActivePanel();
    // The test is worth something only if the panel has no rows at all, so this is made sure of
    // first.
    ASSERT_EQ(panel->Items()->Count(), 0);
    // Each of these actions normally works on the row under the cursor; without one it must still
    // finish, and leave selection, marks and path as they were.
    for (const char* id : { "mark.toggle", "mark.toggleWithSize", "panel.enter", "cursor.bottom" })
        ASSERT_TRUE(Await(Run(QString::fromLatin1(id)))) << id;
    EXPECT_EQ(panel->SelectedItem(), nullptr);
    EXPECT_EQ(panel->MarkedCount(), 0);
    EXPECT_EQ(panel->CurrentPath(), memory->PathOf(QStringLiteral("/")));
}

TEST_F(ActionsTest, ToggleWithSizeMarksAFolderAndMovesOn)
{
    memory->AddFile(QStringLiteral("/top/dir/inner"), "12345");
    memory->AddFile(QStringLiteral("/top/file"), "x");
    Open(model->ActivePanel(), memory->PathOf(QStringLiteral("/top")));
    FilePanelViewModel* panel = model->ActivePanel();
    panel->SelectByName(QStringLiteral("dir"));
    // The item is kept because the action moves the cursor on, after which SelectedItem gives the
    // file instead.
    const FileItemPtr dir = panel->SelectedItem();
    ASSERT_TRUE(Await(Run(QStringLiteral("mark.toggleWithSize"))));
    EXPECT_TRUE(dir->IsMarked);
    EXPECT_EQ(panel->SelectedItem()->Name(), QStringLiteral("file"));
    // The mark and the cursor are checked as soon as the action ends, but the size is polled, as
    // it may arrive later. The folder holds one file of five bytes, hence "5 B".
    EXPECT_TRUE(SpinUntil([&] { return dir->SizeText() == QStringLiteral("5 B"); }));
}

TEST_F(ActionsTest, RunWaitsForTheCommandAndNeverFails)
{
    // While held, the coordinator does not finish its work, which keeps the first copy running
    // when the second is started.
    coordinator->Hold = true;
    const QFuture<void> first = Run(QStringLiteral("file.copy"));
    const QFuture<void> second = Run(QStringLiteral("file.copy")); // refused while the first runs
    EXPECT_FALSE(first.isFinished());
    // The refused run ends at once as a normal success, so whoever waits for it neither hangs nor
    // sees a cancellation; the single recorded call shows that no second copy was started.
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(second.isCanceled());
    EXPECT_EQ(coordinator->Calls.size(), 1);
    // The refusal is not silent: the panel says why nothing happened.
    EXPECT_EQ(model->ActivePanel()->ErrorText(),
        std::optional(QStringLiteral("This command has not finished yet, so it was not started again.")));

    coordinator->Release();
    ASSERT_TRUE(Await(first));
    EXPECT_FALSE(first.isCanceled());

    // The hold has to be lifted first, or the failing move would stay pending like the copy before
    // it.
    coordinator->Hold = false;
    coordinator->Error = std::make_exception_ptr(IoError(QStringLiteral("boom")));
    const QFuture<void> failing = Run(QStringLiteral("file.move"));
    ASSERT_TRUE(Await(failing));
    // A copy of a QFuture shares its state, so waiting on it would rethrow an exception stored in
    // the original. None comes, although the coordinator failed: the error does not travel through
    // the action's future.
    EXPECT_NO_THROW(QFuture<void>(failing).waitForFinished());
}

} // namespace
} // namespace Norvane
