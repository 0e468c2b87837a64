#include "Norvane.Core/Elevation/AdminFileSystemProvider.h"

#include "Norvane.Core/Elevation/IElevatedSession.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/LocalFileStreams.h"
#include "Norvane.Core/NameComparer.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QUuid>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace detail {
namespace {

const QString AdminScheme = QStringLiteral("admin");

void RemoveStaging(const QString& stagingFile)
{
    ::unlink(EncodeFileName(stagingFile).constData());
    ::rmdir(EncodeFileName(stagingFile.left(stagingFile.lastIndexOf(QLatin1Char('/')))).constData());
}

// The staging file, created empty and private by this user: the worker only ever writes
// into a file that already belongs to us.
int CreateStagingFile(const QString& path)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        RemoveStaging(path);
        ThrowErrno(error, QStringLiteral("Could not create the staging file '%1'").arg(path));
    }
    return fd;
}

// The written bytes reach the protected target only on a successful Close; an aborted
// write never commits. When the worker refuses the copy, the staged file stays and the
// error names it, so the user's work is never lost.
class AdminUploadStream final : public LocalFdWriteStream
{
public:
    AdminUploadStream(int fd, std::shared_ptr<IElevatedSession> session, QString staging, QString target)
        : LocalFdWriteStream(fd, target)
        , m_session(std::move(session))
        , m_staging(std::move(staging))
        , m_target(std::move(target))
    {
    }
    ~AdminUploadStream() override { Abort(); }

    void Close() override
    {
        if (m_done)
            return;
        FlushAndClose(false);
        m_done = true;
        try {
            // The staging file is private (0600); a new target gets the mode of what was copied.
            m_session->Copy(m_staging, m_target, true, m_mode);
        } catch (const NorvaneError& error) {
            throw IoError(QStringLiteral("%1 The written data is kept in '%2'.").arg(error.Message(), m_staging));
        }
        RemoveStaging(m_staging);
    }

    void Abort() noexcept override
    {
        if (m_done)
            return;
        m_done = true;
        Discard();
        RemoveStaging(m_staging);
    }

    void SetFinalMode(quint32 mode) override { m_mode = mode & 0777; }

private:
    std::shared_ptr<IElevatedSession> m_session;
    QString m_staging;
    QString m_target;
    std::optional<quint32> m_mode;
    bool m_done = false;
};

// The user's name, or the number when the system knows none.
QString UserName(quint32 uid)
{
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
        && found->pw_name != nullptr)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace
} // namespace detail

AdminFileSystemProvider::AdminFileSystemProvider(std::shared_ptr<IElevatedSession> session)
    : m_session(std::move(session))
{
}

QString AdminFileSystemProvider::Scheme() const
{
    return detail::AdminScheme;
}

// Local names on this platform are case-sensitive, and so are the worker's.
ProviderCapabilities AdminFileSystemProvider::Capabilities() const
{
    return ProviderCapabilities::RandomWrite | ProviderCapabilities::CaseSensitive;
}

NameComparer AdminFileSystemProvider::GetNameComparer() const
{
    return NameComparer::Ordinal();
}

IElevatedSession& AdminFileSystemProvider::Session() const
{
    if (!m_session || !m_session->IsConnected())
        throw InvalidOperationError(QStringLiteral("No administrator session is active."));
    return *m_session;
}

std::optional<ItemIdentity> AdminFileSystemProvider::Identity(const VfsPath& path, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    struct stat info = {};
    if (path.HasContainer() || path.Path().isEmpty() || ::stat(EncodeFileName(path.Path()).constData(), &info) != 0)
        return std::nullopt;
    return ItemIdentity { static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino) };
}

VfsPath AdminFileSystemProvider::ResolveFolder(const VfsPath& folder, CancellationToken token)
{
    if (folder.HasContainer() || folder.Path().isEmpty())
        return folder;
    return VfsPath(detail::AdminScheme, Session().ResolveFolder(folder.Path(), token));
}

std::optional<ForeignLink> AdminFileSystemProvider::ForeignLinkAt(const VfsPath& folder, CancellationToken token)
{
    const std::optional<VfsPath> parent = folder.Parent();
    if (folder.HasContainer() || !parent || folder.Name().isEmpty())
        return std::nullopt;
    IElevatedSession& session = Session();
    // The folder above as it stands now, so the item looked at is the one the resolve follows.
    const QString above = session.ResolveFolder(parent->Path(), token);
    const std::optional<ElevatedEntry> entry = session.Stat(
        above.endsWith(QLatin1Char('/')) ? above + folder.Name() : above + QLatin1Char('/') + folder.Name(), token);
    // Root's links and the administrator's own are followed as ever; anyone else's could have
    // been pointed anywhere since the administrator last looked.
    if (!entry || !entry->IsSymlink || entry->LinkOwner == 0 || entry->LinkOwner == ::getuid())
        return std::nullopt;
    return ForeignLink { entry->Name, detail::UserName(entry->LinkOwner), ResolveFolder(folder, token) };
}

VfsPath AdminFileSystemProvider::ToAdminPath(const VfsPath& localPath)
{
    return VfsPath(detail::AdminScheme, localPath.Path());
}

FileSystemEntry AdminFileSystemProvider::ToEntry(const VfsPath& path, const ElevatedEntry& entry)
{
    // No creation time is known.
    FileSystemEntry result { entry.Name, path, entry.Size, entry.Modified, DateTimeOffset::MinValue(),
        entry.IsHidden ? FileEntryAttributes::Hidden : FileEntryAttributes::None, entry.IsDirectory, entry.IsSymlink };
    return result;
}

QString AdminFileSystemProvider::TempFilePath(const QString& name)
{
    // The worker follows no link on a path: the user's own staging folder is named as the
    // folder it is (a runtime or temp folder may be reached through a link).
    QString base = Platform::PrivateRuntimeDir(QStringLiteral("admin"));
    if (char* real = ::realpath(EncodeFileName(base).constData(), nullptr)) {
        base = DecodeFileName(QByteArrayView(real));
        std::free(real);
    }
    const QString folder = base + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
    if (::mkdir(EncodeFileName(folder).constData(), 0700) != 0)
        ThrowLastErrno(QStringLiteral("Could not create the staging folder '%1'").arg(folder));
    return folder + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("file") : name);
}

QList<FileSystemEntry> AdminFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    return EnumerateListing(directory, token).Entries;
}

DirectoryListing AdminFileSystemProvider::EnumerateListing(const VfsPath& directory, CancellationToken token)
{
    ElevatedListing listed = Session().ListAll(directory.Path(), token);
    DirectoryListing result { {}, std::move(listed.Unlisted) };
    result.Entries.reserve(listed.Entries.size());
    for (const ElevatedEntry& entry : listed.Entries) {
        ThrowIfCancellationRequested(token);
        if (!IsSafeEntryName(entry.Name)) {
            result.Unlisted.append(UnlistedEntry { entry.Name,
                QStringLiteral(
                    "The name holds a '\\', a carriage return or a line feed, which no path here can carry.") });
            continue;
        }
        result.Entries.append(ToEntry(directory.AppendName(entry.Name), entry));
    }
    return result;
}

bool AdminFileSystemProvider::Exists(const VfsPath& path, CancellationToken token)
{
    return GetEntry(path, token).has_value();
}

std::optional<FileSystemEntry> AdminFileSystemProvider::GetEntry(const VfsPath& path, CancellationToken token)
{
    const std::optional<ElevatedEntry> entry = Session().Stat(path.Path(), token);
    if (!entry)
        return std::nullopt;
    return ToEntry(path, *entry);
}

std::unique_ptr<ReadStream> AdminFileSystemProvider::OpenRead(const VfsPath& path, CancellationToken token)
{
    IElevatedSession& session = Session();
    const QString staging = TempFilePath(path.Name());
    ::close(detail::CreateStagingFile(staging));
    try {
        session.Copy(path.Path(), staging, true, token);
        std::unique_ptr<ReadStream> stream = LocalReadStream::Open(staging);
        // The open stream keeps the bytes; the name goes at once, so nothing is left over.
        detail::RemoveStaging(staging);
        return stream;
    } catch (...) {
        detail::RemoveStaging(staging);
        throw;
    }
}

std::unique_ptr<WriteStream> AdminFileSystemProvider::OpenWrite(
    const VfsPath& path, bool overwrite, CancellationToken token)
{
    if (!overwrite && Exists(path, token))
        throw IoError(QStringLiteral("'%1' already exists.").arg(path.Path()));
    Session();
    const QString staging = TempFilePath(path.Name());
    const int fd = detail::CreateStagingFile(staging);
    return std::make_unique<detail::AdminUploadStream>(fd, m_session, staging, path.Path());
}

void AdminFileSystemProvider::CreateDirectory(const VfsPath& path, CancellationToken token)
{
    Session().CreateDirectory(path.Path(), token);
}

void AdminFileSystemProvider::Delete(const VfsPath& path, bool /*permanent*/, CancellationToken token)
{
    IElevatedSession& session = Session();
    const std::optional<ElevatedEntry> entry = session.Stat(path.Path(), token);
    session.Delete(path.Path(), entry && entry->IsDirectory, token);
}

bool AdminFileSystemProvider::DeleteEmptyDirectory(const VfsPath& path, CancellationToken token)
{
    IElevatedSession& session = Session();
    const std::optional<ElevatedEntry> found = session.Stat(path.Path(), token);
    if (!found)
        return true;
    if (!found->IsDirectory)
        throw IoError(QStringLiteral("'%1' is not a folder.").arg(path.Path()));
    try {
        // Not recursive: the worker's rmdir refuses a folder that holds anything.
        session.Delete(path.Path(), false, token);
        return true;
    } catch (const IoError&) {
        const std::optional<ElevatedEntry> entry = session.Stat(path.Path(), token);
        if (!entry)
            return true;
        if (entry->IsDirectory && !session.List(path.Path(), token).isEmpty())
            return false;
        throw;
    }
}

void AdminFileSystemProvider::Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token)
{
    Session().Rename(source.Path(), destination.Path(), token);
}

} // namespace Norvane
