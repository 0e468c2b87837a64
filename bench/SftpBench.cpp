// Uploads and downloads one large file through the SFTP provider and through OpenSSH's
// sftp against the same loopback sshd. Each run is a whole session in a fresh process
// (start, log-in, one transfer, exit) beside `sftp -b` doing the same, alternating; the
// provider's transfer, the first and only one of its session, is printed on its own too.
// Usage: SftpBench [PARENT_FOLDER] [REPETITIONS] [MIB]
// The sshd comes from NORVANE_SERVERS_ENV (tests/servers/start-all.sh); without it the
// bench starts tests/servers/start-sshd.sh itself and stops it at the end.

#include "RemoteBenchSupport.h"

#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"

#include <csignal>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

struct Server
{
    QString Host;
    QString Port;
    QString User;
    QString Key;
    QString Home;
};

Server ReadServer(const QString& envPath)
{
    const QHash<QString, QString> env = ReadServersEnv(envPath);
    if (!env.contains(QStringLiteral("SFTP_PORT")))
        Fail(QStringLiteral("no sshd in ") + envPath);
    return { env.value(QStringLiteral("SFTP_HOST")), env.value(QStringLiteral("SFTP_PORT")),
        env.value(QStringLiteral("SFTP_USER")), env.value(QStringLiteral("SFTP_KEY")),
        env.value(QStringLiteral("SFTP_HOME")) };
}

NetworkConnectionConfig ConnectionTo(const Server& server)
{
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("bench");
    connection.Host = server.Host;
    connection.Port = server.Port.toInt();
    connection.Username = server.User;
    connection.PrivateKeyPath = server.Key;
    return connection;
}

// The fresh process: SERVERS_ENV SETTINGS up|down LOCAL_FILE REMOTE_FILE SIZE. The host key
// is trusted in SETTINGS already, as after a user's first connection.
int RunSession()
{
    const QStringList args = SessionArguments();
    if (args.size() != 6)
        Fail(QStringLiteral("--session needs six arguments"));
    const Server server = ReadServer(args[0]);
    auto store = std::make_shared<FileKnownHostsStore>(args[1]);
    RemoteFileSystemProvider provider(std::make_shared<SftpSessionFactory>(store));
    const VfsPath root = provider.Connect(ConnectionTo(server), std::nullopt, {});
    const VfsPath remote(QStringLiteral("sftp"), args[4], std::nullopt, root.Authority());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    PrintTransferMs(args[2] == QLatin1String("up")
            ? TimedUpload(provider, args[3], remote, buffer)
            : TimedDownload(provider, remote, args[3], args[5].toLongLong(), buffer));
    provider.Dispose();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("SftpBench"));
    if (IsSessionChild())
        return RunSession();
    const Arguments arguments = ParseArguments(MinimumPairedRuns);
    const qint64 size = FileSizeArgument();
    QTemporaryDir work(arguments.Parent + QStringLiteral("/sftp-bench-XXXXXX"));
    RequireFolder(work, arguments.Parent);
    PrintLoad();

    QString envPath = qEnvironmentVariable("NORVANE_SERVERS_ENV");
    QString ownServerPid;
    if (envPath.isEmpty() || !QFile::exists(envPath)) {
        const QString root = qEnvironmentVariable(
            "NORVANE_SOURCE_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../../.."));
        const QString state = work.filePath(QStringLiteral("servers"));
        RunTool(QStringLiteral("bash"), { root + QStringLiteral("/tests/servers/start-sshd.sh"), state });
        envPath = state + QStringLiteral("/servers.env");
        QFile pid(state + QStringLiteral("/sshd.pid"));
        if (pid.open(QIODevice::ReadOnly))
            ownServerPid = QString::fromLatin1(pid.readAll()).trimmed();
    }
    const Server server = ReadServer(envPath);
    const QString remoteFolder
        = server.Home + QStringLiteral("/bench-") + QString::number(QCoreApplication::applicationPid());

    const QString source = work.filePath(QStringLiteral("source.bin"));
    MakeRandomFile(source, size);

    // Trusts the host key once and makes the folder; every measured session starts afresh.
    const QString settings = work.filePath(QStringLiteral("settings"));
    auto store = std::make_shared<FileKnownHostsStore>(settings);
    RemoteFileSystemProvider provider(std::make_shared<SftpSessionFactory>(store));
    const VfsPath root
        = ConnectTrusting<HostKeyUnverifiedException>(provider, ConnectionTo(server), std::nullopt, *store);
    const VfsPath folder(QStringLiteral("sftp"), remoteFolder, std::nullopt, root.Authority());
    provider.CreateDirectory(folder, {});

    const QStringList sshOptions = { QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
        QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
        // The cipher the provider prefers, so that the figures
        // compare the clients, not two ciphers.
        QStringLiteral("-o"), QStringLiteral("Ciphers=aes128-gcm@openssh.com"), QStringLiteral("-i"), server.Key,
        QStringLiteral("-P"), server.Port };
    const QString target = server.User + QLatin1Char('@') + server.Host;
    auto sftpBatch = [&](const QString& command) {
        const QString batch = work.filePath(QStringLiteral("batch"));
        QFile file(batch);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(command.toUtf8() + '\n');
        file.close();
        RunTool(QStringLiteral("sftp"), QStringList(sshOptions) << QStringLiteral("-b") << batch << target);
    };

    std::printf("file: %lld MiB, each run a fresh process with its log-in (medians of %d)\n",
        static_cast<long long>(size >> 20), std::max(arguments.Repetitions, MinimumPairedRuns));
    const QString ours = remoteFolder + QStringLiteral("/ours.bin");
    const QString back = work.filePath(QStringLiteral("back.bin"));
    CompareWholeRuns("upload, whole session", "sftp", arguments.Repetitions, size,
        { envPath, settings, QStringLiteral("up"), source, ours, QString::number(size) },
        [&] { sftpBatch(QStringLiteral("put \"%1\" \"%2/sftp.bin\"").arg(source, remoteFolder)); });
    CompareWholeRuns("download, whole session", "sftp", arguments.Repetitions, size,
        { envPath, settings, QStringLiteral("down"), back, ours, QString::number(size) },
        [&] { sftpBatch(QStringLiteral("get \"%1/sftp.bin\" \"%2\"").arg(remoteFolder, back)); });

    provider.Delete(folder, true, {});
    provider.Dispose();
    if (!ownServerPid.isEmpty())
        ::kill(ownServerPid.toInt(), SIGTERM);
    return 0;
}
