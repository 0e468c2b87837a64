#include "Norvane.Core/Operations/WipeOperation.h"

#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"

#include <openssl/rand.h>

#include <algorithm>

namespace Norvane {

WipeOperation::WipeOperation(std::shared_ptr<IFileSystemProvider> provider, QList<VfsPath> paths)
    : m_provider(std::move(provider))
    , m_paths(std::move(paths))
    , m_local(dynamic_cast<LocalFileSystemProvider*>(m_provider.get()))
{
    if (!m_provider)
        throw ArgumentError(QStringLiteral("provider"));
}

void WipeOperation::Execute(IConflictResolver&, PauseToken pause, CancellationToken token)
{
    Plan plan;
    for (const VfsPath& path : m_paths) {
        ThrowIfCancellationRequested(token);
        if (std::optional<FileSystemEntry> entry = m_provider->GetEntry(path, token)) {
            entry->Path = path;
            Collect(*entry, plan, token);
        }
    }

    const qint32 total = static_cast<qint32>(plan.Files.size());
    SetProgress({ QString(), 0, 0, total, 0 });
    const auto buffer = std::make_unique<char[]>(BlockSize);
    qint32 done = 0;
    for (const VfsPath& file : std::as_const(plan.Files)) {
        ThrowIfCancellationRequested(token);
        pause.WaitWhilePaused(token);
        Overwrite(file, buffer.get(), token);
        ++done;
        ReportProgress({ file.Name(), 0, 0, total, done }, done == total);
    }

    // Nothing is deleted before every file has been overwritten and synced, and nothing
    // that was not overwritten is deleted.
    for (const VfsPath& file : std::as_const(plan.Files)) {
        ThrowIfCancellationRequested(token);
        m_provider->Delete(file, true, token);
    }
    for (const VfsPath& link : std::as_const(plan.Links)) {
        ThrowIfCancellationRequested(token);
        m_provider->Delete(link, true, token);
    }
    for (auto it = plan.Folders.crbegin(); it != plan.Folders.crend(); ++it) {
        ThrowIfCancellationRequested(token);
        if (!RemoveEmptyFolder(*it, token))
            AddLeftOut(UnlistedEntry { it->ToDisplayText(),
                QStringLiteral("The folder was not removed: it still holds items that were not wiped.") });
    }
}

bool WipeOperation::RemoveEmptyFolder(const VfsPath& folder, CancellationToken token)
{
    if (m_local && !folder.HasContainer())
        return m_local->DeleteEmptyDirectory(folder, token);
    const DirectoryListing rest = m_provider->EnumerateListing(folder, token);
    if (!rest.Entries.isEmpty() || !rest.Unlisted.isEmpty())
        return false;
    m_provider->Delete(folder, true, token);
    return true;
}

void WipeOperation::Collect(const FileSystemEntry& entry, Plan& plan, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    if (entry.IsSymlink) {
        plan.Links.append(entry.Path); // a link is deleted, never written through
        return;
    }
    if (!entry.IsDirectory) {
        plan.Files.append(entry.Path);
        return;
    }
    plan.Folders.append(entry.Path);
    for (const FileSystemEntry& child : ListFolder(*m_provider, entry.Path, token).Entries)
        Collect(child, plan, token);
}

void WipeOperation::Overwrite(const VfsPath& file, char* buffer, CancellationToken token)
{
    const std::optional<FileSystemEntry> entry = m_provider->GetEntry(file, token);
    if (entry && entry->IsSymlink)
        return; // replaced by a link since it was listed
    qint64 remaining = entry ? entry->Size : 0;
    std::unique_ptr<WriteStream> stream
        = m_local ? m_local->OpenOverwriteInPlace(file, token) : m_provider->OpenWrite(file, true, token);
    try {
        while (remaining > 0) {
            ThrowIfCancellationRequested(token);
            const qint64 n = std::min(remaining, BlockSize);
            if (RAND_bytes(reinterpret_cast<unsigned char*>(buffer), static_cast<int>(n)) != 1)
                throw IoError(QStringLiteral("The system's random source failed."));
            stream->Write(buffer, n);
            remaining -= n;
        }
        stream->Flush();
        stream->Close();
    } catch (...) {
        // Only to release the stream; the error goes on to end the job.
        stream->Abort();
        throw;
    }
}

} // namespace Norvane
