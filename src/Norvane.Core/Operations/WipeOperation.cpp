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
    QList<VfsPath> files;
    for (const VfsPath& path : m_paths) {
        ThrowIfCancellationRequested(token);
        if (std::optional<FileSystemEntry> entry = m_provider->GetEntry(path, token)) {
            entry->Path = path;
            Collect(*entry, files, token);
        }
    }

    const qint32 total = static_cast<qint32>(files.size());
    SetProgress({ QString(), 0, 0, total, 0 });
    const auto buffer = std::make_unique<char[]>(BlockSize);
    qint32 done = 0;
    for (const VfsPath& file : files) {
        ThrowIfCancellationRequested(token);
        pause.WaitWhilePaused(token);
        Overwrite(file, buffer.get(), token);
        ++done;
        ReportProgress({ file.Name(), 0, 0, total, done }, done == total);
    }

    // Nothing is deleted before every file has been overwritten and synced.
    for (const VfsPath& path : m_paths) {
        ThrowIfCancellationRequested(token);
        m_provider->Delete(path, true, token);
    }
}

void WipeOperation::Collect(const FileSystemEntry& entry, QList<VfsPath>& files, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    if (entry.IsSymlink)
        return; // a link is deleted, never written through
    if (!entry.IsDirectory) {
        files.append(entry.Path);
        return;
    }
    for (const FileSystemEntry& child : m_provider->Enumerate(entry.Path, token))
        Collect(child, files, token);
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
