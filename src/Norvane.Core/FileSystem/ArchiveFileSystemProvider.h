#pragma once

#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/FileSystem/IArchiveNameFilter.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Norvane {

class ArchiveIndex;
class BoundedIndexCache;
class KeptContentsShelf;
class SkippedEntryCache;
struct ArchiveEntryHeader;

// The scheme "zip": the inside of a local archive file (ZIP, 7z, RAR, TAR, and gzip,
// bzip2 or xz, compressed tars and single compressed files alike) as a read-only tree.
// A path's Container is the archive's "file" path; its own Path is "/" + the entry key.
//
// Each archive is read once for its index, which a small cache keeps while the file's
// time and length stay the same. Entry content is read by forward readers that are kept
// between entries, so copying out a whole archive walks it about once.
class ArchiveFileSystemProvider final : public IFileSystemProvider, public IArchiveNameFilter
{
public:
    // How long a parked reader or a kept entry content may wait for its next use.
    static constexpr std::chrono::seconds IdleLimit { 10 };

    ArchiveFileSystemProvider();
    ~ArchiveFileSystemProvider() override;

    // zip, jar, tar, gz, tgz, bz2, tbz2, 7z, rar, xz after a '.' that is neither the
    // name's first nor its last character, in any letter case.
    static bool IsArchiveName(const QString& fileName);
    bool CanOpen(const QString& fileName) const override { return IsArchiveName(fileName); }

    QString Scheme() const override { return QStringLiteral("zip"); }
    ProviderCapabilities Capabilities() const override { return ProviderCapabilities::RecursiveSize; }
    NameComparer GetNameComparer() const override { return NameComparer::Ordinal(); }

    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    // Also names the stored entries of this folder that were left out as unsafe (a name
    // that could reach outside a folder); a job unpacking the folder reports them.
    DirectoryListing EnumerateListing(const VfsPath& directory, CancellationToken token) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    // Where each file is stored in its archive (-1 for a path that names no file of one).
    // Reading many entries in this order walks an archive once: a reader only goes forward.
    std::vector<int> StoredOrder(const QList<VfsPath>& files, CancellationToken token);
    // Whether the archive that holds the path stores any symbolic link: a copy out of one
    // that holds none need not ask about each entry.
    bool HasSymlinks(const VfsPath& path, CancellationToken token);
    // What the symbolic link stored at the path points to; none where the path names no link.
    // Listings show a link as a file with its stored content; a copy out makes it a link.
    std::optional<QString> SymlinkTarget(const VfsPath& path, CancellationToken token);
    // The outermost folder above the path that the archive stores as a symbolic link: what
    // lies under it could only be written through the link. None when there is no such folder.
    std::optional<VfsPath> LinkAbove(const VfsPath& path, CancellationToken token);
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;

    // A small pool of its own, apart from the disk pool that lists local folders.
    QThreadPool* Pool() const override;

    // Refused without touching a thread pool.
    QFuture<std::shared_ptr<WriteStream>> OpenWriteAsync(
        const VfsPath& path, bool overwrite, CancellationToken token) override;
    QFuture<void> CreateDirectoryAsync(const VfsPath& path, CancellationToken token) override;
    QFuture<void> DeleteAsync(const VfsPath& path, bool permanent, CancellationToken token) override;
    QFuture<void> RenameAsync(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;

private:
    struct ArchiveFile
    {
        QString OsPath;
        QString Name;
        qint64 Ticks = 0;
        qint64 Length = 0;
    };

    static const VfsPath& RequireContainer(const VfsPath& path);
    static ArchiveFile StatArchive(const VfsPath& container);
    // Builds or finds the index; a failure to build it is an IoError "<failure> '<name>': ...".
    std::shared_ptr<const ArchiveIndex> GetIndex(
        const ArchiveFile& file, CancellationToken token, const char* failure = "Could not read archive");
    // Keeps the content of an entry passed on the way to a later one when passing it cost
    // a decompression anyway, so that asking for it next needs no second pass.
    void KeepIfSkippedAtCost(ArchiveReader& reader, const ArchiveEntryHeader& header, int ordinal,
        const ArchiveIndex& index, const ArchiveReaderPool::Identity& identity, const QString& archiveName);

    std::unique_ptr<BoundedIndexCache> m_cache;
    std::shared_ptr<ArchiveReaderPool> m_readers;
    std::unique_ptr<SkippedEntryCache> m_skipped;
    // What the last index pass read of a compressed archive's files, for the copy after it.
    std::unique_ptr<KeptContentsShelf> m_kept;
    // Closes parked readers and drops kept contents that have been idle for IdleLimit.
    // Declared last: it stops and joins before the rest goes.
    std::jthread m_janitor;
};

} // namespace Norvane
