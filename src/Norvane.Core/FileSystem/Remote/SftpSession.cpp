/*
 * Runs remote file operations and shell commands for one SSH account. File calls build SFTP
 * payloads and go through a shared client that Connect must have set up, while commands use a
 * second connection, logged in when the first command needs it. Each call takes its own shared
 * pointer under m_mutex and does its network work after letting that lock go, so Dispose can clear
 * the members while a call still runs. Separate gate mutexes let one login of each kind happen at
 * a time. Once disposed, a session refuses to connect again.
 */
#include "Norvane.Core/FileSystem/Remote/SftpSession.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/SftpClient.h"
#include "Norvane.Core/FileSystem/Remote/SshConnection.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"
#include "Norvane.Core/SafeNames.h"

#include <libssh/libssh.h>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace Norvane {

namespace {

// Counts from the end: with 64 KiB already held, another 4096 bytes of error output push out the
// oldest 4096.
constexpr qsizetype kStandardErrorKept = 64 * 1024;
// Longer than any line a person reads; output without line ends past it (a binary file, a
// broken or hostile host) ends the command rather than memory.
constexpr qsizetype kMaxOutputLine = 1024 * 1024;

// Splits output bytes into lines at "\r\n", "\n" or "\r"; a UTF-8 byte-order mark at the
// start is dropped. Bytes are split first, so a character cut between two reads is whole
// again before it is decoded.
class LineSplitter
{
public:
    // The sink is held by reference, so it must outlive the splitter; Execute passes its own
    // parameter, which does.
    LineSplitter(const RemoteLineSink& sink, QString where)
        : m_sink(sink)
        , m_where(std::move(where))
    {
    }

    qint64 Lines() const { return m_lines; }

    // State carries over between calls, so the cuts between reads do not matter: "ab\r" followed
    // by "\ncd\n" gives "ab" and "cd", with no empty line between them.
    void Feed(const char* data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (m_afterCr) {
                // Cleared before the byte is looked at, so a single '\n' is swallowed after '\r';
                // "\r\n\n" still yields an empty second line.
                m_afterCr = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\n' || c == '\r') {
                m_afterCr = c == '\r';
                Emit();
            } else {
                // A line of exactly 1048576 bytes passes and the next byte throws. The exception
                // unwinds Execute, whose CommandChannel then stops the process.
                if (m_line.size() >= kMaxOutputLine)
                    throw IoError(QStringLiteral("The command on %1 wrote a line longer than %2 MiB; it was stopped.")
                                      .arg(m_where)
                                      .arg(kMaxOutputLine / (1024 * 1024)));
                m_line.append(c);
            }
        }
    }

    // Call once after the last Feed. It delivers a final line that had no line end; output that
    // did end with one gains no extra empty line.
    void Finish()
    {
        if (!m_line.isEmpty())
            Emit();
    }

private:
    void Emit()
    {
        if (m_first) {
            // Cleared by the first line whether or not it had the mark, so the same three bytes at
            // the start of a later line are kept.
            m_first = false;
            if (m_line.startsWith("\xEF\xBB\xBF"))
                m_line.remove(0, 3);
        }
        // Counted even when no sink was given, so LineCount is right for callers that want just
        // the number.
        ++m_lines;
        if (m_sink)
            m_sink(QString::fromUtf8(m_line));
        m_line.clear();
    }

    const RemoteLineSink& m_sink;
    QString m_where;
    QByteArray m_line;
    bool m_afterCr = false;
    bool m_first = true;
    qint64 m_lines = 0;
};

// A command channel that is closed and freed however the command ends.
class CommandChannel
{
public:
    // A constructor that throws gets no destructor call, so a refused command has to free its
    // channel here. The error text is taken first, with the connection still locked.
    CommandChannel(SshConnection& connection, const QByteArray& command)
        : m_connection(connection)
    {
        std::lock_guard lock(connection.Mutex());
        m_channel = connection.OpenChannel();
        if (ssh_channel_request_exec(m_channel, command.constData()) != SSH_OK) {
            const QString error = connection.LastError();
            ssh_channel_free(m_channel);
            throw ConnectionException(
                QStringLiteral("The server %1 did not start the command: %2").arg(connection.Where(), error));
        }
    }

    // Takes the connection's lock itself. When Execute throws from its locked block, unwinding
    // releases that inner lock before this runs.
    ~CommandChannel()
    {
        std::lock_guard lock(m_connection.Mutex());
        if (!m_ended && !ssh_channel_is_closed(m_channel)) {
            // Nobody reads the rest: ask the process to stop and close without waiting.
            ssh_channel_request_send_signal(m_channel, "TERM");
            ssh_channel_close(m_channel);
        }
        ssh_channel_free(m_channel);
    }

    ssh_channel Get() const { return m_channel; }
    // Tells the destructor that the command finished and the channel needs freeing but no signal
    // or close.
    void SetEnded() { m_ended = true; }

private:
    SshConnection& m_connection;
    ssh_channel m_channel = nullptr;
    bool m_ended = false;
};

// A link is shown as what it points to, as a local one is: a link to a folder is a folder
// that opens (and still says it is a link, so nothing deletes or copies through it), a link
// to a file has that file's size and time. A dangling link, or one whose target the user
// cannot see, keeps its own attributes.
void TakeLinkTarget(RemoteEntry& entry, const SftpClient::Attributes& target)
{
    // Keeps the file type bits of the mode: 040755 leaves 040000, a folder, and 0100644 leaves
    // 0100000, a regular file. A reply without permissions gives 0, and the entry stays as it was.
    const quint32 type = target.Permissions.value_or(0) & S_IFMT;
    if (type == 0)
        return;
    entry.IsDirectory = type == S_IFDIR;
    entry.Size = entry.IsDirectory ? 0 : target.Size.value_or(0);
    if (target.ModifiedTime)
        entry.Modified = DateTimeOffset::FromTimeT(static_cast<std::time_t>(*target.ModifiedTime));
}

// Asks for the targets of every link of a listing at once (SFTP requests carry ids), so a
// folder full of links costs one round trip more, not one per link.
void ResolveLinks(SftpClient& client, const QString& folder, QList<RemoteEntry>& entries, CancellationToken token)
{
    // Avoids a doubled slash at the root: "/" and "etc" give "/etc", while "/srv" and "etc" give
    // "/srv/etc".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    std::vector<std::pair<qsizetype, quint32>> pending;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].IsSymlink || entries[i].Unreadable || !IsSafeEntryName(entries[i].Name))
            continue;
        QByteArray payload;
        SftpClient::PutString(payload, SftpClient::PathBytes(prefix + entries[i].Name));
        // The entry's index travels with the request id, so each answer can be matched to its
        // entry although skipped entries leave gaps.
        pending.emplace_back(i, client.Send(SftpClient::Stat, payload));
    }
    // Declared outside the try so the handler knows how far the waiting got.
    size_t next = 0;
    try {
        for (; next < pending.size(); ++next) {
            const SftpClient::Reply reply = client.Wait(pending[next].second, token);
            // A refused stat, as for a dangling link, is no error of the listing; the entry keeps
            // what the listing said.
            if (reply.Type != SftpClient::Attrs)
                continue;
            SftpReader reader(reply.Body);
            TakeLinkTarget(entries[pending[next].first], reader.Attributes());
        }
    } catch (...) {
        // Starts after `next`, because that request's reply was already taken or its cancelled
        // wait forgot it. With five pending and a cancel at index 1, ids 2, 3 and 4 of the list
        // are forgotten, so their late replies do not pile up in the client.
        for (size_t k = next + 1; k < pending.size(); ++k)
            client.Forget(pending[k].second);
        throw;
    }
}

} // namespace

// Makes no connection yet. A port of zero or less becomes 22, the SSH default.
SftpSession::SftpSession(
    NetworkConnectionConfig connection, std::optional<QString> password, std::shared_ptr<IHostKeyStore> store)
    : m_connection(std::move(connection))
    , m_password(std::move(password))
    , m_store(std::move(store))
    , m_port(m_connection.Port > 0 ? m_connection.Port : 22)
{
}

SftpSession::~SftpSession()
{
    Dispose();
}

// Both connections use the same account details; they differ in that keyboard-interactive login is
// allowed for commands alone.
SshLogin SftpSession::Login(bool forCommands) const
{
    SshLogin login;
    login.Host = m_connection.Host.value_or(QString());
    login.Port = m_port;
    login.Username = m_connection.Username.value_or(QString());
    login.Password = m_password;
    login.PrivateKeyPath = m_connection.PrivateKeyPath.value_or(QString()).trimmed();
    login.AllowKeyboardInteractive = forCommands;
    return login;
}

// Does nothing while the current client is alive, and replaces one that was lost. A second caller
// waits at the gate and then finds the first caller's client.
void SftpSession::Connect(CancellationToken token)
{
    std::lock_guard gate(m_connectGate);
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            throw InvalidOperationError(QStringLiteral("The session is closed."));
        if (m_files && m_files->IsAlive())
            return;
    }
    // Runs without m_mutex, so a slow login does not hold up Dispose or the state queries.
    auto client = SftpClient::Start(std::make_unique<SshConnection>(Login(false), m_store.get(), token));
    std::lock_guard lock(m_mutex);
    // Dispose may have run during the login. Storing the client now would leave a live connection
    // in a closed session, so it is dropped instead.
    if (m_disposed)
        throw InvalidOperationError(QStringLiteral("The session is closed."));
    m_files = std::move(client);
}

// False before the first Connect and after Dispose, since there is no client to lose. The pointer
// is copied so that the client is asked outside m_mutex.
bool SftpSession::IsLost() const
{
    std::shared_ptr<SftpClient> files;
    {
        std::lock_guard lock(m_mutex);
        files = m_files;
    }
    return files && !files->IsAlive();
}

bool SftpSession::HasEnded() const
{
    std::shared_ptr<SftpClient> files;
    {
        std::lock_guard lock(m_mutex);
        files = m_files;
    }
    return files && files->PeerHasClosed();
}

// Does not test whether the client is alive. The returned pointer keeps the client in existence
// for the caller's whole operation, even if Dispose runs meanwhile.
std::shared_ptr<SftpClient> SftpSession::Files() const
{
    std::lock_guard lock(m_mutex);
    if (!m_files)
        throw InvalidOperationError(QStringLiteral("The session is not connected."));
    return m_files;
}

QList<RemoteEntry> SftpSession::List(const QString& path, CancellationToken token)
{
    const auto client = Files();
    QList<RemoteEntry> entries = client->ListDirectory(path, token);
    ResolveLinks(*client, path, entries, token);
    return entries;
}

// Asks about the item itself first and needs a second request just for links. Empty when nothing
// is at the path.
std::optional<RemoteEntry> SftpSession::GetEntry(const QString& path, CancellationToken token)
{
    const auto client = Files();
    const auto attributes = client->LstatPath(path, token);
    if (!attributes)
        return std::nullopt;
    const quint32 type = attributes->Permissions.value_or(0) & S_IFMT;
    RemoteEntry entry;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Also works without a slash: lastIndexOf gives -1, so mid(0) returns the whole path.
    entry.Name = path.mid(slash + 1);
    entry.IsDirectory = type == S_IFDIR;
    entry.IsSymlink = type == S_IFLNK;
    entry.Size = entry.IsDirectory ? 0 : attributes->Size.value_or(0);
    if (attributes->ModifiedTime)
        entry.Modified = DateTimeOffset::FromTimeT(static_cast<std::time_t>(*attributes->ModifiedTime));
    if (entry.IsSymlink) {
        if (const auto target = client->StatPath(path, token))
            TakeLinkTarget(entry, *target);
    }
    return entry;
}

// Looks at the item itself, so a dangling link counts as existing.
bool SftpSession::Exists(const QString& path, CancellationToken token)
{
    return Files()->LstatPath(path, token).has_value();
}

std::unique_ptr<ReadStream> SftpSession::OpenRead(const QString& path, CancellationToken token)
{
    return Files()->OpenRead(path, token);
}

std::unique_ptr<WriteStream> SftpSession::OpenWrite(const QString& path, bool replace, CancellationToken token)
{
    return Files()->OpenWrite(path, replace, token);
}

void SftpSession::CreateDirectory(const QString& path, CancellationToken token)
{
    const auto client = Files();
    if (client->LstatPath(path, token))
        return;
    QByteArray payload;
    SftpClient::PutString(payload, SftpClient::PathBytes(path));
    // MKDIR carries an attribute block after the path; an empty one leaves the new folder's mode
    // to the server.
    payload.append(SftpClient::AttributesBytes({}));
    client->SimpleRequest(SftpClient::Mkdir, payload, path, token);
}

void SftpSession::DeleteFile(const QString& path, CancellationToken token)
{
    QByteArray payload;
    SftpClient::PutString(payload, SftpClient::PathBytes(path));
    Files()->SimpleRequest(SftpClient::Remove, payload, path, token);
}

// Works depth first, because RMDIR takes just empty folders. An error or a cancel stops it midway,
// and what was already removed stays removed.
void SftpSession::DeleteTree(SftpClient& client, const QString& path, CancellationToken token)
{
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const RemoteEntry& entry : client.ListDirectory(path, token)) {
        ThrowIfCancellationRequested(token);
        // A name that cannot be one item of this folder is left alone; removing the
        // folder then fails and says so, instead of reaching somewhere else.
        if (!IsSafeEntryName(entry.Name))
            continue;
        const QString child = prefix + entry.Name;
        // A link goes as itself, never through it (the raw listing does not follow links).
        if (entry.IsDirectory && !entry.IsSymlink) {
            DeleteTree(client, child, token);
        } else {
            QByteArray payload;
            SftpClient::PutString(payload, SftpClient::PathBytes(child));
            client.SimpleRequest(SftpClient::Remove, payload, child, token);
        }
    }
    QByteArray payload;
    SftpClient::PutString(payload, SftpClient::PathBytes(path));
    client.SimpleRequest(SftpClient::Rmdir, payload, path, token);
}

void SftpSession::DeleteDirectory(const QString& path, CancellationToken token)
{
    // The temporary pointer from Files() lives until the full expression ends, which keeps the
    // client through the whole recursion.
    DeleteTree(*Files(), path, token);
}

bool SftpSession::RemoveEmptyDirectory(const QString& path, CancellationToken token)
{
    const auto client = Files();
    QByteArray payload;
    SftpClient::PutString(payload, SftpClient::PathBytes(path));
    try {
        client->SimpleRequest(SftpClient::Rmdir, payload, path, token);
        return true;
    } catch (const IoError&) {
        // SFTP names no "not empty" status: the folder itself tells.
        return RemovalRefused(path, std::current_exception(), token);
    }
}

void SftpSession::Rename(const QString& from, const QString& to, CancellationToken token)
{
    Files()->RenameNoReplace(from, to, token);
}

void SftpSession::SetModifiedTime(const QString& path, DateTimeOffset time, CancellationToken token)
{
    const auto client = Files();
    const auto current = client->LstatPath(path, token);
    if (!current)
        throw FileNotFoundError(QStringLiteral("'%1' does not exist on %2.").arg(path, client->Where()));
    // The protocol's time fields are unsigned 32-bit seconds: -5 becomes 0, and 5000000000 becomes
    // 4294967295.
    const std::time_t seconds = std::clamp<std::time_t>(time.ToTimeT(), 0, 0xFFFFFFFF);
    SftpClient::Attributes attributes;
    attributes.ModifiedTime = quint32(seconds);
    // SFTP version 3 sends access and modified time as a pair under one flag, so the present
    // access time is read first and sent back unchanged.
    attributes.AccessTime = current->AccessTime.value_or(quint32(seconds));
    QByteArray payload;
    SftpClient::PutString(payload, SftpClient::PathBytes(path));
    payload.append(SftpClient::AttributesBytes(attributes));
    client->SimpleRequest(SftpClient::Setstat, payload, path, token);
}

// Returns the live command connection or logs in anew. The first check skips the gate, so a usable
// connection is handed out without queueing behind a login.
std::shared_ptr<SshConnection> SftpSession::CommandConnection(CancellationToken token)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            throw InvalidOperationError(QStringLiteral("The session is closed."));
        if (m_commands) {
            // Lock order is m_mutex first, then the connection's. Code holding a connection's lock
            // must not take m_mutex, or two threads could wait for each other forever.
            std::lock_guard inner(m_commands->Mutex());
            if (m_commands->IsAlive())
                return m_commands;
        }
    }
    std::lock_guard gate(m_commandGate);
    {
        std::lock_guard lock(m_mutex);
        // Looks again because another thread may have finished its login while this one waited at
        // the gate.
        if (m_commands) {
            std::lock_guard inner(m_commands->Mutex());
            if (m_commands->IsAlive())
                return m_commands;
        }
    }
    auto connection = std::make_shared<SshConnection>(Login(true), m_store.get(), token);
    std::lock_guard lock(m_mutex);
    if (m_disposed)
        throw InvalidOperationError(QStringLiteral("The session is closed."));
    // A command still running on a replaced connection keeps that one alive through its own
    // pointer.
    m_commands = connection;
    return connection;
}

RemoteCommandResult SftpSession::Execute(const QString& command, const RemoteLineSink& onLine, CancellationToken token)
{
    if (command.isEmpty())
        throw ArgumentError(QStringLiteral("command"));
    ThrowIfCancellationRequested(token);
    const auto connection = CommandConnection(token);
    // Declared after `connection` and so destroyed before it; the channel's destructor still needs
    // the connection and its lock.
    CommandChannel channel(*connection, command.toUtf8());
    LineSplitter lines(onLine, connection->Where());
    RemoteCommandResult result;
    QByteArray standardError;
    // One buffer per thread, which keeps 64 KiB out of this call's stack frame.
    static thread_local char buffer[64 * 1024];
    while (true) {
        ThrowIfCancellationRequested(token);
        int n = 0;
        bool ended = false;
        bool alive = true;
        {
            std::lock_guard lock(connection->Mutex());
            // Waits at most 50 ms per round, so the lock is freed regularly for other commands on
            // this connection and a cancel is noticed soon.
            n = ssh_channel_read_timeout(channel.Get(), buffer, sizeof buffer, 0, 50);
            if (n == SSH_ERROR)
                throw ConnectionException(QStringLiteral("The connection to %1 was lost while a command ran: %2")
                                              .arg(connection->Where(), connection->LastError()));
            // Error output is drained every round, even when standard output is silent. Left
            // unread, it would fill the channel's window and block the remote process.
            while (true) {
                char errorBytes[4096];
                const int e = ssh_channel_read_nonblocking(channel.Get(), errorBytes, sizeof errorBytes, 1);
                if (e <= 0)
                    break;
                standardError.append(errorBytes, e);
                if (standardError.size() > kStandardErrorKept)
                    standardError.remove(0, standardError.size() - kStandardErrorKept);
            }
            // A round that still brought output is not the end, even if the server has already
            // sent its end of file.
            ended = n == 0 && ssh_channel_is_eof(channel.Get());
            alive = connection->IsAlive();
        }
        if (n > 0) {
            // The sink is the caller's code: it runs outside the connection's lock.
            lines.Feed(buffer, n);
        } else if (ended) {
            // The end is tested before `alive`, so a command that finished just before the link
            // dropped still counts as finished.
            break;
        } else if (!alive) {
            throw ConnectionException(
                QStringLiteral("The connection to %1 was lost while a command ran.").arg(connection->Where()));
        }
    }
    lines.Finish();
    {
        std::lock_guard lock(connection->Mutex());
        const int status = ssh_channel_get_exit_status(channel.Get());
        // Negative means no exit status came, as when a signal killed the process; ExitStatus then
        // keeps its initial value.
        if (status >= 0)
            result.ExitStatus = status;
        // Set before closing, so the destructor sends no TERM to a process that has already
        // finished.
        channel.SetEnded();
        ssh_channel_close(channel.Get());
    }
    result.StandardError = QString::fromUtf8(standardError);
    result.LineCount = lines.Lines();
    return result;
}

// The flag and both pointers change under one lock, so a login in progress sees the flag when it
// wants to store its result. Shutdown and Abort run after the lock is released. A second call
// finds null pointers and does nothing, which lets the destructor call it again.
void SftpSession::Dispose()
{
    std::shared_ptr<SftpClient> files;
    std::shared_ptr<SshConnection> commands;
    {
        std::lock_guard lock(m_mutex);
        m_disposed = true;
        files = std::exchange(m_files, nullptr);
        commands = std::exchange(m_commands, nullptr);
    }
    // Streams still open hold the client and end with it.
    if (files)
        files->Shutdown();
    if (commands)
        commands->Abort();
}

} // namespace Norvane
