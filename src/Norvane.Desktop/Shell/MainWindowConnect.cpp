#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IConnectionGateway.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Desktop/Dialogs/ConnectionsDialog.h"
#include "Norvane.Desktop/Dialogs/ShowDialog.h"
#include "Norvane.Desktop/Shell/MainWindow.h"

namespace Norvane {

namespace {

// The panels that show the disconnected connection go home; the focus returns to the panels.
QFuture<void> MovePanelsOff(MainWindow* window, const QString& id)
{
    MainWindowViewModel* model = window->DataContext();
    if (!model)
        return QtFuture::makeReadyFuture();
    return ThenOn(window, model->MovePanelsOffConnectionAsync(id), [window] { window->FocusActivePanel(); });
}

// Connects with the password and trust questions of the gateway, then opens the server's
// root in the panel that is active once the connection stands.
QFuture<void> OpenChosen(
    MainWindow* window, const NetworkConnectionConfig& connection, const std::optional<QString>& typedPassword)
{
    const auto gateway = MainWindow::Resolve<IConnectionGateway>();
    if (!gateway)
        return QtFuture::makeReadyFuture();
    // The manager saved the record before it closed, so the gateway finds it by its id; a
    // password typed there is stored by the gateway once the log-in worked.
    const QString id = connection.Id.value_or(QString());
    QFuture<std::optional<VfsPath>> opened
        = typedPassword ? gateway->OpenWithPasswordAsync(id, *typedPassword) : gateway->OpenAsync(id);
    return ThenOn(window, opened, [window](const std::optional<VfsPath>& root) -> QFuture<void> {
        MainWindowViewModel* model = window->DataContext();
        FilePanelViewModel* panel = model ? model->ActivePanel() : nullptr;
        if (!root || !panel)
            return QtFuture::makeReadyFuture();
        return ThenOn(window, panel->NavigateCoreAsync(*root, true), [window] { window->FocusActivePanel(); });
    }).unwrap();
}

} // namespace

QFuture<void> MainWindow::ShowConnectAsync()
{
    if (!m_model)
        return QtFuture::makeReadyFuture();
    const auto connections = Resolve<IConnectionService>();
    if (!connections)
        return QtFuture::makeReadyFuture();
    QFuture<ConnectionsDialogResult> shown = ShowDialogAsync<ConnectionsDialog>(
        [connections](QWidget* owner) { return new ConnectionsDialog(connections, owner); },
        ConnectionsDialogResult {});
    return ThenOn(this, shown, [this](const ConnectionsDialogResult& result) -> QFuture<void> {
        // A disconnect closes the manager without a choice; it never connects.
        if (result.DisconnectedId && !result.DisconnectedId->isEmpty())
            return MovePanelsOff(this, *result.DisconnectedId);
        if (result.Chosen)
            return OpenChosen(this, *result.Chosen, result.TypedPassword);
        return QtFuture::makeReadyFuture();
    }).unwrap();
}

} // namespace Norvane
