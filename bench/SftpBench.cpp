// Uploads and downloads one large file through the SFTP provider and through OpenSSH's
// sftp and scp against the same loopback sshd, and prints the speeds and their ratios.
// Usage: SftpBench [PARENT_FOLDER] [REPETITIONS] [MIB]
// The sshd comes from NORVANE_SERVERS_ENV (tests/servers/start-all.sh); without it the
// bench starts tests/servers/start-sshd.sh itself and stops it at the end.

#include "BenchSupport.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <csignal>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

QHash<QString, QString> ReadEnv(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + path);
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

void MakeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("cannot write ") + path);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 done = 0; done < size; done += block.size()) {
        generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
}

double MiBPerSecond(qint64 bytes, double ms)
{
    return (static_cast<double>(bytes) / (1024.0 * 1024.0)) / (ms / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("SftpBench"));
    const Arguments arguments = ParseArguments(1);
    const QStringList args = QCoreApplication::arguments();
    const qint64 size = (args.size() > 3 ? std::max(1, args[3].toInt()) : 512) * qint64(1024 * 1024);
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
    const QHash<QString, QString> env = ReadEnv(envPath);
    if (!env.contains(QStringLiteral("SFTP_PORT")))
        Fail(QStringLiteral("no sshd in ") + envPath);
    const QString host = env.value(QStringLiteral("SFTP_HOST"));
    const QString port = env.value(QStringLiteral("SFTP_PORT"));
    const QString user = env.value(QStringLiteral("SFTP_USER"));
    const QString key = env.value(QStringLiteral("SFTP_KEY"));
    const QString remoteFolder = env.value(QStringLiteral("SFTP_HOME")) + QStringLiteral("/bench-")
        + QString::number(QCoreApplication::applicationPid());

    const QString source = work.filePath(QStringLiteral("source.bin"));
    MakeFile(source, size);

    auto store = std::make_shared<FileKnownHostsStore>(work.filePath(QStringLiteral("settings")));
    RemoteFileSystemProvider provider(std::make_shared<SftpSessionFactory>(store));
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("bench");
    connection.Host = host;
    connection.Port = port.toInt();
    connection.Username = user;
    connection.PrivateKeyPath = key;
    VfsPath root(QStringLiteral("sftp"), QStringLiteral("/"));
    try {
        root = provider.Connect(connection, std::nullopt, {});
    } catch (const HostKeyUnverifiedException& e) {
        store->Trust(e.Identity());
        root = provider.Connect(connection, std::nullopt, {});
    }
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
        QElapsedTimer timer;
        timer.start();
        {
            QFile in(source);
            in.open(QIODevice::ReadOnly);
            auto out = provider.OpenWrite(remote, true, {});
            while (true) {
                const qint64 n = in.read(buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                out->Write(buffer.constData(), n);
            }
            out->Close();
        }
        oursUp.push_back(ElapsedMs(timer));
        timer.start();
        {
            QFile out(work.filePath(QStringLiteral("ours-back.bin")));
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            auto in = provider.OpenRead(remote, {});
            while (true) {
                const qint64 n = in->Read(buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                out.write(buffer.constData(), n);
            }
        }
        oursDown.push_back(ElapsedMs(timer));
        if (QFileInfo(work.filePath(QStringLiteral("ours-back.bin"))).size() != size)
            Fail(QStringLiteral("the provider's download has the wrong size"));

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
