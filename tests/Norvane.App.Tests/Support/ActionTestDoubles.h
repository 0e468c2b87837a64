/*
 * Lets tests build and run actions without a window. MakeAction needs only an id, and its default
 * work returns NullShellView::Done, the same finished future that the asynchronous shell methods
 * return. StandInModel supplies the target pointer, and every command asked of that target is
 * null. The free functions are inline so that several test sources can include the header.
 */
#pragma once

// Stand-ins for the window side of actions: a shell that does nothing, a model pointer that
// is only carried, and a short way to write an action.
#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/ActionDefinition.h"
#include "Norvane.App/Actions/IActionTarget.h"
#include "Norvane.App/Services/IShellView.h"

#include <QFuture>

namespace Norvane::Testing {

// Every asynchronous method returns a future that is already finished, so a caller that waits on
// one goes on at once and needs no running event loop. Nothing is recorded, so a test cannot tell
// from this class which method was called.
class NullShellView final : public IShellView
{
public:
    void FocusActivePanel() override { }
    void FocusJobList() override { }
    void BeginPathEdit() override { }
    void BeginFilter() override { }
    void OpenDriveSelector(bool) override { }
    QFuture<void> ShowViewerAsync() override { return Done(); }
    QFuture<void> ShowEditorAsync() override { return Done(); }
    QFuture<void> ShowLogFilterAsync() override { return Done(); }
    QFuture<void> ShowPropertiesAsync() override { return Done(); }
    QFuture<void> ShowSearchAsync() override { return Done(); }
    QFuture<void> ShowMultiRenameAsync() override { return Done(); }
    QFuture<void> ShowChecksumAsync() override { return Done(); }
    QFuture<void> ShowSplitAsync() override { return Done(); }
    QFuture<void> ShowDiffAsync() override { return Done(); }
    QFuture<void> ShowSyncAsync() override { return Done(); }
    QFuture<void> ToggleMacroRecordingAsync() override { return Done(); }
    QFuture<void> ShowMacrosAsync() override { return Done(); }
    QFuture<void> ShowTabSetsAsync() override { return Done(); }
    QFuture<void> ShowConnectAsync() override { return Done(); }
    QFuture<void> ShowBookmarksAsync() override { return Done(); }
    QFuture<void> AddCurrentBookmarkAsync() override { return Done(); }
    QFuture<void> ShowCommandPaletteAsync() override { return Done(); }
    QFuture<void> ShowToolbarCustomizeAsync() override { return Done(); }
    QFuture<void> ShowSettingsAsync() override { return Done(); }
    QFuture<void> OpenSessionLogAsync() override { return Done(); }
    QFuture<void> ShowAboutAsync() override { return Done(); }

    // Static, so that work without a shell instance, such as the default in MakeAction, can return
    // it too.
    static QFuture<void> Done() { return QtFuture::makeReadyFuture(); }
};

// The main-window model is carried by the context but never touched by the code under test:
// a target with no commands and no panel stands in for it.
class NullActionTarget final : public IActionTarget
{
public:
    // Null is the answer for every entry, so a test whose code dereferences a command without
    // checking it needs a different target.
    AsyncCommand* FileCommand(const FileCommandEntry&) override { return nullptr; }
    Command* ToggleFolderTreeCommand() override { return nullptr; }
    Command* ToggleThumbnailsCommand() override { return nullptr; }
    Command* ToggleQuickViewCommand() override { return nullptr; }
    Command* SwitchActivePanelCommand() override { return nullptr; }
    AsyncCommand* NewTabCommand() override { return nullptr; }
    Command* CloseActiveTabCommand() override { return nullptr; }
    Command* NextTabCommand() override { return nullptr; }
    Command* PreviousTabCommand() override { return nullptr; }
    Command* TogglePinTabCommand() override { return nullptr; }
    Command* ToggleThemeCommand() override { return nullptr; }
    Command* CompareDirectoriesCommand() override { return nullptr; }
    // The empty pointer means that there is no active panel.
    std::unique_ptr<IPanelActions> ActivePanelActions() override { return nullptr; }
};

// The target is a function-local static, created on the first call and shared by all callers. They
// must not delete the pointer; since the target has no fields, sharing it carries nothing from one
// test to the next.
inline IActionTarget* StandInModel()
{
    static NullActionTarget target;
    return &target;
}

// With only the id "a.b" the action is named "a.b name", belongs to the Panel category, has scope
// 0 and is shown in the menu.
inline ActionDefinition MakeAction(const QString& id, ActionCategory category = ActionCategory::Panel,
    ActionWork work = {}, int scope = 0, bool showInMenu = true, ActionPredicate canExecute = {})
{
    // Empty work is replaced by a function that ignores its context and finishes at once, so the
    // action can still be run. An empty canExecute gets no replacement and is passed on as it is.
    if (!work)
        work = [](const ActionContext&) { return NullShellView::Done(); };
    return ActionDefinition(
        id, id + QStringLiteral(" name"), category, scope, std::move(work), showInMenu, std::move(canExecute));
}

} // namespace Norvane::Testing
