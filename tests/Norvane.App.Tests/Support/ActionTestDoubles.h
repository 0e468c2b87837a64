#pragma once

// Stand-ins for the window side of actions: a shell that does nothing, a model pointer that
// is only carried, and a short way to write an action.
#include "Norvane.App/Actions/ActionContext.h"
#include "Norvane.App/Actions/ActionDefinition.h"
#include "Norvane.App/Services/IShellView.h"

#include <QFuture>

namespace Norvane::Testing {

class NullShellView final : public IShellView
{
public:
    void FocusActivePanel() override { }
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

    static QFuture<void> Done() { return QtFuture::makeReadyFuture(); }
};

// The main-window model is carried by the context but never touched by the code under test,
// so any non-null address stands in for it.
inline MainWindowViewModel* StandInModel()
{
    static int placeholder = 0;
    return reinterpret_cast<MainWindowViewModel*>(&placeholder);
}

inline ActionDefinition MakeAction(const QString& id, ActionCategory category = ActionCategory::Panel,
    ActionWork work = {}, int scope = 0, bool showInMenu = true, ActionPredicate canExecute = {})
{
    if (!work)
        work = [](const ActionContext&) { return NullShellView::Done(); };
    return ActionDefinition(
        id, id + QStringLiteral(" name"), category, scope, std::move(work), showInMenu, std::move(canExecute));
}

} // namespace Norvane::Testing
