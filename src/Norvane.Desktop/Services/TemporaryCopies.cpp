/*
 * Creates, protects and removes private local copies of files under two per-user folders. An
 * elevated slot is a folder with a random id, locked for as long as its slot is held;
 * KeepElevatedCopy puts a marker beside it, and SweepElevatedCopies deletes slots that are neither
 * locked nor marked. The lock has to be held until the marker is written, because the sweep takes
 * the lock before it looks for the marker. DownloadToTemp is separate: it streams a provider's
 * file into the log filter folder, which the sweep does not visit.
 */
#include "Norvane.Desktop/Services/TemporaryCopies.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsPath.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"
#include "Norvane.Core/SafeNames.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Norvane {

namespace {

QString NewId()
{
    // Id128 gives the digits without braces or dashes, the form IsSlotName looks for; another
    // format would hide new slots from the sweep.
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

// The marker beside a slot folder that keeps it from every sweep.
QString KeptMarker(const QString& folder)
{
    return folder + QStringLiteral(".kept");
}

bool IsSlotName(const QString& name)
{
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    return id.match(name).hasMatch();
}

// An exclusive lock on the folder, held while its descriptor is open; none when another
// holder has it.
std::shared_ptr<const void> LockFolder(const QString& folder)
{
    const int fd = ::open(Platform::EncodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // LOCK_NB makes a held lock fail at once instead of blocking the sweep. The kernel drops the
    // lock when the process dies, so a slot left by a crash can be locked again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const void>(new int(fd), [](const void* held) {
        const int* descriptor = static_cast<const int*>(held);
        ::close(*descriptor);
        delete descriptor;
    });
}

} // namespace

QString TemporaryCopies::ElevatedFolder()
{
    return Platform::PrivateRuntimeDir(QStringLiteral("elevated"));
}

QString TemporaryCopies::LogFilterFolder()
{
    return Platform::PrivateCacheDir(QStringLiteral("logfilter"));
}

TemporaryCopies::ElevatedSlot TemporaryCopies::CreateElevatedSlot(const QString& name)
{
    const QString folder = ElevatedFolder() + QLatin1Char('/') + NewId();
    // mkdir fails on an existing path, so a slot never takes over a folder that is already there.
    if (::mkdir(Platform::EncodePath(folder).constData(), 0700) != 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(folder));
    const QString copy = folder + QLatin1Char('/') + SafeName(name);
    // Locked before the file is made, so another instance's sweep passes over the slot while it is
    // being filled.
    std::shared_ptr<const void> lock = LockFolder(folder);
    try {
        if (!lock)
            ThrowLastErrno(QStringLiteral("Could not lock '%1'").arg(folder));
        Platform::CloseOrThrow(CreatePrivateFile(copy), QStringLiteral("Could not create '%1'").arg(copy));
    } catch (...) {
        TryDeleteDirectory(folder);
        throw;
    }
    return { folder, copy, std::move(lock) };
}

void TemporaryCopies::KeepElevatedCopy(const ElevatedSlot& slot)
{
    // Without O_EXCL, marking the same slot twice succeeds; O_NOFOLLOW refuses a link in the
    // marker's place.
    const int fd = ::open(
        Platform::EncodePath(KeptMarker(slot.Folder)).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void TemporaryCopies::SweepElevatedCopies()
{
    QString root;
    try {
        root = ElevatedFolder();
    } catch (const NorvaneError& error) {
        qWarning("The elevated copies could not be swept: %s", error.what());
        return;
    }
    const QDir dir(root);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = root + QLatin1Char('/') + name;
        if (IsSlotName(name)) {
            // A slot that another running instance holds is in use; one that is not stays
            // locked while it goes. Whether it is kept is asked only once it is locked: the
            // holder marks a copy kept before it lets go, perhaps after the folder was read.
            const std::shared_ptr<const void> lock = LockFolder(path);
            struct stat marker
            {
            };
            // Only ENOENT counts as unmarked. When lstat fails for another reason the marker's
            // absence is unproven, and the folder stays.
            if (lock && ::lstat(Platform::EncodePath(KeptMarker(path)).constData(), &marker) != 0 && errno == ENOENT)
                TryDeleteDirectory(path);
        } else if (name.endsWith(QStringLiteral(".kept")) && IsSlotName(name.chopped(5))) {
            if (!names.contains(name.chopped(5)))
                TryDeleteFile(path);
        }
    }
}

QString TemporaryCopies::DownloadToTemp(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    const QString local = LogFilterFolder() + QLatin1Char('/') + NewId() + QLatin1Char('-') + SafeName(path.Name());
    // Opened before the local file is created, so a source that cannot be opened leaves nothing to
    // remove.
    std::unique_ptr<ReadStream> source = provider.OpenRead(path, token);
    const int fd = CreatePrivateFile(local);
    const QString what = QStringLiteral("Could not write '%1'").arg(local);
    try {
        std::vector<char> buffer(BufferBytes);
        for (;;) {
            // Asked once per block, so a cancellation waits for at most one read and write of up
            // to 1 MiB.
            ThrowIfCancellationRequested(token);
            const qint64 got = source->Read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (got <= 0)
                break;
            Platform::WriteAll(fd, buffer.data(), got, what);
        }
        // Closed inside the try, so an error reported only at closing also discards the copy.
        source->Close();
    } catch (...) {
        ::close(fd);
        TryDeleteFile(local);
        throw;
    }
    // Kept apart from the try above, whose handler closes fd itself: a second close could hit a
    // descriptor that another thread has just been given.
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
    // An empty path means the current directory to QDir, so without this test an empty name would
    // delete the working folder's contents.
    if (!folder.isEmpty())
        QDir(QDir(folder).absolutePath()).removeRecursively();
}

void TemporaryCopies::TryDeleteFile(const QString& file)
{
    // unlink removes a link itself, not the file it points to.
    if (!file.isEmpty())
        ::unlink(Platform::EncodePath(file).constData());
}

} // namespace Norvane
