#pragma once

#include <QFuture>

namespace Norvane {

// What actions may ask of the main window: focus, the path box, the quick filter, the drive
// lists, dialogs and tool windows. The main window implements it; each asynchronous member
// completes when its dialog has closed (modal) or its window has been shown (tool windows).
class IShellView
{
public:
    virtual ~IShellView() = default;

    virtual void FocusActivePanel() = 0;
    virtual void BeginPathEdit() = 0;
    virtual void BeginFilter() = 0;
    virtual void OpenDriveSelector(bool left) = 0;
    // Moves the keyboard focus to the job list; nothing while it shows no job.
    virtual void FocusJobList() = 0;

    virtual QFuture<void> ShowViewerAsync() = 0;
    virtual QFuture<void> ShowEditorAsync() = 0;
    virtual QFuture<void> ShowLogFilterAsync() = 0;
    virtual QFuture<void> ShowPropertiesAsync() = 0;
    virtual QFuture<void> ShowSearchAsync() = 0;
    virtual QFuture<void> ShowMultiRenameAsync() = 0;
    virtual QFuture<void> ShowChecksumAsync() = 0;
    virtual QFuture<void> ShowSplitAsync() = 0;
    virtual QFuture<void> ShowDiffAsync() = 0;
    virtual QFuture<void> ShowSyncAsync() = 0;
    virtual QFuture<void> ToggleMacroRecordingAsync() = 0;
    virtual QFuture<void> ShowMacrosAsync() = 0;
    virtual QFuture<void> ShowTabSetsAsync() = 0;
    virtual QFuture<void> ShowConnectAsync() = 0;
    virtual QFuture<void> ShowBookmarksAsync() = 0;
    virtual QFuture<void> AddCurrentBookmarkAsync() = 0;
    virtual QFuture<void> ShowCommandPaletteAsync() = 0;
    virtual QFuture<void> ShowToolbarCustomizeAsync() = 0;
    virtual QFuture<void> ShowSettingsAsync() = 0;
    virtual QFuture<void> OpenSessionLogAsync() = 0;
    virtual QFuture<void> ShowAboutAsync() = 0;
};

} // namespace Norvane
