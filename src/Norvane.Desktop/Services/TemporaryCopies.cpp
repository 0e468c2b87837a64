#include "Norvane.Desktop/Services/TemporaryCopies.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"
#include "Norvane.Core/SafeNames.h"

#include <QDir>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Norvane {

namespace {

QString NewId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString SafeName(const QString& name)
{
    return IsSafeEntryName(name) ? name : QStringLiteral("file");
}

// A new file only this user can read and write; never through a link, never over another.
int CreatePrivateFile(const QString& path)
{
    const int fd
        = ::open(Platform::EncodePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(path));
    return fd;
}

} // namespace

QString TemporaryCopies::ElevatedFolder()
{
    return Platform::PrivateCacheDir(QStringLiteral("elevated"));
}

QString TemporaryCopies::LogFilterFolder()
{
    return Platform::PrivateCacheDir(QStringLiteral("logfilter"));
}

TemporaryCopies::ElevatedSlot TemporaryCopies::CreateElevatedSlot(const QString& name)
{
    const QString folder = ElevatedFolder() + QLatin1Char('/') + NewId();
    if (::mkdir(Platform::EncodePath(folder).constData(), 0700) != 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(folder));
    const QString copy = folder + QLatin1Char('/') + SafeName(name);
    try {
        Platform::CloseOrThrow(CreatePrivateFile(copy), QStringLiteral("Could not create '%1'").arg(copy));
    } catch (...) {
        TryDeleteDirectory(folder);
        throw;
    }
    return { folder, copy };
}

QString TemporaryCopies::DownloadToTemp(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    const QString local = LogFilterFolder() + QLatin1Char('/') + NewId() + QLatin1Char('-') + SafeName(path.Name());
    std::unique_ptr<ReadStream> source = provider.OpenRead(path, token);
    const int fd = CreatePrivateFile(local);
    const QString what = QStringLiteral("Could not write '%1'").arg(local);
    try {
        std::vector<char> buffer(BufferBytes);
        for (;;) {
            ThrowIfCancellationRequested(token);
            const qint64 got = source->Read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (got <= 0)
                break;
            Platform::WriteAll(fd, buffer.data(), got, what);
        }
        source->Close();
    } catch (...) {
        ::close(fd);
        TryDeleteFile(local);
        throw;
    }
    try {
        Platform::CloseOrThrow(fd, what);
    } catch (...) {
        TryDeleteFile(local);
        throw;
    }
    return local;
}

void TemporaryCopies::TryDeleteDirectory(const QString& folder)
{
    if (!folder.isEmpty())
        QDir(QDir(folder).absolutePath()).removeRecursively();
}

void TemporaryCopies::TryDeleteFile(const QString& file)
{
    if (!file.isEmpty())
        ::unlink(Platform::EncodePath(file).constData());
}

} // namespace Norvane
