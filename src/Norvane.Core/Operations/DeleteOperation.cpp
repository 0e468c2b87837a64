/*
 * Takes the paths in order on the thread that runs the job; the first exception ends the loop, so
 * earlier deletions stay done and later paths are untouched.
 */
#include "Norvane.Core/Operations/DeleteOperation.h"

namespace Norvane {

DeleteOperation::DeleteOperation(std::shared_ptr<IFileSystemProvider> provider, std::shared_ptr<ITrashService> trash,
    QList<VfsPath> paths, bool toRecycleBin)
    : m_provider(std::move(provider))
    , m_trash(std::move(trash))
    , m_paths(std::move(paths))
    , m_toRecycleBin(toRecycleBin)
{
    if (!m_provider)
        throw ArgumentError(QStringLiteral("provider"));
    // A permanent delete never uses the trash service, so it may be null then.
    if (m_toRecycleBin && !m_trash)
        throw ArgumentError(QStringLiteral("trash"));
}

QString DeleteOperation::Title() const
{
    return m_toRecycleBin ? QStringLiteral("Delete to recycle bin") : QStringLiteral("Delete");
}

void DeleteOperation::Execute(IConflictResolver&, PauseToken pause, CancellationToken token)
{
    const qint32 total = static_cast<qint32>(m_paths.size());
    SetProgress({ QString(), 0, 0, total, 0 });
    qint32 done = 0;
    for (const VfsPath& path : m_paths) {
        ThrowIfCancellationRequested(token);
        // The gate is not passed on, so a pause takes hold only between paths.
        pause.WaitWhilePaused(token);
        if (m_toRecycleBin)
            m_trash->SendToTrash(path, token);
        else
            m_provider->Delete(path, true, token);
        ++done;
        // Three paths deleted within 200 ms of the start raise one event here, at done = 3.
        ReportProgress({ path.Name(), 0, 0, total, done }, done == total);
    }
}

} // namespace Norvane
