#include "Norvane.Core/FileSystem/LocalFileStreams.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

constexpr qint64 BufferSize = 65536;
// Twice the kernel's usual read-ahead window.
constexpr qint64 SequentialHintFrom = 256 * 1024;

// Opens `name` in `dirFd` (AT_FDCWD: as a path) and reads what the descriptor refers to;
// `path` names it in errors. Returns -1 with errno set when the open fails; a failing fstat
// closes the descriptor again and throws.
int OpenWithInfo(int dirFd, const QByteArray& name, const QString& path, int flags, struct stat& info)
{
    const int fd = ::openat(dirFd, name.constData(), flags);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowErrno(err, QStringLiteral("Could not open '%1'").arg(path));
    }
    return fd;
}

} // namespace

// ---- LocalReadStream ----

LocalReadStream::LocalReadStream(int fd, QString path, std::optional<qint64> length)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_length(length)
{
}

std::unique_ptr<LocalReadStream> LocalReadStream::Open(const QString& path)
{
    return OpenAt(AT_FDCWD, Platform::EncodePath(path), path);
}

std::unique_ptr<LocalReadStream> LocalReadStream::OpenAt(int dirFd, const QByteArray& name, const QString& path)
{
    // Non-blocking open: a FIFO without a writer would otherwise hang the job or panel that
    // opened it, where no cancellation can reach. Only regular files are kept, and their reads
    // ignore the flag, so it stays set.
    struct stat st = {};
    const int fd = OpenWithInfo(dirFd, name, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, st);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        ThrowErrno(EISDIR, QStringLiteral("Could not open '%1'").arg(path));
    }
    // Devices too: a read of a tty waits for ever and /dev/zero never ends.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(QStringLiteral("Could not open '%1': it is not a regular file.").arg(path));
    }
    // The kernel's own read-ahead already covers a small file whole; the hint pays only for
    // long reads, and is a call per file on a search through thousands.
    if (st.st_size >= SequentialHintFrom)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<LocalReadStream>(new LocalReadStream(fd, path, static_cast<qint64>(st.st_size)));
}

LocalReadStream::~LocalReadStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 LocalReadStream::ReadRaw(char* buffer, qint64 maxSize)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            ThrowLastErrno(QStringLiteral("Could not read '%1'").arg(m_path));
    }
}

qint64 LocalReadStream::Read(char* buffer, qint64 maxSize)
{
    if (m_fd < 0)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
    if (maxSize <= 0)
        return 0;
    if (m_bufferPos < m_bufferEnd) {
        const qint64 n = std::min(maxSize, m_bufferEnd - m_bufferPos);
        std::memcpy(buffer, m_buffer.get() + m_bufferPos, static_cast<size_t>(n));
        m_bufferPos += n;
        return n;
    }
    if (maxSize >= BufferSize)
        return ReadRaw(buffer, maxSize);
    if (!m_buffer)
        // Filled by the read: zeroing 64 KiB first would cost more than reading a small file.
        m_buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
    m_bufferPos = 0;
    m_bufferEnd = ReadRaw(m_buffer.get(), BufferSize);
    const qint64 n = std::min(maxSize, m_bufferEnd);
    std::memcpy(buffer, m_buffer.get(), static_cast<size_t>(n));
    m_bufferPos = n;
    return n;
}

void LocalReadStream::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    Platform::CloseOrThrow(fd, QStringLiteral("Could not close '%1'").arg(m_path));
}

// ---- LocalFdWriteStream ----

LocalFdWriteStream::LocalFdWriteStream(int fd, QString displayPath)
    : m_fd(fd)
    , m_displayPath(std::move(displayPath))
{
}

LocalFdWriteStream::~LocalFdWriteStream()
{
    Discard();
}

void LocalFdWriteStream::EnsureOpen() const
{
    if (m_fd < 0)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
}

void LocalFdWriteStream::Write(const char* data, qint64 size)
{
    EnsureOpen();
    if (size <= 0)
        return;
    if (m_used == 0 && size >= BufferSize) {
        Platform::WriteAll(m_fd, data, size, QStringLiteral("Could not write '%1'").arg(m_displayPath));
        return;
    }
    if (!m_buffer)
        // Filled by the writes: zeroing 64 KiB first would cost more than writing a small file.
        m_buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
    while (size > 0) {
        const qint64 n = std::min(size, BufferSize - m_used);
        std::memcpy(m_buffer.get() + m_used, data, static_cast<size_t>(n));
        m_used += n;
        data += n;
        size -= n;
        if (m_used == BufferSize)
            Flush();
        if (m_used == 0 && size >= BufferSize) {
            Platform::WriteAll(m_fd, data, size, QStringLiteral("Could not write '%1'").arg(m_displayPath));
            return;
        }
    }
}

void LocalFdWriteStream::Flush()
{
    EnsureOpen();
    if (m_used == 0)
        return;
    const qint64 used = m_used;
    m_used = 0;
    Platform::WriteAll(m_fd, m_buffer.get(), used, QStringLiteral("Could not write '%1'").arg(m_displayPath));
}

void LocalFdWriteStream::FlushAndClose(bool syncData)
{
    try {
        Flush();
        if (syncData && ::fdatasync(m_fd) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_displayPath));
    } catch (const NorvaneError&) {
        Discard();
        throw;
    }
    const int fd = m_fd;
    m_fd = -1;
    Platform::CloseOrThrow(fd, QStringLiteral("Could not write '%1'").arg(m_displayPath));
}

void LocalFdWriteStream::Discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_used = 0;
}

// ---- LocalAtomicWriteStream ----

LocalAtomicWriteStream::LocalAtomicWriteStream(int fd, QString target, QString temp, bool overwrite)
    : LocalFdWriteStream(fd, target)
    , m_target(std::move(target))
    , m_temp(std::move(temp))
    , m_overwrite(overwrite)
{
}

std::unique_ptr<LocalAtomicWriteStream> LocalAtomicWriteStream::Create(const QString& path, bool overwrite)
{
    // Over a link to a file the file is written and the link stays, as cp does.
    const QString target = overwrite ? Platform::ResolveLinkToFile(path) : path;
    struct stat existing = {};
    bool exists = false;
    if (::fstatat(AT_FDCWD, Platform::EncodePath(target).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        exists = true;
    else if (errno != ENOENT)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(path));
    if (exists && !overwrite)
        throw IoError(QStringLiteral("The file '%1' already exists.").arg(path));
    if (exists && S_ISDIR(existing.st_mode))
        ThrowErrno(EISDIR, QStringLiteral("Could not create '%1'").arg(path));

    // Owner-only while written; Close() gives it its final mode.
    QString temp;
    const int fd = Platform::CreateUniqueTemporary(target, 0600, temp);
    auto stream = std::unique_ptr<LocalAtomicWriteStream>(new LocalAtomicWriteStream(fd, target, temp, overwrite));
    // A replaced file keeps its permissions; a new one gets the umask's.
    stream->m_finalMode
        = exists && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : Platform::DefaultFileMode();
    stream->m_replaces = exists;
    return stream;
}

void LocalAtomicWriteStream::SetFinalMode(quint32 mode)
{
    m_finalMode = static_cast<mode_t>(mode);
}

LocalAtomicWriteStream::~LocalAtomicWriteStream()
{
    Abort();
}

void LocalAtomicWriteStream::Close()
{
    if (m_done)
        return;
    try {
        // A new file is not synced (copies of many files would crawl); the rename still
        // guarantees that its name shows only complete content. One that replaces another
        // is: the rename must never point the name at data that is not on the disk yet.
        if (::fchmod(Fd(), m_finalMode) != 0)
            ThrowLastErrno(QStringLiteral("Could not set the permissions of '%1'").arg(m_target));
        FlushAndClose(m_replaces);
        if (m_overwrite) {
            if (::rename(Platform::EncodePath(m_temp).constData(), Platform::EncodePath(m_target).constData()) != 0)
                ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_target));
        } else if (!Platform::TryRenameNoReplace(m_temp, m_target, false)) {
            throw IoError(QStringLiteral("The file '%1' already exists.").arg(m_target));
        }
    } catch (const NorvaneError&) {
        Abort();
        throw;
    }
    m_done = true;
}

void LocalAtomicWriteStream::Abort() noexcept
{
    if (m_done)
        return;
    m_done = true;
    Discard();
    ::unlink(Platform::EncodePath(m_temp).constData());
}

// ---- LocalInPlaceWriteStream ----

LocalInPlaceWriteStream::LocalInPlaceWriteStream(int fd, QString path)
    : LocalFdWriteStream(fd, std::move(path))
{
}

std::unique_ptr<LocalInPlaceWriteStream> LocalInPlaceWriteStream::Open(const QString& path)
{
    // O_NONBLOCK keeps a FIFO planted at the path from hanging the open; the type check
    // below refuses it anyway. O_NOFOLLOW refuses a link, so only the named file is touched.
    struct stat st = {};
    const int fd
        = OpenWithInfo(AT_FDCWD, Platform::EncodePath(path), path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, st);
    if (fd < 0) {
        if (errno == ELOOP)
            throw IoError(QStringLiteral("Could not open '%1': it is a symbolic link.").arg(path));
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(QStringLiteral("Could not open '%1': it is not a regular file.").arg(path));
    }
    if (st.st_nlink > 1) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<LocalInPlaceWriteStream>(new LocalInPlaceWriteStream(fd, path));
}

LocalInPlaceWriteStream::~LocalInPlaceWriteStream()
{
    Abort();
}

void LocalInPlaceWriteStream::Close()
{
    if (IsOpen())
        FlushAndClose(true);
}

void LocalInPlaceWriteStream::Abort() noexcept
{
    Discard();
}

} // namespace Norvane
