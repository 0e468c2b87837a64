#pragma once

#include "Norvane.App/Services/FileCommands/ElevatedCopyRetry.h"
#include "Norvane.App/Services/FileCommands/FileCommandSteps.h"
#include "Norvane.App/Services/PanelSelection.h"

#include <QFuture>
#include <QList>

#include <memory>

namespace Norvane {

class IFileSystemProvider;

// Copy, move and drop: a confirmed copy job between two folders, then the panels refresh;
// a copy denied for access is offered again with administrator rights.
class CopyCommands
{
public:
    explicit CopyCommands(FileCommandSteps& steps);

    QFuture<void> CopyAsync(const PanelSelection& from, const PanelSelection& to, bool move);
    QFuture<void> DropAsync(const PanelSelection& target, const QList<VfsPath>& sources, bool move);

private:
    QFuture<void> RunCopy(const std::shared_ptr<IFileSystemProvider>& source,
        const std::shared_ptr<IFileSystemProvider>& target, const QList<VfsPath>& sources, const VfsPath& targetFolder,
        bool move, const FileCommandSteps::QueuedHook& queued = nullptr);

    FileCommandSteps& m_steps;
    ElevatedCopyRetry m_elevatedRetry;
};

} // namespace Norvane
