#include "Norvane.Core/FileSystem/LocalFileStreams.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ExtendedAttributes.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"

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

namespace {

// A new private file for the old content of `target`: beside it, or, where the folder takes
// no new file from this user, in the user's private runtime folder.
int CreateKeptCopy(const QString& target, QString& kept)
{
    try {
        return Platform::CreateUniqueTemporary(target, 0600, kept);
    } catch (const AccessDeniedError&) {
    }
    const QString name = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    return Platform::CreateUniqueTemporary(
        Platform::PrivateRuntimeDir(QStringLiteral("saves")) + QLatin1Char('/') + name, 0600, kept);
}

} // namespace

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

    if (!exists || !S_ISREG(existing.st_mode)) {
        // Owner-only while written; Close() gives it its final mode.
        QString temp;
        const int fd = Platform::CreateUniqueTemporary(target, 0600, temp);
        auto stream = std::unique_ptr<LocalAtomicWriteStream>(new LocalAtomicWriteStream(fd, target, temp, overwrite));
        stream->m_finalMode = Platform::DefaultFileMode();
        stream->m_replaces = exists;
        return stream;
    }

    // Held from here, so what the new file takes is what the very file replaced has.
    UniqueFd original(
        ::open(Platform::EncodePath(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info = {};
    if (!original.IsValid() || ::fstat(original.Get(), &info) != 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    if (!S_ISREG(info.st_mode))
        throw IoError(QStringLiteral("Could not open '%1': it is not a regular file.").arg(path));
    if (info.st_nlink == 1) {
        QString temp;
        int fd = -1;
        try {
            fd = Platform::CreateUniqueTemporary(target, 0600, temp);
        } catch (const AccessDeniedError&) {
            // A folder closed to the writer: only the file itself can take the content.
        }
        if (fd >= 0) {
            auto stream = std::unique_ptr<LocalAtomicWriteStream>(new LocalAtomicWriteStream(fd, target, temp, true));
            stream->m_finalMode = info.st_mode & 07777;
            stream->m_replaces = true;
            if (stream->TakeIdentityOf(original.Get(), info)) {
                stream->m_original.emplace(original.Release());
                return stream;
            }
            stream->Abort();
        }
    }
    return OpenInPlace(target, original.Get(), info);
}

// Tried on the still empty new file, so that a refusal costs nothing; the attributes are
// carried again at the commit, since writing may drop some (a file capability).
bool LocalAtomicWriteStream::TakeIdentityOf(int original, const struct stat& info)
{
    struct stat mine = {};
    if (::fstat(Fd(), &mine) != 0)
        return false;
    // Only root gives a file away; a group is the user's to give only when it is theirs.
    if ((mine.st_uid != info.st_uid || mine.st_gid != info.st_gid) && ::fchown(Fd(), info.st_uid, info.st_gid) != 0)
        return false;
    try {
        Platform::CarryExtendedAttributes(original, Fd(), m_target);
    } catch (const NorvaneError&) {
        return false;
    }
    m_owner = info.st_uid;
    m_group = info.st_gid;
    return true;
}

std::unique_ptr<LocalAtomicWriteStream> LocalAtomicWriteStream::OpenInPlace(
    const QString& target, int original, const struct stat& info)
{
    // No O_TRUNC: the old content stays until the new one is written over it.
    UniqueFd out(
        ::open(Platform::EncodePath(target).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!out.IsValid())
        ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(target));
    struct stat opened = {};
    if (::fstat(out.Get(), &opened) != 0)
        ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(target));
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        throw IoError(QStringLiteral("'%1' was replaced while it was opened; it is left as it was.").arg(target));
    ::fcntl(out.Get(), F_SETFL, ::fcntl(out.Get(), F_GETFL) & ~O_NONBLOCK);

    QString kept;
    qint64 keptLength = 0;
    try {
        UniqueFd copy(CreateKeptCopy(target, kept));
        try {
            Platform::CopyContent(original, copy.Get(), QStringLiteral("Could not read '%1'").arg(target),
                QStringLiteral("Could not write '%1'").arg(kept));
            keptLength = ::lseek(copy.Get(), 0, SEEK_CUR);
            if (keptLength < 0 || ::fdatasync(copy.Get()) != 0)
                ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(kept));
            Platform::CloseOrThrow(copy.Release(), QStringLiteral("Could not write '%1'").arg(kept));
        } catch (const NorvaneError&) {
            ::unlink(Platform::EncodePath(kept).constData());
            throw;
        }
    } catch (const NorvaneError& failure) {
        throw IoError(
            QStringLiteral("Could not keep a copy of '%1' before writing into it, so it is left as it was: %2")
                .arg(target, failure.Message()));
    }
    auto stream
        = std::unique_ptr<LocalAtomicWriteStream>(new LocalAtomicWriteStream(out.Release(), target, QString(), true));
    stream->m_replaces = true;
    stream->m_inPlace = true;
    stream->m_kept = kept;
    stream->m_keptLength = keptLength;
    return stream;
}

void LocalAtomicWriteStream::SetFinalMode(quint32 mode)
{
    m_finalMode = static_cast<mode_t>(mode);
    m_keepsMode = false;
}

LocalAtomicWriteStream::~LocalAtomicWriteStream()
{
    Abort();
}

void LocalAtomicWriteStream::Write(const char* data, qint64 size)
{
    if (!m_inPlace || m_done) {
        LocalFdWriteStream::Write(data, size);
        return;
    }
    try {
        m_touched = m_touched || size > 0;
        LocalFdWriteStream::Write(data, size);
    } catch (const NorvaneError& failure) {
        PutBackAndThrow(failure);
    }
}

void LocalAtomicWriteStream::Flush()
{
    if (!m_inPlace || m_done) {
        LocalFdWriteStream::Flush();
        return;
    }
    try {
        LocalFdWriteStream::Flush();
    } catch (const NorvaneError& failure) {
        PutBackAndThrow(failure);
    }
}

void LocalAtomicWriteStream::Close()
{
    if (m_done)
        return;
    if (m_inPlace) {
        CommitInPlace();
        return;
    }
    try {
        // Written out before the mode and the attributes are set: a write by anyone but root
        // clears set-id bits, and any write drops a file capability.
        LocalFdWriteStream::Flush();
        if (::fchmod(Fd(), m_finalMode) != 0)
            ThrowLastErrno(QStringLiteral("Could not set the permissions of '%1'").arg(m_target));
        if (m_original) {
            Platform::CarryExtendedAttributes(m_original->Get(), Fd(), m_target);
            struct stat written = {};
            if (::fstat(Fd(), &written) != 0)
                ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_target));
            if (written.st_uid != m_owner || written.st_gid != m_group
                || (m_keepsMode && (written.st_mode & 07777) != m_finalMode))
                throw IoError(QStringLiteral(
                    "The new '%1' could not keep its owner, group and permissions; it is left as it was.")
                                  .arg(m_target));
        }
        // A new file is not synced (copies of many files would crawl); the rename still
        // guarantees that its name shows only complete content. One that replaces another
        // is: the rename must never point the name at data that is not on the disk yet.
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
    m_original.reset();
}

void LocalAtomicWriteStream::CommitInPlace()
{
    // The length is cut even when nothing was written.
    m_touched = true;
    try {
        LocalFdWriteStream::Flush();
        const off_t length = ::lseek(Fd(), 0, SEEK_CUR);
        if (length < 0 || ::ftruncate(Fd(), length) != 0 || ::fsync(Fd()) != 0)
            ThrowLastErrno(QStringLiteral("Could not write '%1'").arg(m_target));
    } catch (const NorvaneError& failure) {
        PutBackAndThrow(failure);
    }
    m_done = true;
    // The content is on the disk already: closing cannot lose it.
    Discard();
    ::unlink(Platform::EncodePath(m_kept).constData());
}

void LocalAtomicWriteStream::PutBackAndThrow(const NorvaneError& failure)
{
    m_done = true;
    if (PutBack())
        throw IoError(QStringLiteral("%1; the old content was put back.").arg(failure.Message()));
    throw IoError(QStringLiteral("%1; the old content could not be put back and is kept in '%2'.")
                      .arg(failure.Message(), m_kept));
}

bool LocalAtomicWriteStream::PutBack() noexcept
{
    if (!IsOpen())
        return false;
    try {
        if (m_touched) {
            const UniqueFd copy(::open(Platform::EncodePath(m_kept).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!copy.IsValid() || ::lseek(Fd(), 0, SEEK_SET) != 0) {
                Discard();
                return false;
            }
            Platform::CopyContent(copy.Get(), Fd(), QStringLiteral("Could not read '%1'").arg(m_kept),
                QStringLiteral("Could not write '%1'").arg(m_target));
            if (::ftruncate(Fd(), m_keptLength) != 0 || ::fsync(Fd()) != 0) {
                Discard();
                return false;
            }
        }
    } catch (const NorvaneError&) {
        Discard();
        return false;
    }
    Discard();
    ::unlink(Platform::EncodePath(m_kept).constData());
    return true;
}

void LocalAtomicWriteStream::Abort() noexcept
{
    if (m_done)
        return;
    m_done = true;
    if (m_inPlace) {
        // What cannot be put back stays in the kept copy.
        PutBack();
        return;
    }
    Discard();
    ::unlink(Platform::EncodePath(m_temp).constData());
    m_original.reset();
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
