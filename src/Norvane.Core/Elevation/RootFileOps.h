#pragma once

#include "Norvane.Core/Platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace Norvane {

// Called between the entries and blocks of a long operation of the root worker; throws
// OperationCanceledError to stop it there.
using WorkerCheckpoint = std::function<void()>;

// What the root worker does to paths a user named. Every path is walked from "/" by
// descriptors (WalkParent) and the item and everything below it are then reached through
// descriptors (openat with O_NOFOLLOW|O_DIRECTORY, unlinkat, renameat2), so a folder on the
// path or of the tree that is swapped for a link is refused or removed as a link, never
// entered.
namespace RootFileOps {

// The opened folder of an absolute path, reached from "/" one folder at a time with
// O_NOFOLLOW: no link anywhere on the path is followed, so a folder that someone swaps for
// a link is refused instead of entered. "." and ".." are refused too. With `guardFor`
// every folder on the way must be one that nobody but root and that user can change:
// owned by one of them and, when others may write to it, sticky with the next item on the
// path owned by one of them (the rule OthersCanReplace tells).
struct WalkedParent
{
    UniqueFd Folder;
    QByteArray Name;
    struct stat FolderInfo;
};
WalkedParent WalkParent(const QString& path, std::optional<uid_t> guardFor = std::nullopt);
// The folder an absolute path names, walked the same way; a link as its last item is
// refused too ("/" is the root folder).
UniqueFd OpenFolder(const QString& path);
// Makes every missing folder of an absolute path (0755) on the same walk; a link anywhere on
// it, also one that takes a folder's place after it was made, is refused.
void MakeFolders(const QString& path);

// Whether anyone but root and `user` could remove or replace an item owned by `itemOwner`
// in `folder`: the folder's owner can, and so can whoever may write to it, unless the folder
// is sticky (then only the item's owner can).
bool OthersCanReplace(const struct stat& folder, uid_t itemOwner, uid_t user);

// A file, a link or an empty folder; with `recursive` a folder with everything in it, except
// a folder that is another mounted file system: that stays with all it holds, and once the
// rest is gone an IoError names it. Something already gone is no error; a missing parent
// folder is. The path is walked.
void Delete(const QString& path, bool recursive, const WorkerCheckpoint& checkpoint);
// Never replaces: an existing target is an IoError. Both paths are walked.
void Rename(const QString& source, const QString& target);
// renameat2 with RENAME_NOREPLACE, with a fallback where the file system lacks it; false
// when the target exists.
bool RenameNoReplaceAt(
    int fromFolder, const QByteArray& fromName, int toFolder, const QByteArray& toName, bool isFolder);

} // namespace RootFileOps
} // namespace Norvane
