/*
 * Keeps search results in memory as virtual folders and forwards every other location to the
 * provider registered for it. Store files a list under a fresh id and returns a path whose
 * authority is that id; StoredListing later finds the list by it. Nearly every operation first
 * asks IsListing: a listing is answered from the stored entries or refused, and anything else goes
 * through RealProvider. Enumerating a listing queries each found item again, so the stored entries
 * serve as the list of what to ask for and as a fallback. The map is guarded by a mutex, the id
 * counter is atomic.
 */
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"

namespace Norvane {

SearchFeedProvider::SearchFeedProvider(RegistryAccessor registry)
    : m_registry(std::move(registry))
{
    // An empty accessor is caught here instead of at the first forwarded call, where invoking it
    // would throw std::bad_function_call.
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
}

ProviderCapabilities SearchFeedProvider::Capabilities() const
{
    // The found items are local files far more often than not, and local names are
    // case-sensitive here: "a.txt" and "A.txt" are two results.
    return ProviderCapabilities::RandomWrite | ProviderCapabilities::CaseSensitive;
}

NameComparer SearchFeedProvider::GetNameComparer() const
{
    return NameComparer::Ordinal();
}

VfsPath SearchFeedProvider::Store(QList<FileSystemEntry> entries, const VfsPath& origin, const QString& label)
{
    if (label.isEmpty())
        throw ArgumentError(QStringLiteral("label"), QStringLiteral("A search-results listing needs a label."));
    // The atomic increment gives concurrent callers different ids without the lock, which covers
    // just the insertion. The first listing gets "1".
    const QString id = QString::number(++m_lastId);
    {
        std::lock_guard lock(m_mutex);
        m_listings.insert(id, std::move(entries));
    }
    return VfsPath(QStringLiteral("find"), QStringLiteral("/"), origin.Append(label), id);
}

// This test also stops recursion: if "FIND" were not recognised, RealProvider would look it up,
// get this provider back and forward the call to itself again.
bool SearchFeedProvider::IsListing(const VfsPath& path)
{
    // The registry matches schemes ignoring case, so this does too.
    return path.Scheme().compare(QLatin1String("find"), Qt::CaseInsensitive) == 0;
}

std::optional<QList<FileSystemEntry>> SearchFeedProvider::StoredListing(const VfsPath& path) const
{
    if (!path.Authority())
        return std::nullopt;
    // The list is returned by value, so callers go through it after the lock is released. Slow
    // queries of the found items therefore never hold up Store or other readers.
    std::lock_guard lock(m_mutex);
    const auto it = m_listings.constFind(*path.Authority());
    if (it == m_listings.constEnd())
        return std::nullopt;
    return *it;
}

std::shared_ptr<IFileSystemProvider> SearchFeedProvider::RealProvider(const VfsPath& path) const
{
    const auto registry = m_registry();
    // During Enumerate this error is caught per entry, so without a registry a listing still shows
    // its items as they were stored.
    if (!registry)
        throw InvalidOperationError(QStringLiteral("No file systems are registered."));
    return registry->GetProvider(path);
}

void SearchFeedProvider::RefuseListing(const VfsPath& path)
{
    if (IsListing(path))
        throw NotSupportedError(
            QStringLiteral("A search-results folder is a virtual listing; operate on the found items themselves."));
}

QList<FileSystemEntry> SearchFeedProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    if (!IsListing(directory))
        return RealProvider(directory)->Enumerate(directory, token);
    const auto stored = StoredListing(directory);
    // An unknown id reads as an empty folder here, while Exists and GetEntry report it as absent.
    if (!stored)
        return {};
    QList<FileSystemEntry> result;
    result.reserve(stored->size());
    for (const FileSystemEntry& entry : *stored) {
        // Checked outside the try block, so that none of the handlers below can take a
        // cancellation for an item that failed.
        ThrowIfCancellationRequested(token);
        try {
            if (auto fresh = RealProvider(entry.Path)->GetEntry(entry.Path, token))
                result.append(std::move(*fresh));
            // none: the item no longer exists and is left out
        } catch (const IoError&) {
            // A failed query does not prove that the item is gone, so the stored entry stands in,
            // with the size and time seen by the search.
            result.append(entry);
        } catch (const AccessDeniedError&) {
            result.append(entry);
        } catch (const NotSupportedError&) {
            result.append(entry);
        } catch (const InvalidOperationError&) {
            // A connection that was closed since the search: its items are shown as found
            // rather than failing every other result of the listing.
            result.append(entry);
        }
    }
    return result;
}

DirectoryListing SearchFeedProvider::EnumerateListing(const VfsPath& directory, CancellationToken token)
{
    if (!IsListing(directory))
        return RealProvider(directory)->EnumerateListing(directory, token);
    // Nothing counts as unlisted: an item that could not be queried is still among the entries,
    // and one that has vanished is simply absent.
    return DirectoryListing { .Entries = Enumerate(directory, token), .Unlisted = {} };
}

void SearchFeedProvider::EnumerateEach(
    const VfsPath& directory, CancellationToken token, const std::function<void(FileSystemEntry&&)>& sink)
{
    if (!IsListing(directory))
        return RealProvider(directory)->EnumerateEach(directory, token, sink);
    // The qualified name calls the base class version directly; an unqualified call would come
    // straight back to this override.
    IFileSystemProvider::EnumerateEach(directory, token, sink);
}

bool SearchFeedProvider::Exists(const VfsPath& path, CancellationToken token)
{
    if (!IsListing(path))
        return RealProvider(path)->Exists(path, token);
    // A search that found nothing still exists, because an empty stored list is a value too.
    return StoredListing(path).has_value();
}

std::optional<FileSystemEntry> SearchFeedProvider::GetEntry(const VfsPath& path, CancellationToken token)
{
    if (!IsListing(path))
        return RealProvider(path)->GetEntry(path, token);
    if (!StoredListing(path))
        return std::nullopt;
    // The container is the searched folder plus the label, so its name is the label: "/docs" with
    // "*.txt" shows as "*.txt". The fixed text serves a path without a container.
    const VfsPath* container = path.ContainerPtr();
    FileSystemEntry folder { container ? container->Name() : QStringLiteral("Search results"), path, 0, {}, {},
        FileEntryAttributes::None, true, false };
    return folder;
}

std::unique_ptr<ReadStream> SearchFeedProvider::OpenRead(const VfsPath& path, CancellationToken token)
{
    // The refusal has to come before RealProvider, which would resolve a listing to this provider
    // again. The writing methods below keep the same order.
    RefuseListing(path);
    return RealProvider(path)->OpenRead(path, token);
}

std::unique_ptr<WriteStream> SearchFeedProvider::OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token)
{
    RefuseListing(path);
    return RealProvider(path)->OpenWrite(path, overwrite, token);
}

void SearchFeedProvider::CreateDirectory(const VfsPath& path, CancellationToken token)
{
    RefuseListing(path);
    RealProvider(path)->CreateDirectory(path, token);
}

void SearchFeedProvider::Delete(const VfsPath& path, bool permanent, CancellationToken token)
{
    RefuseListing(path);
    RealProvider(path)->Delete(path, permanent, token);
}

bool SearchFeedProvider::DeleteEmptyDirectory(const VfsPath& path, CancellationToken token)
{
    RefuseListing(path);
    return RealProvider(path)->DeleteEmptyDirectory(path, token);
}

void SearchFeedProvider::Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token)
{
    RefuseListing(source);
    // The source alone picks the provider, which receives the destination as given.
    RealProvider(source)->Rename(source, destination, token);
}

void SearchFeedProvider::SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token)
{
    RefuseListing(path);
    RealProvider(path)->SetModifiedTime(path, time, token);
}

std::optional<ItemIdentity> SearchFeedProvider::Identity(const VfsPath& path, CancellationToken token)
{
    if (IsListing(path))
        return std::nullopt;
    return RealProvider(path)->Identity(path, token);
}

void SearchFeedProvider::FlushWritten(const VfsPath& folder, CancellationToken token)
{
    // Listings refuse writes, so there is nothing to flush and the call does nothing instead of
    // throwing.
    if (!IsListing(folder))
        RealProvider(folder)->FlushWritten(folder, token);
}

} // namespace Norvane
