/*
 * Builds a logged-in SSH transport on a socket that it connects itself, so that time-outs,
 * cancelling and Abort can act on the socket while libssh is blocked. The constructor runs in a
 * fixed order: TCP connect, session options, key exchange, host key check, log-in. If a step
 * throws, it releases the session and the socket itself. Afterwards one lock guards the socket
 * number for Abort and PeerHasClosed, apart from the lock that callers hold for libssh calls.
 */
#include "Norvane.Core/FileSystem/Remote/SshConnection.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"

#include <libssh/libssh.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace Norvane {

namespace {

// Used twice: as the limit for the TCP connect over all addresses together, and as libssh's own
// time-out.
constexpr int kConnectTimeoutSeconds = 20;

// A TCP connection that honours the token and a time-out while it is being made.
int ConnectSocket(const QString& host, int port, CancellationToken token)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); rc != 0)
        throw ConnectionException(
            QStringLiteral("Could not find the host '%1': %2").arg(host, QString::fromLocal8Bit(::gai_strerror(rc))));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    QString lastError = QStringLiteral("no address");
    // One deadline covers the whole address list and starts after the name lookup. When it passes,
    // the function throws instead of trying the next address.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectTimeoutSeconds);
    for (addrinfo* a = found; a; a = a->ai_next) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and the loop below can
        // watch the token. SOCK_CLOEXEC keeps the socket out of programs the process starts.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            while (true) {
                if (token.stop_requested()) {
                    ::close(fd);
                    throw OperationCanceledError();
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    ::close(fd);
                    throw TimeoutError(QStringLiteral("Connecting to %1:%2 timed out.").arg(host).arg(port));
                }
                pollfd p { fd, POLLOUT, 0 };
                // Waits in slices of 100 ms, so a cancel or the deadline is noticed within about a
                // tenth of a second. An interrupted poll just goes round again.
                if (::poll(&p, 1, 100) > 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    // A writable socket only means that the attempt is over; SO_ERROR tells how.
                    // The result goes into errno so that the message below also fits a delayed
                    // failure.
                    rc = error == 0 ? 0 : -1;
                    errno = error;
                    break;
                }
            }
        }
        // The socket goes back to blocking mode, as only the connect needed the other. The
        // keep-alive minute is 30 idle seconds plus 3 probes 10 seconds apart.
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // A server that vanished without closing (cable, crash) is found by the kernel
            // in about a minute; a command that prints nothing for long stays alive.
            const int on = 1, idle = 30, interval = 10, count = 3;
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
            // Requests are whole packets already; holding small ones back for an
            // acknowledgement only stalls the read window.
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        // Each failed address overwrites the text, so the final message tells why the last one
        // failed.
        lastError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
    }
    throw ConnectionException(QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(lastError));
}

} // namespace

// A 32-byte digest gives 44 Base64 characters, of which the one trailing "=" is left out, so 43
// follow the prefix.
QString SshFingerprint(const QByteArray& sha256)
{
    const QByteArray base64 = sha256.toBase64(QByteArray::OmitTrailingEquals);
    return QStringLiteral("SHA256:") + QString::fromLatin1(base64);
}

SshConnection::SshConnection(const SshLogin& login, IHostKeyStore* store, CancellationToken token)
    : m_where(login.Host + QLatin1Char(':') + QString::number(login.Port))
{
    const int fd = ConnectSocket(login.Host, login.Port, token);
    m_session = ssh_new();
    if (!m_session) {
        ::close(fd);
        throw ConnectionException(QStringLiteral("Could not start an SSH client."));
    }
    {
        // Stored before the stop callback below exists, because Abort does nothing while m_fd is
        // -1.
        std::lock_guard lock(m_fdMutex);
        m_fd = fd;
    }
    struct stat info
    {
    };
    // A descriptor number can be reused once it is closed. The inode lets the clean-up tell
    // whether the number still means this socket.
    if (::fstat(fd, &info) == 0) {
        m_socket = fd;
        m_socketInode = info.st_ino;
    }
    // From here the session owns the socket and closes it when freed.
    const QByteArray host = login.Host.toUtf8();
    const QByteArray user = login.Username.toUtf8();
    const long timeout = kConnectTimeoutSeconds;
    const int noConfig = 0;
    ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(m_session, SSH_OPTIONS_FD, &fd);
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    // Keeps libssh from reading the OpenSSH configuration files, which could change the options
    // set here.
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    // AES-GCM first: it runs on the processor's AES instructions through OpenSSL and is
    // the cheapest strong cipher for bulk transfers; the rest follow libssh's own order.
    static const char ciphers[] = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                                  "aes256-ctr,aes192-ctr,aes128-ctr";
    ssh_options_set(m_session, SSH_OPTIONS_CIPHERS_C_S, ciphers);
    ssh_options_set(m_session, SSH_OPTIONS_CIPHERS_S_C, ciphers);
    // The callback lives only as long as this block, so a token cancelled after the constructor
    // returns no longer ends the connection. A token that is already cancelled runs it at once.
    try {
        // A cancel during key exchange or log-in ends the socket; the blocked call fails.
        std::stop_callback onCancel(token, [this] { Abort(); });
        if (ssh_connect(m_session) != SSH_OK) {
            // A cancel shows up as a failed ssh_connect, so the token is asked first; otherwise
            // the caller would get a connection error for its own cancel.
            ThrowIfCancellationRequested(token);
            throw ConnectionException(QStringLiteral("Could not set up SSH with %1: %2").arg(m_where, LastError()));
        }
        CheckHostKey(store);
        Authenticate(login);
        // A cancel that came after the last successful call has still shut the socket down, so the
        // object must not be handed out.
        ThrowIfCancellationRequested(token);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the session and, if it is
        // still open, the socket are released here.
        Abort();
        ssh_free(m_session);
        m_session = nullptr;
        struct stat now
        {
        };
        if (::fstat(fd, &now) == 0 && now.st_ino == m_socketInode)
            ::close(fd);
        throw;
    }
}

SshConnection::~SshConnection()
{
    {
        std::lock_guard lock(m_fdMutex);
        // Cleared under the lock before the session is freed, so Abort and PeerHasClosed cannot
        // touch a number that is about to be closed and perhaps reused.
        m_fd = -1;
    }
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
    }
    // libssh closes a socket it was handed only on some paths; the same socket (same
    // inode) still open under its number is ours to close.
    struct stat info
    {
    };
    if (m_socket >= 0 && ::fstat(m_socket, &info) == 0 && info.st_ino == m_socketInode)
        ::close(m_socket);
}

// This is libssh's own view and takes no lock, so the caller holds Mutex() as for other session
// calls.
bool SshConnection::IsAlive() const
{
    return m_session && ssh_is_connected(m_session);
}

// libssh learns of a server that went away only when a call reads from it; the socket says
// so at once, without taking anything from it.
bool SshConnection::PeerHasClosed() const
{
    // Uses the socket's lock and not Mutex(), so the question can be answered while another thread
    // is inside a long libssh call.
    std::lock_guard lock(m_fdMutex);
    if (m_fd < 0)
        return false;
    // The time-out of 0 makes this a look without waiting. POLLHUP and POLLERR are reported by
    // poll without being asked for.
    pollfd probe { m_fd, POLLRDHUP, 0 };
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Takes only the socket's lock, because a blocked call may hold Mutex() until this very shutdown
// wakes it. The socket is shut down but not closed, so its number stays reserved until the
// clean-up.
void SshConnection::Abort() noexcept
{
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

QString SshConnection::LastError() const
{
    return QString::fromUtf8(ssh_get_error(m_session));
}

ssh_channel_struct* SshConnection::OpenChannel()
{
    ssh_channel channel = ssh_channel_new(m_session);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK) {
        // The text is copied before the channel is freed, as later libssh calls may change the
        // session's last error. On success the caller owns the channel.
        const QString error = LastError();
        if (channel)
            ssh_channel_free(channel);
        throw ConnectionException(QStringLiteral("Could not open an SSH channel to %1: %2").arg(m_where, error));
    }
    return channel;
}

void SshConnection::CheckHostKey(IHostKeyStore* store)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK)
        throw ConnectionException(QStringLiteral("The server %1 sent no host key.").arg(m_where));
    // Frees the key on each way out, including the exceptions below.
    std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> owned(key, &ssh_key_free);
    unsigned char* digest = nullptr;
    size_t digestSize = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &digest, &digestSize) != SSH_OK)
        throw ConnectionException(QStringLiteral("The host key of %1 could not be read.").arg(m_where));
    // Copies the digest, since the next line frees libssh's buffer.
    const QByteArray hash(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestSize));
    ssh_clean_pubkey_hash(&digest);
    if (!store)
        return;
    HostKeyIdentity identity;
    // The last colon is the separator because an IPv6 host has colons of its own: "::1:22" splits
    // into "::1" and 22.
    const qsizetype colon = m_where.lastIndexOf(QLatin1Char(':'));
    identity.Host = m_where.left(colon);
    identity.Port = m_where.mid(colon + 1).toInt();
    identity.KeyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    identity.Fingerprint = SshFingerprint(hash);
    const HostKeyStatus status = store->Check(identity);
    // Any status but Trusted stops the connect before log-in; the exception carries the identity
    // and the status for the caller to act on.
    if (status != HostKeyStatus::Trusted)
        throw HostKeyUnverifiedException(identity, status);
}

// Uses either the key file or the password, never one after the other. With a key file, the
// login's password is the pass phrase of that file.
void SshConnection::Authenticate(const SshLogin& login)
{
    const QByteArray password = login.Password.value_or(QString()).toUtf8();
    const QString refused = QStringLiteral("The server %1 refused the log-in of '%2'.").arg(m_where, login.Username);
    if (!login.PrivateKeyPath.trimmed().isEmpty()) {
        ssh_key key = nullptr;
        const QByteArray path = login.PrivateKeyPath.toLocal8Bit();
        if (ssh_pki_import_privkey_file(
                path.constData(), password.isEmpty() ? nullptr : password.constData(), nullptr, nullptr, &key)
            != SSH_OK)
            throw AccessDeniedError(QStringLiteral("The key file '%1' could not be opened (wrong pass phrase?).")
                                        .arg(login.PrivateKeyPath));
        std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> owned(key, &ssh_key_free);
        // The null user name makes libssh use the one set as an option in the constructor.
        if (ssh_userauth_publickey(m_session, nullptr, key) != SSH_AUTH_SUCCESS)
            throw AuthenticationFailedError(refused);
        return;
    }
    if (ssh_userauth_password(m_session, nullptr, password.constData()) == SSH_AUTH_SUCCESS)
        return;
    // Some servers take a password only through keyboard-interactive prompts, so the same password
    // is tried that way too.
    if (login.AllowKeyboardInteractive) {
        int rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        // The password answers each prompt; a server that keeps asking (or asks many
        // questions at once) gets no more answers than a log-in needs.
        constexpr int kMaxRounds = 8;
        constexpr int kMaxPrompts = 16;
        // SSH_AUTH_INFO means that the server waits for answers. After 8 rounds, or on more than
        // 16 prompts at once, rc is still not a success and the log-in counts as refused.
        for (int round = 0; rc == SSH_AUTH_INFO && round < kMaxRounds; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
            if (prompts > kMaxPrompts)
                break;
            // A round may have no prompts; then nothing is set here and the next call simply
            // carries on the exchange.
            for (int i = 0; i < prompts; ++i)
                ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned>(i), password.constData());
            rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS)
            return;
    }
    // A lost connection also makes the log-in calls fail, so it is told apart here and not
    // reported as a refused password.
    if (!ssh_is_connected(m_session))
        throw ConnectionException(QStringLiteral("The connection to %1 was lost during log-in.").arg(m_where));
    throw AuthenticationFailedError(refused);
}

} // namespace Norvane
