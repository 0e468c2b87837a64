/*
 * Launches a worker process with administrator rights, checks that the peer on the socket is the
 * one it launched, and turns each file operation into one request line and one reply line. Start
 * listens on a fresh socket, passes the worker its path and a one-time token, and keeps the
 * connection once the token comes back. The operations build a request and hand it to Send, which
 * does the exchange and turns a refusal into an exception. Start, Send and Dispose hold m_gate
 * while they use the socket. An operation can succeed only after Start has returned true.
 */
#include "Norvane.Core/Elevation/ElevatedWorkerSession.h"

#include "Norvane.Core/Elevation/WorkerProtocol.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/ElevatedLauncher.h"
#include "Norvane.Core/Platform/LineSocket.h"
#include "Norvane.Core/Platform/PosixFileOps.h"
#include "Norvane.Core/Platform/PrivateRuntimeDir.h"

#include <QRandomGenerator>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <csignal>

#include <openssl/crypto.h>
#include <unistd.h>

namespace Norvane {

namespace detail {
namespace {

// Counted from the moment the worker has connected; the wait for the connection itself has its own
// limit, m_connectTimeoutMs.
constexpr int TokenTimeoutMs = 15000;
// Applies even to a copy or delete that was sent without a time limit: once cancelled, it has 30
// seconds to answer.
constexpr int CancelReplyTimeoutMs = 30000;

QString NotActive()
{
    return QStringLiteral("No administrator session is active.");
}

// Joins four 64-bit random values of 16 hex digits each, 64 characters in all. The padding keeps
// the length fixed: 0xab becomes fourteen zeros and "ab". Start reads the token back with a limit
// of 256 bytes, so a longer token must still fit that.
QByteArray NewToken()
{
    QByteArray token;
    for (int i = 0; i < 4; ++i)
        token += QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return token;
}

// Removes the socket file and closes the listener however the start ends.
struct Listener
{
    // Minus one means there is nothing to close. Start puts it back when it closes the descriptor
    // early, so the destructor does not close it a second time.
    int Fd = -1;
    QByteArray Path;
    ~Listener()
    {
        if (Fd >= 0)
            ::close(Fd);
        ::unlink(Path.constData());
    }
};

} // namespace
} // namespace detail

ElevatedWorkerSession::ElevatedWorkerSession()
    : ElevatedWorkerSession(std::make_shared<Platform::CommandElevatedLauncher>())
{
}

// Both limits are in milliseconds. Ignoring SIGPIPE changes the whole process and stays in force
// after the session is gone; a write to a closed peer then fails with EPIPE.
ElevatedWorkerSession::ElevatedWorkerSession(
    std::shared_ptr<Platform::IElevatedLauncher> launcher, int connectTimeoutMs, int replyTimeoutMs)
    : m_launcher(std::move(launcher))
    , m_connectTimeoutMs(connectTimeoutMs)
    , m_replyTimeoutMs(replyTimeoutMs)
{
    // A worker that dies mid-write must give an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
}

ElevatedWorkerSession::~ElevatedWorkerSession()
{
    Dispose();
}

bool ElevatedWorkerSession::IsSupported() const
{
    return m_launcher && m_launcher->IsSupported();
}

bool ElevatedWorkerSession::IsConnected() const
{
    return m_connected.load();
}

// Waits in slices of 50 ms, so a caller can be cancelled while another thread's long copy holds
// the gate. The returned lock must live for as long as the caller uses the socket.
std::unique_lock<std::timed_mutex> ElevatedWorkerSession::EnterGate(const CancellationToken& token)
{
    std::unique_lock lock(m_gate, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(50)))
        ThrowIfCancellationRequested(token);
    // Read only with the gate held, because Dispose sets it there. A caller that was waiting while
    // the session closed gets this error instead of a socket that is gone.
    if (m_disposed)
        throw InvalidOperationError(QStringLiteral("The administrator session has been closed."));
    return lock;
}

// Takes no lock itself, so the caller must hold the gate. The process handle stays until the next
// Start replaces it or Dispose releases it.
void ElevatedWorkerSession::DropConnection()
{
    m_connected = false;
    m_socket.reset();
}

bool ElevatedWorkerSession::Start()
{
    // Tested before the gate, so a null launcher is not dereferenced below. An unsupported session
    // therefore gives false even after disposal, not the error for a closed one.
    if (!IsSupported())
        return false;
    auto gate = EnterGate({});
    // A second caller that waited while the first one started the worker returns here, so no
    // second worker is launched.
    if (m_connected)
        return true;
    detail::Listener listener;
    const QString path = Platform::PrivateRuntimeDir(QStringLiteral("admin")) + QStringLiteral("/norvane-admin-")
        + QUuid::createUuid().toString(QUuid::Id128);
    // Set before listening, so the destructor has the path to remove even when ListenUnixSocket
    // throws.
    listener.Path = Platform::EncodePath(path);
    listener.Fd = Platform::ListenUnixSocket(path);
    const QByteArray token = detail::NewToken();
    // The socket path goes on the command line, which other processes can usually read; the token
    // goes through standard input instead, ended by a newline because the worker reads one line.
    std::unique_ptr<Platform::ElevatedProcess> process
        = m_launcher->Start({ QStringLiteral("--elevated-worker"), path }, token + "\n");
    if (!process)
        return false;
    // The session owns the process before the wait begins, so the raw pointer captured by the
    // callback stays valid throughout AcceptUnixPeer.
    m_process = std::move(process);
    Platform::ElevatedProcess* started = m_process.get();
    int fd = -1;
    try {
        // A process that ended (a dismissed prompt, a failed start) will never connect.
        fd = Platform::AcceptUnixPeer(listener.Fd, m_launcher->ElevatedUid(), m_connectTimeoutMs,
            [started] { return started->TryExitCode().has_value(); });
    } catch (const AccessDeniedError&) {
        return false;
    }
    if (fd < 0)
        return false;
    // The first client is the only one: stop listening at once.
    ::close(std::exchange(listener.Fd, -1));
    auto socket = std::make_unique<Platform::LineSocket>(fd);
    try {
        const std::optional<QByteArray> first = socket->ReadLine(256, detail::TokenTimeoutMs);
        // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from
        // both sides. Its running time does not tell where two tokens differ.
        if (!first || first->size() != token.size()
            || CRYPTO_memcmp(first->constData(), token.constData(), token.size()) != 0)
            return false;
    } catch (const TimeoutError&) {
        return false;
    } catch (const IoError&) {
        return false;
    } catch (const InvalidDataError&) {
        return false;
    }
    // The socket is stored before the flag is set, because IsConnected reads the flag without the
    // gate.
    m_socket = std::move(socket);
    m_connected = true;
    return true;
}

// The task holds a bare pointer to this session, so the session must outlive the returned future.
QFuture<bool> ElevatedWorkerSession::StartAsync()
{
    return RunAsync(ThreadPools::Processes(), [this] { return Start(); });
}

// Does one whole exchange under the gate; a timeout of -1 means no limit. When the worker refuses
// a request this throws IoError but keeps the connection: the reply line was read whole, so the
// next reply still belongs to the next request.
WorkerResponse ElevatedWorkerSession::Send(const WorkerRequest& request, int timeoutMs, const CancellationToken& token)
{
    auto gate = EnterGate(token);
    if (!m_socket || !m_connected)
        throw InvalidOperationError(detail::NotActive());
    std::optional<QByteArray> line;
    bool canceled = false;
    try {
        m_socket->WriteLine(WorkerJsonContext::Serialize(request));
        line = m_socket->ReadLine(MaxWorkerResponseLineBytes, timeoutMs, token);
    } catch (const OperationCanceledError&) {
        // Only noted here. The cancel exchange has failures of its own to handle, so it runs after
        // this try block.
        canceled = true;
    } catch (...) {
        // Whatever broke the exchange, the pairing of replies is gone with it.
        DropConnection();
        throw;
    }
    if (canceled) {
        // The worker stops at its next entry and still answers this request, so the next
        // reply pairs with the next request and the session stays. A worker that does not
        // answer in time is given up.
        try {
            m_socket->WriteLine(WorkerJsonContext::Serialize(
                WorkerRequest { QStringLiteral("cancel"), std::nullopt, std::nullopt, false, false }));
            // Read without the token, which is already cancelled. The reply is then dropped
            // unread, so the caller sees a cancellation even if the worker had just finished the
            // work.
            line = m_socket->ReadLine(MaxWorkerResponseLineBytes, detail::CancelReplyTimeoutMs);
        } catch (const NorvaneError&) {
            line.reset();
        }
        if (!line)
            DropConnection();
        throw OperationCanceledError();
    }
    if (!line) {
        DropConnection();
        throw IoError(QStringLiteral("The administrator helper closed the connection."));
    }
    std::optional<WorkerResponse> response;
    try {
        response = WorkerJsonContext::DeserializeResponse(*line);
    } catch (const NorvaneError&) {
        DropConnection();
        throw;
    }
    if (!response)
        throw IoError(QStringLiteral("The administrator helper sent an unreadable reply."));
    if (!response->Ok)
        throw IoError(response->Error.value_or(QStringLiteral("The administrator operation failed.")));
    return *response;
}

// A reply without entries gives an empty list. One entry out of range rejects the whole reply.
QList<ElevatedEntry> ElevatedWorkerSession::ToEntries(const WorkerResponse& response)
{
    QList<ElevatedEntry> entries;
    if (!response.Entries)
        return entries;
    entries.reserve(response.Entries->size());
    for (const WorkerEntry& entry : *response.Entries) {
        if (entry.ModifiedTicks < 0 || entry.ModifiedTicks > DateTimeOffset::MaxTicks)
            throw ArgumentOutOfRangeError(
                QStringLiteral("ModifiedTicks"), QStringLiteral("The time of '%1' is out of range.").arg(entry.Name));
        // The owner is checked only for links. The largest value accepted is 4294967295; without
        // the check 4294967296 would wrap to 0, the id of root, in the cast below.
        if (entry.Link && (entry.LinkOwner < 0 || entry.LinkOwner > 0xFFFFFFFFll))
            throw ArgumentOutOfRangeError(
                QStringLiteral("LinkOwner"), QStringLiteral("The owner of '%1' is out of range.").arg(entry.Name));
        entries.append({ entry.Name, entry.Dir, entry.Size, DateTimeOffset::FromUtcTicks(entry.ModifiedTicks),
            entry.Hidden, entry.Link, entry.LinkTarget, static_cast<quint32>(entry.LinkOwner) });
    }
    return entries;
}

QList<ElevatedEntry> ElevatedWorkerSession::List(const QString& path, CancellationToken token)
{
    return ListAll(path, token).Entries;
}

ElevatedListing ElevatedWorkerSession::ListAll(const QString& path, CancellationToken token)
{
    const WorkerResponse response
        = Send({ QStringLiteral("list"), path, std::nullopt, false, false }, m_replyTimeoutMs, token);
    ElevatedListing listing { ToEntries(response), {} };
    for (const WorkerUnlisted& item : response.Unlisted)
        listing.Unlisted.append(UnlistedEntry { item.Name, item.Reason });
    return listing;
}

std::optional<ElevatedEntry> ElevatedWorkerSession::Stat(const QString& path, CancellationToken token)
{
    const QList<ElevatedEntry> entries
        = ToEntries(Send({ QStringLiteral("stat"), path, std::nullopt, false, false }, m_replyTimeoutMs, token));
    // No entry in a successful reply means null, whereas a refused request has already thrown in
    // Send.
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

// Copies, deletes and renames may run as long as the disk needs: no time limit.
void ElevatedWorkerSession::Copy(const QString& source, const QString& target, bool overwrite,
    std::optional<quint32> newFileMode, CancellationToken token)
{
    WorkerRequest request { QStringLiteral("copy"), source, target, false, overwrite };
    // Only the permission bits travel: 04755 is sent as 0755, without its set-user-ID bit.
    if (newFileMode)
        request.Mode = static_cast<qint64>(*newFileMode & 0777);
    Send(request, -1, token);
}

void ElevatedWorkerSession::Delete(const QString& path, bool recursive, CancellationToken token)
{
    Send({ QStringLiteral("delete"), path, std::nullopt, recursive, false }, -1, token);
}

void ElevatedWorkerSession::CreateDirectory(const QString& path, CancellationToken token)
{
    Send({ QStringLiteral("mkdir"), path, std::nullopt, false, false }, -1, token);
}

void ElevatedWorkerSession::Rename(const QString& source, const QString& target, CancellationToken token)
{
    Send({ QStringLiteral("rename"), source, target, false, false }, -1, token);
}

QString ElevatedWorkerSession::ResolveFolder(const QString& path, CancellationToken token)
{
    const WorkerResponse response
        = Send({ QStringLiteral("resolve"), path, std::nullopt, false, false }, m_replyTimeoutMs, token);
    // A reply can be Ok and still carry no path. Callers use the result as an absolute path, so a
    // missing or relative one is refused.
    if (!response.Path || !response.Path->startsWith(QLatin1Char('/')))
        throw IoError(QStringLiteral("The administrator helper sent an unreadable reply."));
    return *response.Path;
}

// Takes the gate without a time limit, so it waits for an exchange in progress, however long that
// copy or delete runs. A second call does nothing.
void ElevatedWorkerSession::Dispose()
{
    std::lock_guard gate(m_gate);
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_socket && m_connected) {
        try {
            m_socket->WriteLine(WorkerJsonContext::Serialize(
                WorkerRequest { QStringLiteral("exit"), std::nullopt, std::nullopt, false, false }));
        } catch (const IoError&) {
            // The worker is gone already; it has nothing left to be told.
        }
    }
    DropConnection();
    m_process.reset();
}

} // namespace Norvane
