#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QList>

namespace Norvane {

class FilePanelViewModel;

// Every file command of the panels: the question to the user, the job, the wait for it and
// the refresh afterwards. Each future completes when the whole command has ended.
class IFileOperationCoordinator
{
public:
    virtual ~IFileOperationCoordinator() = default;
    virtual QFuture<void> CopyAsync(FilePanelViewModel* from, FilePanelViewModel* to, bool move) = 0;
    virtual QFuture<void> DropAsync(FilePanelViewModel* target, const QList<VfsPath>& sources, bool move) = 0;
    virtual QFuture<void> DeleteAsync(FilePanelViewModel* panel, bool permanent) = 0;
    virtual QFuture<void> WipeAsync(FilePanelViewModel* panel) = 0;
    virtual QFuture<void> MakeDirectoryAsync(FilePanelViewModel* panel) = 0;
    virtual QFuture<void> CreateFileAsync(FilePanelViewModel* panel) = 0;
    virtual QFuture<void> RenameAsync(FilePanelViewModel* panel) = 0;
    virtual QFuture<void> EditCommentAsync(FilePanelViewModel* panel) = 0;
    virtual QFuture<void> PackAsync(FilePanelViewModel* from, FilePanelViewModel* to) = 0;
    virtual QFuture<void> UnpackAsync(FilePanelViewModel* from, FilePanelViewModel* to) = 0;
    virtual QFuture<void> SplitAsync(
        FilePanelViewModel* from, FilePanelViewModel* to, qint64 partSize, bool writeCrcFile)
        = 0;
    virtual QFuture<void> CombineAsync(FilePanelViewModel* from, FilePanelViewModel* to) = 0;
    virtual QFuture<void> MarkByMaskAsync(FilePanelViewModel* panel, bool select) = 0;
};

} // namespace Norvane
