#pragma once

#include "Norvane.Core/Config/TabConfig.h"
#include "Norvane.Core/Config/TabSetConfig.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Norvane {

class FilePanelViewModel;
class IConfigService;
class PanelSideViewModel;

// The tabs of both sides as the settings keep them: the session restored at start and saved
// at the end, the named tab sets, and moving panels off a closed connection. UI thread only.
class TabSession final : public QObject
{
    Q_OBJECT

public:
    using PanelFactory = std::function<FilePanelViewModel*(const QString& title)>;

    TabSession(std::shared_ptr<IConfigService> settings, PanelSideViewModel* left, PanelSideViewModel* right,
        PanelFactory createPanel, QObject* parent = nullptr);
    ~TabSession() override;

    // Restores both sides from the saved session; a start path that is none or no longer
    // an existing folder falls back (Home on the left, Documents on the right).
    QFuture<void> InitializeAsync(
        const std::optional<QString>& leftStartPath, const std::optional<QString>& rightStartPath);
    // Stores the local tabs of both sides and saves the settings file. A refused save is
    // logged, never thrown: the window is closing.
    void SaveSessionState();
    QList<TabSetConfig> TabSets() const;
    void SaveTabSet(const QString& name);
    bool DeleteTabSet(const QString& name);
    // False when no set has that name (ignoring case).
    QFuture<bool> LoadTabSetAsync(const QString& name);
    // Every panel on the connection goes to the home folder, one after another.
    QFuture<void> MovePanelsOffConnectionAsync(const QString& connectionId);

private:
    struct SideRestore;
    struct PanelMove;

    void SnapshotSide(const PanelSideViewModel* side, QList<TabConfig>& tabs, int& activeIndex) const;
    void MoveNextPanel(const std::shared_ptr<PanelMove>& move);
    std::shared_ptr<IConfigService> m_settings;
    PanelSideViewModel* m_left;
    PanelSideViewModel* m_right;
    PanelFactory m_createPanel;
};

} // namespace Norvane
