#pragma once

#include "Norvane.App/Services/FileCommands/ArchiveCommands.h"
#include "Norvane.App/Services/FileCommands/CopyCommands.h"
#include "Norvane.App/Services/FileCommands/DeleteCommands.h"
#include "Norvane.App/Services/FileCommands/FileCommandServices.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/FileCommands/NameCommands.h"
#include "Norvane.App/Services/IFileOperationCoordinator.h"

namespace Norvane {

// The file commands, one family per class over the shared steps (FileCommandSteps). Lives
// on the UI thread: every step of a command continues there, never on the queue's worker
// that ends a job.
class FileOperationCoordinator final : public IFileOperationCoordinator
{
public:
    // ArgumentError naming the first missing required service (registry, queue, trash,
    // dialogs).
    explicit FileOperationCoordinator(FileCommandServices services);
    ~FileOperationCoordinator() override;

    QFuture<void> CopyAsync(const PanelSelection& from, const PanelSelection& to, bool move) override;
    QFuture<void> DropAsync(const PanelSelection& target, const QList<VfsPath>& sources, bool move) override;
    QFuture<void> DeleteAsync(const PanelSelection& panel, bool permanent) override;
    QFuture<void> WipeAsync(const PanelSelection& panel) override;
    QFuture<void> MakeDirectoryAsync(const PanelSelection& panel) override;
    QFuture<void> CreateFileAsync(const PanelSelection& panel) override;
    QFuture<void> RenameAsync(const PanelSelection& panel) override;
    QFuture<void> EditCommentAsync(const PanelSelection& panel) override;
    QFuture<void> PackAsync(const PanelSelection& from, const PanelSelection& to) override;
    QFuture<void> UnpackAsync(const PanelSelection& from, const PanelSelection& to) override;
    QFuture<void> SplitAsync(
        const PanelSelection& from, const PanelSelection& to, qint64 partSize, bool writeCrcFile) override;
    QFuture<void> CombineAsync(const PanelSelection& from, const PanelSelection& to) override;
    QFuture<void> MarkByMaskAsync(const PanelSelection& panel, bool select) override;
    QFuture<void> StartCommand(const std::function<QFuture<void>()>& start, std::function<void()> queued) override;

private:
    FileCommandSteps m_steps;
    CopyCommands m_copy;
    DeleteCommands m_delete;
    NameCommands m_names;
    ArchiveCommands m_archives;
};

} // namespace Norvane
