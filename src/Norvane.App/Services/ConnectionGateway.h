#pragma once

#include "Norvane.App/Services/IConnectionGateway.h"

#include <memory>

namespace Norvane {

class IConnectionService;
class IDialogService;
class ILocalizationService;

// Opens a saved connection for a file panel. The password is asked for when none is stored
// for the record (or the stored one was refused), and kept only after the log-in worked.
// Trust questions are left to the connection manager.
class ConnectionGateway final : public IConnectionGateway, public std::enable_shared_from_this<ConnectionGateway>
{
public:
    // ArgumentError "connections" or "dialogs" for a missing one.
    ConnectionGateway(std::shared_ptr<IConnectionService> connections, std::shared_ptr<IDialogService> dialogs,
        std::shared_ptr<ILocalizationService> localization = nullptr);
    ~ConnectionGateway() override;

    QFuture<std::optional<VfsPath>> OpenAsync(const QString& id) override;

private:
    std::shared_ptr<IConnectionService> m_connections;
    std::shared_ptr<IDialogService> m_dialogs;
    std::shared_ptr<ILocalizationService> m_localization;
};

} // namespace Norvane
