/*
 * Deletes, renames and creates items at absolute paths through open folder descriptors, so a link
 * swapped in higher up does not redirect the work. A path is first split into names and then
 * opened folder by folder from "/"; the public operations act on the final name relative to the
 * descriptor that this walk returns, and the path text then serves messages only. Recursive
 * deletion goes on downward in the same way, each level reaching its children through its own
 * descriptor. Failures leave as exceptions, while an item that vanishes during a deletion counts
 * as deleted.
 */
#include "Norvane.Core/Elevation/RootFileOps.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QList>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane::RootFileOps {

namespace {

// For messages only, never for opening. The caller passes an empty folder for "/", so "etc" is
// shown as "/etc" and not "//etc".
QString Shown(const QString& folder, const QByteArray& name)
{
    return folder + QLatin1Char('/') + DecodeFileName(name);
}

// Removes `name` inside `parentFd`: a folder with everything in it, anything else as itself.
// A folder that is another mounted file system is left with all it holds and named in
// `left`; the folders above it then stay too. False when anything was left.
bool RemoveTree(
    int parentFd, const QByteArray& name, const QString& shown, const WorkerCheckpoint& checkpoint, QStringList& left)
{
    // A stop thrown here or between the children undoes nothing: what was deleted before it stays
    // deleted.
    if (checkpoint)
        checkpoint();
    UniqueFd folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsValid()) {
        const int error = errno;
        if (error == ENOENT)
            return true;
        // A link or a file (also one swapped in since the folder was listed): only the name goes.
        if (error == ENOTDIR || error == ELOOP) {
            if (::unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT)
                ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(shown));
            return true;
        }
        ThrowErrno(error, QStringLiteral("Could not delete '%1'").arg(shown));
    }
    // Another file system mounted here (a chroot's bind-mounted /dev, a user's FUSE folder)
    // is not part of the tree: emptying it would delete what lives elsewhere.
    if (Platform::IsMountPointOf(parentFd, folder.Get(), shown)) {
        left.append(shown);
        return false;
    }
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // `folder` stays open for the deletions below.
    const int listFd = ::dup(folder.Get());
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        ThrowErrno(error, QStringLiteral("Could not delete '%1'").arg(shown));
    }
    // The names are gathered and the listing closed before anything is deleted, so removals do not
    // disturb readdir and each level of recursion keeps just one descriptor open.
    QList<QByteArray> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            const int error = errno;
            ::closedir(dir);
            if (error != 0)
                ThrowErrno(error, QStringLiteral("Could not list '%1'").arg(shown));
            break;
        }
        const char* n = item->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.append(QByteArray(n));
    }
    bool whole = true;
    for (const QByteArray& child : names) {
        if (checkpoint)
            checkpoint();
        // Each child is first tried as a non-folder, which saves opening it. EISDIR or EPERM may
        // mean a folder, so those go on to RemoveTree. A file that gives EPERM for another reason
        // fails to open there with ENOTDIR, is unlinked once more, and that second failure is
        // reported.
        if (::unlinkat(folder.Get(), child.constData(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM)
            ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(Shown(shown, child)));
        // The call stands before `whole` on purpose: with the operands swapped, && would skip the
        // remaining folders once one had been left behind.
        whole = RemoveTree(folder.Get(), child, Shown(shown, child), checkpoint, left) && whole;
    }
    // Something below was kept, so this folder is not empty and removing it would fail with
    // ENOTEMPTY.
    if (!whole)
        return false;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(shown));
    return true;
}

} // namespace

// Example with user 1000: a root-owned folder of mode 1777 gives false for an item owned by 1000
// and true for one owned by 1001. Without the sticky bit both give true.
bool OthersCanReplace(const struct stat& folder, uid_t itemOwner, uid_t user)
{
    const auto trusted = [user](uid_t owner) { return owner == 0 || owner == user; };
    if (!trusted(folder.st_uid))
        return true;
    // Group write counts only when the group is not 0: mode 0775 with root as owner gives false
    // for group 0 and true for group 100.
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != 0);
    if (!othersWrite)
        return false;
    return (folder.st_mode & S_ISVTX) == 0 || !trusted(itemOwner);
}

namespace {

// The folders of an absolute path; "." and ".." are refused, so the walk never climbs.
QList<QByteArray> SplitPath(const QString& path)
{
    // Works on the encoded bytes, the form the system calls take. Empty parts are dropped, so
    // "/srv//data/" gives "srv" and "data", and "/" gives an empty list.
    const QByteArray bytes = EncodeFileName(path);
    if (!bytes.startsWith('/'))
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("'%1' is not an absolute path.").arg(path));
    QList<QByteArray> parts;
    for (const QByteArray& part : bytes.split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            throw ArgumentError(QStringLiteral("path"), QStringLiteral("'%1' holds '.' or '..'.").arg(path));
        parts.append(part);
    }
    return parts;
}

// The one walk every root operation takes: from "/" through `parts` one folder at a time
// with O_NOFOLLOW, so a folder swapped for a link is refused, never entered. With
// `createMissing` a folder that is not there is made (0755) and then entered the same way.
UniqueFd WalkFolders(const QString& path, const QList<QByteArray>& parts, std::optional<uid_t> guardFor,
    bool createMissing, struct stat& info)
{
    // On return `info` describes the last folder opened, or "/" when `parts` is empty.
    const QString what = QStringLiteral("Could not open the folder of '%1'").arg(path);
    std::optional<UniqueFd> folder;
    folder.emplace(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder->IsValid() || ::fstat(folder->Get(), &info) != 0)
        ThrowLastErrno(what);
    QString shown = QStringLiteral("/");
    for (const QByteArray& part : parts) {
        const QString nextShown = Shown(shown == QLatin1String("/") ? QString() : shown, part);
        // EEXIST says only that the name is taken, perhaps by a link or a file; the openat below
        // decides whether it can be entered.
        if (createMissing && ::mkdirat(folder->Get(), part.constData(), 0755) != 0 && errno != EEXIST)
            ThrowLastErrno(QStringLiteral("Could not create the folder '%1'").arg(nextShown));
        const int next = ::openat(folder->Get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat link
            {
            };
            // ENOTDIR can come from a link as well as from a plain file, so the name is examined
            // without following it to choose the right message.
            if ((error == ELOOP || error == ENOTDIR)
                && ::fstatat(folder->Get(), part.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
                throw IoError(
                    QStringLiteral("'%1' is a symbolic link; '%2' is not reached through it.").arg(nextShown, path));
            if (createMissing && error == ENOTDIR)
                throw IoError(QStringLiteral("Could not create the folder '%1': a file of that name is in the way.")
                                  .arg(nextShown));
            ThrowErrno(error, what);
        }
        struct stat nextInfo
        {
        };
        // The result is kept until `folder` owns the new descriptor, so a failed fstat does not
        // leave it without an owner.
        const bool examined = ::fstat(next, &nextInfo) == 0;
        folder.emplace(next);
        if (!examined)
            ThrowLastErrno(what);
        // `info` is still the parent here and `nextInfo` its child. For "/srv/data/x" this judges
        // "/" with the owner of "srv", then "srv" with the owner of "data"; "data" with "x" is not
        // judged, but WalkParent hands out its FolderInfo for that.
        if (guardFor && OthersCanReplace(info, nextInfo.st_uid, *guardFor)) {
            throw AccessDeniedError(
                QStringLiteral("The folder '%1' can be changed by another user; '%2' is not reached through it.")
                    .arg(shown, path));
        }
        info = nextInfo;
        shown = nextShown;
    }
    return UniqueFd(folder->Release());
}

} // namespace

// The last name is split off and neither opened nor examined, so it may be missing or be a link.
// "/srv/a.txt" gives the folder "srv" and the name "a.txt"; "/a.txt" gives "/" itself.
WalkedParent WalkParent(const QString& path, std::optional<uid_t> guardFor)
{
    QList<QByteArray> parts = SplitPath(path);
    if (parts.isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("'%1' names no item.").arg(path));
    const QByteArray name = parts.takeLast();
    struct stat info
    {
    };
    UniqueFd folder = WalkFolders(path, parts, guardFor, false, info);
    return WalkedParent { UniqueFd(folder.Release()), name, info };
}

UniqueFd OpenFolder(const QString& path)
{
    struct stat info
    {
    };
    return WalkFolders(path, SplitPath(path), std::nullopt, false, info);
}

// Folders that already exist are accepted. When a later step fails, those made before it remain.
void MakeFolders(const QString& path)
{
    struct stat info
    {
    };
    WalkFolders(path, SplitPath(path), std::nullopt, true, info);
}

void Delete(const QString& path, bool recursive, const WorkerCheckpoint& checkpoint)
{
    const WalkedParent at = WalkParent(path);
    struct stat info
    {
    };
    // Examined without following, so a link to a folder takes the branch for files and loses only
    // its own name.
    if (::fstatat(at.Folder.Get(), at.Name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(path));
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(at.Folder.Get(), at.Name.constData(), 0) != 0 && errno != ENOENT)
            ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(path));
        return;
    }
    // Only this branch uses `checkpoint`. The type seen above merely picks the branch: RemoveTree
    // opens the name again and copes if it has become a link or a file since.
    if (recursive) {
        QStringList left;
        if (!RemoveTree(at.Folder.Get(), at.Name, path, checkpoint, left))
            throw IoError(Platform::MountPointsLeftMessage(left));
        return;
    }
    // The kernel refuses a folder that is not empty, which is what keeps a plain delete from
    // losing its contents.
    if (::unlinkat(at.Folder.Get(), at.Name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(path));
}

bool RenameNoReplaceAt(
    int fromFolder, const QByteArray& fromName, int toFolder, const QByteArray& toName, bool isFolder)
{
    if (::renameat2(fromFolder, fromName.constData(), toFolder, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    // EINVAL can also mean a folder moved into itself; the plain renameat below then fails with it
    // again and it is reported.
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // File systems without the no-replace form: a file gets a second name, which fails
        // when the target exists, and then loses the first; a folder is checked, then moved.
        struct stat existing
        {
        };
        if (!isFolder) {
            // With flags 0 linkat does not follow a link, so a symbolic link is moved as itself.
            if (::linkat(fromFolder, fromName.constData(), toFolder, toName.constData(), 0) == 0) {
                ::unlinkat(fromFolder, fromName.constData(), 0);
                return true;
            }
            // An existing target gives EEXIST here and so ends as false below, just as with
            // renameat2.
            error = errno;
        } else if (::fstatat(toFolder, toName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            error = EEXIST;
        } else if (::renameat(fromFolder, fromName.constData(), toFolder, toName.constData()) == 0) {
            return true;
        } else {
            error = errno;
        }
    }
    if (error == EEXIST)
        return false;
    errno = error;
    ThrowLastErrno(QStringLiteral("Could not move '%1'").arg(DecodeFileName(fromName)));
}

// There is no copying fallback: a move to another file system fails with EXDEV and is thrown as an
// error.
void Rename(const QString& source, const QString& target)
{
    const WalkedParent from = WalkParent(source);
    const WalkedParent to = WalkParent(target);
    struct stat info
    {
    };
    if (::fstatat(from.Folder.Get(), from.Name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        ThrowLastErrno(QStringLiteral("Could not move '%1'").arg(source));
    if (!RenameNoReplaceAt(from.Folder.Get(), from.Name, to.Folder.Get(), to.Name, S_ISDIR(info.st_mode)))
        throw IoError(QStringLiteral("'%1' already exists.").arg(target));
}

} // namespace Norvane::RootFileOps
