#pragma once

// The loopback sshd that tests/servers/start-sshd.sh started, read from the servers.env
// file that NORVANE_SERVERS_ENV names.
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/IHostKeyStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"

#include <QFile>
#include <QHash>
#include <QString>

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
