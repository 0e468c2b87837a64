#pragma once

#include <QFuture>

#include <memory>

namespace Norvane {

class AsyncCommand;
class Command;
class VfsPath;

// A row of the file-command table (defined beside the commands' work); actions only name
// the rows, so they need nothing of its layout.
struct FileCommandEntry;

// The file commands the actions run, each on the active panel's selection (and the other
// panel's where a command has a target).
namespace FileCommands {
extern const FileCommandEntry SelectByMask;
extern const FileCommandEntry UnselectByMask;
extern const FileCommandEntry Copy;
extern const FileCommandEntry Move;
extern const FileCommandEntry MakeDirectory;
extern const FileCommandEntry Delete;
extern const FileCommandEntry DeletePermanently;
extern const FileCommandEntry Pack;
extern const FileCommandEntry Unpack;
extern const FileCommandEntry Rename;
extern const FileCommandEntry CreateFile;
extern const FileCommandEntry Wipe;
extern const FileCommandEntry EditComment;
extern const FileCommandEntry Combine;
} // namespace FileCommands

// What an action does to the active panel. Every member acts at once or starts the work and
// returns its future; none fails for an empty panel.
class IPanelActions
{
public:
    virtual ~IPanelActions() = default;

    // Moves the cursor by `delta` rows, clamped onto the first or last row.
    virtual void MoveCursor(int delta) = 0;
    // Moves the cursor onto the first (`direction` < 0) or last row.
    virtual void MoveCursorToEnd(int direction) = 0;
    virtual void MarkAll() = 0;
    virtual void InvertMarks() = 0;
    // Toggles the cursor row's mark and moves on; with `measureFolder` a marked folder's
    // size is computed as well and shows in its row when known.
    virtual void ToggleMarkAndAdvance(bool measureFolder) = 0;
    // Opens the cursor row: enters a folder or an archive, runs a file.
    virtual QFuture<void> EnterCursorAsync() = 0;
    virtual QFuture<void> NavigateAsync(const VfsPath& path) = 0;
    virtual QFuture<void> NavigateUpAsync() = 0;
    virtual QFuture<void> GoBackAsync() = 0;
    virtual QFuture<void> GoForwardAsync() = 0;
    virtual QFuture<void> RefreshAsync() = 0;
};

// What the built-in actions reach in the main window's model: its commands and the active
// panel. UI thread only.
class IActionTarget
{
public:
    virtual ~IActionTarget() = default;

    // The file command of the table row, made on first use.
    virtual AsyncCommand* FileCommand(const FileCommandEntry& entry) = 0;
    virtual Command* ToggleFolderTreeCommand() = 0;
    virtual Command* ToggleThumbnailsCommand() = 0;
    virtual Command* ToggleQuickViewCommand() = 0;
    virtual Command* SwitchActivePanelCommand() = 0;
    virtual AsyncCommand* NewTabCommand() = 0;
    virtual Command* CloseActiveTabCommand() = 0;
    virtual Command* TogglePinTabCommand() = 0;
    // Show the active side's next or previous tab, wrapping around.
    virtual Command* NextTabCommand() = 0;
    virtual Command* PreviousTabCommand() = 0;
    virtual Command* ToggleThemeCommand() = 0;
    virtual Command* CompareDirectoriesCommand() = 0;
    // The active panel, or nullptr when there is none; valid until the panel changes.
    virtual std::unique_ptr<IPanelActions> ActivePanelActions() = 0;
};

} // namespace Norvane
