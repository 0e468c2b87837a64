#include "Norvane.Core/Operations/LocalNewFileStream.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

LocalNewFileStream::LocalNewFileStream(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path))
{
}

std::unique_ptr<LocalNewFileStream> LocalNewFileStream::TryCreate(const QString& path)
{
    // O_EXCL also refuses a dangling link at the path, so nothing is written through one.
    const int fd = ::open(Platform::EncodePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            return nullptr;
        if (err == ENOENT)
            throw DirectoryNotFoundError(QStringLiteral("Could not create '%1': the folder does not exist.").arg(path));
        ThrowErrno(err, QStringLiteral("Could not create '%1'").arg(path));
    }
    auto stream = std::unique_ptr<LocalNewFileStream>(new LocalNewFileStream(fd, path));
    stream->m_finalMode = Platform::DefaultFileMode();
    return stream;
}

void LocalNewFileStream::SetFinalMode(quint32 mode)
{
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
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    try {
        if (m_hasFinalTime) {
            const timespec times[2] { { 0, UTIME_OMIT }, m_finalTime };
            ::futimens(fd, times); // a time that cannot be set leaves the time of the copy
        }
        if (::fchmod(fd, m_finalMode) != 0) {
            const int err = errno;
            ::close(fd);
            ThrowErrno(err, QStringLiteral("Could not set the permissions of '%1'").arg(m_path));
        }
        Platform::CloseOrThrow(fd, QStringLiteral("Could not write '%1'").arg(m_path));
    } catch (const NorvaneError&) {
        ::unlink(Platform::EncodePath(m_path).constData());
        throw;
    }
    m_path.clear(); // committed: Abort must never remove it now
}

void LocalNewFileStream::Abort() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.isEmpty()) {
        ::unlink(Platform::EncodePath(m_path).constData());
        m_path.clear();
    }
}

} // namespace Norvane
