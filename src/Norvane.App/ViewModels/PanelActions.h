#pragma once

#include "Norvane.App/Actions/IActionTarget.h"

namespace Norvane {

class FilePanelViewModel;

// The actions' view of one file panel. It does not own the panel and lives only as long as
// the action that asked for it.
class PanelActions final : public IPanelActions
{
public:
    explicit PanelActions(FilePanelViewModel& panel)
        : m_panel(panel)
    {
    }

    void MoveCursor(int delta) override;
    void MoveCursorToEnd(int direction) override;
    void MarkAll() override;
    void InvertMarks() override;
    void ToggleMarkAndAdvance(bool measureFolder) override;
    QFuture<void> EnterCursorAsync() override;
    QFuture<void> NavigateAsync(const VfsPath& path) override;
    QFuture<void> NavigateUpAsync() override;
    QFuture<void> GoBackAsync() override;
    QFuture<void> GoForwardAsync() override;
    QFuture<void> RefreshAsync() override;

private:
    FilePanelViewModel& m_panel;
};

} // namespace Norvane
