/*
 * Routes file operations and remote commands to the open session that a path's authority names.
 * They run through OnSession, which looks the session up, makes the call and turns a failure that
 * left the session lost into a drop and a ConnectionLostError. Connect must have put a session in
 * the table first. The table is the state the threads share; its mutex guards lookups and changes
 * but is released before a session is used, so slow network work on one connection does not hold
 * up another. Callers hold a shared pointer, which keeps a session object alive even when another
 * thread removes it meanwhile.
 */
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/SafeNames.h"

namespace Norvane {

namespace {

// The path comes from the caller, since a RemoteEntry knows only its name. It has no creation time
// either, so Created repeats Modified, and a directory's size is reported as 0 whatever the server
// said.
FileSystemEntry ToEntry(const RemoteEntry& entry, const VfsPath& path)
{
    return FileSystemEntry { .Name = entry.Name,
        .Path = path,
        .Size = entry.IsDirectory ? 0 : entry.Size,
        .Modified = entry.Modified,
        .Created = entry.Modified,
        .Attributes = FileEntryAttributes::None,
        .IsDirectory = entry.IsDirectory,
        .IsSymlink = entry.IsSymlink,
        .ModifiedIsApproximate = entry.ModifiedIsApproximate };
}

// Disposes a session whose connect failed or lost a race; its own failure must not hide
// the one the caller is about to receive.
void DisposeQuietly(IRemoteSession& session) noexcept
{
    try {
        session.Dispose();
    } catch (const std::exception&) {
    }
}

} // namespace

RemoteFileSystemProvider::RemoteFileSystemProvider(std::shared_ptr<IRemoteSessionFactory> factory)
    : m_factory(std::move(factory))
{
    if (!m_factory)
        throw ArgumentError(QStringLiteral("factory"));
    // Read once: the roots handed out by Connect and the check in Rename both compare against this
    // one value.
    m_scheme = m_factory->Scheme();
}

RemoteFileSystemProvider::~RemoteFileSystemProvider() = default;

VfsPath RemoteFileSystemProvider::Connect(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token)
{
    // The id is both the table key and the authority of the paths handed out, so without one the
    // session could not be found again.
    if (!connection.Id || connection.Id->isEmpty())
        throw ArgumentError(QStringLiteral("connection.Id"));
    const QString id = *connection.Id;
    const VfsPath root(m_scheme, QStringLiteral("/"), std::nullopt, id);
    if (const std::shared_ptr<IRemoteSession> live = LiveSession(id)) {
        // LiveSession has already dropped a session that reports IsLost. One that passes that test
        // may still report HasEnded, and then it is replaced here instead of its root being
        // returned.
        if (!live->HasEnded())
            return root;
        Drop(id, live);
    }
    // Logging in happens without the mutex, so two threads may both get here for the same id and
    // each connect a session of its own.
    std::shared_ptr<IRemoteSession> session = m_factory->Create(connection, password);
    try {
        session->Connect(token);
    } catch (...) {
        // The session is not in the table yet, so this is the only place that can dispose it. The
        // original error is then rethrown unchanged.
        DisposeQuietly(*session);
        throw;
    }
    {
        std::lock_guard lock(m_mutex);
        // Settles the race between two connects: the first to insert wins. The other disposes its
        // own session after the lock is released and returns an equal root, because the root
        // depends only on the scheme and the id.
        if (!m_sessions.contains(id)) {
            m_sessions.insert(id, session);
            return root;
        }
    }
    DisposeQuietly(*session);
    return root;
}

void RemoteFileSystemProvider::TryLogIn(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token)
{
    const std::shared_ptr<IRemoteSession> session = m_factory->Create(connection, password);
    try {
        session->Connect(token);
    } catch (...) {
        DisposeQuietly(*session);
        throw;
    }
    // After a successful login a failure to close passes on to the caller, unlike on the error
    // path, where the login failure matters more.
    session->Dispose();
}

QFuture<VfsPath> RemoteFileSystemProvider::ConnectAsync(
    const NetworkConnectionConfig& connection, const std::optional<QString>& password, CancellationToken token)
{
    // The connection and password are captured by copy because the caller may be gone when the
    // task runs. The provider is captured as a bare pointer and has to outlive the task.
    return RunAsync(
        Pool(), [this, connection, password, token] { return Connect(connection, password, token); }, token);
}

void RemoteFileSystemProvider::Disconnect(const std::optional<QString>& connectionId)
{
    if (!connectionId)
        return;
    std::shared_ptr<IRemoteSession> session;
    {
        std::lock_guard lock(m_mutex);
        // Taking the entry out first makes new calls fail with NotConnectedError while the session
        // is being closed. An unknown id yields a null pointer, so disconnecting twice does
        // nothing the second time.
        session = m_sessions.take(*connectionId);
    }
    if (session)
        session->Dispose();
}

QFuture<void> RemoteFileSystemProvider::DisconnectAsync(const std::optional<QString>& connectionId)
{
    return RunAsync(Pool(), [this, connectionId] { Disconnect(connectionId); });
}

bool RemoteFileSystemProvider::IsConnected(const std::optional<QString>& connectionId) const
{
    // "Connected" is said only of a session that still has its server.
    const std::shared_ptr<IRemoteSession> session = TryGetSession(connectionId);
    // A lost session is only reported as not connected here and stays in the table; LiveSession is
    // what removes it.
    return session && !session->IsLost() && !session->HasEnded();
}

void RemoteFileSystemProvider::Dispose()
{
    QList<QString> ids;
    {
        std::lock_guard lock(m_mutex);
        // The ids are copied because Disconnect locks the same mutex and changes the table;
        // calling it with the lock held would deadlock, and iterating the live table would be
        // invalid.
        ids = m_sessions.keys();
    }
    for (const QString& id : ids)
        Disconnect(id);
}

QFuture<void> RemoteFileSystemProvider::DisposeAsync()
{
    return RunAsync(Pool(), [this] { Dispose(); });
}

QString RemoteFileSystemProvider::Scheme() const
{
    return m_scheme;
}

ProviderCapabilities RemoteFileSystemProvider::Capabilities() const
{
    return ProviderCapabilities::RandomWrite | ProviderCapabilities::CaseSensitive;
}

NameComparer RemoteFileSystemProvider::GetNameComparer() const
{
    // Matches the CaseSensitive capability: names that differ only in case are different items.
    return NameComparer::Ordinal();
}

QThreadPool* RemoteFileSystemProvider::Pool() const
{
    return ThreadPools::Network();
}

std::shared_ptr<IRemoteSession> RemoteFileSystemProvider::TryGetSession(
    const std::optional<QString>& connectionId) const
{
    if (!connectionId)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // For an unknown id value() returns a null pointer and, unlike operator[] on a non-const hash,
    // adds no entry.
    return m_sessions.value(*connectionId);
}

std::shared_ptr<IRemoteSession> RemoteFileSystemProvider::LiveSession(const std::optional<QString>& connectionId)
{
    std::shared_ptr<IRemoteSession> session = TryGetSession(connectionId);
    if (!session || !session->IsLost())
        return session;
    // Reading the id is valid here: a session was found, which TryGetSession does only for an id
    // that has a value.
    Drop(*connectionId, session);
    return nullptr;
}

void RemoteFileSystemProvider::Drop(const QString& connectionId, const std::shared_ptr<IRemoteSession>& session)
{
    {
        std::lock_guard lock(m_mutex);
        // Compares the session itself, not just the id. If one thread finds session A lost while
        // another has already reconnected and stored session B, B stays. It also means that of two
        // threads dropping A only one disposes it.
        if (m_sessions.value(connectionId) != session)
            return;
        m_sessions.remove(connectionId);
    }
    DisposeQuietly(*session);
}

std::shared_ptr<IRemoteSession> RemoteFileSystemProvider::Session(const VfsPath& path)
{
    if (auto session = LiveSession(path.Authority()))
        return session;
    throw NotConnectedError(QStringLiteral("No open %1 connection for '%2'. Connect first.")
                                .arg(m_scheme, path.Authority().value_or(QStringLiteral("(none)"))));
}

// The return type is deduced, so this definition has to stand above the members that use it.
template <typename Call> auto RemoteFileSystemProvider::OnSession(const VfsPath& path, Call&& call)
{
    const std::shared_ptr<IRemoteSession> session = Session(path);
    try {
        // Only the call itself is covered. A stream returned by OpenRead or OpenWrite is used
        // later, outside this try, so its failures do not pass through here.
        return call(*session);
    } catch (const ConnectionException& e) {
        // Said once, by the call that found it: later calls fail with NotConnectedError and a
        // connect makes a new session, instead of each reusing a dead one.
        if (!session->IsLost())
            throw;
        Drop(*path.Authority(), session);
        // The session's own exception travels along as Inner(), while the message stays the same.
        throw ConnectionLostError(e.Message(), std::current_exception());
    }
}

QList<FileSystemEntry> RemoteFileSystemProvider::Enumerate(const VfsPath& directory, CancellationToken token)
{
    // Names that had to be left out are lost here; a caller that must report them needs
    // EnumerateListing.
    return EnumerateListing(directory, token).Entries;
}

DirectoryListing RemoteFileSystemProvider::EnumerateListing(const VfsPath& directory, CancellationToken token)
{
    // The session returns the whole listing before the loop starts, so the loop does no network
    // work and its cancellation check only cuts the conversion short.
    const QList<RemoteEntry> entries
        = OnSession(directory, [&](IRemoteSession& session) { return session.List(directory.Path(), token); });
    DirectoryListing listing;
    for (const RemoteEntry& entry : entries) {
        ThrowIfCancellationRequested(token);
        // Tested before the name, because Name then holds the server's raw line and must not
        // become a path.
        if (entry.Unreadable) {
            listing.Unlisted.append(
                UnlistedEntry { entry.Name, QStringLiteral("The server sent a listing line that could not be read.") });
            continue;
        }
        if (!IsSafeEntryName(entry.Name)) {
            // A server may send "a/b" or ".."; as a path it would name another item.
            listing.Unlisted.append(UnlistedEntry {
                entry.Name, QStringLiteral("The server sent a name that cannot be used as a file name.") });
            continue;
        }
        listing.Entries.append(ToEntry(entry, directory.AppendName(entry.Name)));
    }
    return listing;
}

bool RemoteFileSystemProvider::Exists(const VfsPath& path, CancellationToken token)
{
    return OnSession(path, [&](IRemoteSession& session) { return session.Exists(path.Path(), token); });
}

std::optional<FileSystemEntry> RemoteFileSystemProvider::GetEntry(const VfsPath& path, CancellationToken token)
{
    const std::optional<RemoteEntry> entry
        = OnSession(path, [&](IRemoteSession& session) { return session.GetEntry(path.Path(), token); });
    // A missing item is an empty result, not an error; a failed request still throws.
    if (!entry)
        return std::nullopt;
    return ToEntry(*entry, path);
}

std::unique_ptr<ReadStream> RemoteFileSystemProvider::OpenRead(const VfsPath& path, CancellationToken token)
{
    return OnSession(path, [&](IRemoteSession& session) { return session.OpenRead(path.Path(), token); });
}

std::unique_ptr<WriteStream> RemoteFileSystemProvider::OpenWrite(
    const VfsPath& path, bool overwrite, CancellationToken token)
{
    // Every session refuses an existing target itself before a byte is sent (and again, as
    // late as it can, before the upload takes the name): a check here too would ask the
    // server the same question twice.
    return OnSession(path, [&](IRemoteSession& session) { return session.OpenWrite(path.Path(), overwrite, token); });
}

void RemoteFileSystemProvider::CreateDirectory(const VfsPath& path, CancellationToken token)
{
    OnSession(path, [&](IRemoteSession& session) { session.CreateDirectory(path.Path(), token); });
}

void RemoteFileSystemProvider::Delete(const VfsPath& path, bool permanent, CancellationToken token)
{
    // Refused before the session is looked up, so this error comes even when nothing is connected.
    if (!permanent)
        throw NotSupportedError(QStringLiteral("Remote hosts have no recycle bin; delete permanently instead."));
    OnSession(path, [&](IRemoteSession& session) {
        // Files and directories need different session calls, so the kind is asked for first. An
        // item that is not found goes to DeleteFile, which leaves it to the session to say how
        // that ends.
        const std::optional<RemoteEntry> entry = session.GetEntry(path.Path(), token);
        // A link to a folder goes as itself: what it points to is not the user's to delete here.
        if (entry && entry->IsDirectory && !entry->IsSymlink)
            session.DeleteDirectory(path.Path(), token);
        else
            session.DeleteFile(path.Path(), token);
    });
}

bool RemoteFileSystemProvider::DeleteEmptyDirectory(const VfsPath& path, CancellationToken token)
{
    return OnSession(path, [&](IRemoteSession& session) { return session.RemoveEmptyDirectory(path.Path(), token); });
}

void RemoteFileSystemProvider::Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token)
{
    // Called only for its exception: an unconnected source is reported as NotConnectedError before
    // the destination is judged.
    Session(source);
    // The session receives bare paths without the authority. Without this test, renaming /x on
    // server A to /y on server B would become a rename from /x to /y on A.
    if (destination.Scheme().compare(m_scheme, Qt::CaseInsensitive) != 0
        || destination.Authority() != source.Authority())
        throw NotSupportedError(QStringLiteral("A rename cannot move an item to another connection; copy it instead."));
    OnSession(source, [&](IRemoteSession& session) { session.Rename(source.Path(), destination.Path(), token); });
}

void RemoteFileSystemProvider::SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token)
{
    OnSession(path, [&](IRemoteSession& session) { session.SetModifiedTime(path.Path(), time, token); });
}

bool RemoteFileSystemProvider::CanExecuteCommands(const VfsPath& path) const
{
    // Looks in the table without dropping anything; with no session the answer is false rather
    // than an error.
    const auto session = TryGetSession(path.Authority());
    return session && session->CanExecuteCommands();
}

RemoteCommandResult RemoteFileSystemProvider::Execute(
    const VfsPath& path, const QString& command, const RemoteLineSink& onLine, CancellationToken token)
{
    return OnSession(path, [&](IRemoteSession& session) {
        // Checked on the very session that will run the command, since an earlier answer from
        // CanExecuteCommands may have concerned a session replaced since.
        if (!session.CanExecuteCommands())
            throw NotSupportedError(QStringLiteral("This protocol cannot run remote commands."));
        return session.Execute(command, onLine, token);
    });
}

QFuture<RemoteCommandResult> RemoteFileSystemProvider::ExecuteAsync(
    const VfsPath& path, const QString& command, RemoteLineSink onLine, CancellationToken token)
{
    // The sink moves into the task and is called on the pool's thread, not on the caller's.
    return RunAsync(
        Pool(),
        [this, path, command, onLine = std::move(onLine), token] { return Execute(path, command, onLine, token); },
        token);
}

} // namespace Norvane
