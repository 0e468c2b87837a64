/*
 * Runs single elevated operations by starting a process with "--elevated-copy" and reading its
 * exit code. Copy, CopyIn and WriteBack each build an argument list and pass it to Run, which
 * blocks until the process ends and maps the code to a result. The async methods do the same work
 * on the process pool, through a temporary service that shares the launcher. CopyIn and WriteBack
 * form a pair: the path and identity that the first returns are what the second needs to find the
 * same file again.
 */
#include "Norvane.Core/Elevation/ElevationService.h"

#include "Norvane.Core/Elevation/ElevatedCopyMode.h"
#include "Norvane.Core/Elevation/ProtectedFileCopy.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"
#include "Norvane.Core/Threading.h"

#include <QFile>
#include <QThreadPool>
#include <QUuid>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Norvane {

ElevationService::ElevationService()
    : ElevationService(std::make_shared<Platform::CommandElevatedLauncher>())
{
}

ElevationService::ElevationService(std::shared_ptr<Platform::IElevatedLauncher> launcher)
    : m_launcher(std::move(launcher))
{
}

bool ElevationService::IsSupported() const
{
    return m_launcher && m_launcher->IsSupported();
}

// An empty path is reported through the future, not thrown at the caller. The overload for lists
// does not look at the single paths.
QFuture<ElevationResult> ElevationService::CopyAsync(const QString& sourceOsPath, const QString& targetOsPath)
{
    if (sourceOsPath.isEmpty())
        return FailedFuture<ElevationResult>(std::make_exception_ptr(ArgumentError(QStringLiteral("sourceOsPath"))));
    if (targetOsPath.isEmpty())
        return FailedFuture<ElevationResult>(std::make_exception_ptr(ArgumentError(QStringLiteral("targetOsPath"))));
    return CopyAsync(QList<std::pair<QString, QString>> { { sourceOsPath, targetOsPath } });
}

QFuture<ElevationResult> ElevationService::CopyAsync(const QList<std::pair<QString, QString>>& pairs)
{
    // The launcher outlives the wait even when the service is released first.
    auto launcher = m_launcher;
    return RunAsync(
        ThreadPools::Processes(), [self = ElevationService(launcher), pairs]() mutable { return self.Copy(pairs); });
}

// Resolves the folder part only and leaves the last name as it is, even if it is a link. With
// "/home/link" leading to "/srv/data", "/home/link/a.txt" becomes "/srv/data/a.txt".
QString ElevationService::ResolveFolders(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Covers a name without a slash (-1) and an item directly under the root (0): neither has a
    // folder to resolve.
    if (slash <= 0)
        return path;
    // Byte for byte: a folder whose name is not UTF-8 must reach root as that very name.
    QByteArray encoded;
    try {
        encoded = Platform::EncodePath(path.left(slash));
    } catch (const ArgumentError&) {
        return path;
    }
    // With a null buffer realpath allocates the result, which is why it is freed below. It fails
    // when a folder is missing or this user may not search it.
    char* real = ::realpath(encoded.constData(), nullptr);
    if (!real)
        return path;
    const QString folder = Platform::DecodeName(real, std::strlen(real));
    std::free(real);
    // The remainder starts with its own slash, so a folder that resolves to "/" is replaced by
    // nothing: "/" and "/a" give "/a", not "//a".
    return (folder == QLatin1String("/") ? QString() : folder) + path.mid(slash);
}

QFuture<ElevatedCopyIn> ElevationService::CopyInAsync(const QString& protectedOsPath, const QString& copyOsPath)
{
    auto launcher = m_launcher;
    return RunAsync(
        ThreadPools::Processes(), [self = ElevationService(launcher), protectedOsPath, copyOsPath]() mutable {
            return self.CopyIn(protectedOsPath, copyOsPath);
        });
}

QFuture<ElevationResult> ElevationService::WriteBackAsync(
    const QString& copyOsPath, const QString& protectedOsPath, const ProtectedFileIdentity& identity)
{
    auto launcher = m_launcher;
    return RunAsync(
        ThreadPools::Processes(), [self = ElevationService(launcher), copyOsPath, protectedOsPath, identity]() mutable {
            return self.WriteBack(copyOsPath, protectedOsPath, identity);
        });
}

// Fails by result when unsupported or given an empty path, but throws when the record file cannot
// be created. The record is removed again whether or not the copy succeeded.
ElevatedCopyIn ElevationService::CopyIn(const QString& protectedOsPath, const QString& copyOsPath)
{
    if (!IsSupported() || protectedOsPath.isEmpty() || copyOsPath.isEmpty())
        return {};
    const QString path = ResolveFolders(protectedOsPath);
    // The elevated copy writes the identity into a file this user made, private to them.
    const QString record = Platform::PrivateRuntimeDir(QStringLiteral("elevation")) + QStringLiteral("/record-")
        + QUuid::createUuid().toString(QUuid::Id128);
    // O_EXCL and O_NOFOLLOW make sure that this call creates the file and does not open something
    // already there. The descriptor is closed at once because the elevated process gets the file
    // by its path.
    const int fd
        = ::open(Platform::EncodePath(record).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(record));
    ::close(fd);
    ElevatedCopyIn result;
    // The user's own files too are handed over as the folders they are in.
    result.Result = Run({ QStringLiteral("--elevated-copy"), QLatin1String(CopyInFlag), path,
        ResolveFolders(copyOsPath), ResolveFolders(record) });
    if (result.Result == ElevationResult::Success) {
        QFile file(record);
        if (file.open(QIODevice::ReadOnly))
            result.Identity = IdentityFromText(QString::fromUtf8(file.readAll()));
        // A copy without a readable identity could not be written back later, so it counts as
        // failed even though the process reported success. Path is set only together with an
        // identity.
        if (result.Identity)
            result.Path = path;
        else
            result.Result = ElevationResult::Failed;
    }
    ::unlink(Platform::EncodePath(record).constData());
    return result;
}

ElevationResult ElevationService::WriteBack(
    const QString& copyOsPath, const QString& protectedOsPath, const ProtectedFileIdentity& identity)
{
    // The path is the one the copy was read at: resolving it again now would follow a link
    // that may have been put there since.
    if (!IsSupported() || copyOsPath.isEmpty() || protectedOsPath.isEmpty())
        return ElevationResult::Failed;
    return Run({ QStringLiteral("--elevated-copy"), QLatin1String(WriteBackFlag), ResolveFolders(copyOsPath),
        protectedOsPath, IdentityToText(identity) });
}

// Puts all pairs into one process, flat and in order: two pairs give five arguments with the
// leading mode. There is a single result for the whole list, and an empty list is Failed.
ElevationResult ElevationService::Copy(const QList<std::pair<QString, QString>>& pairs)
{
    if (!IsSupported() || pairs.isEmpty())
        return ElevationResult::Failed;
    QStringList arguments { QStringLiteral("--elevated-copy") };
    for (const auto& [source, target] : pairs)
        arguments << ResolveFolders(source) << ResolveFolders(target);
    return Run(arguments);
}

ElevationResult ElevationService::Run(const QStringList& arguments)
{
    if (!IsSupported())
        return ElevationResult::Failed;
    std::unique_ptr<Platform::ElevatedProcess> process;
    try {
        // The second argument is the input for the process; a one-shot copy needs none, unlike the
        // session worker with its token.
        process = m_launcher->Start(arguments, {});
    } catch (const IoError&) {
        return ElevationResult::Failed;
    } catch (const NotSupportedError&) {
        return ElevationResult::Failed;
    }
    if (!process)
        return ElevationResult::Failed;
    // Blocks for as long as the prompt and the copy take, which is why the async methods run on
    // the process pool.
    const int code = process->WaitForExit();
    if (code == 0)
        return ElevationResult::Success;
    // The launcher decides which exit codes mean a dismissed prompt, since that depends on how it
    // starts the process.
    return m_launcher->IsDeclined(code) ? ElevationResult::Declined : ElevationResult::Failed;
}

} // namespace Norvane
