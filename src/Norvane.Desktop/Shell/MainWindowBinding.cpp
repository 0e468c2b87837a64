// The parts of the main window that follow its model: sides and tabs, the panel views, the
// job rows, the toolbar, the function keys, the command line and the saved session.
#include "Norvane.Desktop/Shell/MainWindow.h"

#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/OperationItemViewModel.h"
#include "Norvane.App/ViewModels/OperationQueueViewModel.h"
#include "Norvane.Desktop/Services/TaskbarProgress.h"
#include "Norvane.Desktop/Shell/OperationQueueView.h"
#include "Norvane.Desktop/Shell/StartupTrace.h"
#include "Norvane.Desktop/Shell/TaskbarMirror.h"

namespace Norvane {

MainWindowViewModel* MainWindow::ResolveModel(ServiceProvider&)
{
    return nullptr;
}

void MainWindow::StartPanels(const std::optional<QString>&, const std::optional<QString>&)
{
    StartupTrace::Mark(QStringLiteral("panels loaded"));
}

void MainWindow::SetDataContext(MainWindowViewModel* model)
{
    m_model = model;
    BindModel();
}

void MainWindow::BindModel()
{
}

FilePanelViewModel* MainWindow::ActivePanelModel() const
{
    return nullptr;
}

FilePanelViewModel* MainWindow::SidePanelModel(bool) const
{
    return nullptr;
}

bool MainWindow::IsLeftActive() const
{
    return true;
}

void MainWindow::MoveActiveCursor(int delta)
{
    if (FilePanelViewModel* panel = ActivePanelModel())
        panel->MoveCursor(delta);
}

void MainWindow::AppendCommandText(const QString&)
{
}

void MainWindow::SetFunctionKeyLayer(int)
{
}

void MainWindow::ExecuteCommandLine()
{
}

void MainWindow::SavePanelState()
{
}

void MainWindow::BeginPathEdit()
{
    if (FilePanelViewModel* panel = ActivePanelModel())
        panel->BeginEditPath();
}

void MainWindow::BeginFilter()
{
    if (FilePanelViewModel* panel = ActivePanelModel(); panel && !panel->IsFiltering())
        panel->ToggleFilter();
}

void MainWindow::OpenDriveSelector(bool)
{
}

void MainWindow::UpdateTaskbar()
{
    if (!m_opened)
        return;
    const auto queue = Resolve<OperationQueueViewModel>();
    const TaskbarFigure figure = TaskbarFigure::Of(queue ? queue->Operations()->Rows() : QList<OperationItemViewModel*> {});
    if (figure.State == TaskbarProgressState::Normal)
        m_taskbar->SetProgress(winId(), figure.Fraction);
    else
        m_taskbar->SetState(winId(), figure.State);
}

} // namespace Norvane
