#pragma once

// The loopback sshd that tests/servers/start-sshd.sh started, read from the servers.env
// file that NORVANE_SERVERS_ENV names.
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace Norvane::Testing {

struct SshTestServer
{
    QString Host;
    int Port = 0;
    QString User;
    QString Password;
    QString KeyPath;
    QString Home;
    unsigned Uid = 0;
    unsigned Gid = 0;
};

inline std::optional<SshTestServer> FindSshTestServer()
{
    QFile file(qEnvironmentVariable("NORVANE_SERVERS_ENV"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    if (!values.contains(QStringLiteral("SFTP_PORT")))
        return std::nullopt;
    SshTestServer server;
    server.Host = values.value(QStringLiteral("SFTP_HOST"));
    server.Port = values.value(QStringLiteral("SFTP_PORT")).toInt();
    server.User = values.value(QStringLiteral("SFTP_USER"));
    server.Password = values.value(QStringLiteral("SFTP_PASSWORD"));
    server.KeyPath = values.value(QStringLiteral("SFTP_KEY"));
    server.Home = values.value(QStringLiteral("SFTP_HOME"));
    server.Uid = values.value(QStringLiteral("SFTP_UID")).toUInt();
    server.Gid = values.value(QStringLiteral("SFTP_GID")).toUInt();
    return server;
}

// Connects, trusting the server's host key on first sight as a user would after the prompt.
inline VfsPath ConnectTrustingHostKey(RemoteFileSystemProvider& provider, IHostKeyStore& store,
    const NetworkConnectionConfig& connection, const std::optional<QString>& password)
{
    try {
        return provider.Connect(connection, password, {});
    } catch (const HostKeyUnverifiedException& e) {
        store.Trust(e.Identity());
    }
    return provider.Connect(connection, password, {});
}

// Logs in to the test server with its key as connection `id`, trusting its host key.
inline VfsPath ConnectWithKey(
    RemoteFileSystemProvider& provider, IHostKeyStore& store, const SshTestServer& server, const QString& id)
{
    NetworkConnectionConfig connection;
    connection.Id = id;
    connection.Protocol = QStringLiteral("sftp");
    connection.Host = server.Host;
    connection.Port = server.Port;
    connection.Username = server.User;
    connection.PrivateKeyPath = server.KeyPath;
    return ConnectTrustingHostKey(provider, store, connection, std::nullopt);
}

// Ends, as a server that closes a session would, the server's side of every connection that
// this process holds to 127.0.0.1:port: the processes holding the server's end of those
// sockets are killed (the per-connection processes of an sshd), nothing else. Needs root to
// see other processes' sockets. Returns once they are gone (or after a generous bound), with
// how many were killed.
inline int KillServerSideOfOwnConnections(int port)
{
    struct Socket
    {
        quint16 Local = 0;
        quint16 Remote = 0;
    };
    // inode -> ports, for every IPv4 and IPv6 TCP socket of the machine.
    QHash<QByteArray, Socket> sockets;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            const auto portOf = [](const QByteArray& address) {
                return quint16(address.mid(address.indexOf(':') + 1).toUInt(nullptr, 16));
            };
            sockets.insert(fields[9], Socket { portOf(fields[1]), portOf(fields[2]) });
        }
    }
    const auto socketsOf = [](const QString& pid) {
        QList<QByteArray> inodes;
        const QString folder = QStringLiteral("/proc/%1/fd/").arg(pid);
        for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t n = ::readlink(QFile::encodeName(folder + fd).constData(), target, sizeof target - 1);
            const QByteArray link(target, n > 0 ? n : 0);
            if (link.startsWith("socket:[") && link.endsWith(']'))
                inodes.append(link.mid(8, link.size() - 9));
        }
        return inodes;
    };
    // The local ports of this process's connections to the server.
    QSet<quint16> ours;
    for (const QByteArray& inode : socketsOf(QStringLiteral("self"))) {
        const auto found = sockets.constFind(inode);
        if (found != sockets.constEnd() && found->Remote == port)
            ours.insert(found->Local);
    }
    QList<int> killed;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        if (pid.toInt(&number) == int(::getpid()) || !number)
            continue;
        for (const QByteArray& inode : socketsOf(pid)) {
            const auto found = sockets.constFind(inode);
            if (found != sockets.constEnd() && found->Local == port && ours.contains(found->Remote)) {
                ::kill(pid.toInt(), SIGKILL);
                killed.append(pid.toInt());
                break;
            }
        }
    }
    // Gone, or a zombie whose sockets the kernel has closed: a request sent now meets no one.
    const auto gone = [](int pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    };
    for (int i = 0; i < 1000 && !std::all_of(killed.begin(), killed.end(), gone); ++i)
        ::usleep(10000);
    return int(killed.size());
}

// A test without the server skips, unless NORVANE_REQUIRE_SERVERS=1 makes that a failure.
#define NORVANE_REQUIRE_SSH_SERVER(server)                                                                             \
    do {                                                                                                               \
        if (!(server)) {                                                                                               \
            if (qgetenv("NORVANE_REQUIRE_SERVERS") == "1")                                                             \
                FAIL() << "The sshd test server is not running (tests/servers/start-sshd.sh).";                        \
            GTEST_SKIP() << "No sshd test server; run tests/servers/start-all.sh.";                                    \
        }                                                                                                              \
    } while (false)

} // namespace Norvane::Testing
