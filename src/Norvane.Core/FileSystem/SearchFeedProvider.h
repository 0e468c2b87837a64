#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <QHash>

#include <atomic>
#include <functional>
#include <mutex>

namespace Norvane {

class IVfsRegistry;

// The file system of scheme "find": the entries a search found, kept as a listing that a
// panel shows like a folder. A listing is ("find", "/", container = the searched folder
// plus the label, authority = its id). Everything else is passed to the provider of the
// location's own scheme, so commands on a listing act on the found items themselves.
// Listings are never refreshed or released while the process runs; ids are never reused.
class SearchFeedProvider final : public IFileSystemProvider
{
public:
    using RegistryAccessor = std::function<std::shared_ptr<IVfsRegistry>()>;

    // The registry holds this provider, so it is asked for each time instead of handed
    // over. A missing accessor fails with ArgumentError naming "registry".
    explicit SearchFeedProvider(RegistryAccessor registry);

    // Keeps the entries under a new id and returns the listing's location. An empty label
    // fails with ArgumentError naming "label". Safe to call from several threads.
    VfsPath Store(QList<FileSystemEntry> entries, const VfsPath& origin, const QString& label);

    QString Scheme() const override { return QStringLiteral("find"); }
    ProviderCapabilities Capabilities() const override;
    NameComparer GetNameComparer() const override;
    // Listing stat calls may reach remote hosts.
    QThreadPool* Pool() const override { return ThreadPools::Network(); }

    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    // A found folder's listing as its own provider gives it, with what that one left out:
    // a job must hear of every item it could not carry.
    DirectoryListing EnumerateListing(const VfsPath& directory, CancellationToken token) override;
    void EnumerateEach(
        const VfsPath& directory, CancellationToken token, const std::function<void(FileSystemEntry&&)>& sink) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;
    void SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token) override;
    // The found item's own identity, so that jobs see through the listing.
    std::optional<ItemIdentity> Identity(const VfsPath& path, CancellationToken token) override;
    void FlushWritten(const VfsPath& folder, CancellationToken token) override;

private:
    static bool IsListing(const VfsPath& path);
    std::optional<QList<FileSystemEntry>> StoredListing(const VfsPath& path) const;
    std::shared_ptr<IFileSystemProvider> RealProvider(const VfsPath& path) const;
    // Throws the not-supported error of a write on a listing.
    static void RefuseListing(const VfsPath& path);

    RegistryAccessor m_registry;
    std::atomic<quint32> m_lastId { 0 };
    mutable std::mutex m_mutex;
    QHash<QString, QList<FileSystemEntry>> m_listings; // by id
};

} // namespace Norvane
