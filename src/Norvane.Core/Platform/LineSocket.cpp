/*
 * Sets up a Unix socket connection between two processes and carries text lines over it. One side
 * calls ListenUnixSocket and then AcceptUnixPeer, which checks the peer's user id; the other calls
 * ConnectUnixSocket, which keeps trying until the listener is there. A LineSocket then owns a
 * connected descriptor. ReadLine collects received bytes in a buffer that outlives the call, so
 * several lines may come from one read and one line from several. Reading and accepting share
 * WaitFor, which waits in short slices so that cancellation and the give-up test are noticed.
 */
#include "Norvane.Core/Platform/LineSocket.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Norvane::Platform {

namespace {

// Short slices so that a cancellation is seen without a wake-up channel.
constexpr int PollSliceMs = 100;

// Waits until `fd` has `events`; false when the time ran out. Throws on cancellation.
bool WaitFor(
    int fd, short events, int timeoutMs, const CancellationToken& token, const std::function<bool()>& giveUp = {})
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        ThrowIfCancellationRequested(token);
        if (giveUp && giveUp())
            return false;
        int slice = PollSliceMs;
        if (timeoutMs >= 0) {
            // With 250 ms allowed and 180 ms gone, `left` is 70 and the slice shrinks from 100 to
            // 70. A negative time-out skips this block, so the loop goes on in full slices without
            // an end.
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 && timeoutMs > 0)
                return false;
            slice = static_cast<int>(std::clamp<qint64>(left, 0, PollSliceMs));
        }
        pollfd pfd { fd, events, 0 };
        const int rc = ::poll(&pfd, 1, slice);
        // Also true when the peer has hung up or the socket has failed, since poll reports those
        // unasked. The caller's next recv or accept then brings out the actual condition.
        if (rc > 0)
            return true;
        // A time-out of 0 looks once without waiting.
        if (timeoutMs == 0 && rc == 0)
            return false;
        if (rc < 0 && errno != EINTR)
            ThrowLastErrno(QStringLiteral("Could not wait on the administrator connection"));
    }
}

sockaddr_un Address(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = EncodePath(path);
    // The size is that of the encoded bytes, not of the characters. An equal size is refused as
    // well, which keeps one byte for the closing zero that the cleared structure supplies.
    if (bytes.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("The socket path is too long."));
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    return address;
}

} // namespace

LineSocket::~LineSocket()
{
    Close();
}

void LineSocket::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<QByteArray> LineSocket::ReadLine(qsizetype maxBytes, int timeoutMs, CancellationToken token)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // The line before ended in CR, and its LF may only arrive with a later read. Given "ab\r"
        // and then "\ncd\n", the first call returns "ab" at once and the next drops the "\n"
        // instead of reporting an empty line. Waiting for the LF straight away would hang on a
        // peer that ends lines with CR alone.
        if (m_pendingCr && !m_buffer.isEmpty()) {
            if (m_buffer.front() == '\n')
                m_buffer.remove(0, 1);
            m_pendingCr = false;
        }
        if (!m_skippedBom && m_buffer.size() >= 3) {
            if (m_buffer.startsWith("\xEF\xBB\xBF"))
                m_buffer.remove(0, 3);
            m_skippedBom = true;
        }
        const qsizetype end = [&] {
            for (qsizetype i = 0; i < m_buffer.size(); ++i)
                if (m_buffer[i] == '\n' || m_buffer[i] == '\r')
                    return i;
            return qsizetype(-1);
        }();
        // Line ends do not count: with `maxBytes` 4, "abcd\r\n" passes and "abcde\n" does not. The
        // second check below catches a line whose end has not come yet, so the buffer cannot grow
        // without limit.
        if (end > maxBytes)
            throw InvalidDataError(QStringLiteral("The administrator connection sent a line that is too long."));
        if (end >= 0) {
            QByteArray line = m_buffer.left(end);
            m_pendingCr = m_buffer[end] == '\r';
            m_buffer.remove(0, end + 1);
            return line;
        }
        if (m_buffer.size() > maxBytes)
            throw InvalidDataError(QStringLiteral("The administrator connection sent a line that is too long."));
        // Tested only after the buffer has been searched, so complete lines received before Close
        // can still be read.
        if (m_fd < 0)
            throw IoError(QStringLiteral("The administrator connection is closed."));
        // The time-out covers the whole line, not each read. A peer that sends a byte now and then
        // does not extend it.
        const int left = timeoutMs < 0 ? -1 : static_cast<int>(std::max<qint64>(0, timeoutMs - timer.elapsed()));
        if (!WaitFor(m_fd, POLLIN, left, token))
            throw TimeoutError(QStringLiteral("The administrator helper did not answer in time."));
        char chunk[16384];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            ThrowLastErrno(QStringLiteral("Could not read from the administrator connection"));
        }
        if (got == 0) {
            if (m_buffer.isEmpty())
                return std::nullopt;
            // A last line without its end still counts.
            QByteArray line = std::exchange(m_buffer, {});
            return line;
        }
        m_buffer.append(chunk, got);
        if (!m_skippedBom && m_buffer.size() < 3 && QByteArray("\xEF\xBB\xBF").startsWith(m_buffer))
            continue;
    }
}

void LineSocket::WriteLine(const QByteArray& line)
{
    if (m_fd < 0)
        throw IoError(QStringLiteral("The administrator connection is closed."));
    // `line` must hold no CR or LF of its own, because the reader would take it as the end of a
    // message.
    const QByteArray data = line + "\r\n";
    qsizetype done = 0;
    while (done < data.size()) {
        // send may accept just part of the data, so the loop resumes at `done`. MSG_NOSIGNAL turns
        // a vanished peer into an EPIPE error here; otherwise SIGPIPE would end the process by
        // default.
        const ssize_t put
            = ::send(m_fd, data.constData() + done, static_cast<size_t>(data.size() - done), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            ThrowLastErrno(QStringLiteral("Could not write to the administrator connection"));
        }
        done += put;
    }
}

int ListenUnixSocket(const QString& path)
{
    const sockaddr_un address = Address(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not create the administrator socket"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        ThrowErrno(error, QStringLiteral("Could not listen on '%1'").arg(path));
    }
    return fd;
}

int AcceptUnixPeer(int listenFd, uid_t expectedUid, int timeoutMs, const std::function<bool()>& giveUp)
{
    // No cancellation token is passed; `giveUp` is the way to stop early. The result -1 stands for
    // both a time-out and giving up, so a caller that cares must find out which it was.
    if (!WaitFor(listenFd, POLLIN, timeoutMs, {}, giveUp))
        return -1;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not accept the administrator helper"));
    if (PeerUid(fd) != expectedUid) {
        ::close(fd);
        throw AccessDeniedError(QStringLiteral("An unexpected process connected to the administrator socket."));
    }
    return fd;
}

int ConnectUnixSocket(const QString& path, int timeoutMs)
{
    const sockaddr_un address = Address(path);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // A new socket for each try, because the state of a socket after a failed connect is not
        // specified.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            ThrowLastErrno(QStringLiteral("Could not create a socket"));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        // These errors are worth another try: ENOENT while the listener has not created the path
        // yet, ECONNREFUSED while the path exists but nobody listens on it.
        if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR)
            ThrowErrno(error, QStringLiteral("Could not connect to '%1'").arg(path));
        // Checked after the attempt, so even a time-out of 0 tries once. A negative value behaves
        // the same here and does not mean waiting without limit.
        if (timer.elapsed() >= timeoutMs)
            throw TimeoutError(QStringLiteral("The program did not accept the connection in time."));
        ::usleep(50 * 1000);
    }
}

uid_t PeerUid(int fd)
{
    // For a connected socket the kernel recorded these credentials when the connection was made,
    // so the peer cannot supply them itself and a later change of its user id does not show.
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        ThrowLastErrno(QStringLiteral("Could not identify the peer of the administrator connection"));
    return credentials.uid;
}

} // namespace Norvane::Platform
