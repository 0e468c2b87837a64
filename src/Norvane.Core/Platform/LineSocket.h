#pragma once

#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace Norvane::Platform {

// A connected stream socket that carries one message per line (LF, CR or CR LF ends a
// line; writers end with CR LF). Blocking, used by one thread at a time. Owns the fd.
class LineSocket
{
public:
    LineSocket() = default;
    explicit LineSocket(int fd)
        : m_fd(fd)
    {
    }
    ~LineSocket();
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();

    // The next line without its end; none at the end of input. A line longer than
    // `maxBytes` is an InvalidDataError. `timeoutMs` < 0 waits without limit; running out
    // is a TimeoutError, cancellation an OperationCanceledError.
    std::optional<QByteArray> ReadLine(qsizetype maxBytes, int timeoutMs = -1, CancellationToken token = {});
    void WriteLine(const QByteArray& line);

private:
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_skippedBom = false;
    bool m_pendingCr = false;
};

// A listening Unix socket at `path` (which must not exist), accepting one connection.
int ListenUnixSocket(const QString& path);
// Waits for the one client; it must run as `expectedUid`, or the connection is refused
// with an AccessDeniedError. `timeoutMs` as for ReadLine; `giveUp` is polled between waits
// and ends the wait (returns -1) when it answers true.
int AcceptUnixPeer(int listenFd, uid_t expectedUid, int timeoutMs, const std::function<bool()>& giveUp);
// Connects to `path`, retrying until `timeoutMs` has passed (TimeoutError).
int ConnectUnixSocket(const QString& path, int timeoutMs);
// The user id of the process at the other end of a connected Unix socket.
uid_t PeerUid(int fd);

} // namespace Norvane::Platform
