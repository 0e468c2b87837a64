#pragma once

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"

#include <memory>
#include <mutex>

namespace Norvane {

class IHostKeyStore;
class SftpClient;
class SshConnection;
struct SshLogin;

// The "sftp" session: files through one SFTP client, commands through a second SSH
// connection made on the first command and kept. Both check the host key with the store
// before anything secret is sent. Every SSH connection is used by one thread at a time
// (its own lock); file requests of several threads still overlap on the wire.
class SftpSession final : public IRemoteSession
{
public:
    SftpSession(
        NetworkConnectionConfig connection, std::optional<QString> password, std::shared_ptr<IHostKeyStore> store);
    ~SftpSession() override;

    int Port() const { return m_port; }

    void Connect(CancellationToken token) override;
    // The file connection broke or the server closed it; the session never makes it again.
    bool IsLost() const override;
    bool HasEnded() const override;
    QList<RemoteEntry> List(const QString& path, CancellationToken token) override;
    std::optional<RemoteEntry> GetEntry(const QString& path, CancellationToken token) override;
    bool Exists(const QString& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const QString& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const QString& path, bool replace, CancellationToken token) override;
    void CreateDirectory(const QString& path, CancellationToken token) override;
    void DeleteFile(const QString& path, CancellationToken token) override;
    void DeleteDirectory(const QString& path, CancellationToken token) override;
    bool RemoveEmptyDirectory(const QString& path, CancellationToken token) override;
    void Rename(const QString& from, const QString& to, CancellationToken token) override;
    void SetModifiedTime(const QString& path, DateTimeOffset time, CancellationToken token) override;
    bool CanExecuteCommands() const override { return true; }
    RemoteCommandResult Execute(const QString& command, const RemoteLineSink& onLine, CancellationToken token) override;
    void Dispose() override;

private:
    SshLogin Login(bool forCommands) const;
    std::shared_ptr<SftpClient> Files() const;
    std::shared_ptr<SshConnection> CommandConnection(CancellationToken token);
    void DeleteTree(SftpClient& client, const QString& path, CancellationToken token);

    NetworkConnectionConfig m_connection;
    std::optional<QString> m_password;
    std::shared_ptr<IHostKeyStore> m_store;
    int m_port = 22;

    // Guards the two client pointers, never a call on them.
    mutable std::mutex m_mutex;
    std::shared_ptr<SftpClient> m_files;
    std::shared_ptr<SshConnection> m_commands;
    bool m_disposed = false;
    // One connect of each client at a time.
    std::mutex m_connectGate;
    std::mutex m_commandGate;
};

} // namespace Norvane
