#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Norvane {

// The "file" scheme: local disks and mounted shares through the kernel's file interfaces.
// Names compare ordinally: on this platform "a" and "A" are two different files. Blocking
// work runs on the disk pool; streams open on the calling thread. No mutable state.
class LocalFileSystemProvider : public IFileSystemProvider
{
public:
    QString Scheme() const override { return QStringLiteral("file"); }
    ProviderCapabilities Capabilities() const override;
    NameComparer GetNameComparer() const override { return NameComparer::Ordinal(); }

    // One pass over the folder with one statx per item; a big folder's items are read on idle
    // disk-pool threads as well, and handed on in the folder's order. A failure of the folder itself
    // fails the whole listing. Names that are not UTF-8 are kept losslessly (FileNameCodec)
    // and CR/LF names list like any other; an item whose information cannot be read and a
    // name holding "\" (a path would split it) are named in Unlisted.
    DirectoryListing EnumerateListing(const VfsPath& directory, CancellationToken token) override;
    // For walks that keep few of the items they pass (a search by name): the folder's own
    // entry types tell folders from the rest, and an item's information is read only when
    // `keep` accepts its name (or the file system gives no type). Kept items are full
    // entries; folders not kept (never links to them) come with Name, Path and IsDirectory
    // only, so that the walk can enter them; other items not kept are left out.
    DirectoryListing EnumerateKept(
        const VfsPath& directory, const std::function<bool(const QString&)>& keep, CancellationToken token);
    // EnumerateListing's Entries.
    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    // EnumerateListing's Entries, each made only when the sink is ready for it. The folder's
    // names are read a block at a time, so a big folder is never held whole; a cancel (also
    // from the sink) stops the stream before the next entry.
    void EnumerateEach(
        const VfsPath& directory, CancellationToken token, const std::function<void(FileSystemEntry&&)>& sink) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    // Content goes to a hidden temporary file beside the target and is renamed into place by
    // Close(), so an old file is never left half-overwritten.
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    // A folder goes with everything inside it; symbolic links are removed, never followed.
    // The token is checked per item, so a huge delete can be cancelled part way.
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    // rmdir(2): never recursive.
    [[nodiscard]] bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    // Never replaces an existing destination.
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;
    void SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token) override;
    std::optional<ItemIdentity> Identity(const VfsPath& path, CancellationToken token) override;
    // One syncfs of the folder's file system: a job's thousands of files cost one call.
    void FlushWritten(const VfsPath& folder, CancellationToken token) override;

    QFuture<std::shared_ptr<ReadStream>> OpenReadAsync(const VfsPath& path, CancellationToken token) override;
    QFuture<std::shared_ptr<WriteStream>> OpenWriteAsync(
        const VfsPath& path, bool overwrite, CancellationToken token) override;
    QFuture<void> DeleteAsync(const VfsPath& path, bool permanent, CancellationToken token) override;

    // ---- local-only members for the copy and wipe jobs ----

    // Refuses symbolic links and anything but regular files. Close() syncs the data.
    std::unique_ptr<WriteStream> OpenOverwriteInPlace(const VfsPath& path, CancellationToken token) override;
    // The folder itself, not where a link in its place leads: a link is no mount point.
    bool IsMountPoint(const VfsPath& folder, CancellationToken token) override;
    // Device and inode of what the path names (links followed); none when nothing is there.
    std::optional<std::pair<dev_t, ino_t>> FileIdentity(const VfsPath& path);
    QString ReadSymlinkTarget(const VfsPath& path);
    void CreateSymlink(const VfsPath& link, const QString& target);
    // Sets the permission bits (links followed).
    void SetMode(const VfsPath& path, quint32 mode);

    static const QString& RecycleBinRefusal();
};

} // namespace Norvane
