#pragma once

#include "Norvane.App/Services/PanelSelection.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QFuture>
#include <QList>

#include <functional>

namespace Norvane {

// Every file command of the panels: the question to the user, the job, the wait for it and
// the refresh afterwards. A command acts on selections taken from the panels when it
// starts; each future completes when the whole command has ended.
class IFileOperationCoordinator
{
public:
    virtual ~IFileOperationCoordinator() = default;
    virtual QFuture<void> CopyAsync(const PanelSelection& from, const PanelSelection& to, bool move) = 0;
    virtual QFuture<void> DropAsync(const PanelSelection& target, const QList<VfsPath>& sources, bool move) = 0;
    virtual QFuture<void> DeleteAsync(const PanelSelection& panel, bool permanent) = 0;
    virtual QFuture<void> WipeAsync(const PanelSelection& panel) = 0;
    virtual QFuture<void> MakeDirectoryAsync(const PanelSelection& panel) = 0;
    virtual QFuture<void> CreateFileAsync(const PanelSelection& panel) = 0;
    virtual QFuture<void> RenameAsync(const PanelSelection& panel) = 0;
    virtual QFuture<void> EditCommentAsync(const PanelSelection& panel) = 0;
    virtual QFuture<void> PackAsync(const PanelSelection& from, const PanelSelection& to) = 0;
    virtual QFuture<void> UnpackAsync(const PanelSelection& from, const PanelSelection& to) = 0;
    virtual QFuture<void> SplitAsync(
        const PanelSelection& from, const PanelSelection& to, qint64 partSize, bool writeCrcFile)
        = 0;
    virtual QFuture<void> CombineAsync(const PanelSelection& from, const PanelSelection& to) = 0;
    virtual QFuture<void> MarkByMaskAsync(const PanelSelection& panel, bool select) = 0;
    // Runs `start`, which calls one of the commands above, and returns what it returned;
    // `queued` is called once, on the UI thread, when that command has put its job on the
    // queue (never for a command that queues none). A command that ends at the queue can
    // then be given again while its job still waits or runs. A coordinator without a queue
    // never calls it.
    virtual QFuture<void> StartCommand(const std::function<QFuture<void>()>& start, std::function<void()> queued)
    {
        (void)queued;
        return start();
    }
};

} // namespace Norvane
