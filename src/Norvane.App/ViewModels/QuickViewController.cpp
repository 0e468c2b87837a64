/*
 * Keeps a viewer in step with the file under the active panel's cursor. A selection change
 * restarts a single-shot timer, whose timeout calls RefreshAsync to find the provider and start
 * the load. Scheduling, refreshing, switching off and stopping share one cancellation source, so a
 * newer request ends the older read. Switching on only sets the flag; a refresh or a cursor move
 * must follow before anything is loaded.
 */
#include "Norvane.App/ViewModels/QuickViewController.h"

#include "Norvane.App/Mvvm/ModelContinuation.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.App/ViewModels/ViewerViewModel.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"

#include <QPromise>
#include <QTimer>

namespace Norvane {

QuickViewController::QuickViewController(std::shared_ptr<IVfsRegistry> registry,
    std::shared_ptr<ILocalizationService> localization, std::function<FilePanelViewModel*()> activePanel,
    QObject* parent)
    : QObject(parent)
    , m_registry(std::move(registry))
    , m_activePanel(std::move(activePanel))
{
    m_view = new ViewerViewModel(std::move(localization), this);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(DelayMilliseconds);
    connect(m_timer, &QTimer::timeout, this, [this] { RefreshAsync(); });
}

QuickViewController::~QuickViewController()
{
    Stop();
}

void QuickViewController::Stop()
{
    m_load.request_stop();
    disconnect(m_watch);
    // With the panel forgotten, a later WatchActivePanel connects again, even to the same panel.
    m_panel = nullptr;
}

bool QuickViewController::SetOn(bool value)
{
    if (m_isOn == value)
        return false;
    m_isOn = value;
    return true;
}

void QuickViewController::Toggle()
{
    SetOn(!m_isOn);
    if (!m_isOn) {
        m_timer->stop();
        m_load.request_stop();
        m_view->Clear();
    }
}

void QuickViewController::WatchActivePanel()
{
    FilePanelViewModel* panel = m_activePanel();
    // Connecting again to the same panel would run Schedule twice for each cursor move.
    if (panel == m_panel)
        return;
    disconnect(m_watch);
    m_panel = panel;
    if (panel != nullptr)
        m_watch = connect(panel, &FilePanelViewModel::SelectedItemChanged, this, [this] { Schedule(); });
}

void QuickViewController::Schedule()
{
    if (!m_isOn)
        return;
    // The file the cursor just left is of no interest any more: stop its read now, and
    // read the new one only once the cursor rests.
    m_load.request_stop();
    m_timer->start();
}

QFuture<void> QuickViewController::RefreshAsync()
{
    if (!m_isOn)
        return QtFuture::makeReadyFuture();
    m_timer->stop();
    m_load.request_stop();
    const FilePanelViewModel* panel = m_activePanel();
    const FileItemPtr item = panel ? panel->SelectedItem() : nullptr;
    std::shared_ptr<IFileSystemProvider> provider;
    if (item && !item->IsParent && !item->IsDirectory)
        provider = m_registry->GetProvider(item->Path());
    // No panel, no selection, the parent entry and folders all end here, as does a file without a
    // provider: the view is emptied.
    if (!provider) {
        m_view->Clear();
        return QtFuture::makeReadyFuture();
    }
    // The old source has just been told to stop, so the new load needs a fresh one, set before its
    // token is taken.
    m_load = CancellationSource();
    QFuture<void> load = m_view->LoadAsync(provider, item->Path(), ViewerViewModel::QuickViewCap, m_load.get_token());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QPointer<ViewerViewModel> view = m_view;
    // The returned future finishes normally after a cancelled or unreadable load too, so callers
    // learn that the load ended, not how.
    ThenOn(this, load, [promise, view](QFuture<void> ended) {
        try {
            ended.waitForFinished();
        } catch (const OperationCanceledError&) {
            // superseded by the next cursor move: quiet
        } catch (const std::exception&) {
            // The file could not be read (gone, denied, not readable here): show nothing
            // rather than the previous file under a new cursor.
            if (view && !ended.isCanceled())
                view->Clear();
        }
        promise->finish();
    });
    return promise->future();
}

} // namespace Norvane
