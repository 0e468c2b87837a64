#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"
#include "Norvane.Core/Platform/ITrashService.h"

#include <QList>

namespace Norvane {

// Deletes the selected paths, each as one item (a folder with everything in it), either
// into the recycle bin or for good through the provider.
class DeleteOperation final : public FileOperationBase
{
public:
    DeleteOperation(std::shared_ptr<IFileSystemProvider> provider, std::shared_ptr<ITrashService> trash,
        QList<VfsPath> paths, bool toRecycleBin);

    QString Title() const override;
    bool ToRecycleBin() const { return m_toRecycleBin; }

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;

private:
    const std::shared_ptr<IFileSystemProvider> m_provider;
    const std::shared_ptr<ITrashService> m_trash;
    const QList<VfsPath> m_paths;
    const bool m_toRecycleBin;
};

} // namespace Norvane
