#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveEntryStream.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveKeys.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReader.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/FileSystem/Archive/BoundedIndexCache.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace Norvane {

namespace {

NotSupportedError ReadOnlyError()
{
    return NotSupportedError(QStringLiteral("Archives are read-only; use pack/unpack to modify them."));
}

FileSystemEntry EntryOf(const ArchiveNode& node, const VfsPath& root)
{
    return FileSystemEntry { .Name = node.Name,
        .Path = root.Append(node.Key),
        .Size = node.Size,
        .Modified = node.Modified,
        .Created = node.Modified,
        .IsDirectory = node.IsDirectory };
}

VfsPath RootOf(const VfsPath& container)
{
    return VfsPath(QStringLiteral("zip"), QStringLiteral("/"), container);
}

} // namespace

ArchiveFileSystemProvider::ArchiveFileSystemProvider()
    : m_cache(std::make_unique<BoundedIndexCache>())
    , m_readers(std::make_shared<ArchiveReaderPool>())
{
}

ArchiveFileSystemProvider::~ArchiveFileSystemProvider() = default;

bool ArchiveFileSystemProvider::IsArchiveName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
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

const VfsPath& ArchiveFileSystemProvider::RequireContainer(const VfsPath& path)
{
    const VfsPath* container = path.ContainerPtr();
    if (!container)
        throw NotSupportedError(QStringLiteral("An archive path must carry its host file in Container."));
    return *container;
}

ArchiveFileSystemProvider::ArchiveFile ArchiveFileSystemProvider::StatArchive(const VfsPath& container)
{
    ArchiveFile file;
    file.OsPath = container.ToLocalPath();
    file.Name = container.Name();
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(file.OsPath).constData(), &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not find archive '%1'").arg(file.OsPath));
    file.Ticks = DateTimeOffset::FromTimespec(info.st_mtim).UtcTicks();
    file.Length = static_cast<qint64>(info.st_size);
    return file;
}

std::shared_ptr<const ArchiveIndex> ArchiveFileSystemProvider::GetIndex(
    const ArchiveFile& file, CancellationToken token)
{
    if (auto index = m_cache->TryGet(file.OsPath, file.Ticks, file.Length))
        return index;
    auto index = ArchiveIndex::Build(file.OsPath, token);
    m_cache->Set(file.OsPath, file.Ticks, file.Length, index);
    return index;
}

QList<FileSystemEntry> ArchiveFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    const VfsPath& container = RequireContainer(directory);
    const auto index = GetIndex(StatArchive(container), token);
    const QList<ArchiveNode> children = index->Children(ArchiveKeys::Normalize(directory.Path()));
    const VfsPath root = RootOf(container);
    QList<FileSystemEntry> entries;
    entries.reserve(children.size());
    for (const ArchiveNode& node : children) {
        ThrowIfCancellationRequested(token);
        entries.append(EntryOf(node, root));
    }
    return entries;
}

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
    if (key.isEmpty()) {
        return FileSystemEntry { .Name = container.Name(),
            .Path = path,
            .Size = 0,
            .Modified = DateTimeOffset(),
            .Created = DateTimeOffset(),
            .IsDirectory = true };
    }
    if (const ArchiveNode* file = index->FindFile(key))
        return EntryOf(*file, RootOf(container));
    if (const ArchiveNode* folder = index->FindFolder(key))
        return EntryOf(*folder, RootOf(container));
    return std::nullopt;
}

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
    const auto index = GetIndex(file, token);
    const ArchiveNode* node = index->FindFile(key);
    if (!node)
        throw FileNotFoundError(QStringLiteral("Entry '%1' not found in archive.").arg(key));

    const ArchiveReaderPool::Identity identity { file.OsPath, file.Ticks, file.Length };
    std::unique_ptr<ArchiveReader> reader = m_readers->Take(identity, node->Ordinal);
    if (!reader) {
        try {
            reader = ArchiveReader::Open(file.OsPath);
        } catch (const IoError& error) {
            throw IoError(QStringLiteral("Could not open archive '%1': %2").arg(file.Name, error.Message()));
        }
    }
    try {
        ArchiveEntryHeader header;
        while (reader->NextOrdinal() <= node->Ordinal) {
            ThrowIfCancellationRequested(token);
            if (!reader->Next(header))
                throw IoError(QStringLiteral("the archive ended early; it may have changed"));
        }
        QString found = ArchiveKeys::Normalize(header.RawName);
        if (found.isEmpty() && !header.IsDirectory)
            found = ArchiveKeys::StemOf(file.Name);
        if (header.IsDirectory || found != key)
            throw IoError(QStringLiteral("the archive has changed since it was listed"));
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const NorvaneError& error) {
        throw IoError(QStringLiteral("Could not read '%1' from archive: %2").arg(key, error.Message()));
    }
    std::optional<qint64> length;
    if (node->SizeKnown)
        length = node->Size;
    return std::make_unique<ArchiveEntryStream>(m_readers, identity, std::move(reader), key, length);
}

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

void ArchiveFileSystemProvider::Rename(const VfsPath&, const VfsPath&, CancellationToken)
{
    throw ReadOnlyError();
}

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
