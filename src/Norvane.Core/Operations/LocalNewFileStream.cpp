#include "Norvane.Core/Operations/LocalNewFileStream.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Norvane {

namespace {

// A source opened non-blocking (so that a FIFO cannot hang the open) on a file system that
// honours it for regular files: from now on it blocks like any read.
bool BlockOn(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The last part of an encoded path: the name within its folder.
QByteArray NameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The umask as it is now (read, not set: setting it races with other threads creating
// files); all bits when it cannot be read, so that nothing relies on it.
mode_t LiveUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0777;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0777;
    text[n] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (!line)
        return 0777;
    char* end = nullptr;
    const unsigned long value = std::strtoul(line + 7, &end, 8);
    return end == line + 7 ? mode_t(0777) : static_cast<mode_t>(value & 0777);
}

} // namespace

std::shared_ptr<const LocalFolderHandle> LocalFolderHandle::TryOpen(const QString& path, bool makesFiles)
{
    const QByteArray encoded = Platform::EncodePath(path);
    const int fd = ::open(encoded.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (!makesFiles)
        return std::shared_ptr<const LocalFolderHandle>(new LocalFolderHandle(fd, false, 0777));
    // Only "no default ACL here" lets the umask alone decide a new file's mode.
    const bool umaskOnly = ::getxattr(encoded.constData(), "system.posix_acl_default", nullptr, 0) < 0
        && (errno == ENODATA || errno == EOPNOTSUPP);
    return std::shared_ptr<const LocalFolderHandle>(new LocalFolderHandle(fd, umaskOnly, LiveUmask()));
}

LocalFolderHandle::LocalFolderHandle(int fd, bool umaskOnly, mode_t umask)
    : m_fd(fd)
    , m_umaskOnly(umaskOnly)
    , m_umask(umask)
{
}

LocalFolderHandle::~LocalFolderHandle()
{
    ::close(m_fd);
}

LocalNewFileStream::LocalNewFileStream(int fd, QString path, QString temp)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_temp(std::move(temp))
{
}

std::unique_ptr<LocalNewFileStream> LocalNewFileStream::TryCreate(const QString& path)
{
    // A dangling link counts as taken too, so nothing is ever written through one.
    struct stat existing = {};
    if (::fstatat(AT_FDCWD, Platform::EncodePath(path).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return nullptr;
    if (errno != ENOENT && errno != ENOTDIR)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(path));
    return Open(nullptr, path, std::nullopt);
}

std::unique_ptr<LocalNewFileStream> LocalNewFileStream::CreateUnchecked(const QString& path, quint32 finalMode)
{
    return Open(nullptr, path, finalMode);
}

std::unique_ptr<LocalNewFileStream> LocalNewFileStream::CreateUncheckedIn(
    std::shared_ptr<const LocalFolderHandle> folder, const QString& path, quint32 finalMode)
{
    return Open(std::move(folder), path, finalMode);
}

std::unique_ptr<LocalNewFileStream> LocalNewFileStream::Open(
    std::shared_ptr<const LocalFolderHandle> folder, const QString& path, std::optional<quint32> finalMode)
{
    const mode_t mode = finalMode ? static_cast<mode_t>(*finalMode) : Platform::DefaultFileMode();
    // Nameless first: one change to the folder per file (the link), as a plain create
    // costs, where a hidden name costs two (create and rename). A file without a name can
    // take its final mode at once (which spares a change of mode per file): no one can
    // open it before it is complete and linked.
    const bool modeOnCreate = folder && folder->KeepsModeOnCreate(mode);
    int fd = -1;
    if (folder) {
        fd = ::openat(folder->Fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, modeOnCreate ? mode : mode_t(0600));
    } else {
        const QString folderPath = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
        fd = ::open(Platform::EncodePath(folderPath).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
    QString temp;
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw DirectoryNotFoundError(QStringLiteral("Could not create '%1': the folder does not exist.").arg(path));
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
            ThrowErrno(err, QStringLiteral("Could not create '%1'").arg(path));
        fd = Platform::CreateUniqueTemporary(path, 0600, temp);
    }
    auto stream = std::unique_ptr<LocalNewFileStream>(new LocalNewFileStream(fd, path, std::move(temp)));
    stream->m_finalMode = mode;
    if (stream->m_temp.isEmpty()) {
        stream->m_folder = std::move(folder);
        stream->m_hasFinalMode = modeOnCreate;
    }
    return stream;
}

void LocalNewFileStream::SetFinalMode(quint32 mode)
{
    m_hasFinalMode = m_hasFinalMode && m_finalMode == static_cast<mode_t>(mode);
    m_finalMode = static_cast<mode_t>(mode);
}

void LocalNewFileStream::SetFinalModifiedTime(const timespec& time)
{
    m_finalTime = time;
    m_hasFinalTime = true;
}

LocalNewFileStream::~LocalNewFileStream()
{
    Abort();
}

void LocalNewFileStream::Write(const char* data, qint64 size)
{
    if (m_fd < 0)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
    Platform::WriteAll(m_fd, data, size, QStringLiteral("Could not write '%1'").arg(m_path));
}

qint64 LocalNewFileStream::CopyFrom(int sourceFd, qint64 maxSize, char* buffer, qint64 bufferSize)
{
    if (m_fd < 0)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
    while (m_kernelCopy) {
        const ssize_t n = ::copy_file_range(sourceFd, nullptr, m_fd, nullptr, static_cast<size_t>(maxSize), 0);
        if (n >= 0)
            return n;
        const int err = errno;
        if (err == EINTR || (err == EAGAIN && BlockOn(sourceFd)))
            continue;
        // Across file systems, or where the file system offers no such copy: plain reads.
        if (err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL)
            m_kernelCopy = false;
        else
            ThrowErrno(err, QStringLiteral("Could not write '%1'").arg(m_path));
    }
    for (;;) {
        const ssize_t n = ::read(sourceFd, buffer, static_cast<size_t>(std::min(maxSize, bufferSize)));
        if (n >= 0) {
            Write(buffer, n);
            return n;
        }
        if (errno != EINTR && !(errno == EAGAIN && BlockOn(sourceFd)))
            ThrowLastErrno(QStringLiteral("Could not read the source of '%1'").arg(m_path));
    }
}

void LocalNewFileStream::Close()
{
    if (!TryCommit())
        throw IoError(
            QStringLiteral("Could not write '%1': another item took its name while it was copied.").arg(m_path));
}

bool LocalNewFileStream::Publish()
{
    if (!m_temp.isEmpty())
        return Platform::TryRenameNoReplace(m_temp, m_path, false);
    // A link never replaces anything: EEXIST is the name taken meanwhile. The descriptor
    // itself serves where the process may link by descriptor (the kernel asks for more
    // than the file's owner there); else its name under /proc. Which one works is learnt
    // once, so a copy of many files tries no link in vain per file.
    static std::atomic<bool> byDescriptor { true };
    const int folderFd = m_folder ? m_folder->Fd() : AT_FDCWD;
    const QByteArray target = m_folder ? NameOf(Platform::EncodePath(m_path)) : Platform::EncodePath(m_path);
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(m_fd, "", folderFd, target.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        if (errno != ENOENT && errno != EPERM)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_path));
        byDescriptor.store(false, std::memory_order_relaxed);
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    if (::linkat(AT_FDCWD, self.constData(), folderFd, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_path));
}

bool LocalNewFileStream::TryCommit()
{
    if (!m_pending)
        return true;
    m_pending = false;
    const int fd = m_fd;
    bool committed = false;
    try {
        if (m_hasFinalTime) {
            const timespec times[2] { { 0, UTIME_OMIT }, m_finalTime };
            ::futimens(fd, times); // a time that cannot be set leaves the time of the copy
        }
        if (!m_hasFinalMode && ::fchmod(fd, m_finalMode) != 0)
            ThrowLastErrno(QStringLiteral("Could not set the permissions of '%1'").arg(m_path));
        if (m_temp.isEmpty()) {
            // The nameless file is linked while still open, then closed; a close that
            // reports a lost write takes the name away again.
            committed = Publish();
            m_fd = -1;
            Platform::CloseOrThrow(fd, QStringLiteral("Could not write '%1'").arg(m_path));
        } else {
            m_fd = -1;
            Platform::CloseOrThrow(fd, QStringLiteral("Could not write '%1'").arg(m_path));
            committed = Publish();
        }
    } catch (const NorvaneError&) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        const QString leftover = committed ? m_path : m_temp;
        if (committed && m_folder)
            ::unlinkat(m_folder->Fd(), NameOf(Platform::EncodePath(m_path)).constData(), 0);
        else if (!leftover.isEmpty())
            ::unlink(Platform::EncodePath(leftover).constData());
        m_temp.clear();
        throw;
    }
    if (!committed && !m_temp.isEmpty())
        ::unlink(Platform::EncodePath(m_temp).constData());
    m_temp.clear(); // committed or gone: Abort must never remove anything now
    return committed;
}

void LocalNewFileStream::Abort() noexcept
{
    m_pending = false;
    if (m_fd >= 0) {
        ::close(m_fd); // a file without a name goes with its descriptor
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(Platform::EncodePath(m_temp).constData());
        m_temp.clear();
    }
}

} // namespace Norvane
