#pragma once

#include "Norvane.App/Services/IConnectionGateway.h"

#include <memory>

namespace Norvane {

class IConnectionService;
class IDialogService;
class IHostKeyStore;
class ILocalizationService;
class ISessionLog;
class ITlsTrustStore;
struct NetworkConnectionConfig;

// Opens a saved connection, for a file panel or the connection manager. The password is
// asked for when none is stored for the record (or the stored one was refused), and kept
// only after the log-in worked. An unknown or changed host key or certificate is shown to
// the user; trusted, it is recorded, logged and the connection tried again with the same
// password. Failures are shown as "Connection failed" notices.
class ConnectionGateway final : public IConnectionGateway, public std::enable_shared_from_this<ConnectionGateway>
{
public:
    // ArgumentError "connections" or "dialogs" for a missing one. Without a trust store the
    // failure of its kind is reported instead of asked; without a log no trust line is written.
    ConnectionGateway(std::shared_ptr<IConnectionService> connections, std::shared_ptr<IDialogService> dialogs,
        std::shared_ptr<ILocalizationService> localization = nullptr, std::shared_ptr<IHostKeyStore> hostKeys = nullptr,
        std::shared_ptr<ITlsTrustStore> certificates = nullptr, std::shared_ptr<ISessionLog> log = nullptr);
    ~ConnectionGateway() override;

    // The saved record of that id, through ConnectWithTrustPromptsAsync; none for an unknown id.
    QFuture<std::optional<VfsPath>> OpenAsync(const QString& id) override;
    QFuture<std::optional<VfsPath>> OpenWithPasswordAsync(const QString& id, const QString& password) override;
    // One attempt with its prompts and retries: the root of the opened session, or none when
    // the user declined a question or the failure was reported. Errors other than connection
    // failures, unsupported protocols and trust refusals reach the future.
    QFuture<std::optional<VfsPath>> ConnectWithTrustPromptsAsync(const NetworkConnectionConfig& connection);

    // Whether connecting the record needs a typed password: not for anonymous or key-file
    // records, nor when a password is stored for it.
    static bool NeedsPasswordPrompt(IConnectionService& connections, const NetworkConnectionConfig& connection);

private:
    struct Attempt;
    std::shared_ptr<Attempt> MakeAttempt(const NetworkConnectionConfig& connection) const;

    std::shared_ptr<IConnectionService> m_connections;
    std::shared_ptr<IDialogService> m_dialogs;
    std::shared_ptr<ILocalizationService> m_localization;
    std::shared_ptr<IHostKeyStore> m_hostKeys;
    std::shared_ptr<ITlsTrustStore> m_certificates;
    std::shared_ptr<ISessionLog> m_log;
};

} // namespace Norvane
