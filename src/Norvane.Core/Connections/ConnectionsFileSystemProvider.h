#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <QString>

#include <memory>

namespace Norvane {

class IConnectionService;

// The list of saved connections as a read-only file system ("net"): one folder per
// connection, named by the record's Name (its Host when the name is empty).
class ConnectionsFileSystemProvider final : public IFileSystemProvider
{
public:
    // ArgumentError "connections" when missing.
    explicit ConnectionsFileSystemProvider(std::shared_ptr<IConnectionService> connections);
    ~ConnectionsFileSystemProvider() override;

    // ("net", "/"): the list itself.
    static VfsPath Root() { return VfsPath(QStringLiteral("net"), QStringLiteral("/")); }
    // ("net", "/" + id): one connection, no container and no authority.
    static VfsPath NodePath(const QString& id) { return VfsPath(QStringLiteral("net"), QLatin1Char('/') + id); }

    QString Scheme() const override;
    ProviderCapabilities Capabilities() const override;
    NameComparer GetNameComparer() const override;

    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;

    // Read on the calling thread: the records live in the settings, which only the UI thread
    // changes, so a pool thread must not walk them.
    QFuture<QList<FileSystemEntry>> EnumerateAsync(const VfsPath& directory, CancellationToken token) override;
    QFuture<DirectoryListing> EnumerateListingAsync(const VfsPath& directory, CancellationToken token) override;
    QFuture<bool> ExistsAsync(const VfsPath& path, CancellationToken token) override;
    QFuture<std::optional<FileSystemEntry>> GetEntryAsync(const VfsPath& path, CancellationToken token) override;

    // The refusals fail at once, before any work is queued.
    QFuture<std::shared_ptr<ReadStream>> OpenReadAsync(const VfsPath& path, CancellationToken token) override;
    QFuture<std::shared_ptr<WriteStream>> OpenWriteAsync(
        const VfsPath& path, bool overwrite, CancellationToken token) override;
    QFuture<void> CreateDirectoryAsync(const VfsPath& path, CancellationToken token) override;
    QFuture<void> DeleteAsync(const VfsPath& path, bool permanent, CancellationToken token) override;
    QFuture<void> RenameAsync(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;

private:
    std::shared_ptr<IConnectionService> m_connections;
};

} // namespace Norvane
