/*
 * Copies single files between paths that are walked without following links, and replaces a target
 * by renaming a finished temporary file over it. CopyWalked is the common path: it opens the
 * source, walks to the target folder and lets WriteAt check, write and rename. The public
 * functions differ in the TargetRule, the guard and the check they pass. CopyProtectedIn returns
 * the identity of the file it read, which travels as text through IdentityToText and
 * IdentityFromText. WriteProtectedBack then demands that same identity before it replaces
 * anything.
 */
#include "Norvane.Core/Elevation/ProtectedFileCopy.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ExtendedAttributes.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace detail {
namespace {

// The regular file `name` in `folder`, opened for reading without following a link and
// without blocking on a FIFO.
UniqueFd OpenSource(int folder, const QByteArray& name, const QString& source, struct stat& info)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal of this process.
    // With O_NOFOLLOW a link as the last name fails with ELOOP, which gets its own message.
    UniqueFd in(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.IsValid()) {
        if (errno == ELOOP)
            throw IoError(QStringLiteral("'%1' is a symbolic link, not a file.").arg(source));
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(source));
    }
    // Examines the open descriptor, not the name, so the type check below is about the very file
    // that will be read.
    if (::fstat(in.Get(), &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(source));
    if (!S_ISREG(info.st_mode))
        throw IoError(QStringLiteral("'%1' is not a file.").arg(source));
    // A regular file reads the same either way; blocking reads keep the loop simple.
    ::fcntl(in.Get(), F_SETFL, ::fcntl(in.Get(), F_GETFL) & ~O_NONBLOCK);
    return UniqueFd(in.Release());
}

// The existing target, opened to read its attributes; the file checked before, or an error.
UniqueFd OpenExisting(int folder, const QByteArray& name, const struct stat& checked, const QString& target)
{
    UniqueFd file(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info
    {
    };
    if (!file.IsValid() || ::fstat(file.Get(), &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(target));
    // Device and inode together name one file. If they differ from the earlier look, another file
    // took the name in between, and its attributes must not be carried over.
    if (info.st_dev != checked.st_dev || info.st_ino != checked.st_ino)
        throw IoError(QStringLiteral("'%1' was replaced while it was written; nothing is written.").arg(target));
    return UniqueFd(file.Release());
}

// CreateOnly is enforced twice in WriteAt: by the first look at the target and again by the final
// rename.
enum class TargetRule {
    CreateOrReplace,
    CreateOnly,
    // The target must exist and be the file the check accepts; it is never created.
    ReplaceOnly,
};

// Checks the target folder and the existing target before anything is written; throws to refuse.
using TargetCheck = std::function<void(const struct stat& folder, const struct stat& target)>;

// Writes what `in` holds to `name` in `folder` through a temporary file beside it.
// A new target gets `newMode` (its 0777 bits), or the source's when none is given.
void WriteAt(int in, const struct stat& sourceInfo, const QString& source, int folder, const QByteArray& name,
    const QString& target, TargetRule rule, const TargetCheck& check, const WorkerCheckpoint& checkpoint,
    std::optional<mode_t> newMode)
{
    struct stat targetInfo
    {
    };
    bool exists = true;
    // Looks at the name itself, so a link is seen as a link and refused below. Only ENOENT counts
    // as absent; any other error stops the copy, because the target may well exist.
    if (::fstatat(folder, name.constData(), &targetInfo, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(target));
        exists = false;
    }
    if (!exists && rule == TargetRule::ReplaceOnly)
        throw IoError(QStringLiteral("'%1' is no longer there; it is not created anew.").arg(target));
    if (exists) {
        if (rule == TargetRule::CreateOnly)
            throw IoError(QStringLiteral("'%1' already exists.").arg(target));
        if (S_ISLNK(targetInfo.st_mode))
            throw IoError(QStringLiteral("'%1' is a symbolic link; it is not replaced.").arg(target));
        if (!S_ISREG(targetInfo.st_mode))
            throw IoError(QStringLiteral("'%1' is not a file.").arg(target));
        // Runs only for an existing target. Under ReplaceOnly a missing one has already been
        // refused, so the check cannot be skipped there.
        if (check) {
            struct stat folderInfo
            {
            };
            if (::fstat(folder, &folderInfo) != 0)
                ThrowLastErrno(QStringLiteral("Could not examine the folder of '%1'").arg(target));
            check(folderInfo, targetInfo);
        }
    }

    // Held from here, so the attributes carried are those of the very file that was checked.
    const UniqueFd original(exists ? OpenExisting(folder, name, targetInfo, target).Release() : -1);

    QByteArray tempName;
    int fd = -1;
    // A name already taken gives EEXIST and a new random name is tried, up to 16 times; other
    // errors end the loop at once. Mode 0600 keeps the content private until the final mode is
    // set.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = ".norvane-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
        fd = ::openat(folder, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            ThrowLastErrno(QStringLiteral("Could not create a file beside '%1'").arg(target));
    }
    if (fd < 0)
        ThrowErrno(EEXIST, QStringLiteral("Could not create a file beside '%1'").arg(target));
    // Used in messages only: for "/etc/hosts" it is "/etc/" followed by the temporary name. The
    // file operations go through the folder descriptor.
    const QString temp = target.left(target.lastIndexOf(QLatin1Char('/')) + 1) + DecodeFileName(tempName);
    // Whatever fails from here on, the temporary file is removed and the target keeps its old
    // content, since the rename is the last step.
    try {
        UniqueFd out(fd);
        Platform::CopyContent(in, out.Get(), QStringLiteral("Could not read '%1'").arg(source), temp, checkpoint);
        if (exists) {
            // Keep who owns the file and who may read it, as an in-place write would.
            if (::fchown(out.Get(), targetInfo.st_uid, targetInfo.st_gid) != 0 && errno != EPERM)
                ThrowLastErrno(QStringLiteral("Could not set the owner of '%1'").arg(target));
            // An existing target keeps its special bits as well, hence 07777 here and 0777 for a
            // new file.
            if (::fchmod(out.Get(), targetInfo.st_mode & 07777) != 0)
                ThrowLastErrno(QStringLiteral("Could not set the mode of '%1'").arg(target));
            Platform::CarryExtendedAttributes(original.Get(), out.Get(), target);
        } else if (::fchmod(out.Get(), newMode.value_or(sourceInfo.st_mode) & 0777) != 0) {
            ThrowLastErrno(QStringLiteral("Could not set the mode of '%1'").arg(target));
        }
        // The content must reach the disk before the rename; otherwise a crash could leave the
        // target's name on an incomplete file.
        if (::fsync(out.Get()) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(target));
        // Closed explicitly before the rename, so that a write error reported only on closing
        // still leaves the target alone.
        Platform::CloseOrThrow(out.Release(), temp);
        // A plain rename replaces the target in one step, so readers see either the old file or
        // the new one. CreateOnly uses the variant that refuses when the name has been taken since
        // the first look.
        if (rule != TargetRule::CreateOnly) {
            if (::renameat(folder, tempName.constData(), folder, name.constData()) != 0)
                ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(target));
        } else if (!RootFileOps::RenameNoReplaceAt(folder, tempName, folder, name, false)) {
            throw IoError(QStringLiteral("'%1' already exists.").arg(target));
        }
    } catch (...) {
        ::unlinkat(folder, tempName.constData(), 0);
        throw;
    }
}

// The source file and its folder as they were read.
struct SourceRead
{
    struct stat File;
    struct stat Folder;
};

// Copies between two paths walked from "/" without following links; the target walk guarded
// for `guardFor` when set.
SourceRead CopyWalked(const QString& source, const QString& target, TargetRule rule, std::optional<uid_t> guardFor,
    const TargetCheck& check, const WorkerCheckpoint& checkpoint = {}, std::optional<mode_t> newMode = std::nullopt)
{
    // The folder stays open as a descriptor and the file is opened relative to it, so renaming a
    // folder higher up does not lead to another file.
    const RootFileOps::WalkedParent from = RootFileOps::WalkParent(source);
    SourceRead read { {}, from.FolderInfo };
    const UniqueFd in = OpenSource(from.Folder.Get(), from.Name, source, read.File);
    // The source is already open at this point, so a missing or unsuitable source fails before the
    // target folder is touched.
    const RootFileOps::WalkedParent to = RootFileOps::WalkParent(target, guardFor);
    WriteAt(in.Get(), read.File, source, to.Folder.Get(), to.Name, target, rule, check, checkpoint, newMode);
    return read;
}

// An inode number is unique only within its device, so both are compared. The owner is compared
// too, because a number can be used again after a file is deleted.
bool SameFile(const struct stat& info, quint64 device, quint64 inode, quint32 owner)
{
    return static_cast<quint64>(info.st_dev) == device && static_cast<quint64>(info.st_ino) == inode
        && static_cast<quint32>(info.st_uid) == owner;
}

} // namespace
} // namespace detail

// With overwrite false an existing target is an error. The given mode matters only for a new
// target; a replaced one keeps its own.
void CopyFileReplacing(const QString& source, const QString& target, bool overwrite, const WorkerCheckpoint& checkpoint,
    std::optional<mode_t> newFileMode)
{
    if (newFileMode)
        *newFileMode &= 0777;
    detail::CopyWalked(source, target, overwrite ? detail::TargetRule::CreateOrReplace : detail::TargetRule::CreateOnly,
        std::nullopt, {}, checkpoint, newFileMode);
}

// Always replaces an existing regular file, cannot be cancelled, and gives a new target the
// permission bits of the source.
void CopyFileWalked(const QString& source, const QString& target)
{
    detail::CopyWalked(source, target, detail::TargetRule::CreateOrReplace, std::nullopt, {});
}

// The identity comes from the descriptors the content was read through, not from a second look at
// the path. The copy keeps the owner and mode it had before, because WriteAt carries them over
// from the file it replaces.
ProtectedFileIdentity CopyProtectedIn(const QString& source, const QString& copy)
{
    // The copy is the user's own file, made before; it is filled, never made here.
    const detail::SourceRead read = detail::CopyWalked(source, copy, detail::TargetRule::ReplaceOnly, std::nullopt, {});
    return ProtectedFileIdentity { static_cast<quint64>(read.File.st_dev), static_cast<quint64>(read.File.st_ino),
        static_cast<quint32>(read.File.st_uid), static_cast<quint64>(read.Folder.st_dev),
        static_cast<quint64>(read.Folder.st_ino), static_cast<quint32>(read.Folder.st_uid) };
}

// Refuses unless the folder, the file and their owners are those recorded by CopyProtectedIn.
// Success puts a new inode under the name, so the same identity does not match for a second
// write-back.
void WriteProtectedBack(const QString& copy, const QString& target, const ProtectedFileIdentity& expected, uid_t user)
{
    // Captures by reference, which holds because CopyWalked calls it before returning. It compares
    // the folder first, so a swapped folder is reported as such and not as a changed file.
    const auto check = [&](const struct stat& folder, const struct stat& info) {
        if (!detail::SameFile(folder, expected.FolderDevice, expected.FolderInode, expected.FolderOwner))
            throw IoError(
                QStringLiteral("The folder of '%1' is no longer the one the file was read from; nothing is written.")
                    .arg(target));
        if (!detail::SameFile(info, expected.Device, expected.Inode, expected.Owner))
            throw IoError(QStringLiteral("'%1' is no longer the file that was read; nothing is written.").arg(target));
        // A matching identity is not enough: if another user could exchange the file in this
        // folder, the write is refused as well.
        if (RootFileOps::OthersCanReplace(folder, info.st_uid, user))
            throw AccessDeniedError(
                QStringLiteral("'%1' can be replaced by another user; nothing is written.").arg(target));
    };
    // The user also guards the walk to the target, which the copy into the user's own file goes
    // without.
    detail::CopyWalked(copy, target, detail::TargetRule::ReplaceOnly, user, check);
}

// File first, then folder, each as device:inode:owner in decimal, for example
// "2049:131:0/2049:12:0". IdentityFromText depends on this order.
QString IdentityToText(const ProtectedFileIdentity& identity)
{
    return QStringLiteral("%1:%2:%3/%4:%5:%6")
        .arg(identity.Device)
        .arg(identity.Inode)
        .arg(identity.Owner)
        .arg(identity.FolderDevice)
        .arg(identity.FolderInode)
        .arg(identity.FolderOwner);
}

// Gives null for anything but two groups of three numbers; "2049:131:0" alone has one group and is
// refused. Blank space around the text, such as a final newline, is ignored.
std::optional<ProtectedFileIdentity> IdentityFromText(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    quint64 numbers[6] = {};
    int index = 0;
    for (const QString& part : parts) {
        const QStringList fields = part.split(QLatin1Char(':'));
        if (fields.size() != 3)
            return std::nullopt;
        for (const QString& field : fields) {
            bool ok = false;
            // The two size checks allow at most two groups of three fields, so the index stays
            // within the six slots. An empty field is not a number and gives null.
            numbers[index++] = field.toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
    }
    // Slots 2 and 5 are the owners, which are narrowed to 32 bits below. Without this test
    // 4294967296 would turn into 0 and pass for root.
    if (numbers[2] > 0xFFFFFFFFu || numbers[5] > 0xFFFFFFFFu)
        return std::nullopt;
    return ProtectedFileIdentity { numbers[0], numbers[1], static_cast<quint32>(numbers[2]), numbers[3], numbers[4],
        static_cast<quint32>(numbers[5]) };
}

} // namespace Norvane
