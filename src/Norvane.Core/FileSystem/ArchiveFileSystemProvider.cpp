/*
 * Presents the inside of an archive as a read-only file system. Queries stat the host archive,
 * fetch its index by path, modification time and length, and look up a normalized key there.
 * OpenRead goes further: it turns the key into an ordinal and tries the contents kept from
 * indexing, then those of skipped entries, then a parked reader, and opens the archive afresh
 * last. A background thread ages out these stores and readers. Calls that would change an archive
 * fail at once.
 */
#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveEntryStream.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveKeys.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/FileSystem/Archive/BoundedIndexCache.h"
#include "Norvane.Core/FileSystem/Archive/KeptArchiveContents.h"
#include "Norvane.Core/FileSystem/Archive/SkippedEntryCache.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

NotSupportedError ReadOnlyError()
{
    return NotSupportedError(QStringLiteral("Archives are read-only; use pack/unpack to modify them."));
}

// The creation time repeats the modification time, and the path is built from the node's full key,
// not from its name.
FileSystemEntry EntryOf(const ArchiveNode& node, const VfsPath& root)
{
    return FileSystemEntry { .Name = node.Name,
        .Path = root.Append(node.Key),
        .Size = node.Size,
        .Modified = node.Modified,
        .Created = node.Modified,
        .IsDirectory = node.IsDirectory };
}

// An entry's content that was read while passing it on the way to a later entry.
class CachedEntryStream final : public ReadStream
{
public:
    explicit CachedEntryStream(QByteArray content)
        : m_content(std::move(content))
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        // At the end, or for a zero maxSize, this returns 0 without copying. Ten bytes read with a
        // maxSize of 4 come out as 4, 4, 2 and then 0.
        const qint64 n = qMin(maxSize, m_content.size() - m_position);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_content.constData() + m_position, static_cast<size_t>(n));
        m_position += n;
        return n;
    }
    std::optional<qint64> Length() const override { return m_content.size(); }

private:
    QByteArray m_content;
    qint64 m_position = 0;
};

// Gives a header met while reading the key under which to look it up in the index. A file stored
// without a name takes one derived from the archive's own name; a directory without a name keeps
// what Normalize returns.
QString KeyOfHeader(const ArchiveEntryHeader& header, const QString& archiveName)
{
    QString key = ArchiveKeys::Normalize(header.RawName);
    if (header.RawName.isEmpty() && !header.IsDirectory)
        key = ArchiveKeys::StemOf(archiveName);
    return key;
}

// Whether the archive's files may fit what an index pass keeps: a gzip stream says at its end
// how long it unpacks to (modulo 4 GiB, of its last member only, so this is only a guess;
// the keeping stops at its limit anyway). Spares a large archive filling the limit in vain.
bool MayFitKept(const QString& osPath)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO; the regular-file check below then sorts
    // such a path out.
    const int fd = ::open(Platform::EncodePath(osPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char start[2] {};
    unsigned char end[4] {};
    struct stat info
    {
    };
    // The minimum of 18 bytes is a gzip header of 10 plus a trailer of 8, and it also keeps the
    // offset of the last four bytes from going negative.
    const bool gzip = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 18
        && ::pread(fd, start, sizeof start, 0) == qint64(sizeof start) && start[0] == 0x1f && start[1] == 0x8b
        && ::pread(fd, end, sizeof end, info.st_size - 4) == qint64(sizeof end);
    ::close(fd);
    // Other formats give no cheap hint, so keeping is attempted. The same answer covers a file
    // whose stat or reads failed after the open.
    if (!gzip)
        return true;
    // The length is stored with its lowest byte first: 00 00 00 04 gives 67108864, exactly the
    // capacity, and is accepted, while 01 00 00 04 is one byte more and is refused.
    const quint32 unpacked = quint32(end[0]) | quint32(end[1]) << 8 | quint32(end[2]) << 16 | quint32(end[3]) << 24;
    return qint64(unpacked) <= KeptArchiveContents::Capacity;
}

// The scheme is "zip" for archives of any format; the container is what tells one archive from
// another.
VfsPath RootOf(const VfsPath& container)
{
    return VfsPath(QStringLiteral("zip"), QStringLiteral("/"), container);
}

} // namespace

QThreadPool* ArchiveFileSystemProvider::Pool() const
{
    return ThreadPools::Archive();
}

ArchiveFileSystemProvider::ArchiveFileSystemProvider()
    : m_cache(std::make_unique<BoundedIndexCache>())
    , m_readers(std::make_shared<ArchiveReaderPool>())
    , m_skipped(std::make_unique<SkippedEntryCache>())
    , m_kept(std::make_unique<KeptContentsShelf>())
    , m_janitor([this](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is constantly false, so wait_for returns false both on a timeout and on a
        // stop request. The loop condition therefore never ends the thread, and the check inside
        // has to. The mutex guards no data; the wait merely needs a lock to hold.
        while (!wake.wait_for(lock, stop, std::chrono::seconds(2), [] { return false; })) {
            if (stop.stop_requested())
                return;
            // One cutoff serves all three stores. As a sweep comes about every two seconds,
            // something idle can outlive IdleLimit by roughly that long.
            const auto since = std::chrono::steady_clock::now() - IdleLimit;
            m_readers->CloseIdle(since);
            m_skipped->DropOlderThan(since);
            m_kept->DropIdleSince(since);
        }
    })
{
}

// Defined here because destroying the unique_ptr members needs the complete cache types.
ArchiveFileSystemProvider::~ArchiveFileSystemProvider() = default;

bool ArchiveFileSystemProvider::IsArchiveName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Rejects names without a dot, names whose only dot comes first, such as ".zip", and names
    // ending in a dot. Only the last extension counts, so "backup.tar.gz" is recognized by "gz".
    if (dot <= 0 || dot == fileName.size() - 1)
        return false;
    static const QString Extensions[] = {
        QStringLiteral("zip"),
        QStringLiteral("jar"),
        QStringLiteral("tar"),
        QStringLiteral("gz"),
        QStringLiteral("tgz"),
        QStringLiteral("bz2"),
        QStringLiteral("tbz2"),
        QStringLiteral("7z"),
        QStringLiteral("rar"),
        QStringLiteral("xz"),
    };
    const QString ext = fileName.mid(dot + 1);
    for (const QString& candidate : Extensions) {
        if (EqualsOrdinalIgnoreCase(ext, candidate))
            return true;
    }
    return false;
}

// Throws instead of returning null, so callers can use the reference without a check of their own.
const VfsPath& ArchiveFileSystemProvider::RequireContainer(const VfsPath& path)
{
    const VfsPath* container = path.ContainerPtr();
    if (!container)
        throw NotSupportedError(QStringLiteral("An archive path must carry its host file in Container."));
    return *container;
}

// Path, modification time and length together stand for one version of the archive, and the index
// cache and content stores are keyed by them. stat follows links, so a linked archive is judged by
// the file behind the link.
ArchiveFileSystemProvider::ArchiveFile ArchiveFileSystemProvider::StatArchive(const VfsPath& container)
{
    ArchiveFile file;
    file.OsPath = container.ToLocalPath();
    file.Name = container.Name();
    struct stat info
    {
    };
    if (::stat(Platform::EncodePath(file.OsPath).constData(), &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not find archive '%1'").arg(file.OsPath));
    file.Ticks = DateTimeOffset::FromTimespec(info.st_mtim).UtcTicks();
    file.Length = static_cast<qint64>(info.st_size);
    return file;
}

// Returns the cached index for this version of the file or builds one, collecting file contents in
// the same pass when they may fit. `failure` is the opening of the error message, which lets
// OpenRead word the error differently from a listing.
std::shared_ptr<const ArchiveIndex> ArchiveFileSystemProvider::GetIndex(
    const ArchiveFile& file, CancellationToken token, const char* failure)
{
    if (auto index = m_cache->TryGet(file.OsPath, file.Ticks, file.Length))
        return index;
    std::shared_ptr<const ArchiveIndex> index;
    auto kept = std::make_shared<KeptArchiveContents>();
    try {
        // With a null keeper the pass collects nothing, `kept` stays at a count of zero, and the
        // check below leaves the shelf as it is.
        index = ArchiveIndex::Build(file.OsPath, token, MayFitKept(file.OsPath) ? kept.get() : nullptr);
    } catch (const IoError& error) {
        throw IoError(QStringLiteral("%1 '%2': %3").arg(QLatin1String(failure), file.Name, error.Message()));
    }
    // Contents are shelved only if the keeper did not give up. The identity is composed as in
    // OpenRead, which must present an equal one to find them.
    if (!kept->GaveUp() && kept->Count() > 0)
        m_kept->Put(ArchiveReaderPool::Identity { file.OsPath, file.Ticks, file.Length }, std::move(kept));
    // Parked readers can hold far more memory than indexes: they go first when it is short.
    if (m_cache->Set(file.OsPath, file.Ticks, file.Length, index))
        m_readers->CloseAll();
    return index;
}

QList<FileSystemEntry> ArchiveFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    const VfsPath& container = RequireContainer(directory);
    // The stat is repeated on each call, so an archive with a new time or length gets a new index
    // instead of the old listing.
    const auto index = GetIndex(StatArchive(container), token);
    const QString key = ArchiveKeys::Normalize(directory.Path());
    // A path the archive does not hold is not an empty folder: the panel says so and stays.
    if (!index->IsFolder(key) && !index->FindFile(key))
        throw DirectoryNotFoundError(
            QStringLiteral("Could not find the folder '%1' in '%2'.").arg(directory.Path(), container.Name()));
    const QList<ArchiveNode> children = index->Children(key);
    const VfsPath root = RootOf(container);
    QList<FileSystemEntry> entries;
    entries.reserve(children.size());
    for (const ArchiveNode& node : children) {
        ThrowIfCancellationRequested(token);
        entries.append(EntryOf(node, root));
    }
    return entries;
}

DirectoryListing ArchiveFileSystemProvider::EnumerateListing(const VfsPath& directory, CancellationToken token)
{
    // Enumerate runs first, so a folder that does not exist throws before any unlisted names are
    // gathered.
    DirectoryListing listing { .Entries = Enumerate(directory, token), .Unlisted = {} };
    const auto index = GetIndex(StatArchive(RequireContainer(directory)), token);
    const QString key = ArchiveKeys::Normalize(directory.Path());
    // For example, a dropped name with the parent "a/b" is reported in "a/b" if the tree has that
    // folder, and otherwise in the root listing, where the user can still see it.
    for (const DroppedArchiveName& dropped : index->DroppedNames()) {
        // A dropped name whose folder is not in the tree shows at the root.
        const bool here = dropped.ParentKey == key || (key.isEmpty() && !index->IsFolder(dropped.ParentKey));
        if (here)
            listing.Unlisted.append(UnlistedEntry {
                dropped.RawName, QStringLiteral("The stored name could reach outside the folder it is unpacked to.") });
    }
    for (const DanglingArchiveLink& link : index->DanglingLinks()) {
        if (link.ParentKey == key)
            listing.Unlisted.append(UnlistedEntry { link.Name,
                QStringLiteral("It is a hard link to '%1', which the archive does not hold as a file.")
                    .arg(link.Target) });
    }
    // The index can count more dropped names than it holds. With 120 counted and 100 held, the
    // root listing gets one extra line for the other 20.
    if (key.isEmpty() && index->DroppedCount() > index->DroppedNames().size())
        listing.Unlisted.append(UnlistedEntry { QStringLiteral("…"),
            QStringLiteral("%1 more entries with unsafe names.")
                .arg(index->DroppedCount() - index->DroppedNames().size()) });
    return listing;
}

// True for files and folders alike. If the archive itself cannot be found, StatArchive throws, so
// the result is not false in that case.
bool ArchiveFileSystemProvider::Exists(const VfsPath& path, CancellationToken token)
{
    const VfsPath& container = RequireContainer(path);
    const auto index = GetIndex(StatArchive(container), token);
    const QString key = ArchiveKeys::Normalize(path.Path());
    return index->IsFolder(key) || index->FindFile(key) != nullptr;
}

std::optional<FileSystemEntry> ArchiveFileSystemProvider::GetEntry(const VfsPath& path, CancellationToken token)
{
    const VfsPath& container = RequireContainer(path);
    const auto index = GetIndex(StatArchive(container), token);
    const QString key = ArchiveKeys::Normalize(path.Path());
    // An empty key is the archive's root, which is answered without a node: it takes the archive
    // file's name, a default time and the path just as the caller passed it.
    if (key.isEmpty()) {
        return FileSystemEntry { .Name = container.Name(),
            .Path = path,
            .Size = 0,
            .Modified = DateTimeOffset(),
            .Created = DateTimeOffset(),
            .IsDirectory = true };
    }
    // Files are tried first, so a key present both as a file and as a folder yields the file.
    if (const ArchiveNode* file = index->FindFile(key))
        return EntryOf(*file, RootOf(container));
    if (const ArchiveNode* folder = index->FindFolder(key))
        return EntryOf(*folder, RootOf(container));
    return std::nullopt;
}

// Finds the entry's ordinal through the index, then takes the cheapest source that has it. Both
// content stores hand an entry out once, so a second read of the same entry moves on to the next
// source.
std::unique_ptr<ReadStream> ArchiveFileSystemProvider::OpenRead(const VfsPath& path, CancellationToken token)
{
    const VfsPath& container = RequireContainer(path);
    const QString key = ArchiveKeys::Normalize(path.Path());
    ArchiveFile file;
    try {
        file = StatArchive(container);
    } catch (const IoError& error) {
        throw IoError(QStringLiteral("Could not open archive '%1': %2").arg(container.Name(), error.Message()));
    }
    // The index names the entry that the listing shows: for a key stored twice, the last.
    const auto index = GetIndex(file, token, "Could not open archive");
    const ArchiveNode* node = index->FindFile(key);
    if (!node)
        throw FileNotFoundError(QStringLiteral("Entry '%1' not found in archive.").arg(key));

    // A hard link is read through the entry that stores its content.
    const std::optional<ArchiveContentSource> source = index->HardlinkSource(key);
    // From here on the stored key and ordinal locate the data, while `key` remains the requested
    // name, used in errors and for the returned stream.
    const QString storedKey = source ? source->Key : key;
    const int ordinal = source ? source->Ordinal : node->Ordinal;

    const ArchiveReaderPool::Identity identity { file.OsPath, file.Ticks, file.Length };
    if (std::unique_ptr<ReadStream> kept = m_kept->Take(identity, ordinal))
        return kept;
    if (std::optional<QByteArray> cached = m_skipped->Take(identity, ordinal))
        return std::make_unique<CachedEntryStream>(std::move(*cached));
    // The pool is given the ordinal because reading only goes forward: a parked reader is of use
    // only if it has not yet passed the wanted entry.
    std::unique_ptr<ArchiveReader> reader = m_readers->Take(identity, ordinal);
    if (!reader) {
        try {
            reader = ArchiveReader::Open(file.OsPath, token);
        } catch (const IoError& error) {
            throw IoError(QStringLiteral("Could not open archive '%1': %2").arg(file.Name, error.Message()));
        }
    } else {
        reader->SetToken(token);
    }
    try {
        ArchiveEntryHeader header;
        // Ends with the wanted entry's header read and its content next. A reader about to give
        // entry 3 when 5 is wanted reads headers 3 and 4, offers their contents for keeping, reads
        // header 5 and stops.
        while (reader->NextOrdinal() <= ordinal) {
            ThrowIfCancellationRequested(token);
            // Noted before Next, which moves the reader on to the following ordinal.
            const int passed = reader->NextOrdinal();
            if (!reader->Next(header))
                throw IoError(QStringLiteral("the archive ended early; it may have changed"));
            if (passed < ordinal)
                KeepIfSkippedAtCost(*reader, header, passed, *index, identity, file.Name);
        }
        // An ordinal is only a position, so the header found there must also carry the expected
        // key. For a hard link that is the key of the storing entry, not the one asked for.
        if (header.IsDirectory || KeyOfHeader(header, file.Name) != storedKey)
            throw IoError(QStringLiteral("the archive has changed since it was listed"));
    } catch (const OperationCanceledError&) {
        // Cancellation is passed on unchanged, ahead of the handler below that would turn it into
        // a read error.
        throw;
    } catch (const NorvaneError& error) {
        throw IoError(QStringLiteral("Could not read '%1' from archive: %2").arg(key, error.Message()));
    }
    // The stream outlives this call; its reads answer to the caller's own token.
    reader->SetToken({});
    std::optional<qint64> length;
    if (node->SizeKnown)
        length = node->Size;
    // Ordinals start at 0: with 10 headers, ordinal 9 is the last, and the stream is told that
    // nothing follows for the reader to go on to.
    const bool last = ordinal + 1 >= index->HeaderCount();
    return std::make_unique<ArchiveEntryStream>(m_readers, identity, std::move(reader), key, length, !last);
}

// Gives one number per path, in the order of the input, by which a caller can sort reads into a
// forward pass. It is -1 for a path outside an archive and for one that the index does not hold as
// a file.
std::vector<int> ArchiveFileSystemProvider::StoredOrder(const QList<VfsPath>& files, CancellationToken token)
{
    std::vector<int> ordinals;
    ordinals.reserve(size_t(files.size()));
    const VfsPath* container = nullptr;
    std::shared_ptr<const ArchiveIndex> index;
    for (const VfsPath& path : files) {
        ThrowIfCancellationRequested(token);
        const VfsPath* host = path.ContainerPtr();
        if (!host) {
            ordinals.push_back(-1);
            continue;
        }
        // The index is reused while neighbouring paths share a container. Paths grouped by archive
        // cost one stat per group; alternating between two archives costs one at every switch.
        if (!container || !(*host == *container)) {
            index = GetIndex(StatArchive(*host), token);
            container = host;
        }
        const QString key = ArchiveKeys::Normalize(path.Path());
        const ArchiveNode* node = index->FindFile(key);
        // A hard link is read where its content is stored.
        const std::optional<ArchiveContentSource> source = index->HardlinkSource(key);
        ordinals.push_back(source ? source->Ordinal : node ? node->Ordinal : -1);
    }
    return ordinals;
}

// Answers for the whole archive; the part of the path inside it plays no role.
bool ArchiveFileSystemProvider::HasSymlinks(const VfsPath& path, CancellationToken token)
{
    return GetIndex(StatArchive(RequireContainer(path)), token)->HasSymlinks();
}

std::optional<QString> ArchiveFileSystemProvider::SymlinkTarget(const VfsPath& path, CancellationToken token)
{
    const VfsPath& container = RequireContainer(path);
    return GetIndex(StatArchive(container), token)->SymlinkTarget(ArchiveKeys::Normalize(path.Path()));
}

// The index answers with a key inside the archive, which is put back under the root so that the
// caller gets a complete path.
std::optional<VfsPath> ArchiveFileSystemProvider::LinkAbove(const VfsPath& path, CancellationToken token)
{
    const VfsPath& container = RequireContainer(path);
    const std::optional<QString> key
        = GetIndex(StatArchive(container), token)->LinkAbove(ArchiveKeys::Normalize(path.Path()));
    if (!key)
        return std::nullopt;
    return RootOf(container).Append(*key);
}

// Call right after Next has returned this header, while its content is still unread. Reading it
// here uses it up, which costs little extra because passing the entry would decompress it anyway.
void ArchiveFileSystemProvider::KeepIfSkippedAtCost(ArchiveReader& reader, const ArchiveEntryHeader& header,
    int ordinal, const ArchiveIndex& index, const ArchiveReaderPool::Identity& identity, const QString& archiveName)
{
    if (!reader.SkippingIsCostly() || header.IsDirectory || !header.SizeKnown || !SkippedEntryCache::Fits(header.Size))
        return;
    // Only an entry that the listing shows (the last of its key, with a safe name).
    const ArchiveNode* node = index.FindFile(KeyOfHeader(header, archiveName));
    // A hard link is left out because OpenRead asks for the ordinal of the storing entry, so
    // content filed under the link's own would not be found.
    if (!node || node->Ordinal != ordinal || index.HardlinkSource(node->Key))
        return;
    // The size is only the header's claim: nothing is reserved from it, and content that
    // does not match it is not kept (reading the entry then reports the difference).
    QByteArray content;
    char chunk[64 * 1024];
    for (;;) {
        // Asks for up to one byte more than the header claims, which exposes an entry that is too
        // long without reading all of it. With a claimed size of 10, an entry of 10 bytes is kept,
        // while a longer one stops at 11 and fails the comparison below.
        const qint64 n = reader.ReadData(chunk, qMin<qint64>(sizeof chunk, header.Size + 1 - content.size()));
        if (n <= 0)
            break;
        content.append(chunk, n);
    }
    if (content.size() == header.Size)
        m_skipped->Put(identity, ordinal, std::move(content));
}

// The synchronous calls that would modify the archive throw before looking at their arguments, so
// even a path without a container gets the read-only error.
std::unique_ptr<WriteStream> ArchiveFileSystemProvider::OpenWrite(const VfsPath&, bool, CancellationToken)
{
    throw ReadOnlyError();
}

void ArchiveFileSystemProvider::CreateDirectory(const VfsPath&, CancellationToken)
{
    throw ReadOnlyError();
}

void ArchiveFileSystemProvider::Delete(const VfsPath&, bool, CancellationToken)
{
    throw ReadOnlyError();
}

bool ArchiveFileSystemProvider::DeleteEmptyDirectory(const VfsPath&, CancellationToken)
{
    throw ReadOnlyError();
}

void ArchiveFileSystemProvider::Rename(const VfsPath&, const VfsPath&, CancellationToken)
{
    throw ReadOnlyError();
}

// The asynchronous variants report the same error through the returned future instead of throwing
// at the call, and they queue no work for it.
QFuture<std::shared_ptr<WriteStream>> ArchiveFileSystemProvider::OpenWriteAsync(const VfsPath&, bool, CancellationToken)
{
    return FailedFuture<std::shared_ptr<WriteStream>>(ReadOnlyError());
}

QFuture<void> ArchiveFileSystemProvider::CreateDirectoryAsync(const VfsPath&, CancellationToken)
{
    return FailedFuture<void>(ReadOnlyError());
}

QFuture<void> ArchiveFileSystemProvider::DeleteAsync(const VfsPath&, bool, CancellationToken)
{
    return FailedFuture<void>(ReadOnlyError());
}

QFuture<void> ArchiveFileSystemProvider::RenameAsync(const VfsPath&, const VfsPath&, CancellationToken)
{
    return FailedFuture<void>(ReadOnlyError());
}

} // namespace Norvane
