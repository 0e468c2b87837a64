#include "Norvane.App/ViewModels/PanelActions.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"

#include <QLoggingCategory>

namespace Norvane {

Q_LOGGING_CATEGORY(lcActions, "norvane.actions")

void PanelActions::MoveCursor(int delta)
{
    m_panel.MoveCursor(delta);
}

// A move by the row count, which the panel clamps onto the first or last row.
void PanelActions::MoveCursorToEnd(int direction)
{
    m_panel.MoveCursor(direction * m_panel.Items()->Count());
}

void PanelActions::MarkAll()
{
    m_panel.MarkAll();
}

void PanelActions::InvertMarks()
{
    m_panel.InvertMarks();
}

void PanelActions::ToggleMarkAndAdvance(bool measureFolder)
{
    const FileItemPtr row = m_panel.SelectedItem();
    if (!row)
        return;
    m_panel.ToggleMark(row);
    if (measureFolder && row->IsDirectory && !row->IsParent) {
        // Not awaited: the size shows in the row when it is known. Its failure must not
        // become anyone's problem; the row simply keeps no size.
        try {
            m_panel.ComputeFolderSizeAsync(row).onFailed(
                [](const std::exception& error) { qCDebug(lcActions) << "Folder size not measured:" << error.what(); });
        } catch (const std::exception& error) {
            qCDebug(lcActions) << "Folder size not measured:" << error.what();
        }
    }
    m_panel.MoveCursor(+1);
}

QFuture<void> PanelActions::EnterCursorAsync()
{
    const FileItemPtr row = m_panel.SelectedItem();
    return row ? m_panel.EnterAsync(row) : QtFuture::makeReadyFuture();
}

QFuture<void> PanelActions::NavigateAsync(const VfsPath& path)
{
    return m_panel.NavigateCoreAsync(path, true);
}

QFuture<void> PanelActions::NavigateUpAsync()
{
    return m_panel.NavigateUpAsync();
}

QFuture<void> PanelActions::GoBackAsync()
{
    return m_panel.GoBackAsync();
}

QFuture<void> PanelActions::GoForwardAsync()
{
    return m_panel.GoForwardAsync();
}

QFuture<void> PanelActions::RefreshAsync()
{
    return m_panel.RefreshAsync();
}

} // namespace Norvane
