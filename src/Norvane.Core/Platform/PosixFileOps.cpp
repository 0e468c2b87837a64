/*
 * Wraps Linux file calls for the rest of the program: moves that do not overwrite, copying,
 * creating folders, temporary files, bounded reading and mount checks. Paths come in as QString
 * and are encoded to bytes just before the system call; failures leave as exceptions, while
 * expected outcomes such as a taken name are return values. TryRenameNoReplace is the most
 * involved: it starts with the atomic rename and falls back step by step to weaker means, making
 * its calls through a RenameCalls table. Functions that are given a descriptor leave it open,
 * except CloseOrThrow.
 */
#include "Norvane.Core/Platform/PosixFileOps.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane::Platform {

namespace {

int SystemRenameAt2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags)
{
    return ::renameat2(oldDir, oldPath, newDir, newPath, flags);
}

int SystemLstatAt(int dir, const char* path, struct stat* info, int flags)
{
    return ::fstatat(dir, path, info, flags);
}

bool ExistsNoFollow(const QByteArray& path, const QString& display, const RenameCalls& calls)
{
    struct stat st = {};
    // The link itself is examined, so a dangling symbolic link counts as an occupied name. Errors
    // other than ENOENT are thrown, because a failed look does not show that the name is free.
    if (calls.LstatAt(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    ThrowLastErrno(QStringLiteral("Could not check '%1'").arg(display));
}

bool PlainRenameAfterCheck(
    const QByteArray& src, const QByteArray& dst, const QString& from, const QString& to, const RenameCalls& calls)
{
    // Last resort for file systems that offer neither flag nor hard links; a racing
    // creator between the check and the rename is the one window left open.
    if (ExistsNoFollow(dst, to, calls))
        return false;
    if (calls.Rename(src.constData(), dst.constData()) != 0)
        ThrowLastErrno(QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
    return true;
}

bool IsCaseOnlyChange(const QString& from, const QString& to)
{
    // Folders are compared exactly and only the last part without regard to case: "/d/a.txt" to
    // "/d/A.txt" qualifies, "/d/a.txt" to "/D/a.txt" does not. Without any slash both positions
    // are -1 and both folder parts are empty.
    const qsizetype a = from.lastIndexOf(QLatin1Char('/'));
    const qsizetype b = to.lastIndexOf(QLatin1Char('/'));
    return a == b && QStringView(from).left(a + 1) == QStringView(to).left(b + 1) && from != to
        && EqualsOrdinalIgnoreCase(from.mid(a + 1), to.mid(b + 1));
}

bool SameInode(const QByteArray& a, const QByteArray& b, const RenameCalls& calls)
{
    struct stat sa = {};
    struct stat sb = {};
    // On a file system that ignores case, both spellings reach one inode. Where case counts,
    // "A.txt" is normally another file, and then the target is really taken. If either look fails
    // the answer is false, which leaves the target treated as taken.
    return calls.LstatAt(AT_FDCWD, a.constData(), &sa, AT_SYMLINK_NOFOLLOW) == 0
        && calls.LstatAt(AT_FDCWD, b.constData(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

// On a file system that ignores case, "a.txt" -> "A.txt" meets itself at the target and a
// no-replace rename refuses. It goes through a unique name in the same folder instead; if
// the second step fails the item gets its old name back.
bool RenameThroughTemporaryName(
    const QByteArray& src, const QByteArray& dst, const QString& from, const QString& to, const RenameCalls& calls)
{
    const qsizetype slash = from.lastIndexOf(QLatin1Char('/'));
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temp = from.left(slash + 1)
            + QStringLiteral(".norvane-rename-%1.tmp").arg(QRandomGenerator::global()->generate64(), 0, 16);
        const QByteArray tmp = EncodePath(temp);
        // The step to the temporary name must not overwrite either, so a collision draws a new
        // random name, up to eight times. Any other error is thrown while the item still has its
        // old name.
        if (calls.RenameAt2(AT_FDCWD, src.constData(), AT_FDCWD, tmp.constData(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                continue;
            ThrowLastErrno(QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
        }
        if (calls.RenameAt2(AT_FDCWD, tmp.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
            return true;
        // Saved first, since the move back below may change errno.
        const int err = errno;
        calls.RenameAt2(AT_FDCWD, tmp.constData(), AT_FDCWD, src.constData(), RENAME_NOREPLACE);
        // Still possible after the inode check: "a" and "A" can be two hard links to one file
        // where case counts. The target is then a name of its own, and the caller hears that it is
        // taken.
        if (err == EEXIST)
            return false;
        ThrowErrno(err, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
    }
    throw IoError(QStringLiteral("Could not move '%1' to '%2': no free temporary name.").arg(from, to));
}

} // namespace

// The table with the real system calls. The rename helpers take the table as a parameter, so
// another one can be passed to steer them into a particular fallback. The entries are positional
// and must follow the order of the fields.
const RenameCalls& RenameCalls::System()
{
    static const RenameCalls calls { &SystemRenameAt2, &::link, &::unlink, &::rename, &SystemLstatAt };
    return calls;
}

QByteArray EncodePath(const QString& path)
{
    return EncodeFileName(path);
}

QString DecodeName(const char* bytes, size_t length)
{
    return DecodeFileName(QByteArrayView(bytes, static_cast<qsizetype>(length)));
}

bool TryRenameNoReplace(const QString& from, const QString& to, bool isDirectory, const RenameCalls& calls)
{
    const QByteArray src = EncodePath(from);
    const QByteArray dst = EncodePath(to);
    // The kernel checks and moves in one step, so no other process can slip a file in between.
    // True means moved, false means that the target name is taken; everything else is thrown.
    if (calls.RenameAt2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int err = errno;
    if (err == EEXIST) {
        if (IsCaseOnlyChange(from, to) && SameInode(src, dst, calls))
            return RenameThroughTemporaryName(src, dst, from, to, calls);
        return false;
    }
    // These three say that the flag, or the call, is not supported here. Other errors are about
    // the move itself, and a fallback would not help.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        ThrowErrno(err, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));

    // EINVAL also means "a folder into itself"; the fallbacks meet the same refusal.
    if (isDirectory)
        return PlainRenameAfterCheck(src, dst, from, to, calls);
    // link refuses an existing target, which gives files the same protection as the flag. For a
    // moment the item has both names, until the old one is removed.
    if (calls.Link(src.constData(), dst.constData()) == 0) {
        if (calls.Unlink(src.constData()) != 0) {
            const int unlinkErr = errno;
            // Leave exactly one name behind so nothing looks duplicated.
            calls.Unlink(dst.constData());
            ThrowErrno(unlinkErr, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
        }
        return true;
    }
    const int linkErr = errno;
    if (linkErr == EEXIST)
        return false;
    // The file system has no hard links, or the file already has as many as it may have. A plain
    // rename can still work, so these lead to the check-and-rename way; other errors end the move.
    if (linkErr == EPERM || linkErr == ENOTSUP || linkErr == EOPNOTSUPP || linkErr == EMLINK || linkErr == ENOSYS)
        return PlainRenameAfterCheck(src, dst, from, to, calls);
    ThrowErrno(linkErr, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
}

void WriteAll(int fd, const char* data, qint64 size, const QString& what)
{
    while (size > 0) {
        // write may take fewer bytes than offered. If 6 of 10 are taken, `data` moves on by 6 and
        // `size` falls to 4. A size of 0 writes nothing.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowLastErrno(what);
        }
        data += n;
        size -= n;
    }
}

void CopyContent(
    int from, int to, const QString& readWhat, const QString& writeWhat, const std::function<void()>& checkpoint)
{
    constexpr size_t BlockSize = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(BlockSize);
    for (off_t offset = 0;;) {
        // Runs before each block and may throw to stop the copy; what was written by then stays in
        // the target for the caller to deal with.
        if (checkpoint)
            checkpoint();
        // Reads by explicit offset, so the copy starts at the beginning of the source wherever its
        // file position stands, and leaves that position alone. The target, in contrast, is
        // written from its current position.
        const ssize_t got = ::pread(from, buffer.get(), BlockSize, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowLastErrno(readWhat);
        }
        if (got == 0)
            return;
        WriteAll(to, buffer.get(), got, writeWhat);
        offset += got;
    }
}

void CloseOrThrow(int fd, const QString& what)
{
    // Linux releases the descriptor even when close reports an error, so no retry.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowLastErrno(what);
}

void CreateDirectoryChain(const QString& path, mode_t mode)
{
    const QByteArray encoded = EncodePath(path);
    // Tries the deepest folder first, so the usual case costs one call. For "/a/b/c" with only
    // "/a" present, this fails with ENOENT, the recursion creates "/a/b", and the second mkdir
    // creates "c". Each folder created on the way gets the same `mode`, less the umask.
    if (::mkdir(encoded.constData(), mode) == 0)
        return;
    int err = errno;
    if (err == ENOENT) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        // Stops the recursion at a name directly below the root and at a relative name without a
        // slash; ENOENT is then reported.
        if (slash > 0) {
            CreateDirectoryChain(path.left(slash), mode);
            if (::mkdir(encoded.constData(), mode) == 0)
                return;
            err = errno;
        }
    }
    if (err == EEXIST) {
        struct stat st = {};
        // An existing folder is a success, also when another process created it in the meantime.
        // stat follows links, so a link to a folder is accepted too.
        if (::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return;
        throw IoError(QStringLiteral("Could not create the folder '%1': a file with that name exists.").arg(path));
    }
    ThrowErrno(err, QStringLiteral("Could not create the folder '%1'").arg(path));
}

bool RemoveEmptyDirectory(const QString& path)
{
    // A folder that is already gone counts as removed. False is kept for one that still has
    // entries, for which POSIX allows either of the two error codes below.
    if (::rmdir(EncodePath(path).constData()) == 0 || errno == ENOENT)
        return true;
    if (errno == ENOTEMPTY || errno == EEXIST)
        return false;
    ThrowLastErrno(QStringLiteral("Could not delete '%1'").arg(path));
}

QString ResolveLinkToFile(const QString& path)
{
    const QByteArray encoded = EncodePath(path);
    struct stat own = {};
    struct stat target = {};
    // Only a link that ends at a regular file is resolved. A plain file, a dangling link or a link
    // to a folder gives back `path` unchanged, so the result can be used without a check.
    if (::lstat(encoded.constData(), &own) != 0 || !S_ISLNK(own.st_mode) || ::stat(encoded.constData(), &target) != 0
        || !S_ISREG(target.st_mode))
        return path;
    char* real = ::realpath(encoded.constData(), nullptr);
    if (!real)
        return path;
    const QString resolved = DecodeName(real, std::strlen(real));
    // realpath allocated this with malloc, so it is released with free, after the bytes have been
    // decoded into the QString.
    std::free(real);
    return resolved;
}

bool MayWriteFile(const QString& path)
{
    const QByteArray encoded = EncodePath(path);
    if (::faccessat(AT_FDCWD, encoded.constData(), W_OK, AT_EACCESS) != 0) {
        const int err = errno;
        // False only for errors that mean writing is refused. Others, such as a missing file,
        // answer true and leave it to the actual write to report the problem.
        return err != EACCES && err != EPERM && err != EROFS && err != ETXTBSY;
    }
    if (::geteuid() != 0)
        return true;
    struct stat info = {};
    if (::stat(encoded.constData(), &info) != 0)
        return true;
    // Root passes the access check whatever the permission bits say, so they are looked at here:
    // 0444 & 0222 is 0 and gives false, 0644 & 0222 is 0200 and gives true.
    return (info.st_mode & 0222) != 0;
}

int CreateUniqueTemporary(const QString& target, mode_t mode, QString& tempPath)
{
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    // The temporary file goes into the target's own folder, so a later rename onto the target
    // stays within one file system in the ordinary case.
    const QString folder = target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    for (int attempt = 0;; ++attempt) {
        // The limit counts encoded bytes. At 200 the longest result is 1 + 200 + 9 + 16 + 4 = 230
        // bytes, within the 255 that Linux file systems commonly allow.
        const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
        // The target's name is left out when it would make the name too long.
        const QString tempName = EncodePath(name).size() <= 200 ? QStringLiteral(".%1.norvane-%2.tmp").arg(name, random)
                                                                : QStringLiteral(".norvane-%1.tmp").arg(random);
        tempPath = folder + tempName;
        const int fd
            = ::open(EncodePath(tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        const int err = errno;
        if (err == EEXIST && attempt < 16)
            continue;
        if (err == ENOENT)
            throw DirectoryNotFoundError(
                QStringLiteral("Could not create '%1': the folder does not exist.").arg(target));
        ThrowErrno(err, QStringLiteral("Could not create '%1'").arg(target));
    }
}

namespace {

// The umask without changing it (umask(2) can only be read by setting it, which races
// with other threads creating files): Linux shows it in /proc/self/status.
mode_t CurrentUmask()
{
    // Read once and kept, so a later change of the umask goes unnoticed.
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // The number is octal: "Umask:\t0022" leaves "0022" after trimming, which is
                    // 022. If the line is absent or unreadable, the common 022 is assumed.
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return static_cast<mode_t>(value & 0777);
                }
            }
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

} // namespace

mode_t DefaultFileMode()
{
    // With a umask of 022 this gives 0644, and the folder mode below gives 0755.
    return 0666 & ~CurrentUmask();
}

mode_t DefaultFolderMode()
{
    return 0777 & ~CurrentUmask();
}

namespace {

[[noreturn]] void ThrowTooLarge(const QString& path, qint64 maxBytes)
{
    throw FormatError(
        QStringLiteral("'%1' is larger than %2 MiB and is not read.").arg(path).arg(maxBytes / (1024 * 1024)));
}

} // namespace

QByteArray ReadToEnd(int fd, const QString& path, qint64 maxBytes)
{
    QByteArray content;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowLastErrno(QStringLiteral("Could not read '%1'").arg(path));
        }
        if (n == 0)
            return content;
        // Checked before appending, so `content` stays within the limit. With a limit of 100, 60 +
        // 40 bytes pass and 60 + 41 throw.
        if (content.size() + n > maxBytes)
            ThrowTooLarge(path, maxBytes);
        content.append(buffer, n);
    }
}

QByteArray ReadOutsideFile(const QString& path, qint64 maxBytes)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, and O_NOCTTY keeps
    // a terminal from becoming the controlling one. Neither changes how a regular file is read,
    // and other kinds are turned away below.
    const int fd = ::open(EncodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    struct Closer
    {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer { fd };
    struct stat info
    {
    };
    // Asks about the open descriptor rather than the path, so the file examined is the file read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not read '%1'").arg(path));
    if (!S_ISREG(info.st_mode))
        throw IoError(QStringLiteral("'%1' is not a regular file.").arg(path));
    // Refuses early by the reported size. ReadToEnd counts again, because a file can grow while it
    // is read, and those under /proc report 0.
    if (info.st_size > maxBytes)
        ThrowTooLarge(path, maxBytes);
    return ReadToEnd(fd, path, maxBytes);
}

bool IsMountPointOf(int parentFd, int folderFd, const QString& shown)
{
    struct statx folder = {};
    struct statx parent = {};
    constexpr unsigned Wanted = STATX_TYPE | STATX_INO | STATX_MNT_ID;
    // The empty path with AT_EMPTY_PATH examines the descriptor itself, so no name is looked up
    // again.
    if (::statx(folderFd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, Wanted, &folder) != 0)
        ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(shown));
    if (::statx(parentFd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, Wanted, &parent) != 0)
        ThrowLastErrno(QStringLiteral("Could not examine the folder above '%1'").arg(shown));
    if (folder.stx_dev_major != parent.stx_dev_major || folder.stx_dev_minor != parent.stx_dev_minor)
        return true;
    // A bind mount of a folder of the same file system has the same device.
    if ((folder.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (folder.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
    // Last resort: different mount ids, compared only if the kernel filled in both. If it did not,
    // the folder counts as an ordinary one.
    return (folder.stx_mask & STATX_MNT_ID) != 0 && (parent.stx_mask & STATX_MNT_ID) != 0
        && folder.stx_mnt_id != parent.stx_mnt_id;
}

QString MountPointsLeftMessage(const QStringList& paths)
{
    // One sentence for each path, in the given order; an empty list gives an empty message.
    QStringList sentences;
    for (const QString& path : paths)
        sentences.append(QStringLiteral("'%1' is another mounted file system; it was left as it is.").arg(path));
    return sentences.join(QLatin1Char(' '));
}

} // namespace Norvane::Platform
