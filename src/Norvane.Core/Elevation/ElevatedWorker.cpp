#include "Norvane.Core/Elevation/ElevatedWorker.h"

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/Elevation/ProtectedFileCopy.h"
#include "Norvane.Core/Elevation/RootFileOps.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/LineSocket.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/UniqueFd.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace detail {
namespace {

constexpr int ConnectTimeoutMs = 15000;
constexpr qsizetype MaxTokenBytes = 256;

// The item `name` in `folder` as the panel shows it: a link as a link, with its text and its
// owner, and the kind, size and time of what it leads to (its own when it dangles). The
// errno of the first look when the item cannot be examined, else 0.
int Describe(int folder, const char* name, const QString& shownName, WorkerEntry& entry)
{
    struct stat info
    {
    };
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISLNK(info.st_mode)) {
        entry = ElevatedWorker::ToEntry(shownName, info);
        return 0;
    }
    QByteArray text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name, text.data(), text.size());
    text.truncate(length < 0 ? 0 : length);
    const uid_t owner = info.st_uid;
    struct stat target
    {
    };
    if (::fstatat(folder, name, &target, AT_NO_AUTOMOUNT) == 0)
        info = target;
    entry = ElevatedWorker::ToEntry(shownName, info);
    entry.Link = true;
    entry.LinkTarget = DecodeFileName(text);
    entry.LinkOwner = static_cast<qint64>(owner);
    return 0;
}

// The folder's items; those that cannot be examined are named in `unlisted`, never dropped.
// The folder itself is reached by the walk from "/"; its items that are links show as links.
QList<WorkerEntry> List(const QString& path, QList<WorkerUnlisted>& unlisted)
{
    UniqueFd folder = RootFileOps::OpenFolder(path);
    const int fd = folder.Get();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr)
        ThrowLastErrno(QStringLiteral("Could not open the folder '%1'").arg(path));
    folder.Release();
    QList<WorkerEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) {
            const int error = errno;
            if (error != 0) {
                ::closedir(dir);
                ThrowErrno(error, QStringLiteral("Could not list '%1'").arg(path));
            }
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        WorkerEntry entry;
        if (const int error = Describe(fd, item->d_name, DecodeFileName(QByteArrayView(item->d_name)), entry)) {
            if (error != ENOENT) { // else deleted since the folder was read
                unlisted.append({ DecodeFileName(QByteArrayView(item->d_name)),
                    QStringLiteral("Its information could not be read: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(error))) });
            }
            continue;
        }
        entries.append(entry);
    }
    ::closedir(dir);
    return entries;
}

// The item as the listing shows it, reached from its walked folder; nothing when it or a
// folder on its path is not there. A folder on the path that is a link is refused.
QList<WorkerEntry> Stat(const QString& path)
{
    struct stat info
    {
    };
    const QByteArray bytes = EncodeFileName(path);
    if (bytes.count('/') == bytes.size()) {
        const UniqueFd root = RootFileOps::OpenFolder(path);
        if (::fstat(root.Get(), &info) != 0)
            ThrowLastErrno(QStringLiteral("Could not examine '%1'").arg(path));
        return { ElevatedWorker::ToEntry(QString(), info) };
    }
    // A folder on the path that is not there (or is a file) means the item is not there.
    try {
        const RootFileOps::WalkedParent at = RootFileOps::WalkParent(path);
        WorkerEntry entry;
        if (const int error = Describe(at.Folder.Get(), at.Name.constData(), DecodeFileName(at.Name), entry)) {
            if (error == ENOENT || error == ENOTDIR)
                return {};
            ThrowErrno(error, QStringLiteral("Could not examine '%1'").arg(path));
        }
        return { entry };
    } catch (const FileNotFoundError&) {
        return {};
    } catch (const DirectoryNotFoundError&) {
        return {};
    }
}

// The path with every link on it resolved, as it stands now: the panel asks once when it
// enters a folder, so that what it shows, and every later request, names the real folders.
QString Resolve(const QString& path)
{
    char* real = ::realpath(EncodeFileName(path).constData(), nullptr);
    if (real == nullptr)
        ThrowLastErrno(QStringLiteral("Could not open the folder '%1'").arg(path));
    const QString resolved = DecodeFileName(QByteArrayView(real));
    std::free(real);
    return resolved;
}

WorkerResponse Failure(const QString& message)
{
    return WorkerResponse { false, message, std::nullopt };
}

} // namespace
} // namespace detail

QString ElevatedWorker::Required(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        throw ArgumentError(QStringLiteral("value"), QStringLiteral("Missing path."));
    // Only absolute paths: a relative one would depend on the worker's working folder.
    if (!value->startsWith(QLatin1Char('/')) || value->contains(QChar(u'\0')))
        throw ArgumentError(
            QStringLiteral("value"), QStringLiteral("The path '%1' is not an absolute path.").arg(*value));
    return *value;
}

WorkerEntry ElevatedWorker::ToEntry(const QString& name, const struct stat& info)
{
    WorkerEntry entry;
    entry.Name = name;
    entry.Dir = S_ISDIR(info.st_mode);
    entry.Size = entry.Dir ? 0 : static_cast<qint64>(info.st_size);
    entry.ModifiedTicks = DateTimeOffset::FromTimespec(info.st_mtim).UtcTicks();
    entry.Hidden = name.startsWith(QLatin1Char('.'));
    return entry;
}

WorkerResponse ElevatedWorker::Handle(const WorkerRequest& request, const WorkerCheckpoint& checkpoint)
{
    const QString& op = request.Op;
    try {
        WorkerResponse ok { true, std::nullopt, std::nullopt };
        if (op == QLatin1String("list")) {
            ok.Entries = detail::List(Required(request.Path), ok.Unlisted);
        } else if (op == QLatin1String("stat")) {
            ok.Entries = detail::Stat(Required(request.Path));
        } else if (op == QLatin1String("copy")) {
            const QString source = Required(request.Path);
            const QString target = Required(request.Target);
            // Only permission bits: never set-user-ID, set-group-ID or sticky on root's new file.
            std::optional<mode_t> mode;
            if (request.Mode)
                mode = static_cast<mode_t>(*request.Mode & 0777);
            CopyFileReplacing(source, target, request.Overwrite, checkpoint, mode);
        } else if (op == QLatin1String("mkdir")) {
            RootFileOps::MakeFolders(Required(request.Path));
        } else if (op == QLatin1String("resolve")) {
            ok.Path = detail::Resolve(Required(request.Path));
        } else if (op == QLatin1String("delete")) {
            RootFileOps::Delete(Required(request.Path), request.Recursive, checkpoint);
        } else if (op == QLatin1String("rename")) {
            const QString source = Required(request.Path);
            RootFileOps::Rename(source, Required(request.Target));
        } else {
            return detail::Failure(QStringLiteral("Unknown operation '%1'.").arg(op));
        }
        return ok;
    } catch (const OperationCanceledError&) {
        WorkerResponse canceled { false, QStringLiteral("The operation was cancelled."), std::nullopt };
        canceled.Canceled = true;
        return canceled;
    } catch (const ItemError& error) {
        return detail::Failure(error.Message());
    } catch (const ArgumentError& error) {
        return detail::Failure(error.Message());
    }
}

uid_t ElevatedWorker::LaunchingUid()
{
    for (const char* name : { "PKEXEC_UID", "SUDO_UID" }) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        bool ok = false;
        const uint uid = QByteArray(value).toUInt(&ok);
        if (ok)
            return static_cast<uid_t>(uid);
    }
    return ::getuid();
}

int ElevatedWorker::Run(const QString& socketPath)
{
    try {
        Platform::LineSocket input(::dup(STDIN_FILENO));
        pollfd pfd { input.Fd(), POLLIN, 0 };
        // Standard input may be a pipe rather than a socket: read it byte-wise.
        QByteArray line;
        while (line.size() <= detail::MaxTokenBytes) {
            if (::poll(&pfd, 1, detail::ConnectTimeoutMs) <= 0)
                return 1;
            char c = 0;
            const ssize_t got = ::read(input.Fd(), &c, 1);
            if (got <= 0 || c == '\n')
                break;
            if (c != '\r')
                line.append(c);
        }
        if (line.isEmpty() || line.size() > detail::MaxTokenBytes)
            return 1;
        return Serve(socketPath, line, LaunchingUid());
    } catch (const NorvaneError&) {
        return 1;
    }
}

int ElevatedWorker::Serve(const QString& socketPath, const QByteArray& token, uid_t serverUid)
{
    try {
        Platform::LineSocket socket(Platform::ConnectUnixSocket(socketPath, detail::ConnectTimeoutMs));
        // Serve only the user who asked for us: a socket of anyone else is not our program.
        if (Platform::PeerUid(socket.Fd()) != serverUid)
            return 1;
        socket.WriteLine(token);
        // While a request runs the program sends nothing but "cancel"; anything that arrives
        // then (or the end of the connection) stops the request between two entries.
        const WorkerCheckpoint checkpoint = [&socket] {
            try {
                socket.ReadLine(MaxWorkerRequestLineBytes, 0);
            } catch (const TimeoutError&) {
                return;
            }
            throw OperationCanceledError();
        };
        for (;;) {
            const std::optional<QByteArray> line = socket.ReadLine(MaxWorkerRequestLineBytes);
            if (!line)
                break;
            const std::optional<WorkerRequest> request = WorkerJsonContext::DeserializeRequest(*line);
            if (!request || request->Op == QLatin1String("exit"))
                break;
            // A cancel that came after its request had ended has nothing left to stop.
            if (request->Op == QLatin1String("cancel"))
                continue;
            socket.WriteLine(WorkerJsonContext::Serialize(Handle(*request, checkpoint)));
        }
        return 0;
    } catch (const NorvaneError&) {
        // Connection lost, timed out, or a line that is no request: the program is gone or
        // not one we talk to.
        return 1;
    }
}

} // namespace Norvane
