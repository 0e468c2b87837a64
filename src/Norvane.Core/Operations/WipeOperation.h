#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QList>

namespace Norvane {

class LocalFileSystemProvider;

// Overwrites every file of the selection once with cryptographically random bytes, then
// deletes the selection for good.
//
// Local files are overwritten in place (same inode, no truncation first, for their full
// length) and synced to disk before anything is deleted. Symbolic links are never opened
// and folders reached through them never entered: links are only deleted, so the
// overwrite cannot reach a file outside the selected trees.
class WipeOperation final : public FileOperationBase
{
public:
    static constexpr qint64 BlockSize = 1024 * 1024;

    WipeOperation(std::shared_ptr<IFileSystemProvider> provider, QList<VfsPath> paths);

    QString Title() const override { return QStringLiteral("Securely wipe"); }

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;

private:
    void Collect(const FileSystemEntry& entry, QList<VfsPath>& files, CancellationToken token);
    void Overwrite(const VfsPath& file, char* buffer, CancellationToken token);

    const std::shared_ptr<IFileSystemProvider> m_provider;
    const QList<VfsPath> m_paths;
    LocalFileSystemProvider* const m_local;
};

} // namespace Norvane
