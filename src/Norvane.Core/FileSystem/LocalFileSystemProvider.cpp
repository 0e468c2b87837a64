#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileStreams.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Core/Threading.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace Norvane {

namespace {

using Platform::DecodeName;
using Platform::EncodePath;

constexpr unsigned StatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

QString LocalPathOf(const VfsPath& path, const char* parameter)
{
    if (path.Path().isEmpty())
        throw ArgumentError(QString::fromLatin1(parameter));
    return path.ToLocalPath();
}

DateTimeOffset ToDateTime(const statx_timestamp& ts)
{
    timespec value {};
    value.tv_sec = static_cast<time_t>(ts.tv_sec);
    value.tv_nsec = static_cast<long>(ts.tv_nsec);
    return DateTimeOffset::FromTimespec(value);
}

// The item's own information (lstat), replaced by its target's when it is a link whose
// target can be reached; a dangling link keeps its own. Returns the errno of the first
// call, 0 on success.
int ReadItemInfo(int dirFd, const char* name, struct statx& info, bool& isLink)
{
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatxMask, &info) != 0)
        return errno;
    isLink = S_ISLNK(info.stx_mode);
    if (isLink) {
        struct statx target = {};
        if (::statx(dirFd, name, AT_NO_AUTOMOUNT, StatxMask, &target) == 0)
            info = target;
    }
    return 0;
}

FileSystemEntry MakeEntry(QString name, VfsPath path, const struct statx& info, bool isLink)
{
    const bool isDirectory = S_ISDIR(info.stx_mode);
    const DateTimeOffset modified = ToDateTime(info.stx_mtime);
    FileEntryAttributes attributes = FileEntryAttributes::None;
    if (name.startsWith(QLatin1Char('.')))
        attributes |= FileEntryAttributes::Hidden;
    if (!(info.stx_mode & S_IWUSR))
        attributes |= FileEntryAttributes::ReadOnly;
    return FileSystemEntry {
        .Name = std::move(name),
        .Path = std::move(path),
        .Size = isDirectory ? 0 : static_cast<qint64>(info.stx_size),
        .Modified = modified,
        .Created = (info.stx_mask & STATX_BTIME) ? ToDateTime(info.stx_btime) : modified,
        .Attributes = attributes,
        .IsDirectory = isDirectory,
        .IsSymlink = isLink,
        .Mode = static_cast<quint32>(info.stx_mode & 07777),
    };
}

bool IsMissing(int err)
{
    return err == ENOENT || err == ENOTDIR;
}

// Reads the names of one open folder; the folder is closed on every exit. "." and ".."
// are never handed out.
class FolderReader
{
public:
    // Takes over fd. `what` names the folder in error messages ("Could not list '/a'").
    FolderReader(int fd, QString what)
        : m_what(std::move(what))
    {
        m_dir = ::fdopendir(fd);
        if (!m_dir) {
            const int err = errno;
            ::close(fd);
            ThrowErrno(err, m_what);
        }
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    ~FolderReader() { ::closedir(m_dir); }

    // The next item, or nullptr at the end.
    const dirent* Next()
    {
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(m_dir);
            if (!item) {
                if (errno != 0)
                    ThrowLastErrno(m_what);
                return nullptr;
            }
            const char* n = item->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            return item;
        }
    }

private:
    DIR* m_dir = nullptr;
    QString m_what;
};

// The folder above a local path and the item's name in it ("." for the root itself).
std::pair<QByteArray, QByteArray> AboveAndName(const QByteArray& encoded)
{
    const qsizetype slash = encoded.lastIndexOf('/');
    if (slash < 0)
        return { QByteArray("."), encoded };
    const QByteArray name = slash + 1 == encoded.size() ? QByteArray(".") : encoded.mid(slash + 1);
    return { slash == 0 ? QByteArray("/") : encoded.left(slash), name };
}

// Removes the folder `name` inside `parentFd` with everything in it. Folders are opened
// with O_NOFOLLOW and entries are removed relative to their folder's descriptor, so a
// symbolic link met on the way (or swapped in meanwhile) is unlinked, never entered. A folder
// that is another mounted file system (a FUSE or network folder, a bind mount) is left with
// all it holds and named in `left`, and the folders above it stay; false when anything was left.
bool RemoveTree(
    int parentFd, const QByteArray& name, const QString& displayPath, CancellationToken token, QStringList& left)
{
    ThrowIfCancellationRequested(token);
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return true;
        if (err == ENOTDIR || err == ELOOP) {
            if (::unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT)
                ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(displayPath));
            return true;
        }
        ThrowErrno(err, QStringLiteral("Could not delete '%1'").arg(displayPath));
    }
    FolderReader folder(fd, QStringLiteral("Could not delete '%1'").arg(displayPath));
    if (Platform::IsMountPointOf(parentFd, fd, displayPath)) {
        left.append(displayPath);
        return false;
    }
    QList<QByteArray> subfolders;
    while (const dirent* item = folder.Next()) {
        ThrowIfCancellationRequested(token);
        const char* itemName = item->d_name;
        if (item->d_type == DT_DIR) {
            subfolders.append(QByteArray(itemName));
            continue;
        }
        if (::unlinkat(fd, itemName, 0) == 0 || errno == ENOENT)
            continue;
        if (errno == EISDIR) {
            subfolders.append(QByteArray(itemName));
            continue;
        }
        ThrowLastErrno(
            QStringLiteral("Could not delete '%1/%2'").arg(displayPath, DecodeName(itemName, std::strlen(itemName))));
    }
    bool whole = true;
    for (const QByteArray& sub : subfolders) {
        const QString shown = displayPath + QLatin1Char('/') + DecodeName(sub.constData(), size_t(sub.size()));
        whole = RemoveTree(fd, sub, shown, token, left) && whole;
    }
    if (!whole)
        return false;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(displayPath));
    return true;
}

} // namespace

const QString& LocalFileSystemProvider::RecycleBinRefusal()
{
    static const QString text
        = QStringLiteral("Recycle-bin deletion is handled by the trash service, not the provider.");
    return text;
}

ProviderCapabilities LocalFileSystemProvider::Capabilities() const
{
    return ProviderCapabilities::RandomWrite | ProviderCapabilities::Watch | ProviderCapabilities::RecursiveSize
        | ProviderCapabilities::CaseSensitive;
}

DirectoryListing LocalFileSystemProvider::EnumerateListing(const VfsPath& directory, CancellationToken token)
{
    return EnumerateKept(directory, nullptr, token);
}

namespace {

using EntrySink = std::function<void(FileSystemEntry&&)>;
using UnlistedSink = std::function<void(UnlistedEntry&&)>;

// Names of one folder as read, each ended by a NUL, with the entry types the folder gave. The
// buffers are cleared, not freed, between blocks, so a streamed folder reuses them throughout.
struct FolderNames
{
    std::vector<char> Bytes;
    std::vector<quint32> Starts;
    std::vector<unsigned char> Types;

    size_t Count() const { return Starts.size(); }
    const char* At(size_t i) const { return Bytes.data() + Starts[i]; }
    void Clear()
    {
        Bytes.clear();
        Starts.clear();
        Types.clear();
    }
};

// One item as the workers leave it for the thread that hands it on, in folder order: an
// entry, an item left out, or nothing (deleted since the folder was read).
struct ReadItem
{
    std::optional<FileSystemEntry> Entry;
    std::optional<UnlistedEntry> Unlisted;
};

// Items are read in blocks: the block's buffer is all that is held besides the names (all of
// them, or only the block's own when the folder is streamed), and it is the same buffer for
// every block of the folder.
constexpr size_t BlockSize = 4096;
// Below this many items, one thread lists faster than several can be started.
constexpr size_t ParallelFrom = 2048;
// What a worker takes at once from the block.
constexpr size_t WorkerStep = 128;

void ReadOne(int dirFd, const VfsPath& directory, const char* itemName, QString name, ReadItem& item)
{
    if (!IsLocalEntryName(name)) {
        item.Unlisted = UnlistedEntry { std::move(name),
            QStringLiteral("The name holds a '\\', which a path reads as a folder separator.") };
        return;
    }
    struct statx info = {};
    bool isLink = false;
    if (const int err = ReadItemInfo(dirFd, itemName, info, isLink); err != 0) {
        if (err != ENOENT) { // else deleted since the folder was read
            item.Unlisted = UnlistedEntry {
                std::move(name),
                QStringLiteral("Its information could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(err)))
            };
        }
        return;
    }
    VfsPath path = directory.AppendName(name, EntryNameRule::LocalListing);
    item.Entry = MakeEntry(std::move(name), std::move(path), info, isLink);
}

void HandOn(ReadItem& item, const EntrySink& entries, const UnlistedSink& unlisted)
{
    if (item.Entry)
        entries(*std::exchange(item.Entry, std::nullopt));
    else if (item.Unlisted)
        unlisted(*std::exchange(item.Unlisted, std::nullopt));
}

// Makes the items [first, first + count) of `names` into `items`: names decoded, a statx
// each and their entries, on the calling thread and on as many disk-pool threads as are idle
// (never queued behind other work, so a busy pool only means fewer helpers). On a folder of
// 200,000 items the statx calls are most of the listing's time.
void ReadBlock(int dirFd, const VfsPath& directory, const FolderNames& names, size_t first, size_t count,
    std::vector<ReadItem>& items, CancellationToken token)
{
    if (items.size() < count)
        items.resize(count);
    std::atomic<size_t> next { 0 };
    std::mutex mutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (;;) {
                const size_t from = next.fetch_add(WorkerStep);
                if (from >= count || token.stop_requested())
                    return;
                const size_t to = std::min(count, from + WorkerStep);
                for (size_t i = from; i < to; ++i) {
                    const char* itemName = names.At(first + i);
                    ReadOne(dirFd, directory, itemName, DecodeName(itemName, std::strlen(itemName)), items[i]);
                }
            }
        } catch (...) {
            next = count; // the others stop too
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (count < ParallelFrom) {
        work();
    } else {
        std::condition_variable ended;
        int running = 0;
        const int helpers = std::clamp(QThread::idealThreadCount() - 1, 0, 3);
        for (int i = 0; i < helpers; ++i) {
            {
                std::lock_guard lock(mutex);
                ++running;
            }
            const bool started = ThreadPools::Disk()->tryStart([&] {
                work();
                std::lock_guard lock(mutex);
                if (--running == 0)
                    ended.notify_all();
            });
            if (!started) {
                std::lock_guard lock(mutex);
                --running;
                break;
            }
        }
        work();
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return running == 0; });
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Makes the items of `names` block by block and hands each block on in order before the next
// is made; a cancel stops the handing on at the next item.
void ReadItems(int dirFd, const VfsPath& directory, const FolderNames& names, std::vector<ReadItem>& items,
    CancellationToken token, const EntrySink& entries, const UnlistedSink& unlisted)
{
    for (size_t first = 0; first < names.Count(); first += BlockSize) {
        const size_t count = std::min(BlockSize, names.Count() - first);
        ReadBlock(dirFd, directory, names, first, count, items, token);
        for (size_t i = 0; i < count; ++i) {
            ThrowIfCancellationRequested(token);
            HandOn(items[i], entries, unlisted);
        }
    }
}

// Reads the next names of the open folder, at most `limit` of them, after those already read
// (Clear() first to start a new block). Returns false when the folder has no more.
bool ReadNames(FolderReader& folder, FolderNames& names, size_t limit, CancellationToken token)
{
    while (names.Count() < limit) {
        const dirent* item = folder.Next();
        if (!item)
            return false;
        ThrowIfCancellationRequested(token);
        const size_t length = std::strlen(item->d_name);
        names.Starts.push_back(static_cast<quint32>(names.Bytes.size()));
        names.Types.push_back(item->d_type);
        names.Bytes.insert(names.Bytes.end(), item->d_name, item->d_name + length + 1);
    }
    return true;
}

// The items of a walk that keeps few of them (see EnumerateKept): one thread, since `keep` is
// the caller's code.
void ReadKept(int fd, const VfsPath& directory, const FolderNames& names,
    const std::function<bool(const QString&)>& keep, CancellationToken token, const EntrySink& entries,
    const UnlistedSink& unlisted)
{
    ReadItem item;
    for (size_t i = 0; i < names.Count(); ++i) {
        ThrowIfCancellationRequested(token);
        const char* itemName = names.At(i);
        const unsigned char type = names.Types[i];
        QString name = DecodeName(itemName, std::strlen(itemName));
        // The folder's own entry type tells folders from the rest without a statx; only a
        // file system that does not fill it in needs one.
        if (type != DT_UNKNOWN && !keep(name)) {
            if (type == DT_DIR && IsLocalEntryName(name)) {
                VfsPath path = directory.AppendName(name, EntryNameRule::LocalListing);
                entries(FileSystemEntry {
                    std::move(name), std::move(path), 0, {}, {}, FileEntryAttributes::None, true, false });
            }
            continue;
        }
        ReadOne(fd, directory, itemName, std::move(name), item);
        HandOn(item, entries, unlisted);
    }
}

// One pass over a folder: every item goes to `entries` or `unlisted` as soon as it is made, in
// the folder's order and on the calling thread. With `expect`, every name is read first and
// `expect` hears how many there are before the first item is made, so that a list of entries
// can be reserved once (on a folder of 100,000 files, growing it step by step costs more than
// the names themselves). Without it the folder is streamed: a block of names is read, its
// items made and handed on, then the next block, so a folder of a million items never holds
// more than one block of names.
void ReadFolder(const VfsPath& directory, const std::function<bool(const QString&)>& keep, CancellationToken token,
    const std::function<void(qsizetype)>& expect, const EntrySink& entries, const UnlistedSink& unlisted)
{
    const QString dirPath = LocalPathOf(directory, "directory");
    ThrowIfCancellationRequested(token);
    const QByteArray encoded = EncodePath(dirPath);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw DirectoryNotFoundError(QStringLiteral("Could not find the folder '%1'.").arg(dirPath));
        ThrowErrno(err, QStringLiteral("Could not list '%1'").arg(dirPath));
    }
    FolderReader folder(fd, QStringLiteral("Could not list '%1'").arg(dirPath));
    FolderNames names;
    std::vector<ReadItem> items;
    const size_t limit = expect ? std::numeric_limits<size_t>::max() : BlockSize;
    bool more = true;
    while (more) {
        names.Clear();
        more = ReadNames(folder, names, limit, token);
        if (expect)
            expect(static_cast<qsizetype>(names.Count()));
        if (keep)
            ReadKept(fd, directory, names, keep, token, entries, unlisted);
        else
            ReadItems(fd, directory, names, items, token, entries, unlisted);
    }
}

} // namespace

DirectoryListing LocalFileSystemProvider::EnumerateKept(
    const VfsPath& directory, const std::function<bool(const QString&)>& keep, CancellationToken token)
{
    DirectoryListing listing;
    ReadFolder(
        directory, keep, token, [&listing](qsizetype count) { listing.Entries.reserve(count); },
        [&listing](FileSystemEntry&& entry) { listing.Entries.append(std::move(entry)); },
        [&listing](UnlistedEntry&& item) { listing.Unlisted.append(std::move(item)); });
    return listing;
}

void LocalFileSystemProvider::EnumerateEach(
    const VfsPath& directory, CancellationToken token, const std::function<void(FileSystemEntry&&)>& sink)
{
    ReadFolder(directory, nullptr, token, nullptr, sink, [](UnlistedEntry&&) {});
}

QList<FileSystemEntry> LocalFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    return EnumerateListing(directory, token).Entries;
}

bool LocalFileSystemProvider::Exists(const VfsPath& path, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    struct stat st = {};
    if (::fstatat(AT_FDCWD, EncodePath(local).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (IsMissing(errno))
        return false;
    ThrowLastErrno(QStringLiteral("Could not check '%1'").arg(local));
}

std::optional<FileSystemEntry> LocalFileSystemProvider::GetEntry(const VfsPath& path, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    struct statx info = {};
    bool isLink = false;
    // Only a missing item is "none": one whose information cannot be read is an error, so
    // a job never takes it for deleted and passes over it in silence.
    if (const int err = ReadItemInfo(AT_FDCWD, EncodePath(local).constData(), info, isLink); err != 0) {
        if (IsMissing(err))
            return std::nullopt;
        ThrowErrno(err, QStringLiteral("Could not read the information of '%1'").arg(local));
    }
    QString name = path.IsRoot() ? local : path.Name();
    return MakeEntry(std::move(name), path, info, isLink);
}

std::unique_ptr<ReadStream> LocalFileSystemProvider::OpenRead(const VfsPath& path, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    return LocalReadStream::Open(local);
}

std::unique_ptr<WriteStream> LocalFileSystemProvider::OpenWrite(
    const VfsPath& path, bool overwrite, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    return LocalAtomicWriteStream::Create(local, overwrite);
}

void LocalFileSystemProvider::CreateDirectory(const VfsPath& path, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    Platform::CreateDirectoryChain(local);
}

void LocalFileSystemProvider::Delete(const VfsPath& path, bool permanent, CancellationToken token)
{
    if (!permanent)
        throw NotSupportedError(RecycleBinRefusal());
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    const QByteArray encoded = EncodePath(local);
    struct stat st = {};
    if (::fstatat(AT_FDCWD, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (IsMissing(errno))
            return;
        ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(local));
    }
    if (S_ISDIR(st.st_mode)) {
        // From the folder above, so that a selected folder that is itself a mount point is
        // told apart too.
        const auto [above, name] = AboveAndName(encoded);
        // O_PATH: the folder above need not be readable, only passable, as for a removal by name.
        const UniqueFd parent(::open(above.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.IsValid())
            ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(local));
        QStringList left;
        if (!RemoveTree(parent.Get(), name, local, token, left))
            throw IoError(Platform::MountPointsLeftMessage(left));
        return;
    }
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT)
        ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(local));
}

void LocalFileSystemProvider::Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token)
{
    const QString from = LocalPathOf(source, "source");
    const QString to = LocalPathOf(destination, "destination");
    ThrowIfCancellationRequested(token);
    struct stat st = {};
    if (::fstatat(AT_FDCWD, EncodePath(from).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        ThrowLastErrno(QStringLiteral("Could not move '%1'").arg(from));
    if (!Platform::TryRenameNoReplace(from, to, S_ISDIR(st.st_mode)))
        throw IoError(QStringLiteral("Cannot move '%1' to '%2': an item with that name already exists.").arg(from, to));
}

void LocalFileSystemProvider::SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = time.ToTimespec();
    if (::utimensat(AT_FDCWD, EncodePath(local).constData(), times, 0) != 0)
        ThrowLastErrno(QStringLiteral("Could not set the time of '%1'").arg(local));
}

QFuture<std::shared_ptr<ReadStream>> LocalFileSystemProvider::OpenReadAsync(
    const VfsPath& path, CancellationToken token)
{
    return RunInline([&] { return std::shared_ptr<ReadStream>(OpenRead(path, token)); });
}

QFuture<std::shared_ptr<WriteStream>> LocalFileSystemProvider::OpenWriteAsync(
    const VfsPath& path, bool overwrite, CancellationToken token)
{
    return RunInline([&] { return std::shared_ptr<WriteStream>(OpenWrite(path, overwrite, token)); });
}

QFuture<void> LocalFileSystemProvider::DeleteAsync(const VfsPath& path, bool permanent, CancellationToken token)
{
    if (!permanent)
        return FailedFuture<void>(NotSupportedError(RecycleBinRefusal()));
    return IFileSystemProvider::DeleteAsync(path, permanent, token);
}

std::unique_ptr<WriteStream> LocalFileSystemProvider::OpenOverwriteInPlace(const VfsPath& path, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    return LocalInPlaceWriteStream::Open(local);
}

std::optional<std::pair<dev_t, ino_t>> LocalFileSystemProvider::FileIdentity(const VfsPath& path)
{
    const QString local = LocalPathOf(path, "path");
    struct stat st = {};
    if (::stat(EncodePath(local).constData(), &st) == 0)
        return std::make_pair(st.st_dev, st.st_ino);
    if (IsMissing(errno))
        return std::nullopt;
    ThrowLastErrno(QStringLiteral("Could not check '%1'").arg(local));
}

std::optional<ItemIdentity> LocalFileSystemProvider::Identity(const VfsPath& path, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    if (path.HasContainer())
        return std::nullopt;
    const auto identity = FileIdentity(path);
    if (!identity)
        return std::nullopt;
    return ItemIdentity { static_cast<quint64>(identity->first), static_cast<quint64>(identity->second) };
}

void LocalFileSystemProvider::FlushWritten(const VfsPath& folder, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    const QString local = LocalPathOf(folder, "folder");
    const int fd = ::open(EncodePath(local).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not write '%1' to the disk").arg(local));
    const int result = ::syncfs(fd);
    const int err = errno;
    ::close(fd);
    if (result != 0)
        ThrowErrno(err, QStringLiteral("Could not write '%1' to the disk").arg(local));
}

QString LocalFileSystemProvider::ReadSymlinkTarget(const VfsPath& path)
{
    const QString local = LocalPathOf(path, "path");
    const QByteArray encoded = EncodePath(local);
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(encoded.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0)
            ThrowLastErrno(QStringLiteral("Could not read the link '%1'").arg(local));
        if (n < buffer.size()) {
            buffer.truncate(n);
            return DecodeName(buffer.constData(), size_t(buffer.size()));
        }
        buffer.resize(buffer.size() * 2);
    }
}

void LocalFileSystemProvider::CreateSymlink(const VfsPath& link, const QString& target)
{
    const QString local = LocalPathOf(link, "link");
    if (target.isEmpty())
        throw ArgumentError(QStringLiteral("target"));
    if (::symlink(EncodePath(target).constData(), EncodePath(local).constData()) != 0)
        ThrowLastErrno(QStringLiteral("Could not create the link '%1'").arg(local));
}

bool LocalFileSystemProvider::DeleteEmptyDirectory(const VfsPath& path, CancellationToken token)
{
    const QString local = LocalPathOf(path, "path");
    ThrowIfCancellationRequested(token);
    return Platform::RemoveEmptyDirectory(local);
}

bool LocalFileSystemProvider::IsMountPoint(const VfsPath& folder, CancellationToken token)
{
    const QString local = LocalPathOf(folder, "folder");
    ThrowIfCancellationRequested(token);
    const QByteArray encoded = EncodePath(local);
    const auto [above, name] = AboveAndName(encoded);
    // O_PATH: the folder above need not be readable, only passable, as for a removal by name.
    const UniqueFd parent(::open(above.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.IsValid())
        ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(local));
    const UniqueFd opened(::openat(parent.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.IsValid()) {
        if (errno == ENOTDIR || errno == ELOOP || IsMissing(errno))
            return false;
        ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(local));
    }
    return Platform::IsMountPointOf(parent.Get(), opened.Get(), local);
}

void LocalFileSystemProvider::SetMode(const VfsPath& path, quint32 mode)
{
    const QString local = LocalPathOf(path, "path");
    if (::chmod(EncodePath(local).constData(), static_cast<mode_t>(mode)) != 0)
        ThrowLastErrno(QStringLiteral("Could not set the permissions of '%1'").arg(local));
}

} // namespace Norvane
