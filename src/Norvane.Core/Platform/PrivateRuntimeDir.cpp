#include "Norvane.Core/Platform/PrivateRuntimeDir.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/SafeNames.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane::Platform {

namespace {

struct FileDescriptor
{
    int Fd;
    ~FileDescriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Why a folder cannot be trusted as private, or an empty text when it can: it must be a real
// folder (not a link to one), belong to this user and be closed to everyone else.
QString Distrust(const struct stat& st, const QString& path)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("The private folder '%1' is a symbolic link.").arg(path);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("The private folder '%1' is not a folder.").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("The private folder '%1' belongs to another user.").arg(path);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("The private folder '%1' is open to other users (mode %2).")
            .arg(path)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

// Creates the folder 0700 when it is missing and checks what is there without following a
// link, so a folder planted or redirected by someone else is refused, never used.
void EnsurePrivateFolder(const QString& path)
{
    const QByteArray native = Platform::EncodePath(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        ThrowLastErrno(QStringLiteral("Could not create the private folder '%1'").arg(path));
    const FileDescriptor dir { ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
    struct stat st
    {
    };
    if (dir.Fd < 0) {
        const int error = errno;
        // O_NOFOLLOW reports a link as ELOOP and O_DIRECTORY a non-folder as ENOTDIR; lstat
        // tells which, for the message.
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(native.constData(), &st) == 0)
            throw IoError(Distrust(st, path));
        ThrowErrno(error, QStringLiteral("Could not open the private folder '%1'").arg(path));
    }
    if (::fstat(dir.Fd, &st) != 0)
        ThrowLastErrno(QStringLiteral("Could not inspect the private folder '%1'").arg(path));
    if (const QString reason = Distrust(st, path); !reason.isEmpty())
        throw IoError(reason);
}

// $XDG_RUNTIME_DIR only counts when it is an absolute path to a folder of this user that
// nobody else may enter; otherwise the temp folder serves.
std::optional<QString> UsableXdgRuntimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (xdg.isEmpty() || !QDir::isAbsolutePath(xdg))
        return std::nullopt;
    struct stat st
    {
    };
    if (::lstat(Platform::EncodePath(xdg).constData(), &st) != 0 || !Distrust(st, xdg).isEmpty())
        return std::nullopt;
    return xdg;
}

} // namespace

QString PrivateRuntimeDir(const QString& purpose)
{
    if (!IsSafeEntryName(purpose))
        throw ArgumentError(QStringLiteral("purpose"), QStringLiteral("'%1' is not a valid folder name.").arg(purpose));

    // Under the shared temp folder the name carries the user id, so users never collide and
    // a folder that someone else made first is refused rather than shared.
    QString parent;
    if (const auto xdg = UsableXdgRuntimeDir())
        parent = QDir(*xdg).filePath(QStringLiteral("NorvaneVarnock"));
    else
        parent = QDir(QDir::tempPath()).filePath(QStringLiteral("NorvaneVarnock-%1").arg(::geteuid()));
    EnsurePrivateFolder(parent);

    const QString folder = parent + QLatin1Char('/') + purpose;
    EnsurePrivateFolder(folder);
    return folder;
}

QString PrivateCacheDir(const QString& purpose)
{
    if (!IsSafeEntryName(purpose))
        throw ArgumentError(QStringLiteral("purpose"), QStringLiteral("'%1' is not a valid folder name.").arg(purpose));
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir(QDir::homePath()).filePath(QStringLiteral(".cache"));
    // The shared cache folder itself is the user's; only the program's own folders below it
    // are made private and checked.
    if (!QDir().mkpath(base))
        throw IoError(QStringLiteral("Could not create the cache folder '%1'.").arg(base));
    const QString parent = QDir(base).filePath(QStringLiteral("NorvaneVarnock"));
    EnsurePrivateFolder(parent);
    const QString folder = parent + QLatin1Char('/') + purpose;
    EnsurePrivateFolder(folder);
    return folder;
}

} // namespace Norvane::Platform
