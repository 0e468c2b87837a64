#pragma once

#include "Norvane.Core/Connections/IConnectionService.h"

#include <QList>

#include <memory>
#include <vector>

namespace Norvane {

class ISessionLog;
class RemoteFileSystemProvider;

// Saves and removes connection records, connects and disconnects them through the remote
// provider of their protocol, keeps their passwords and logs every attempt.
class ConnectionService final : public IConnectionService, public std::enable_shared_from_this<ConnectionService>
{
public:
    // ArgumentError "config", "secrets" or "providers" for a missing one; no log writes none.
    ConnectionService(std::shared_ptr<IConfigService> config, std::shared_ptr<ISecretStore> secrets,
        std::vector<std::shared_ptr<RemoteFileSystemProvider>> providers, std::shared_ptr<ISessionLog> log = nullptr);
    ~ConnectionService() override;

    // The provider scheme of a protocol ("ftp"/"ftps" -> "ftp", "sftp", "webdav"/"webdavs" ->
    // "webdav"), case ignored; NotSupportedError for any other.
    static QString SchemeFor(const std::optional<QString>& protocol);

    IConfigService& Config() override;
    std::shared_ptr<ISecretStore> Secrets() const override;
    const QList<NetworkConnectionConfig>& Connections() override;

    void Save(const NetworkConnectionConfig& connection) override;
    QFuture<void> RemoveAsync(const QString& id) override;
    bool IsConnected(const QString& id) const override;
    QFuture<VfsPath> ConnectAsync(const NetworkConnectionConfig& connection, const std::optional<QString>& password,
        CancellationToken token) override;
    QFuture<void> DisconnectAsync(const QString& id) override;

    std::optional<QString> StoredPassword(const NetworkConnectionConfig& connection) override;
    void StorePassword(const NetworkConnectionConfig& connection, const std::optional<QString>& password) override;

    // The blocking forms, for code already on a worker thread.
    VfsPath Connect(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token);
    void Disconnect(const QString& id);

private:
    // Makes `list` the live records and saves the settings; the old list is back on failure.
    void SaveList(QList<NetworkConnectionConfig> list);

    std::shared_ptr<IConfigService> m_config;
    std::shared_ptr<ISecretStore> m_secrets;
    std::vector<std::shared_ptr<RemoteFileSystemProvider>> m_providers;
    std::shared_ptr<ISessionLog> m_log;
};

} // namespace Norvane
