/*
 * Supplies what a provider gets without overriding: fallbacks for the optional operations, and the
 * forms that run blocking calls on a pool. A fallback either refuses with NotSupportedError or
 * gives a neutral answer after checking for cancellation. The asynchronous forms share one
 * pattern: copy the arguments, hold the provider, and call the virtual blocking method from a task
 * on Pool(), so an override of the blocking method serves both forms.
 */
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

namespace Norvane {

void IFileSystemProvider::SetModifiedTime(const VfsPath&, DateTimeOffset, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This provider cannot set modification times."));
}

std::optional<ItemIdentity> IFileSystemProvider::Identity(const VfsPath&, CancellationToken token)
{
    // The answer is fixed, but a cancelled caller still gets the cancellation instead of a result
    // it would go on to use.
    ThrowIfCancellationRequested(token);
    return std::nullopt;
}

void IFileSystemProvider::FlushWritten(const VfsPath&, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
}

VfsPath IFileSystemProvider::ResolveFolder(const VfsPath& folder, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    return folder;
}

std::optional<ForeignLink> IFileSystemProvider::ForeignLinkAt(const VfsPath&, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    return std::nullopt;
}

bool IFileSystemProvider::IsMountPoint(const VfsPath&, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    return false;
}

std::unique_ptr<WriteStream> IFileSystemProvider::OpenOverwriteInPlace(const VfsPath&, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("Files here cannot be overwritten in place."));
}

bool IFileSystemProvider::DeleteEmptyDirectory(const VfsPath&, CancellationToken)
{
    throw NotSupportedError(QStringLiteral("This location cannot remove a folder only when it is empty."));
}

DirectoryListing IFileSystemProvider::EnumerateListing(const VfsPath& directory, CancellationToken token)
{
    // Calls the virtual Enumerate. A provider whose Enumerate takes its entries from
    // EnumerateListing must therefore override EnumerateListing too, or the two would call each
    // other without end.
    return DirectoryListing { .Entries = Enumerate(directory, token), .Unlisted = {} };
}

void IFileSystemProvider::EnumerateEach(
    const VfsPath& directory, CancellationToken token, const std::function<void(FileSystemEntry&&)>& sink)
{
    // The whole list is fetched before the first call of the sink, so a failing Enumerate hands
    // over nothing. The list is a non-const local: iterating it detaches any shared data, so
    // moving entries out cannot empty a copy held elsewhere.
    QList<FileSystemEntry> entries = Enumerate(directory, token);
    for (FileSystemEntry& entry : entries)
        sink(std::move(entry));
}

QFuture<DirectoryListing> IFileSystemProvider::EnumerateListingAsync(const VfsPath& directory, CancellationToken token)
{
    // The captured self is what keeps the provider alive until the task is done; lock() gives an
    // empty pointer, where shared_from_this() would throw, if no shared_ptr owns the provider, and
    // then its owner must outlive the task. The path and token are captured by value because the
    // caller's references may be gone when the pool gets to the task.
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, directory, token] { return EnumerateListing(directory, token); },
        token);
}

QFuture<QList<FileSystemEntry>> IFileSystemProvider::EnumerateAsync(const VfsPath& directory, CancellationToken token)
{
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, directory, token] { return Enumerate(directory, token); },
        token);
}

QFuture<bool> IFileSystemProvider::ExistsAsync(const VfsPath& path, CancellationToken token)
{
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, path, token] { return Exists(path, token); }, token);
}

QFuture<std::optional<FileSystemEntry>> IFileSystemProvider::GetEntryAsync(const VfsPath& path, CancellationToken token)
{
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, path, token] { return GetEntry(path, token); }, token);
}

QFuture<std::shared_ptr<ReadStream>> IFileSystemProvider::OpenReadAsync(const VfsPath& path, CancellationToken token)
{
    return RunAsync(
        Pool(),
        [self = weak_from_this().lock(), this, path, token] {
            // The shared_ptr takes over the same stream: a future's result can be read by copying,
            // which a unique_ptr does not allow.
            return std::shared_ptr<ReadStream>(OpenRead(path, token));
        },
        token);
}

QFuture<std::shared_ptr<WriteStream>> IFileSystemProvider::OpenWriteAsync(
    const VfsPath& path, bool overwrite, CancellationToken token)
{
    return RunAsync(
        Pool(),
        [self = weak_from_this().lock(), this, path, overwrite, token] {
            return std::shared_ptr<WriteStream>(OpenWrite(path, overwrite, token));
        },
        token);
}

QFuture<void> IFileSystemProvider::CreateDirectoryAsync(const VfsPath& path, CancellationToken token)
{
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, path, token] { CreateDirectory(path, token); }, token);
}

QFuture<void> IFileSystemProvider::DeleteAsync(const VfsPath& path, bool permanent, CancellationToken token)
{
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, path, permanent, token] { Delete(path, permanent, token); },
        token);
}

QFuture<void> IFileSystemProvider::RenameAsync(
    const VfsPath& source, const VfsPath& destination, CancellationToken token)
{
    return RunAsync(
        Pool(),
        [self = weak_from_this().lock(), this, source, destination, token] { Rename(source, destination, token); },
        token);
}

QFuture<void> IFileSystemProvider::SetModifiedTimeAsync(
    const VfsPath& path, DateTimeOffset time, CancellationToken token)
{
    return RunAsync(
        Pool(), [self = weak_from_this().lock(), this, path, time, token] { SetModifiedTime(path, time, token); },
        token);
}

} // namespace Norvane
