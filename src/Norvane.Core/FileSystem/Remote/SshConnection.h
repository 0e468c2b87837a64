#pragma once

#include "Norvane.Core/FileSystem/Remote/HostKeyIdentity.h"
#include "Norvane.Core/Threading.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct ssh_session_struct;
struct ssh_channel_struct;

namespace Norvane {

class IHostKeyStore;

// How an SSH client logs in. Secrets stay in memory and never reach a message.
struct SshLogin
{
    QString Host;
    int Port = 22;
    QString Username;
    std::optional<QString> Password;
    // Empty: password log-in (plus keyboard-interactive when AllowKeyboardInteractive).
    QString PrivateKeyPath;
    bool AllowKeyboardInteractive = false;
};

// One SSH transport (libssh session) over our own socket. libssh sessions are not
// thread-safe: every call on the session or one of its channels runs under Mutex().
// Cancelling a connect, or Abort(), shuts the socket down so that a blocked call returns.
class SshConnection
{
public:
    // Connects, checks the host key before anything secret is sent, and logs in. A key
    // that the store does not trust throws HostKeyUnverifiedException; no store accepts
    // every key (tests of the session only).
    SshConnection(const SshLogin& login, IHostKeyStore* store, CancellationToken token);
    ~SshConnection();
    SshConnection(const SshConnection&) = delete;
    SshConnection& operator=(const SshConnection&) = delete;

    std::mutex& Mutex() { return m_mutex; }
    ssh_session_struct* Session() const { return m_session; }
    bool IsAlive() const;
    // The server closed the connection, though no call has met that yet.
    bool PeerHasClosed() const;
    // Ends the transport at once from any thread; later calls fail.
    void Abort() noexcept;
    // "host:port" for messages.
    const QString& Where() const { return m_where; }
    // The error of the last libssh call, for a message.
    QString LastError() const;
    // Opens a session channel (caller holds the mutex); throws ConnectionException.
    ssh_channel_struct* OpenChannel();

    static constexpr int kAnswerTimeoutMs = 60000;

private:
    void CheckHostKey(IHostKeyStore* store);
    void Authenticate(const SshLogin& login);

    mutable std::mutex m_mutex;
    ssh_session_struct* m_session = nullptr;
    QString m_where;
    mutable std::mutex m_fdMutex;
    int m_fd = -1;
    int m_socket = -1;
    unsigned long m_socketInode = 0;
};

// "SHA256:" + the unpadded standard Base64 of the key blob's SHA-256 digest.
QString SshFingerprint(const QByteArray& sha256);

} // namespace Norvane
