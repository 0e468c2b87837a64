/*
 * Opens a file in the program the desktop names for its type, off the UI thread. LaunchAsync hands
 * the work to a pool, where Launch settles on a local path: a file-scheme path is used as it is,
 * while anything else is first copied by CopyToTemp. An xdg-mime query then picks between xdg-open
 * and the open-with chooser. Copies outlive the launch because the opened program may still be
 * reading them, so the first launcher constructed in the process queues a cleanup of old ones.
 */
#include "Norvane.App/Services/ShellFileLauncher.h"

#include "Norvane.App/Services/IOpenWithChooser.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/FileSystem/IVfsRegistry.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/Platform/DetachedProcess.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Core/Threading.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Norvane {

// Asks xdg-mime for the default program of the file's type; blank output means there is none. A
// query that cannot start or takes longer than ten seconds counts as yes.
bool ShellFileLauncher::HasAssociation(const QString& path)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        return true;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), mime });
    if (!query.waitForFinished(10000)) {
        query.kill();
        // Waits for the killed process to end, because a QProcess must not be destroyed while its
        // program still runs.
        query.waitForFinished();
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

ShellFileLauncher::ShellFileLauncher(std::shared_ptr<IVfsRegistry> registry, std::shared_ptr<IOpenWithChooser> chooser)
    : m_registry(std::move(registry))
    , m_chooser(std::move(chooser))
{
    if (!m_registry)
        throw ArgumentError(QStringLiteral("registry"));
    // Copies are left for the program that opened them; a day later nobody needs them.
    static std::once_flag cleaned;
    std::call_once(cleaned, [] { ThreadPools::Disk()->start([] { RemoveStaleCopies(); }); });
}

QFuture<void> ShellFileLauncher::LaunchAsync(const VfsPath& file, CancellationToken token)
{
    // The copy, the type query and the start all block; the UI thread only waits for the end.
    auto registry = m_registry;
    auto chooser = m_chooser;
    // The worker gets its own launcher built from the shared pointers, so this object may go away
    // while the launch runs. Building it queues no second cleanup, since the once flag is shared
    // by the whole process.
    return RunAsync(
        ThreadPools::Processes(),
        [launcher = ShellFileLauncher(registry, chooser), file, token] { launcher.Launch(file, token); }, token);
}

void ShellFileLauncher::Launch(const VfsPath& file, CancellationToken token) const
{
    QString localPath;
    QString workingFolder;
    if (file.Scheme() == QLatin1String("file")) {
        localPath = file.Path();
        // The program starts in the file's own folder; a path without a local parent starts in the
        // temp folder instead.
        const auto parent = file.Parent();
        workingFolder = parent && parent->Scheme() == QLatin1String("file") ? parent->Path() : QDir::tempPath();
    } else {
        localPath = CopyToTemp(file, token);
        workingFolder = QFileInfo(localPath).absolutePath();
    }
    // Last look at the token: from here on a cancel no longer keeps the program from starting.
    ThrowIfCancellationRequested(token);
    if (!HasAssociation(localPath)) {
        StartOpenWith(localPath);
        return;
    }
    StartShell(localPath, workingFolder);
}

void ShellFileLauncher::StartShell(const QString& path, const QString& workingFolder) const
{
    try {
        Platform::StartDetached(QStringLiteral("xdg-open"), { path }, workingFolder);
    } catch (const ItemError& error) {
        throw IoError(error.Message());
    }
}

void ShellFileLauncher::StartOpenWith(const QString& path) const
{
    if (!m_chooser)
        throw IoError(QStringLiteral("No program is associated with '%1'.").arg(QFileInfo(path).fileName()));
    m_chooser->OpenWith(path);
}

QString ShellFileLauncher::CopiesFolder()
{
    return Platform::PrivateCacheDir(QStringLiteral("open"));
}

QString ShellFileLauncher::CopyToTemp(const VfsPath& file, CancellationToken token) const
{
    const std::shared_ptr<IFileSystemProvider> provider = m_registry->GetProvider(file);
    // A random name per launch keeps copies with equal file names apart, and mkdir fails on a path
    // that exists, so a folder already there is never reused.
    const QString folder = CopiesFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
    if (::mkdir(Platform::EncodePath(folder).constData(), 0700) != 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(folder));
    // A server's name could reach outside the folder; such a name is replaced, not followed.
    const QString name = IsSafeEntryName(file.Name()) ? file.Name() : QStringLiteral("file");
    const QString localPath = folder + QLatin1Char('/') + name;

    std::unique_ptr<ReadStream> source = provider->OpenRead(file, token);
    // Never executable, never through a link, never over something already there.
    const int fd = ::open(
        Platform::EncodePath(localPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not create '%1'").arg(localPath));
    try {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            ThrowIfCancellationRequested(token);
            const qint64 got = source->Read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (got <= 0)
                break;
            Platform::WriteAll(fd, buffer.data(), got, QStringLiteral("Could not write '%1'").arg(localPath));
        }
        source->Close();
        // Some file systems report a failed write only at close, so the copy counts as complete
        // only once this succeeds.
        Platform::CloseOrThrow(fd, QStringLiteral("Could not write '%1'").arg(localPath));
    } catch (...) {
        ::close(fd);
        ::unlink(Platform::EncodePath(localPath).constData());
        ::rmdir(Platform::EncodePath(folder).constData());
        throw;
    }
    return localPath;
}

void ShellFileLauncher::RemoveStaleCopies()
{
    QString root;
    try {
        root = CopiesFolder();
    } catch (const NorvaneError&) {
        return; // a folder that cannot be trusted is never cleaned either
    }
    // Age is the folder's own modification time, set when the copy is created in it and not when
    // the copy's content changes. A folder last changed on Monday at 10:00 UTC goes at the first
    // cleanup after Tuesday 10:00.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList folders
        = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& folder : folders) {
        if (folder.lastModified().toUTC() < limit)
            QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

} // namespace Norvane
