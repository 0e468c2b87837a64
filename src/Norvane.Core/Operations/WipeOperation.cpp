#include "Norvane.Core/Operations/WipeOperation.h"

#include <openssl/rand.h>

#include <algorithm>

namespace Norvane {

WipeOperation::WipeOperation(std::shared_ptr<IFileSystemProvider> provider, QList<VfsPath> paths)
    : m_provider(std::move(provider))
    , m_paths(std::move(paths))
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
        if (!Overwrite(file, buffer.get(), token))
            AddLeftOut(UnlistedEntry { file.ToDisplayText(),
                QStringLiteral("Not overwritten: the file has other hard links, which still hold its content; only "
                               "this name was deleted.") });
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
        if (!m_provider->DeleteEmptyDirectory(*it, token))
            AddLeftOut(UnlistedEntry { it->ToDisplayText(),
                QStringLiteral("The folder was not removed: it still holds items that were not wiped.") });
    }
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
    // Another file system mounted here (a FUSE or network folder, a bind mount) is not the
    // selection's: nothing in it is overwritten or deleted.
    if (m_provider->IsMountPoint(entry.Path, token)) {
        AddLeftOut(UnlistedEntry {
            entry.Path.ToDisplayText(), QStringLiteral("It is another mounted file system; it was left as it is.") });
        return;
    }
    plan.Folders.append(entry.Path);
    for (const FileSystemEntry& child : ListFolder(*m_provider, entry.Path, token).Entries)
        Collect(child, plan, token);
}

bool WipeOperation::Overwrite(const VfsPath& file, char* buffer, CancellationToken token)
{
    const std::optional<FileSystemEntry> entry = m_provider->GetEntry(file, token);
    if (entry && entry->IsSymlink)
        return true; // replaced by a link since it was listed: only the link is deleted
    qint64 remaining = entry ? entry->Size : 0;
    std::unique_ptr<WriteStream> stream;
    try {
        stream = m_provider->OpenOverwriteInPlace(file, token);
    } catch (const NotSupportedError&) {
        // Elsewhere a write makes a new file (an upload, a search result's stream) and the old
        // bytes stay where they were: random bytes there would wipe nothing.
        throw NotSupportedError(QStringLiteral(
            "Secure wipe needs files it can overwrite in place: open their folder itself on a local disk."));
    }
    if (!stream)
        return false;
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
    return true;
}

} // namespace Norvane
