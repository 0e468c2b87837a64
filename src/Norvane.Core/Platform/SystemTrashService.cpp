#include "Norvane.Core/Platform/SystemTrashService.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Norvane {

namespace detail {
namespace {

QByteArray Encode(const QString& path)
{
    return Platform::EncodePath(path);
}

QString Quoted(const QString& path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

QString CouldNotTrash(const QString& path)
{
    return QStringLiteral("Could not move %1 to the trash").arg(Quoted(path));
}

std::optional<struct stat> Lstat(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(Encode(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

QString RealPath(const QString& path, const QString& forError)
{
    char buffer[PATH_MAX];
    if (!::realpath(Encode(path).constData(), buffer))
        ThrowLastErrno(CouldNotTrash(forError));
    return QFile::decodeName(buffer);
}

QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString JoinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString HomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QFile::decodeName(pw->pw_dir);
    return QDir::homePath();
}

QString DataHome()
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (xdg.startsWith(QLatin1Char('/')))
        return xdg;
    return HomeFolder() + QStringLiteral("/.local/share");
}

// A folder the trash may use: a real folder (no symbolic link), owned by us when asked.
bool IsPrivateFolder(const QString& path, bool mustOwn)
{
    const auto st = Lstat(path);
    return st && S_ISDIR(st->st_mode) && (!mustOwn || st->st_uid == ::getuid());
}

// Creates the folder with mode 0700 when missing; false when it is missing and cannot be
// made, or when what is there is not a folder of ours.
bool EnsurePrivateFolder(const QString& path)
{
    if (::mkdir(Encode(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path, true);
}

struct TrashLocation
{
    QString Root; // the trash folder holding "files" and "info"
    QString PathBase; // the folder that info paths are relative to; empty for absolute paths
};

bool PrepareTrash(const QString& root, dev_t device)
{
    if (!EnsurePrivateFolder(root) || !EnsurePrivateFolder(JoinPath(root, QStringLiteral("files")))
        || !EnsurePrivateFolder(JoinPath(root, QStringLiteral("info"))))
        return false;
    // A rename only works inside one file system; a trash folder that is itself a mount
    // would turn the move into a failure half way.
    const auto files = Lstat(JoinPath(root, QStringLiteral("files")));
    return files && files->st_dev == device;
}

// Climbs from `folder` (a real path) to the highest folder on the same device.
QString MountTop(QString folder, dev_t device)
{
    while (folder != QLatin1String("/")) {
        const QString parent = ParentOf(folder);
        const auto st = Lstat(parent);
        if (!st || st->st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

std::optional<TrashLocation> VolumeTrash(const QString& top, dev_t device)
{
    const QString uid = QString::number(::getuid());
    // The administrator's shared folder counts only when it is a real, sticky folder, so
    // other users cannot swap or remove our part of it.
    const QString shared = JoinPath(top, QStringLiteral(".Trash"));
    if (const auto st = Lstat(shared); st && S_ISDIR(st->st_mode) && (st->st_mode & S_ISVTX)) {
        const QString mine = JoinPath(shared, uid);
        if (PrepareTrash(mine, device))
            return TrashLocation { mine, top };
    }
    const QString own = JoinPath(top, QStringLiteral(".Trash-") + uid);
    if (PrepareTrash(own, device))
        return TrashLocation { own, top };
    return std::nullopt;
}

// "name", "name (2)", "name (3)", … with the number before the extension.
QString Candidate(const QString& name, int attempt)
{
    if (attempt == 1)
        return name;
    const QString suffix = QStringLiteral(" (%1)").arg(attempt);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

} // namespace
} // namespace detail

QString SystemTrashService::HomeTrashDirectory()
{
    return detail::DataHome() + QStringLiteral("/Trash");
}

void SystemTrashService::SendToTrash(const VfsPath& path, CancellationToken token)
{
    using namespace detail;
    ThrowIfCancellationRequested(token);
    if (path.Scheme() != QLatin1String("file"))
        throw NotSupportedError(
            QStringLiteral("Only local files can be moved to the trash (%1).").arg(path.ToString()));
    QString osPath = path.ToLocalPath();
    while (osPath.size() > 1 && osPath.endsWith(QLatin1Char('/')))
        osPath.chop(1);
    if (!osPath.startsWith(QLatin1Char('/')))
        throw ArgumentError(
            QStringLiteral("path"), QStringLiteral("The path to trash must be absolute: %1").arg(Quoted(osPath)));
    const QString name = osPath.mid(osPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw ArgumentError(
            QStringLiteral("path"), QStringLiteral("%1 cannot be moved to the trash.").arg(Quoted(osPath)));

    const auto item = Lstat(osPath);
    if (!item)
        ThrowLastErrno(CouldNotTrash(osPath));
    // The item itself is never resolved (a link goes to the trash as a link); its folder is,
    // so that the mount it lies on and the path recorded are the real ones.
    const QString folder = RealPath(ParentOf(osPath), osPath);
    const QString original = JoinPath(folder, name);
    const auto folderStat = Lstat(folder);
    if (!folderStat)
        ThrowLastErrno(CouldNotTrash(osPath));
    if (folderStat->st_dev != item->st_dev)
        throw IoError(CouldNotTrash(osPath) + QStringLiteral(": it is a mount point."));
    const dev_t device = item->st_dev;

    // The home trash when the item shares its volume, else the item's own volume's trash.
    std::optional<TrashLocation> trash;
    QString dataHome = DataHome();
    QDir().mkpath(dataHome);
    dataHome = RealPath(dataHome, osPath);
    if (const auto home = Lstat(dataHome); home && home->st_dev == device) {
        const QString root = JoinPath(dataHome, QStringLiteral("Trash"));
        if (!PrepareTrash(root, device))
            throw IoError(CouldNotTrash(osPath)
                + QStringLiteral(": the trash folder %1 cannot be used. The item was not deleted.").arg(Quoted(root)));
        trash = TrashLocation { root, QString() };
    } else {
        const QString top = MountTop(folder, device);
        trash = VolumeTrash(top, device);
        if (!trash)
            throw IoError(CouldNotTrash(osPath)
                + QStringLiteral(": the volume mounted at %1 has no usable trash folder. The item was not deleted.")
                      .arg(Quoted(top)));
    }

    if (original == trash->Root || original.startsWith(trash->Root + QLatin1Char('/')))
        throw InvalidOperationError(CouldNotTrash(osPath) + QStringLiteral(": it is in the trash already."));
    if (trash->Root.startsWith(original + QLatin1Char('/')))
        throw InvalidOperationError(CouldNotTrash(osPath) + QStringLiteral(": it holds the trash folder."));

    QString recorded = original;
    if (!trash->PathBase.isEmpty() && trash->PathBase != QLatin1String("/"))
        recorded = original.mid(trash->PathBase.size() + 1);
    else if (trash->PathBase == QLatin1String("/"))
        recorded = original.mid(1);
    const QByteArray info = "[Trash Info]\nPath=" + Encode(recorded).toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";

    const QString filesDir = JoinPath(trash->Root, QStringLiteral("files"));
    const QString infoDir = JoinPath(trash->Root, QStringLiteral("info"));
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString entry = Candidate(name, attempt);
        const QString infoPath = JoinPath(infoDir, entry + QStringLiteral(".trashinfo"));
        // The record claims the name: whoever creates it first owns the entry.
        const int fd = ::open(Encode(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ThrowLastErrno(CouldNotTrash(osPath));
        }
        try {
            Platform::WriteAll(fd, info, CouldNotTrash(osPath));
            if (::fsync(fd) != 0)
                ThrowLastErrno(CouldNotTrash(osPath));
        } catch (...) {
            ::close(fd);
            ::unlink(Encode(infoPath).constData());
            throw;
        }
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(Encode(infoPath).constData());
            ThrowErrno(error, CouldNotTrash(osPath));
        }
        if (token.stop_requested()) {
            ::unlink(Encode(infoPath).constData());
            throw OperationCanceledError();
        }
        bool moved = false;
        try {
            moved = Platform::TryRenameNoReplace(original, JoinPath(filesDir, entry), S_ISDIR(item->st_mode));
        } catch (const NorvaneError&) {
            ::unlink(Encode(infoPath).constData());
            throw;
        }
        if (moved)
            return;
        ::unlink(Encode(infoPath).constData());
        // A stray entry without a record holds the name: try the next one.
    }
    throw IoError(CouldNotTrash(osPath) + QStringLiteral(": no free name in the trash."));
}

} // namespace Norvane
