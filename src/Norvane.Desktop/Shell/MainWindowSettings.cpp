/*
 * Opens the settings dialog and, once it reports a change, refreshes the active tab of the left
 * side and then that of the right. The refreshes are chained, so the returned future ends after
 * the second one and not when the dialog closes.
 */
#include "Norvane.App/Localization/ILocalizationService.h"
#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/Services/IDialogService.h"
#include "Norvane.App/Services/IThemeService.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/MainWindowViewModel.h"
#include "Norvane.App/ViewModels/PanelSideViewModel.h"
#include "Norvane.App/ViewModels/SettingsViewModel.h"
#include "Norvane.Core/Config/IConfigService.h"
#include "Norvane.Desktop/Dialogs/SettingsDialog.h"
#include "Norvane.Desktop/Dialogs/ShowDialog.h"
#include "Norvane.Desktop/Shell/MainWindow.h"

namespace Norvane {

namespace {

QFuture<void> RefreshActiveTab(PanelSideViewModel* side)
{
    FilePanelViewModel* tab = side ? side->ActiveTab() : nullptr;
    // A missing side or one without an active tab gives a finished future, so the chain below
    // needs no case of its own for it.
    return tab ? tab->RefreshAsync() : QtFuture::makeReadyFuture();
}

} // namespace

QFuture<void> MainWindow::ShowSettingsAsync()
{
    const auto config = Resolve<IConfigService>();
    const auto theme = Resolve<IThemeService>();
    const auto localization = Resolve<ILocalizationService>();
    // These three are required by the model; the dialog service below is not checked and is handed
    // on as it is.
    if (!config || !theme || !localization)
        return QtFuture::makeReadyFuture();
    const auto dialogs = Resolve<IDialogService>();
    QFuture<bool> shown = ShowDialogAsync<SettingsDialog>(
        [config, theme, localization, dialogs, actions = m_actions](QWidget* owner) {
            auto* model = new SettingsViewModel(config, theme, localization, actions);
            return new SettingsDialog(model, config, dialogs, owner);
        },
        false);
    // Saved or imported: the panels show what the new settings say, left side first.
    return ThenOn(this, shown, [this](bool changed) -> QFuture<void> {
        // The model is read again here, since it may have gone while the dialog was open.
        if (!changed || !m_model)
            return QtFuture::makeReadyFuture();
        return ThenOn(this, RefreshActiveTab(m_model->LeftSide()), [this] {
            return m_model ? RefreshActiveTab(m_model->RightSide()) : QtFuture::makeReadyFuture();
        }).unwrap();
    }).unwrap();
}

} // namespace Norvane
