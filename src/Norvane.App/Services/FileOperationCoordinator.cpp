/*
 * Gives the application one object for all file commands and forwards each call to the family that
 * implements it. The families are all built on the same m_steps, so they share its services and
 * its hook for the command being started. The returned futures are the families' own; nothing is
 * added or checked on the way.
 */
#include "Norvane.App/Services/FileOperationCoordinator.h"

namespace Norvane {

// Building m_steps throws ArgumentError when the registry, queue, trash or dialogs service is
// null, so no coordinator exists without them.
FileOperationCoordinator::FileOperationCoordinator(FileCommandServices services)
    : m_steps(std::move(services))
    , m_copy(m_steps)
    , m_delete(m_steps)
    , m_names(m_steps)
    , m_archives(m_steps)
{
}

FileOperationCoordinator::~FileOperationCoordinator() = default;

QFuture<void> FileOperationCoordinator::CopyAsync(const PanelSelection& from, const PanelSelection& to, bool move)
{
    return m_copy.CopyAsync(from, to, move);
}

QFuture<void> FileOperationCoordinator::DropAsync(
    const PanelSelection& target, const QList<VfsPath>& sources, bool move)
{
    return m_copy.DropAsync(target, sources, move);
}

QFuture<void> FileOperationCoordinator::DeleteAsync(const PanelSelection& panel, bool permanent)
{
    return m_delete.DeleteAsync(panel, permanent);
}

QFuture<void> FileOperationCoordinator::WipeAsync(const PanelSelection& panel)
{
    return m_delete.WipeAsync(panel);
}

QFuture<void> FileOperationCoordinator::MakeDirectoryAsync(const PanelSelection& panel)
{
    return m_names.MakeDirectoryAsync(panel);
}

QFuture<void> FileOperationCoordinator::CreateFileAsync(const PanelSelection& panel)
{
    return m_names.CreateFileAsync(panel);
}

QFuture<void> FileOperationCoordinator::RenameAsync(const PanelSelection& panel)
{
    return m_names.RenameAsync(panel);
}

QFuture<void> FileOperationCoordinator::EditCommentAsync(const PanelSelection& panel)
{
    return m_names.EditCommentAsync(panel);
}

QFuture<void> FileOperationCoordinator::MarkByMaskAsync(const PanelSelection& panel, bool select)
{
    return m_names.MarkByMaskAsync(panel, select);
}

// `start` should call one of the commands above or below, which can see the hook only during that
// synchronous call. The commands of m_names queue no job and do not take the hook, so `queued` is
// not called for them.
QFuture<void> FileOperationCoordinator::StartCommand(
    const std::function<QFuture<void>()>& start, std::function<void()> queued)
{
    return m_steps.StartCommand(start, std::move(queued));
}

QFuture<void> FileOperationCoordinator::PackAsync(const PanelSelection& from, const PanelSelection& to)
{
    return m_archives.PackAsync(from, to);
}

QFuture<void> FileOperationCoordinator::UnpackAsync(const PanelSelection& from, const PanelSelection& to)
{
    return m_archives.UnpackAsync(from, to);
}

// partSize is passed on as given, with no range check at this level.
QFuture<void> FileOperationCoordinator::SplitAsync(
    const PanelSelection& from, const PanelSelection& to, qint64 partSize, bool writeCrcFile)
{
    return m_archives.SplitAsync(from, to, partSize, writeCrcFile);
}

QFuture<void> FileOperationCoordinator::CombineAsync(const PanelSelection& from, const PanelSelection& to)
{
    return m_archives.CombineAsync(from, to);
}

} // namespace Norvane
