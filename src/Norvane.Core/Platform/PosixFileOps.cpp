#include "Norvane.Core/Platform/PosixFileOps.h"

#include "Norvane.Core/Errors.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane::Platform {

namespace {

bool ExistsNoFollow(const QByteArray& path)
{
    struct stat st = {};
    if (::fstatat(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    ThrowLastErrno(QStringLiteral("Could not check '%1'").arg(QFile::decodeName(path)));
}

bool PlainRenameAfterCheck(const QByteArray& src, const QByteArray& dst, const QString& from, const QString& to)
{
    // Last resort for file systems that offer neither flag nor hard links; a racing
    // creator between the check and the rename is the one window left open.
    if (ExistsNoFollow(dst))
        return false;
    if (::rename(src.constData(), dst.constData()) != 0)
        ThrowLastErrno(QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
    return true;
}

} // namespace

QByteArray EncodePath(const QString& path)
{
    return QFile::encodeName(path);
}

bool DecodeEntryName(const char* bytes, size_t length, QString& name)
{
    bool ascii = true;
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    const auto size = static_cast<qsizetype>(length);
    if (ascii) {
        name = QString::fromLatin1(bytes, size);
        return true;
    }
    name = QString::fromUtf8(bytes, size);
    return name.toUtf8() == QByteArrayView(bytes, size);
}

bool TryRenameNoReplace(const QString& from, const QString& to, bool isDirectory)
{
    const QByteArray src = EncodePath(from);
    const QByteArray dst = EncodePath(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int err = errno;
    if (err == EEXIST)
        return false;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        ThrowErrno(err, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));

    // EINVAL also means "a folder into itself"; the fallbacks meet the same refusal.
    if (isDirectory)
        return PlainRenameAfterCheck(src, dst, from, to);
    if (::link(src.constData(), dst.constData()) == 0) {
        if (::unlink(src.constData()) != 0) {
            const int unlinkErr = errno;
            // Leave exactly one name behind so nothing looks duplicated.
            ::unlink(dst.constData());
            ThrowErrno(unlinkErr, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
        }
        return true;
    }
    const int linkErr = errno;
    if (linkErr == EEXIST)
        return false;
    if (linkErr == EPERM || linkErr == ENOTSUP || linkErr == EOPNOTSUPP || linkErr == EMLINK || linkErr == ENOSYS)
        return PlainRenameAfterCheck(src, dst, from, to);
    ThrowErrno(linkErr, QStringLiteral("Could not move '%1' to '%2'").arg(from, to));
}

void WriteAll(int fd, const char* data, qint64 size, const QString& what)
{
    while (size > 0) {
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

void CloseOrThrow(int fd, const QString& what)
{
    // Linux releases the descriptor even when close reports an error, so no retry.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowLastErrno(what);
}

} // namespace Norvane::Platform
