/*
 * Builds the list of built-in actions and the adapters that turn a model command, a window request
 * or a panel call into an ActionWork. Each adapter captures only what to call; the model, window
 * and active panel come from the ActionContext when the action runs, so the list can be built
 * before any of them exists. Work that ends at once returns a ready future, while asynchronous
 * work returns a future that the invoker watches and a macro waits for before its next step.
 */
#include "Norvane.App/Actions/DefaultActions.h"

#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/IActionTarget.h"
#include "Norvane.App/Mvvm/AsyncCommand.h"
#include "Norvane.App/Mvvm/Command.h"
#include "Norvane.App/Services/IShellView.h"
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"

#include <QPromise>

#include <memory>

namespace Norvane {

namespace {

QFuture<void> Done()
{
    return QtFuture::makeReadyFuture();
}

// The work of an action that runs a command of the main-window model.
template <typename CommandType> ActionWork RunCommand(CommandType* (IActionTarget::*command)())
{
    // The command is fetched from the model on each run, not when the list is built. CommandType
    // also selects the overload of Run: a Command is executed and counts as finished, an
    // AsyncCommand is awaited.
    return [command](const ActionContext& context) { return DefaultActions::Run((context.Main().*command)()); };
}

// The work of an action that runs a file command of the main-window model.
ActionWork RunFileCommand(const FileCommandEntry& entry)
{
    // Only the address of the entry is kept, for as long as the action or a copy of its work
    // lives. Pass an entry that outlives them, such as those of FileCommands, and not a temporary,
    // which would leave the pointer dangling.
    return [command = &entry](
               const ActionContext& context) { return DefaultActions::Run(context.Main().FileCommand(*command)); };
}

// The work of an action that opens something of the window.
ActionWork Ask(QFuture<void> (IShellView::*member)())
{
    // The window's own future is passed on unchanged, so a failure in it reaches the invoker, and
    // a macro waits until the window reports the end.
    return [member](const ActionContext& context) { return (context.Shell().*member)(); };
}

// The work of an action that drives the active panel and returns at once.
ActionWork OnPanel(void (*drive)(IPanelActions&))
{
    return [drive](const ActionContext& context) {
        // With no active panel the action does nothing and still counts as finished successfully,
        // so a macro carries on.
        if (const auto panel = context.Main().ActivePanelActions())
            drive(*panel);
        return Done();
    };
}

// The work of an action that runs one navigation of the active panel.
ActionWork NavigatePanel(QFuture<void> (*navigate)(IPanelActions&))
{
    return [navigate](const ActionContext& context) {
        const auto panel = context.Main().ActivePanelActions();
        // The navigation's future is returned instead of a ready one. A macro with panel.enter
        // followed by mark.all therefore starts marking only after the future of the navigation
        // has finished.
        return panel ? navigate(*panel) : Done();
    };
}

// A negative delta moves up and a positive one down. The page actions pass a fixed 15, so
// cursor.pageDown moves by +15 whatever the height of the panel.
ActionWork MoveCursor(int delta)
{
    return [delta](const ActionContext& context) {
        if (const auto panel = context.Main().ActivePanelActions())
            panel->MoveCursor(delta);
        return Done();
    };
}

// The sign picks the end: cursor.top passes -1 and cursor.bottom +1.
ActionWork MoveCursorToEnd(int direction)
{
    return [direction](const ActionContext& context) {
        if (const auto panel = context.Main().ActivePanelActions())
            panel->MoveCursorToEnd(direction);
        return Done();
    };
}

} // namespace

// A missing command, or one that cannot run now, is skipped quietly and the action still ends as a
// success. The actions made here carry no predicate, so this is where a command's CanExecute is
// asked, after the invoker has already recorded the action.
QFuture<void> DefaultActions::Run(Command* command)
{
    if (command != nullptr && command->CanExecute())
        command->Execute();
    return Done();
}

// Returns a future that finishes when the command signals Finished, which lets a macro wait for
// the whole run. A missing or refusing command gives a ready future.
QFuture<void> DefaultActions::Run(AsyncCommand* command)
{
    if (command == nullptr)
        return Done();
    if (!command->CanExecute()) {
        // Refused; a command whose run is still going says so itself (Refused).
        command->Execute();
        // No new run was started, so there is no end to wait for. Connecting to Finished here
        // could instead tie this action to the end of the run that is still going.
        return Done();
    }
    // The command's own end (it may run again, it has reported a failure), not its work's
    // future, which can finish a turn of the event loop earlier.
    auto ended = std::make_shared<QPromise<void>>();
    ended->start();
    // Connected before Execute, because a run that ends inside Execute would otherwise emit
    // Finished unheard and leave the future pending for good. The connection is single-shot, so a
    // later run of the same command does not touch this promise. With the command as context,
    // destroying it drops the connection and the last hold on the promise, and QPromise then
    // cancels the future instead of leaving it open.
    QObject::connect(
        command, &AsyncCommand::Finished, command, [ended] { ended->finish(); }, Qt::SingleShotConnection);
    command->Execute();
    return ended->future();
}

// The ids must be unique, because ActionRegistry throws on a duplicate and keeps this order for
// All(). Scope 1 marks the entries whose keys a focused button needs for itself, such as
// panel.enter and the cursor moves; the file actions use 0. Entries that pass false at the end
// stay out of the menu but can still be found by id.
QList<ActionDefinition> DefaultActions::CreateAll()
{
    using C = ActionCategory;
    using M = IActionTarget;
    using S = IShellView;
    using P = IPanelActions;
    const auto make
        = [](const char* id, const char* name, ActionCategory category, int scope, ActionWork work, bool menu = true) {
              // Names are read as UTF-8 because many end in "…", whose three bytes would turn into
              // three wrong characters if read as Latin-1. The ids are plain ASCII.
              return ActionDefinition(
                  QString::fromLatin1(id), QString::fromUtf8(name), category, scope, std::move(work), menu);
          };
    constexpr C Files = C::FileOperations;

    return {
        make("file.copy", "Copy", Files, 0, RunFileCommand(FileCommands::Copy)),
        make("file.move", "Move", Files, 0, RunFileCommand(FileCommands::Move)),
        make("file.makeDirectory", "Create Folder", Files, 0, RunFileCommand(FileCommands::MakeDirectory)),
        make("file.createFile", "Create File…", Files, 0, RunFileCommand(FileCommands::CreateFile)),
        make("file.rename", "Rename", Files, 0, RunFileCommand(FileCommands::Rename)),
        make("file.delete", "Delete (to Recycle Bin)", Files, 0, RunFileCommand(FileCommands::Delete)),
        make("file.deletePermanently", "Delete Permanently", Files, 0, RunFileCommand(FileCommands::DeletePermanently)),
        make("file.wipe", "Securely Wipe…", Files, 0, RunFileCommand(FileCommands::Wipe)),
        make("file.view", "View File", Files, 0, Ask(&S::ShowViewerAsync)),
        make("file.edit", "Edit File", Files, 0, Ask(&S::ShowEditorAsync)),
        make("file.filterLines", "Filter Lines (grep)…", Files, 0, Ask(&S::ShowLogFilterAsync)),
        make("file.properties", "Properties", Files, 0, Ask(&S::ShowPropertiesAsync)),
        make("file.editComment", "Edit Comment…", Files, 0, RunFileCommand(FileCommands::EditComment)),

        make("search.files", "Search Files…", C::Tools, 0, Ask(&S::ShowSearchAsync)),
        make("file.multiRename", "Multi-Rename…", C::Tools, 0, Ask(&S::ShowMultiRenameAsync)),
        make("archive.pack", "Pack to ZIP…", C::Tools, 0, RunFileCommand(FileCommands::Pack)),
        make("archive.unpack", "Unpack Archive…", C::Tools, 0, RunFileCommand(FileCommands::Unpack)),
        make("tools.checksum", "Checksums…", C::Tools, 0, Ask(&S::ShowChecksumAsync)),
        make("tools.split", "Split File…", C::Tools, 0, Ask(&S::ShowSplitAsync)),
        make("tools.combine", "Combine Files…", C::Tools, 0, RunFileCommand(FileCommands::Combine)),
        make("tools.compareDirectories", "Compare Directories", C::Tools, 0, RunCommand(&M::CompareDirectoriesCommand)),
        make("tools.compareFiles", "Compare Files by Content…", C::Tools, 0, Ask(&S::ShowDiffAsync)),
        make("tools.synchronize", "Synchronize Directories…", C::Tools, 0, Ask(&S::ShowSyncAsync)),
        make("macro.record", "Record Macro (toggle)", C::Tools, 0, Ask(&S::ToggleMacroRecordingAsync)),
        make("macro.play", "Macros…", C::Tools, 0, Ask(&S::ShowMacrosAsync)),

        make("mark.selectByMask", "Select by Mask", C::Selection, 0, RunFileCommand(FileCommands::SelectByMask)),
        make("mark.unselectByMask", "Unselect by Mask", C::Selection, 0, RunFileCommand(FileCommands::UnselectByMask)),
        make("mark.all", "Select All", C::Selection, 1, OnPanel([](P& p) { p.MarkAll(); })),
        make("mark.invert", "Invert Selection", C::Selection, 1, OnPanel([](P& p) { p.InvertMarks(); })),
        make("mark.toggle", "Toggle Mark & Advance", C::Selection, 1,
            OnPanel([](P& p) { p.ToggleMarkAndAdvance(false); }), false),
        make("mark.toggleWithSize", "Toggle Mark (with folder size)", C::Selection, 1,
            OnPanel([](P& p) { p.ToggleMarkAndAdvance(true); }), false),

        make("panel.switch", "Switch Panel", C::Panel, 0,
            [](const ActionContext& context) {
                // The switch has to come before the focus call, which is meant for the panel that
                // has just become active; the other way round, focus would go to the panel being
                // left.
                context.Main().SwitchActivePanelCommand()->Execute();
                context.Shell().FocusActivePanel();
                return Done();
            }),
        make("panel.newTab", "New Tab", C::Panel, 0, RunCommand(&M::NewTabCommand)),
        make("panel.closeTab", "Close Tab", C::Panel, 0, RunCommand(&M::CloseActiveTabCommand)),
        make("panel.nextTab", "Next Tab", C::Panel, 0, RunCommand(&M::NextTabCommand)),
        make("panel.previousTab", "Previous Tab", C::Panel, 0, RunCommand(&M::PreviousTabCommand)),
        make("panel.driveLeft", "Left Panel Drive…", C::Panel, 0,
            [](const ActionContext& context) {
                // The flag picks the side: true for the left panel, false for the right one,
                // independent of which panel is active.
                context.Shell().OpenDriveSelector(true);
                return Done();
            }),
        make("panel.driveRight", "Right Panel Drive…", C::Panel, 0,
            [](const ActionContext& context) {
                context.Shell().OpenDriveSelector(false);
                return Done();
            }),
        make("panel.pinTab", "Pin/Unpin Tab", C::Panel, 0, RunCommand(&M::TogglePinTabCommand)),
        make("panel.tabSets", "Tab Sets…", C::Panel, 0, Ask(&S::ShowTabSetsAsync)),

        make("net.connect", "Connect to (FTP / SFTP / WebDAV)…", C::Navigation, 0, Ask(&S::ShowConnectAsync)),
        make("net.connections", "Network Connections", C::Navigation, 0,
            NavigatePanel([](P& p) { return p.NavigateAsync(ConnectionsFileSystemProvider::Root()); })),
        make("panel.enter", "Open / Enter", C::Navigation, 1, NavigatePanel([](P& p) { return p.EnterCursorAsync(); }),
            false),
        make("panel.navigateUp", "Go to Parent Folder", C::Navigation, 1,
            NavigatePanel([](P& p) { return p.NavigateUpAsync(); })),
        make("panel.back", "Back", C::Navigation, 1, NavigatePanel([](P& p) { return p.GoBackAsync(); })),
        make("panel.forward", "Forward", C::Navigation, 1, NavigatePanel([](P& p) { return p.GoForwardAsync(); })),
        make("panel.refresh", "Refresh", C::Navigation, 1, NavigatePanel([](P& p) { return p.RefreshAsync(); })),
        make("panel.editPath", "Edit Path", C::Navigation, 1,
            [](const ActionContext& context) {
                // The action counts as finished as soon as this call returns, so a macro does not
                // wait for anything the user types afterwards.
                context.Shell().BeginPathEdit();
                return Done();
            }),
        make("panel.toggleFilter", "Quick Filter", C::Navigation, 1,
            [](const ActionContext& context) {
                context.Shell().BeginFilter();
                return Done();
            }),
        make("cursor.up", "Cursor Up", C::Navigation, 1, MoveCursor(-1), false),
        make("cursor.down", "Cursor Down", C::Navigation, 1, MoveCursor(+1), false),
        make("cursor.pageUp", "Cursor Page Up", C::Navigation, 1, MoveCursor(-15), false),
        make("cursor.pageDown", "Cursor Page Down", C::Navigation, 1, MoveCursor(+15), false),
        make("cursor.top", "Cursor to Top", C::Navigation, 1, MoveCursorToEnd(-1), false),
        make("cursor.bottom", "Cursor to Bottom", C::Navigation, 1, MoveCursorToEnd(+1), false),

        make("bookmark.open", "Bookmarks…", C::Bookmarks, 0, Ask(&S::ShowBookmarksAsync)),
        make("bookmark.addCurrent", "Add Current Folder to Bookmarks", C::Bookmarks, 0,
            Ask(&S::AddCurrentBookmarkAsync)),

        make("view.commandPalette", "Command Palette", C::View, 0, Ask(&S::ShowCommandPaletteAsync)),
        make("view.toggleTheme", "Toggle Light/Dark Theme", C::View, 0, RunCommand(&M::ToggleThemeCommand)),
        make("view.quickView", "Quick View Panel", C::View, 0, RunCommand(&M::ToggleQuickViewCommand)),
        make("view.thumbnails", "Thumbnails", C::View, 0, RunCommand(&M::ToggleThumbnailsCommand)),
        make("view.folderTree", "Folder Tree", C::View, 0, RunCommand(&M::ToggleFolderTreeCommand)),
        make("view.jobList", "Job List", C::View, 0,
            [](const ActionContext& context) {
                context.Shell().FocusJobList();
                return Done();
            }),
        make("view.customizeToolbar", "Customize Toolbar…", C::View, 0, Ask(&S::ShowToolbarCustomizeAsync)),
        make("view.settings", "Settings…", C::View, 0, Ask(&S::ShowSettingsAsync)),
        make("view.sessionLog", "Open Session Log", C::View, 0, Ask(&S::OpenSessionLogAsync)),

        make("help.about", "About…", C::Help, 0, Ask(&S::ShowAboutAsync)),
    };
}

} // namespace Norvane
