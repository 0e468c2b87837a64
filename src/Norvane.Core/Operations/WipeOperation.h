#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QList>

namespace Norvane {

// Overwrites every file of the selection once with cryptographically random bytes, then
// deletes the selection for good.
//
// Files are overwritten in place (OpenOverwriteInPlace: same inode, no truncation first, for
// their full length) and synced to disk before anything is deleted. Symbolic links are never opened
// and folders reached through them never entered: links are only deleted, so the
// overwrite cannot reach a file outside the selected trees.
//
// A file with other hard links is not overwritten (the other names would lose their
// content): only the selected name is deleted, and the file is named in LeftOut(). Where
// no file can be overwritten in place the job fails before anything is deleted.
//
// A folder that is another mounted file system is neither entered nor deleted; it is named
// in LeftOut(), and so are the folders above it, which then still hold it.
//
// Only what was overwritten, a link, or a name of a shared file is deleted; folders go without
// recursion, deepest first, so a folder that still holds an item its listing could not
// carry stays, and is named in LeftOut() together with that item.
class WipeOperation final : public FileOperationBase
{
public:
    static constexpr qint64 BlockSize = 1024 * 1024;

    WipeOperation(std::shared_ptr<IFileSystemProvider> provider, QList<VfsPath> paths);

    QString Title() const override { return QStringLiteral("Securely wipe"); }

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;

private:
    struct Plan
    {
        QList<VfsPath> Files;
        // Links, deleted without being overwritten.
        QList<VfsPath> Links;
        // Folders in the order met (parents first).
        QList<VfsPath> Folders;
    };

    void Collect(const FileSystemEntry& entry, Plan& plan, CancellationToken token);
    // False, with nothing written, for a file whose content other hard links share.
    bool Overwrite(const VfsPath& file, char* buffer, CancellationToken token);

    const std::shared_ptr<IFileSystemProvider> m_provider;
    const QList<VfsPath> m_paths;
};

} // namespace Norvane
