#include "Norvane.Core/Elevation/ProtectedFileCopy.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/IO/UniqueFd.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace detail {
namespace {

void CopyBytes(int from, int to, const QString& source, const QString& temp, const WorkerCheckpoint& checkpoint)
{
    char buffer[128 * 1024];
    for (;;) {
        if (checkpoint)
            checkpoint();
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowLastErrno(QStringLiteral("Could not read '%1'").arg(source));
        }
        if (got == 0)
            return;
        Platform::WriteAll(to, buffer, got, temp);
    }
}

} // namespace
} // namespace detail

void CopyFileReplacing(const QString& source, const QString& target, bool overwrite, const WorkerCheckpoint& checkpoint)
{
    const RootFileOps::OpenedParent from = RootFileOps::OpenParent(source);
    UniqueFd in(
        ::openat(from.Folder.Get(), from.Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.IsValid()) {
        if (errno == ELOOP)
            throw IoError(QStringLiteral("'%1' is a symbolic link, not a file.").arg(source));
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(source));
    }
    struct stat sourceInfo
    {
    };
    if (::fstat(in.Get(), &sourceInfo) != 0)
        ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(source));
    if (!S_ISREG(sourceInfo.st_mode))
        throw IoError(QStringLiteral("'%1' is not a file.").arg(source));
    // A regular file reads the same either way; blocking reads keep the loop simple.
    ::fcntl(in.Get(), F_SETFL, ::fcntl(in.Get(), F_GETFL) & ~O_NONBLOCK);

    const RootFileOps::OpenedParent to = RootFileOps::OpenParent(target);
    const int folder = to.Folder.Get();
    struct stat targetInfo
    {
    };
    bool exists = true;
    if (::fstatat(folder, to.Name.constData(), &targetInfo, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(target));
        exists = false;
    }
    if (exists) {
        if (!overwrite)
            throw IoError(QStringLiteral("'%1' already exists.").arg(target));
        if (S_ISLNK(targetInfo.st_mode))
            throw IoError(QStringLiteral("'%1' is a symbolic link; it is not replaced.").arg(target));
        if (!S_ISREG(targetInfo.st_mode))
            throw IoError(QStringLiteral("'%1' is not a file.").arg(target));
    }

    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = ".norvane-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
        fd = ::openat(folder, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            ThrowLastErrno(QStringLiteral("Could not create a file beside '%1'").arg(target));
    }
    if (fd < 0)
        ThrowErrno(EEXIST, QStringLiteral("Could not create a file beside '%1'").arg(target));
    const QString temp = target.left(target.lastIndexOf(QLatin1Char('/')) + 1) + DecodeFileName(tempName);
    try {
        UniqueFd out(fd);
        detail::CopyBytes(in.Get(), out.Get(), source, temp, checkpoint);
        if (exists) {
            // Keep who owns the file and who may read it, as an in-place write would.
            if (::fchown(out.Get(), targetInfo.st_uid, targetInfo.st_gid) != 0 && errno != EPERM)
                ThrowLastErrno(QStringLiteral("Could not set the owner of '%1'").arg(target));
            if (::fchmod(out.Get(), targetInfo.st_mode & 07777) != 0)
                ThrowLastErrno(QStringLiteral("Could not set the mode of '%1'").arg(target));
        } else if (::fchmod(out.Get(), sourceInfo.st_mode & 0777) != 0) {
            ThrowLastErrno(QStringLiteral("Could not set the mode of '%1'").arg(target));
        }
        if (::fsync(out.Get()) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(target));
        Platform::CloseOrThrow(out.Release(), temp);
        if (overwrite) {
            if (::renameat(folder, tempName.constData(), folder, to.Name.constData()) != 0)
                ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(target));
        } else if (!RootFileOps::RenameNoReplaceAt(folder, tempName, folder, to.Name, false)) {
            throw IoError(QStringLiteral("'%1' already exists.").arg(target));
        }
    } catch (...) {
        ::unlinkat(folder, tempName.constData(), 0);
        throw;
    }
}

} // namespace Norvane
