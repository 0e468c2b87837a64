// Uploads and downloads one large file through the SFTP provider and through OpenSSH's
// sftp and scp against the same loopback sshd, and prints the speeds and their ratios.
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("SftpBench"));
    const Arguments arguments = ParseArguments(1);
    const qint64 size = FileSizeArgument();
    QTemporaryDir work(arguments.Parent + QStringLiteral("/sftp-bench-XXXXXX"));
    RequireFolder(work, arguments.Parent);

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
    const QHash<QString, QString> env = ReadServersEnv(envPath);
    if (!env.contains(QStringLiteral("SFTP_PORT")))
        Fail(QStringLiteral("no sshd in ") + envPath);
    const QString host = env.value(QStringLiteral("SFTP_HOST"));
    const QString port = env.value(QStringLiteral("SFTP_PORT"));
    const QString user = env.value(QStringLiteral("SFTP_USER"));
    const QString key = env.value(QStringLiteral("SFTP_KEY"));
    const QString remoteFolder = env.value(QStringLiteral("SFTP_HOME")) + QStringLiteral("/bench-")
        + QString::number(QCoreApplication::applicationPid());

    const QString source = work.filePath(QStringLiteral("source.bin"));
    MakeRandomFile(source, size);

    auto store = std::make_shared<FileKnownHostsStore>(work.filePath(QStringLiteral("settings")));
    RemoteFileSystemProvider provider(std::make_shared<SftpSessionFactory>(store));
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("bench");
    connection.Host = host;
    connection.Port = port.toInt();
    connection.Username = user;
    connection.PrivateKeyPath = key;
    const VfsPath root = ConnectTrusting<HostKeyUnverifiedException>(provider, connection, std::nullopt, *store);
    const VfsPath folder(QStringLiteral("sftp"), remoteFolder, std::nullopt, root.Authority());
    provider.CreateDirectory(folder, {});
    const VfsPath remote = folder.AppendName(QStringLiteral("ours.bin"));

    const QStringList sshOptions = { QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=no"),
        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
        QStringLiteral("LogLevel=ERROR"), QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
        // The cipher the provider prefers, so that the figures
        // compare the clients, not two ciphers.
        QStringLiteral("-o"), QStringLiteral("Ciphers=aes128-gcm@openssh.com"), QStringLiteral("-i"), key,
        QStringLiteral("-P"), port };
    const QString target = user + QLatin1Char('@') + host;
    auto sftpBatch = [&](const QString& command) {
        const QString batch = work.filePath(QStringLiteral("batch"));
        QFile file(batch);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(command.toUtf8() + '\n');
        file.close();
        RunTool(QStringLiteral("sftp"), QStringList(sshOptions) << QStringLiteral("-b") << batch << target);
    };

    std::vector<double> oursUp, oursDown, sftpUp, sftpDown, scpUp, scpDown;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (int r = 0; r < arguments.Repetitions; ++r) {
        oursUp.push_back(TimedUpload(provider, source, remote, buffer));
        oursDown.push_back(
            TimedDownload(provider, remote, work.filePath(QStringLiteral("ours-back.bin")), size, buffer));

        QElapsedTimer timer;
        timer.start();
        sftpBatch(QStringLiteral("put \"%1\" \"%2/sftp.bin\"").arg(source, remoteFolder));
        sftpUp.push_back(ElapsedMs(timer));
        timer.start();
        sftpBatch(QStringLiteral("get \"%1/sftp.bin\" \"%2\"")
                      .arg(remoteFolder, work.filePath(QStringLiteral("sftp-back.bin"))));
        sftpDown.push_back(ElapsedMs(timer));

        timer.start();
        RunTool(QStringLiteral("scp"),
            QStringList(sshOptions) << source << target + QLatin1Char(':') + remoteFolder + QStringLiteral("/scp.bin"));
        scpUp.push_back(ElapsedMs(timer));
        timer.start();
        RunTool(QStringLiteral("scp"),
            QStringList(sshOptions) << target + QLatin1Char(':') + remoteFolder + QStringLiteral("/scp.bin")
                                    << work.filePath(QStringLiteral("scp-back.bin")));
        scpDown.push_back(ElapsedMs(timer));
    }
    provider.Delete(folder, true, {});
    provider.Dispose();
    if (!ownServerPid.isEmpty())
        ::kill(ownServerPid.toInt(), SIGTERM);

    const double up = MiBPerSecond(size, Median(oursUp));
    const double down = MiBPerSecond(size, Median(oursDown));
    const double sUp = MiBPerSecond(size, Median(sftpUp));
    const double sDown = MiBPerSecond(size, Median(sftpDown));
    const double cUp = MiBPerSecond(size, Median(scpUp));
    const double cDown = MiBPerSecond(size, Median(scpDown));
    std::printf(
        "file: %lld MiB, repetitions: %d (medians)\n", static_cast<long long>(size >> 20), arguments.Repetitions);
    std::printf("upload   provider %8.1f MiB/s  sftp %8.1f MiB/s  scp %8.1f MiB/s  ratio vs sftp %.2fx  vs scp %.2fx\n",
        up, sUp, cUp, up / sUp, up / cUp);
    std::printf("download provider %8.1f MiB/s  sftp %8.1f MiB/s  scp %8.1f MiB/s  ratio vs sftp %.2fx  vs scp %.2fx\n",
        down, sDown, cDown, down / sDown, down / cDown);
    return 0;
}
