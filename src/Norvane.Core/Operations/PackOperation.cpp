#include "Norvane.Core/Operations/PackOperation.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Archive/ZipWriter.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/stat.h>

namespace Norvane {

namespace {

Q_LOGGING_CATEGORY(lcPack, "norvane.pack")

// The local file that holds a path's content: the path itself for "file", the outermost
// container for a path inside an archive; none for other locations.
std::optional<QString> LocalHostOf(const VfsPath& path)
{
    const VfsPath* current = &path;
    while (const VfsPath* container = current->ContainerPtr())
        current = container;
    if (current->Scheme() != QLatin1String("file"))
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(current->ToLocalPath()).absoluteFilePath());
}

bool IsSameFile(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    return ::stat(Platform::EncodePath(a).constData(), &sa) == 0
        && ::stat(Platform::EncodePath(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsInsideFolder(const QString& path, const QString& folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (path.startsWith(prefix))
        return true;
    // Through links: compare the real folders.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString realParent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (realFolder.isEmpty() || realParent.isEmpty())
        return false;
    return realParent == realFolder || realParent.startsWith(realFolder + QLatin1Char('/'));
}

} // namespace

PackOperation::PackOperation(std::shared_ptr<IFileSystemProvider> sourceProvider, QList<VfsPath> sources,
    QString archivePath, std::shared_ptr<IMonotonicClock> clock)
    : FileOperationBase(std::move(clock))
    , m_sourceProvider(std::move(sourceProvider))
    , m_sources(std::move(sources))
    , m_archivePath(std::move(archivePath))
{
    if (!m_sourceProvider)
        throw ArgumentError(QStringLiteral("sourceProvider"));
    if (m_archivePath.isEmpty())
        throw ArgumentError(QStringLiteral("archivePath"));
}

void PackOperation::RefuseOverlap() const
{
    const QString archive = QDir::cleanPath(QFileInfo(m_archivePath).absoluteFilePath());
    for (const VfsPath& source : m_sources) {
        const std::optional<QString> host = LocalHostOf(source);
        if (!host)
            continue;
        if (IsSameFile(archive, *host))
            throw InvalidOperationError(
                QStringLiteral("The archive '%1' would replace '%2', which is being packed.").arg(archive, *host));
        if (!source.HasContainer() && IsInsideFolder(archive, *host) && QFileInfo(*host).isDir())
            throw InvalidOperationError(
                QStringLiteral("The archive '%1' cannot be written inside '%2', which is being packed.")
                    .arg(archive, *host));
    }
}

void PackOperation::Scan(const VfsPath& source, const QString& prefix, QList<PackItem>& items, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    const std::optional<FileSystemEntry> entry = m_sourceProvider->GetEntry(source, token);
    if (!entry) {
        // Deleted or renamed since it was selected: an archive without it is no complete pack.
        AddLeftOut(UnlistedEntry { source.ToDisplayText(), QStringLiteral("It no longer exists.") });
        return;
    }
    ScanEntry(*entry, source, prefix, items, token);
}

void PackOperation::ScanEntry(const FileSystemEntry& entry, const VfsPath& source, const QString& prefix,
    QList<PackItem>& items, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    // Every level of an entry name must be one plain name, so that unpacking the archive
    // anywhere cannot write outside the chosen folder; a ZIP name is UTF-8 text.
    if (!IsSafeEntryName(entry.Name) || HasEscapedBytes(entry.Name)) {
        // A name no local disk could hold came from a hostile listing: the job stops. A
        // real local name (line breaks, bytes that are not UTF-8) is passed over, reported.
        if (!IsLocalEntryName(entry.Name) || source.Scheme() != QLatin1String("file") || source.HasContainer())
            throw InvalidDataError(QStringLiteral("'%1' is not a valid item name.").arg(entry.Name));
        AddLeftOut(
            UnlistedEntry { source.ToDisplayText(), QStringLiteral("A ZIP entry name cannot carry this name.") });
        return;
    }
    const QString entryName = prefix.isEmpty() ? entry.Name : prefix + QLatin1Char('/') + entry.Name;
    if (entry.IsDirectory && entry.IsSymlink) {
        // Never entered: a link to ".." would pack until the path is too long, a link to
        // "/" the whole system. Skipped and named, as a copy does.
        AddLeftOut(UnlistedEntry { source.ToDisplayText(), QStringLiteral("A link to a folder is not packed.") });
        std::lock_guard lock(m_skippedMutex);
        m_skippedLinks.append(source);
        return;
    }
    if (entry.IsDirectory) {
        items.append(PackItem { source, entryName, 0, true, entry.Modified, entry.Mode });
        for (const FileSystemEntry& child : ListFolder(*m_sourceProvider, source, token).Entries)
            ScanEntry(child, child.Path, entryName, items, token);
        return;
    }
    items.append(PackItem { source, entryName, entry.Size, false, entry.Modified, entry.Mode });
}

QList<VfsPath> PackOperation::SkippedLinks() const
{
    std::lock_guard lock(m_skippedMutex);
    return m_skippedLinks;
}

void PackOperation::Execute(IConflictResolver&, PauseToken pause, CancellationToken token)
{
    {
        std::lock_guard lock(m_skippedMutex);
        m_skippedLinks.clear();
    }
    RefuseOverlap();
    QList<PackItem> items;
    for (const VfsPath& source : m_sources)
        Scan(source, QString(), items, token);

    OperationProgress progress;
    // Whoever may read the archive may read every file in it: a private source keeps it private.
    mode_t mode = Platform::DefaultFileMode();
    for (const PackItem& item : std::as_const(items)) {
        if (item.IsDirectory)
            continue;
        progress.BytesTotal += item.Size;
        ++progress.ItemsTotal;
        if (item.Mode)
            mode &= static_cast<mode_t>(*item.Mode) | ~mode_t(0777);
    }
    SetProgress(progress);

    const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    ZipWriter writer(m_archivePath);
    try {
        for (const PackItem& item : std::as_const(items)) {
            if (item.IsDirectory)
                continue;
            ThrowIfCancellationRequested(token);
            pause.WaitWhilePaused(token);
            // A started entry is finished: cancellation and pause act between files, so a
            // cancelled pack still ends with whole entries only.
            std::unique_ptr<ReadStream> input = m_sourceProvider->OpenRead(item.Source, CancellationToken());
            std::optional<std::time_t> modified;
            if (item.Modified != DateTimeOffset())
                modified = item.Modified.ToTimeT();
            writer.AddFile(item.EntryName, *input, modified, buffer.get(), BufferSize);
            input->Close();
            progress.CurrentItem = item.EntryName;
            progress.BytesDone += item.Size;
            ++progress.ItemsDone;
            ReportProgress(progress);
        }
    } catch (...) {
        // The run's own error ends the job; the entries so far are kept only where they
        // replace nothing.
        try {
            (void)writer.Commit(mode, false);
        } catch (const NorvaneError& e) {
            qCWarning(lcPack) << "could not keep the partial archive" << e.Message();
        }
        throw;
    }
    writer.Commit(mode, true);
    ReportProgress(progress, true);
}

} // namespace Norvane
