#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/DirectoryListing.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/FileSystem/ItemIdentity.h"
#include "Norvane.Core/FileSystem/ProviderCapabilities.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Threading.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Norvane {

// A link a panel is about to follow that someone other than root and this program's user
// owns: where it leads must be put to the user before the panel goes there.
struct ForeignLink
{
    // The link's name, its owner's user name, and the folder it leads to, resolved.
    QString Name;
    QString Owner;
    VfsPath Target;
    bool operator==(const ForeignLink&) const = default;
};

// The operations every kind of location offers, chosen by scheme. Implementations supply
// the blocking forms, which code already on a worker thread (jobs, engines) calls directly;
// the ...Async forms run them on the provider's pool for the UI thread.
//
// Errors: NotSupportedError for what the location kind does not offer, IoError and its
// FileNotFoundError/DirectoryNotFoundError, AccessDeniedError, ArgumentError and
// OperationCanceledError.
//
// The ...Async forms keep a provider that is held by a shared_ptr (as every registered one
// is) alive until their work has run, so a panel closing meanwhile cannot leave the work
// with a dead provider. Derived providers use this base's shared_from_this, never their own.
class IFileSystemProvider : public std::enable_shared_from_this<IFileSystemProvider>
{
public:
    virtual ~IFileSystemProvider() = default;

    virtual QString Scheme() const = 0;
    virtual ProviderCapabilities Capabilities() const = 0;
    virtual NameComparer GetNameComparer() const = 0;

    // The direct children of the folder, complete or not at all.
    virtual QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) = 0;
    // The same listing plus the items it had to leave out. Jobs call this one so that a
    // gap is reported, never taken for an empty folder. Providers that can leave items
    // out override it (and make Enumerate return its Entries); the default has no gaps.
    virtual DirectoryListing EnumerateListing(const VfsPath& directory, CancellationToken token);
    // Enumerate's entries handed to `sink` one by one, for callers that turn a listing into
    // something else: a folder of 100,000 items need not be held twice. Complete or not at
    // all as Enumerate: when it throws, what the sink got so far is no listing. Providers
    // that read a folder piece by piece override it; the default hands over Enumerate's list.
    virtual void EnumerateEach(
        const VfsPath& directory, CancellationToken token, const std::function<void(FileSystemEntry&&)>& sink);
    virtual bool Exists(const VfsPath& path, CancellationToken token) = 0;
    // None when nothing exists at the path.
    virtual std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) = 0;
    virtual std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) = 0;
    // A new file at the path; it counts as written when the stream's Close() returns.
    virtual std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) = 0;
    virtual void CreateDirectory(const VfsPath& path, CancellationToken token) = 0;
    // permanent false asks for the recycle bin, which providers refuse: the trash service does it.
    virtual void Delete(const VfsPath& path, bool permanent, CancellationToken token) = 0;
    // Removes one folder only if it is empty: false, with nothing removed, when it still
    // holds anything (an item a listing could not carry or one written meanwhile included);
    // true when it is gone. Jobs that remove a folder they emptied use this, never Delete,
    // so what they did not handle is never deleted. The default refuses (NotSupportedError).
    virtual bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token);
    virtual void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) = 0;
    // Writes over an existing file's own bytes from its first byte (same file, nothing
    // truncated), for wiping; none when other hard links share the file, whose names would
    // see every byte. The default refuses (NotSupportedError): where a write makes a new
    // file, the old bytes stay where they were.
    virtual std::unique_ptr<WriteStream> OpenOverwriteInPlace(const VfsPath& path, CancellationToken token);
    virtual void SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token);
    // The local file the path names (links followed), so that a job can tell one file
    // under two providers' names; none where the location holds no local files, or nothing
    // is at the path. Providers that front local files forward it.
    virtual std::optional<ItemIdentity> Identity(const VfsPath& path, CancellationToken token);
    // Makes what was written into the folder so far durable, the data and the names, before
    // a job deletes the only other copy. Locations that cannot do more once a written
    // stream has closed do nothing.
    virtual void FlushWritten(const VfsPath& folder, CancellationToken token);
    // The folder a panel enters, named as this provider will act on it. A provider that
    // follows no link on a path (the administrator's) names the folder a link leads to; the
    // default is the path as it is.
    virtual VfsPath ResolveFolder(const VfsPath& folder, CancellationToken token);
    // Asked when a panel enters `folder`, before ResolveFolder: the link it would follow when
    // following it must be asked first (a provider that acts with rights beyond the user's,
    // the administrator's, and a link another user owns); none otherwise, and by default.
    virtual std::optional<ForeignLink> ForeignLinkAt(const VfsPath& folder, CancellationToken token);
    // Whether the folder is another mounted file system than the folder above it (a mount
    // point, a bind mount too): a recursive delete or wipe leaves it with all it holds. The
    // default is false, for locations that mount nothing inside themselves.
    virtual bool IsMountPoint(const VfsPath& folder, CancellationToken token);

    // The pool that the ...Async forms run on.
    virtual QThreadPool* Pool() const { return ThreadPools::Disk(); }

    virtual QFuture<QList<FileSystemEntry>> EnumerateAsync(const VfsPath& directory, CancellationToken token);
    virtual QFuture<DirectoryListing> EnumerateListingAsync(const VfsPath& directory, CancellationToken token);
    virtual QFuture<bool> ExistsAsync(const VfsPath& path, CancellationToken token);
    virtual QFuture<std::optional<FileSystemEntry>> GetEntryAsync(const VfsPath& path, CancellationToken token);
    virtual QFuture<std::shared_ptr<ReadStream>> OpenReadAsync(const VfsPath& path, CancellationToken token);
    virtual QFuture<std::shared_ptr<WriteStream>> OpenWriteAsync(
        const VfsPath& path, bool overwrite, CancellationToken token);
    virtual QFuture<void> CreateDirectoryAsync(const VfsPath& path, CancellationToken token);
    virtual QFuture<void> DeleteAsync(const VfsPath& path, bool permanent, CancellationToken token);
    virtual QFuture<void> RenameAsync(const VfsPath& source, const VfsPath& destination, CancellationToken token);
    virtual QFuture<void> SetModifiedTimeAsync(const VfsPath& path, DateTimeOffset time, CancellationToken token);
};

} // namespace Norvane
