#include "Norvane.Core/IO/AtomicFile.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/IO/UniqueFd.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

void WriteTemporary(const QByteArray& tmp, const QString& tmpPath, const QByteArray& content, bool ownerOnly)
{
    // A symbolic link at the temporary name is refused rather than followed.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    UniqueFd fd(::open(tmp.constData(), flags, ownerOnly ? 0600 : 0666));
    if (fd.Get() < 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(tmpPath));
    // A leftover temporary file keeps its old mode through O_TRUNC.
    if (ownerOnly && ::fchmod(fd.Get(), 0600) != 0)
        ThrowLastErrno(QStringLiteral("Could not restrict '%1'").arg(tmpPath));
    Platform::WriteAll(
        fd.Get(), content.constData(), content.size(), QStringLiteral("Could not write '%1'").arg(tmpPath));
    if (::fsync(fd.Get()) != 0)
        ThrowLastErrno(QStringLiteral("Could not flush '%1'").arg(tmpPath));
    Platform::CloseOrThrow(fd.Release(), QStringLiteral("Could not write '%1'").arg(tmpPath));
}

void SyncFolder(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has happened; a folder that cannot be opened or synced (some file systems
    // refuse) does not undo it, so only a real I/O error is reported.
    if (fd.Get() >= 0 && ::fsync(fd.Get()) != 0 && errno == EIO)
        ThrowLastErrno(QStringLiteral("Could not flush the folder of '%1'").arg(path));
}

} // namespace

void AtomicFile::Write(const QString& path, const QByteArray& content, Options options)
{
    if (path.isEmpty())
        throw ArgumentError(QStringLiteral("path"));
    const QString tmpPath = path + QStringLiteral(".tmp");
    const QByteArray tmp = QFile::encodeName(tmpPath);
    const QByteArray target = QFile::encodeName(path);
    try {
        WriteTemporary(tmp, tmpPath, content, options.OwnerOnly);
        if (::rename(tmp.constData(), target.constData()) != 0)
            ThrowLastErrno(QStringLiteral("Could not replace '%1'").arg(path));
    } catch (const NorvaneError&) {
        const int saved = errno;
        ::unlink(tmp.constData());
        errno = saved;
        throw;
    }
    SyncFolder(path);
}

} // namespace Norvane
