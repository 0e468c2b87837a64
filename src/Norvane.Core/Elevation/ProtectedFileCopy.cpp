#include "Norvane.Core/Elevation/ProtectedFileCopy.h"

#include "Norvane.Core/Errors.h"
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

class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void CopyBytes(int from, int to, const QString& source, const QString& temp)
{
    char buffer[128 * 1024];
    for (;;) {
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

void CopyFileReplacing(const QString& source, const QString& target, bool overwrite)
{
    const QByteArray sourceBytes = EncodeFileName(source);
    const QByteArray targetBytes = EncodeFileName(target);
    detail::Fd in(::open(sourceBytes.constData(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(source));
    struct stat sourceInfo
    {
    };
    if (::fstat(in.Get(), &sourceInfo) != 0)
        ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(source));
    if (!S_ISREG(sourceInfo.st_mode))
        throw IoError(QStringLiteral("'%1' is not a file.").arg(source));

    struct stat targetInfo
    {
    };
    bool exists = true;
    if (::lstat(targetBytes.constData(), &targetInfo) != 0) {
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

    const qsizetype slash = targetBytes.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? targetBytes.left(slash) : QByteArray("/");
    QByteArray tempBytes;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempBytes = folder + "/.norvane-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
        fd = ::open(tempBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            ThrowLastErrno(QStringLiteral("Could not create a file beside '%1'").arg(target));
    }
    if (fd < 0)
        ThrowErrno(EEXIST, QStringLiteral("Could not create a file beside '%1'").arg(target));
    const QString temp = DecodeFileName(tempBytes);
    try {
        detail::Fd out(fd);
        detail::CopyBytes(in.Get(), out.Get(), source, temp);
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
            if (::rename(tempBytes.constData(), targetBytes.constData()) != 0)
                ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(target));
        } else if (!Platform::TryRenameNoReplace(temp, target, false)) {
            throw IoError(QStringLiteral("'%1' already exists.").arg(target));
        }
    } catch (...) {
        ::unlink(tempBytes.constData());
        throw;
    }
}

} // namespace Norvane
