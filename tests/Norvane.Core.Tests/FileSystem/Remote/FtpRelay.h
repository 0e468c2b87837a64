#pragma once

// A relay on 127.0.0.1 between an FTP client and a plain FTP server's control connection.
// Each command line the client sends goes to a hook first, which may act on the server's
// files before the server sees the command (to make a real server refuse the next step) or
// answer the line itself (as a server that lacks the command would). Data connections go
// straight to the server: its passive replies name its own ports.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Norvane::Testing {

class FtpRelay
{
public:
    // The command line without its CRLF; a returned reply goes back to the client instead.
    using Hook = std::function<std::optional<QByteArray>(const QByteArray& line)>;

    FtpRelay(int serverPort, Hook hook)
        : m_serverPort(serverPort)
        , m_hook(std::move(hook))
    {
        if (::pipe(m_stop) != 0)
            throw std::runtime_error("pipe");
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listen, 16) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listen");
        m_port = ntohs(address.sin_port);
        m_accept = std::thread([this] { Accept(); });
    }

    ~FtpRelay()
    {
        (void)::write(m_stop[1], "x", 1);
        // The accepting thread first: it alone adds the relaying ones.
        m_accept.join();
        for (std::thread& thread : m_relays)
            thread.join();
        ::close(m_listen);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    FtpRelay(const FtpRelay&) = delete;
    FtpRelay& operator=(const FtpRelay&) = delete;

    int Port() const { return m_port; }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static bool SendAll(int fd, const QByteArray& bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    void Accept()
    {
        for (;;) {
            pollfd fds[2] = { { m_listen, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            ::poll(fds, 2, -1);
            if (fds[1].revents)
                return;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            m_relays.emplace_back([this, client] { Relay(client); });
        }
    }

    void Relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            QByteArray pending;
            char buffer[16384];
            for (bool open = true; open;) {
                pollfd fds[3] = { { client, POLLIN, 0 }, { server, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
                ::poll(fds, 3, -1);
                if (fds[2].revents)
                    break;
                if (fds[1].revents) {
                    const ssize_t n = ::recv(server, buffer, sizeof(buffer), 0);
                    open = n > 0 && SendAll(client, QByteArray(buffer, n));
                }
                if (open && fds[0].revents) {
                    const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
                    open = n > 0;
                    if (open)
                        pending.append(buffer, n);
                    for (qsizetype end = pending.indexOf("\r\n"); open && end >= 0; end = pending.indexOf("\r\n")) {
                        const QByteArray line = pending.left(end);
                        pending.remove(0, end + 2);
                        const std::optional<QByteArray> answer = m_hook(line);
                        open = answer ? SendAll(client, *answer + "\r\n") : SendAll(server, line + "\r\n");
                    }
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int m_serverPort;
    Hook m_hook;
    int m_stop[2] = { -1, -1 };
    int m_listen = -1;
    int m_port = 0;
    std::thread m_accept;
    std::vector<std::thread> m_relays;
};

} // namespace Norvane::Testing
