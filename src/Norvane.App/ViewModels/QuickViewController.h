#pragma once

#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTimer;

namespace Norvane {

class FilePanelViewModel;
class ILocalizationService;
class IVfsRegistry;
class ViewerViewModel;

// The quick view of the main window: shows the file under the active panel's cursor in the
// other side's place. Cursor moves go through a short delay first, so holding a key down
// does not read every file it passes. UI thread only.
class QuickViewController final : public QObject
{
    Q_OBJECT

public:
    // How long the cursor must rest before the quick view reads the file under it.
    static constexpr int DelayMilliseconds = 120;

    QuickViewController(std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<ILocalizationService> localization,
        std::function<FilePanelViewModel*()> activePanel, QObject* parent = nullptr);
    ~QuickViewController() override;

    ViewerViewModel* View() const { return m_view; }
    bool IsOn() const { return m_isOn; }
    // False when the state was that already.
    bool SetOn(bool value);
    // Switches it on or off; off clears the view and stops a running read.
    void Toggle();
    // Follows the cursor of the active panel (after the active panel changed).
    void WatchActivePanel();
    // Loads the cursor file of the active panel at once, cancelling the load before it.
    QFuture<void> RefreshAsync();
    // Stops every read; the window is closing.
    void Stop();

private:
    void Schedule();

    std::shared_ptr<IVfsRegistry> m_registry;
    std::function<FilePanelViewModel*()> m_activePanel;
    ViewerViewModel* m_view = nullptr;
    bool m_isOn = false;
    // A guarded pointer: a closed tab may be deleted and another made at its address.
    QPointer<FilePanelViewModel> m_panel;
    QMetaObject::Connection m_watch;
    QTimer* m_timer = nullptr;
    CancellationSource m_load;
};

} // namespace Norvane
