#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <memory>

namespace Norvane {

class IElevatedSession;
struct ElevatedEntry;

// The scheme "admin": local folders seen through the elevated worker. Every operation is
// one worker request. Reads and writes are staged through files in the user's private
// runtime folder, which this (unprivileged) side creates 0600 before the worker fills or
// reads them, so no other user can read or swap them.
class AdminFileSystemProvider final : public IFileSystemProvider
{
public:
    explicit AdminFileSystemProvider(std::shared_ptr<IElevatedSession> session);

    QString Scheme() const override;
    ProviderCapabilities Capabilities() const override;
    NameComparer GetNameComparer() const override;
    // EnumerateListing's Entries.
    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    // Names that no path can carry ("\\", CR, LF) and items the worker could not examine are
    // named in Unlisted; the rest is listed.
    DirectoryListing EnumerateListing(const VfsPath& directory, CancellationToken token) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;
    // The worker's files are this machine's: their identity is read from this side. A path
    // this user cannot reach has none, as it has none under the local provider either.
    std::optional<ItemIdentity> Identity(const VfsPath& path, CancellationToken token) override;
    // The worker resolves the links on the path, once, when the panel enters the folder:
    // every later request walks the real folders and refuses one swapped for a link.
    VfsPath ResolveFolder(const VfsPath& folder, CancellationToken token) override;
    // The folder when it is a link that neither root nor the administrator (this program's
    // user) owns, with where it leads now.
    std::optional<ForeignLink> ForeignLinkAt(const VfsPath& folder, CancellationToken token) override;

    // The "admin" path of a local path: the same path text.
    static VfsPath ToAdminPath(const VfsPath& localPath);
    static FileSystemEntry ToEntry(const VfsPath& path, const ElevatedEntry& entry);
    // A new staging folder and the path of the (not yet created) staging file in it.
    static QString TempFilePath(const QString& name);

private:
    IElevatedSession& Session() const;

    std::shared_ptr<IElevatedSession> m_session;
};

} // namespace Norvane
