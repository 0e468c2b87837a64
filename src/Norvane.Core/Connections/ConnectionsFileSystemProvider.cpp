/*
 * Shows the connection service's records as folders one level below a root, keeping no copy: each
 * listing or lookup walks the service's live list again. A folder's path is built from the
 * record's id and its visible name from other fields, so lookups by path compare ids, not names.
 * The asynchronous reads wrap the blocking ones through RunInline, while requests for content or
 * changes end in NotSupportedError.
 */
#include "Norvane.Core/Connections/ConnectionsFileSystemProvider.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/IConnectionService.h"
#include "Norvane.Core/Errors.h"

namespace Norvane {

namespace {

// Only the path text is looked at, and an empty one counts as the root just like "/".
bool IsListRoot(const VfsPath& path)
{
    return path.Path().isEmpty() || path.Path() == QLatin1String("/");
}

FileSystemEntry FolderEntry(const QString& name, const VfsPath& path)
{
    // A record has no size or times, so these stay at neutral values. Designated initializers must
    // follow the order in which FileSystemEntry declares its members.
    return FileSystemEntry { .Name = name,
        .Path = path,
        .Size = 0,
        .Modified = DateTimeOffset(),
        .Created = DateTimeOffset(),
        .Attributes = FileEntryAttributes::None,
        .IsDirectory = true };
}

FileSystemEntry EntryOf(const NetworkConnectionConfig& c)
{
    // A missing name and an empty one are treated alike. With Id "7", an empty Name and Host
    // "example.org", the folder is called "example.org" and its path is "/7"; renaming the record
    // leaves that path unchanged, and two records with the same name stay distinct.
    const QString name = c.Name.value_or(QString());
    return FolderEntry(name.isEmpty() ? c.Host.value_or(QString()) : name,
        ConnectionsFileSystemProvider::NodePath(c.Id.value_or(QString())));
}

const QString kNoContent = QStringLiteral("The connections list has no file content.");
const QString kReadOnly = QStringLiteral("The connections list is read-only.");
const QString kRemoveElsewhere = QStringLiteral("Remove connections from the connection manager.");

} // namespace

ConnectionsFileSystemProvider::ConnectionsFileSystemProvider(std::shared_ptr<IConnectionService> connections)
    : m_connections(std::move(connections))
{
    // The member is tested, not the parameter, which is empty after the move.
    if (!m_connections)
        throw ArgumentError(QStringLiteral("connections"));
}

ConnectionsFileSystemProvider::~ConnectionsFileSystemProvider() = default;

QString ConnectionsFileSystemProvider::Scheme() const
{
    return QStringLiteral("net");
}

ProviderCapabilities ConnectionsFileSystemProvider::Capabilities() const
{
    return ProviderCapabilities::None;
}

NameComparer ConnectionsFileSystemProvider::GetNameComparer() const
{
    return NameComparer::Ordinal();
}

QList<FileSystemEntry> ConnectionsFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    QList<FileSystemEntry> entries;
    // The path of a single connection gives an empty list, not an error, and its id is not looked
    // up, so an unknown one gives the same result.
    if (!IsListRoot(directory))
        return entries;
    for (const NetworkConnectionConfig& c : m_connections->Connections()) {
        ThrowIfCancellationRequested(token);
        entries.append(EntryOf(c));
    }
    return entries;
}

bool ConnectionsFileSystemProvider::Exists(const VfsPath& path, CancellationToken token)
{
    return GetEntry(path, token).has_value();
}

std::optional<FileSystemEntry> ConnectionsFileSystemProvider::GetEntry(const VfsPath& path, CancellationToken)
{
    if (IsListRoot(path)) {
        // The entry carries the path as it was passed in: an empty path is not turned into "/".
        return FolderEntry(QStringLiteral("Connections"), path);
    }
    const QString id = path.Name();
    for (const NetworkConnectionConfig& c : m_connections->Connections()) {
        // The comparison is exact, letter case included, and the first match wins. A record
        // without an Id compares as an empty string.
        if (c.Id.value_or(QString()) == id)
            return EntryOf(c);
    }
    return std::nullopt;
}

std::unique_ptr<ReadStream> ConnectionsFileSystemProvider::OpenRead(const VfsPath&, CancellationToken)
{
    throw NotSupportedError(kNoContent);
}

std::unique_ptr<WriteStream> ConnectionsFileSystemProvider::OpenWrite(const VfsPath&, bool, CancellationToken)
{
    throw NotSupportedError(kReadOnly);
}

void ConnectionsFileSystemProvider::CreateDirectory(const VfsPath&, CancellationToken)
{
    throw NotSupportedError(kReadOnly);
}

void ConnectionsFileSystemProvider::Delete(const VfsPath&, bool, CancellationToken)
{
    // Removing a connection also involves its stored password and open sessions, which
    // IConnectionService::RemoveAsync handles together with the record.
    throw NotSupportedError(kRemoveElsewhere);
}

bool ConnectionsFileSystemProvider::DeleteEmptyDirectory(const VfsPath&, CancellationToken)
{
    throw NotSupportedError(kRemoveElsewhere);
}

void ConnectionsFileSystemProvider::Rename(const VfsPath&, const VfsPath&, CancellationToken)
{
    throw NotSupportedError(kReadOnly);
}

QFuture<QList<FileSystemEntry>> ConnectionsFileSystemProvider::EnumerateAsync(
    const VfsPath& directory, CancellationToken token)
{
    // The lambda captures by reference, which holds only because it runs before this method
    // returns; queued on a pool, it would outlive its parameters.
    return RunInline([&] { return Enumerate(directory, token); });
}

QFuture<DirectoryListing> ConnectionsFileSystemProvider::EnumerateListingAsync(
    const VfsPath& directory, CancellationToken token)
{
    return RunInline([&] { return EnumerateListing(directory, token); });
}

QFuture<bool> ConnectionsFileSystemProvider::ExistsAsync(const VfsPath& path, CancellationToken token)
{
    return RunInline([&] { return Exists(path, token); });
}

QFuture<std::optional<FileSystemEntry>> ConnectionsFileSystemProvider::GetEntryAsync(
    const VfsPath& path, CancellationToken token)
{
    return RunInline([&] { return GetEntry(path, token); });
}

QFuture<std::shared_ptr<ReadStream>> ConnectionsFileSystemProvider::OpenReadAsync(const VfsPath&, CancellationToken)
{
    // Thrown to the caller directly, so no future exists to carry the error, and a handler
    // attached to the result would not run.
    throw NotSupportedError(kNoContent);
}

QFuture<std::shared_ptr<WriteStream>> ConnectionsFileSystemProvider::OpenWriteAsync(
    const VfsPath&, bool, CancellationToken)
{
    throw NotSupportedError(kReadOnly);
}

QFuture<void> ConnectionsFileSystemProvider::CreateDirectoryAsync(const VfsPath&, CancellationToken)
{
    throw NotSupportedError(kReadOnly);
}

QFuture<void> ConnectionsFileSystemProvider::DeleteAsync(const VfsPath&, bool, CancellationToken)
{
    throw NotSupportedError(kRemoveElsewhere);
}

QFuture<void> ConnectionsFileSystemProvider::RenameAsync(const VfsPath&, const VfsPath&, CancellationToken)
{
    throw NotSupportedError(kReadOnly);
}

} // namespace Norvane
