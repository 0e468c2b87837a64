#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteCommandExecutor.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace Norvane {

class IRemoteSession;
class IRemoteSessionFactory;
struct NetworkConnectionConfig;

// The provider of one remote scheme ("ftp", "sftp" or "webdav"): one open session per
// saved-connection id, looked up by the authority of each path. It never connects on its
// own; the saved-connections service calls Connect and Disconnect.
//
// A session that the server ended (IRemoteSession::IsLost) is dropped from the table as soon
// as it is seen: the call that found it fails with ConnectionLostError, later ones with
// NotConnectedError, and the next Connect makes a new session with every check of a first one.
//
// Listing: names that IsSafeEntryName refuses (a server may send "a/b" or "..") are left
// out of the entries and named in DirectoryListing::Unlisted, so a job reports them.
class RemoteFileSystemProvider final : public IFileSystemProvider, public IRemoteCommandExecutor
{
public:
    // Throws ArgumentError "factory" when it is missing.
    explicit RemoteFileSystemProvider(std::shared_ptr<IRemoteSessionFactory> factory);
    ~RemoteFileSystemProvider() override;

    // Opens (or reuses) the session of the connection and returns the root of its
    // location: scheme, "/", authority = connection.Id. A failed connect leaves no session.
    VfsPath Connect(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token);
    // Logs in with the password on a session of its own and closes it again; the table is not
    // touched. Fails as Connect does: how a password is tried while its connection is open.
    void TryLogIn(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token);
    QFuture<VfsPath> ConnectAsync(
        const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token);
    // Takes the session of the id out of the table and disposes it; no session, nothing.
    void Disconnect(const std::optional<QString>& connectionId);
    QFuture<void> DisconnectAsync(const std::optional<QString>& connectionId);
    // Whether the table holds a session for the id; one seen lost is no longer there. It only
    // reads the table, never waiting for a session.
    bool IsConnected(const std::optional<QString>& connectionId) const;
    // Disposes every session, then empties the table; the first failure passes on.
    void Dispose();
    QFuture<void> DisposeAsync();

    QString Scheme() const override;
    ProviderCapabilities Capabilities() const override;
    NameComparer GetNameComparer() const override;
    QThreadPool* Pool() const override;

    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    DirectoryListing EnumerateListing(const VfsPath& directory, CancellationToken token) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    // Both paths must name the same connection: a move between two servers is refused
    // with NotSupportedError rather than run on the source's server.
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;
    void SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token) override;

    bool CanExecuteCommands(const VfsPath& path) const override;
    RemoteCommandResult Execute(
        const VfsPath& path, const QString& command, const RemoteLineSink& onLine, CancellationToken token) override;
    QFuture<RemoteCommandResult> ExecuteAsync(
        const VfsPath& path, const QString& command, RemoteLineSink onLine, CancellationToken token) override;

private:
    // The session of the path's authority; NotConnectedError when there is none or it is lost.
    std::shared_ptr<IRemoteSession> Session(const VfsPath& path);
    // The session of the id; none when there is none, and a lost one is dropped here.
    std::shared_ptr<IRemoteSession> LiveSession(const std::optional<QString>& connectionId);
    std::shared_ptr<IRemoteSession> TryGetSession(const std::optional<QString>& connectionId) const;
    // Takes the session out of the table (unless another has taken its place) and disposes it.
    void Drop(const QString& connectionId, const std::shared_ptr<IRemoteSession>& session);
    // Runs `call` on the session of the path; a connection failure that left the session lost
    // drops it and becomes ConnectionLostError.
    template <typename Call> auto OnSession(const VfsPath& path, Call&& call);

    std::shared_ptr<IRemoteSessionFactory> m_factory;
    QString m_scheme;
    // Held only to read or change the table, never around a session call.
    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<IRemoteSession>> m_sessions;
};

} // namespace Norvane
