/*
 * Replaces a file's content by way of a temporary file that is renamed over it. Write settles the
 * real target and its mode, WriteTemporary fills and syncs the temporary, and SyncFolder runs
 * after the rename to make the new directory entry durable.
 */
#include "Norvane.Core/IO/AtomicFile.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

using Platform::EncodePath;

void WriteTemporary(int rawFd, const QString& tmpPath, const QByteArray& content, std::optional<mode_t> mode)
{
    // Takes ownership at once, so each throw below still closes the descriptor.
    UniqueFd fd(rawFd);
    // Set explicitly because the umask can narrow the mode given at creation but does not affect
    // fchmod; done before any content is written.
    if (mode && ::fchmod(fd.Get(), *mode) != 0)
        ThrowLastErrno(QStringLiteral("Could not set the permissions of '%1'").arg(tmpPath));
    Platform::WriteAll(fd.Get(), content, QStringLiteral("Could not write '%1'").arg(tmpPath));
    // Must precede the rename, or a crash could leave the new name pointing at data that never
    // reached the disk.
    if (::fsync(fd.Get()) != 0)
        ThrowLastErrno(QStringLiteral("Could not flush '%1'").arg(tmpPath));
    // Release keeps the destructor from closing the descriptor a second time.
    Platform::CloseOrThrow(fd.Release(), QStringLiteral("Could not write '%1'").arg(tmpPath));
}

void SyncFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    UniqueFd fd(::open(EncodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems refuse to open or sync a folder; only a real I/O error counts.
    if (fd.Get() >= 0 && ::fsync(fd.Get()) != 0 && errno == EIO)
        ThrowLastErrno(QStringLiteral("'%1' was written, but its folder could not be flushed to the disk").arg(path));
}

} // namespace

void AtomicFile::Write(const QString& path, const QByteArray& content, Options options)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    // Renaming over the link itself would replace the link, not the file behind it.
    const QString target = Platform::ResolveLinkToFile(path);
    std::optional<mode_t> mode;
    struct stat existing = {};
    if (options.OwnerOnly)
        mode = 0600;
    else if (::stat(EncodePath(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;

    QString tmpPath;
    const int fd = Platform::CreateUniqueTemporary(target, options.OwnerOnly ? 0600 : 0666, tmpPath);
    const QByteArray tmp = EncodePath(tmpPath);
    try {
        WriteTemporary(fd, tmpPath, content, mode);
        if (::rename(tmp.constData(), EncodePath(target).constData()) != 0)
            ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(path));
    } catch (const NorvaneError&) {
        ::unlink(tmp.constData());
        throw;
    }
    // Outside the try block, since after the rename there is no temporary left to remove.
    SyncFolder(target);
}

} // namespace Norvane
