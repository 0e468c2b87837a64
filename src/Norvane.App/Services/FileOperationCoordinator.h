#pragma once

#include "Norvane.App/Services/IFileOperationCoordinator.h"
#include "Norvane.Core/Threading.h"

#include <QObject>

#include <memory>

namespace Norvane {

class CommentMap;
class IConfigService;
class IDialogService;
class IElevationService;
class IFileOperation;
class IFileSystemProvider;
class ILocalizationService;
class IOperationQueue;
class ITrashService;
class IVfsRegistry;

// Lives on the UI thread: every step of a command continues there, never on the queue's
// worker that ends a job.
class FileOperationCoordinator final : public QObject, public IFileOperationCoordinator
{
    Q_OBJECT

public:
    FileOperationCoordinator(std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<IOperationQueue> queue,
        std::shared_ptr<ITrashService> trash, std::shared_ptr<IDialogService> dialogs,
        std::shared_ptr<IConfigService> config = nullptr, std::shared_ptr<ILocalizationService> localization = nullptr,
        std::shared_ptr<IElevationService> elevation = nullptr);
    ~FileOperationCoordinator() override;

    QFuture<void> CopyAsync(FilePanelViewModel* from, FilePanelViewModel* to, bool move) override;
    QFuture<void> DropAsync(FilePanelViewModel* target, const QList<VfsPath>& sources, bool move) override;
    QFuture<void> DeleteAsync(FilePanelViewModel* panel, bool permanent) override;
    QFuture<void> WipeAsync(FilePanelViewModel* panel) override;
    QFuture<void> MakeDirectoryAsync(FilePanelViewModel* panel) override;
    QFuture<void> CreateFileAsync(FilePanelViewModel* panel) override;
    QFuture<void> RenameAsync(FilePanelViewModel* panel) override;
    QFuture<void> EditCommentAsync(FilePanelViewModel* panel) override;
    QFuture<void> PackAsync(FilePanelViewModel* from, FilePanelViewModel* to) override;
    QFuture<void> UnpackAsync(FilePanelViewModel* from, FilePanelViewModel* to) override;
    QFuture<void> SplitAsync(
        FilePanelViewModel* from, FilePanelViewModel* to, qint64 partSize, bool writeCrcFile) override;
    QFuture<void> CombineAsync(FilePanelViewModel* from, FilePanelViewModel* to) override;
    QFuture<void> MarkByMaskAsync(FilePanelViewModel* panel, bool select) override;

    qint64 SpeedLimitBytesPerSecond() const;

    // Blocking reads and writes of a folder's "descript.ion". Only a missing file reads as no
    // comments; a file that cannot be read, or whose text did not decode cleanly, is an error,
    // so a rewrite never replaces comments it could not see.
    static CommentMap ReadComments(IFileSystemProvider& provider, const VfsPath& folder, CancellationToken token);
    static void WriteComments(
        IFileSystemProvider& provider, const VfsPath& folder, const CommentMap& comments, CancellationToken token);

private:
    QFuture<void> WaitForCompletionAsync(const std::shared_ptr<IFileOperation>& job);
    QFuture<void> EnqueueAndWait(const std::shared_ptr<IFileOperation>& job);
    // Runs the job to its end, then clears the source panel's marks and refreshes the target.
    QFuture<void> EnqueueClearAndRefresh(
        const std::shared_ptr<IFileOperation>& job, FilePanelViewModel* marked, FilePanelViewModel* refreshed);
    QFuture<void> TryElevatedCopyRetryAsync(const std::shared_ptr<IFileOperation>& job, const QList<VfsPath>& sources,
        const VfsPath& targetFolder, bool move);
    QFuture<void> RunCopy(const std::shared_ptr<IFileSystemProvider>& source,
        const std::shared_ptr<IFileSystemProvider>& target, const QList<VfsPath>& sources, const VfsPath& targetFolder,
        bool move);
    QFuture<void> UnpackOne(const QList<VfsPath>& archives, int index, VfsPath targetFolder);
    QFuture<void> RefusedName(FilePanelViewModel* panel, const QString& name);
    bool IsWritable(const VfsPath& folder) const;
    QString L(const char* key, const char* english) const;

    std::shared_ptr<IVfsRegistry> m_registry;
    std::shared_ptr<IOperationQueue> m_queue;
    std::shared_ptr<ITrashService> m_trash;
    std::shared_ptr<IDialogService> m_dialogs;
    std::shared_ptr<IConfigService> m_config;
    std::shared_ptr<ILocalizationService> m_localization;
    std::shared_ptr<IElevationService> m_elevation;
};

} // namespace Norvane
