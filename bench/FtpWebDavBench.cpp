// Uploads and downloads one large file through the FTP and WebDAV providers (plain and
// TLS) and through curl against the same loopback servers in the same run, and prints the
// speeds and their ratios. Usage: FtpWebDavBench [PARENT_FOLDER] [REPETITIONS] [MIB]
// The servers come from NORVANE_SERVERS_ENV (tests/servers/start-all.sh).

#include "RemoteBenchSupport.h"

#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/WebDavSessionFactory.h"

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

struct Kind
{
    const char* Name;
    const char* Protocol;
    const char* PortKey;
    bool Ftp;
    bool Tls;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("FtpWebDavBench"));
    const Arguments arguments = ParseArguments(1);
    const qint64 size = FileSizeArgument();
    QTemporaryDir work(arguments.Parent + QStringLiteral("/ftp-dav-bench-XXXXXX"));
    RequireFolder(work, arguments.Parent);
    const QHash<QString, QString> env
        = ReadServersEnv(qEnvironmentVariable("NORVANE_SERVERS_ENV"), QStringLiteral(" (set NORVANE_SERVERS_ENV)"));
    const QString source = work.filePath(QStringLiteral("source.bin"));
    MakeRandomFile(source, size);
    std::printf(
        "file: %lld MiB, repetitions: %d (medians)\n", static_cast<long long>(size >> 20), arguments.Repetitions);

    const Kind kinds[] = { { "ftp", "ftp", "FTP_PLAIN_PORT", true, false }, { "ftps", "ftps", "FTP_PORT", true, true },
        { "webdav", "webdav", "WEBDAV_PORT", false, false }, { "webdavs", "webdavs", "WEBDAV_TLS_PORT", false, true } };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const Kind& kind : kinds) {
        const QString prefix = kind.Ftp ? QStringLiteral("FTP_") : QStringLiteral("WEBDAV_");
        if (!env.contains(QString::fromLatin1(kind.PortKey)))
            Fail(QStringLiteral("no server for %1").arg(QString::fromLatin1(kind.Name)));
        const QString host = env.value(prefix + QStringLiteral("HOST"));
        const QString port = env.value(QString::fromLatin1(kind.PortKey));
        const QString user = env.value(prefix + QStringLiteral("USER"));
        const QString password = env.value(prefix + QStringLiteral("PASSWORD"));
        const QString cert = env.value(prefix + QStringLiteral("CERT"));

        auto store = std::make_shared<FileTlsTrustStore>(work.filePath(QStringLiteral("settings-") + kind.Name));
        RemoteFileSystemProvider provider(kind.Ftp
                ? std::shared_ptr<IRemoteSessionFactory>(std::make_shared<FtpSessionFactory>(store))
                : std::shared_ptr<IRemoteSessionFactory>(std::make_shared<WebDavSessionFactory>(store)));
        NetworkConnectionConfig connection;
        connection.Id = QStringLiteral("bench");
        connection.Protocol = QString::fromLatin1(kind.Protocol);
        connection.Host = host;
        connection.Port = port.toInt();
        connection.Username = user;
        const VfsPath root = ConnectTrusting<CertificateUnverifiedException>(provider, connection, password, *store);
        const QString folderName = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
        const VfsPath folder = root.AppendName(folderName);
        provider.CreateDirectory(folder, {});
        const VfsPath remote = folder.AppendName(QStringLiteral("ours.bin"));

        // curl reads the password from a 0600 config file, never from its command line.
        const QString config = work.filePath(QStringLiteral("curl-") + kind.Name);
        {
            QFile file(config);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QStringLiteral("user = \"%1:%2\"\n").arg(user, password).toUtf8());
        }
        const QString base
            = QStringLiteral("%1://%2:%3/")
                  .arg(kind.Ftp ? QStringLiteral("ftp") : (kind.Tls ? QStringLiteral("https") : QStringLiteral("http")),
                      host, port)
            + (kind.Ftp ? QStringLiteral("%2F") + folderName.mid(0) : folderName);
        QStringList curlOptions = { QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-K"), config };
        if (kind.Tls)
            curlOptions << QStringLiteral("--cacert") << cert;
        if (kind.Ftp && kind.Tls)
            curlOptions << QStringLiteral("--ssl-reqd");

        std::vector<double> oursUp, oursDown, curlUp, curlDown;
        for (int r = 0; r < arguments.Repetitions; ++r) {
            oursUp.push_back(TimedUpload(provider, source, remote, buffer));
            oursDown.push_back(
                TimedDownload(provider, remote, work.filePath(QStringLiteral("ours-back.bin")), size, buffer));

            QElapsedTimer timer;
            timer.start();
            RunTool(QStringLiteral("curl"),
                QStringList(curlOptions) << QStringLiteral("-T") << source << base + QStringLiteral("/curl.bin"));
            curlUp.push_back(ElapsedMs(timer));
            timer.start();
            RunTool(QStringLiteral("curl"),
                QStringList(curlOptions) << QStringLiteral("-o") << work.filePath(QStringLiteral("curl-back.bin"))
                                         << base + QStringLiteral("/curl.bin"));
            curlDown.push_back(ElapsedMs(timer));
        }
        provider.Delete(folder, true, {});
        provider.Dispose();

        const double up = MiBPerSecond(size, Median(oursUp));
        const double down = MiBPerSecond(size, Median(oursDown));
        const double cUp = MiBPerSecond(size, Median(curlUp));
        const double cDown = MiBPerSecond(size, Median(curlDown));
        std::printf(
            "%-8s upload   provider %8.1f MiB/s  curl %8.1f MiB/s  ratio %.2fx\n", kind.Name, up, cUp, up / cUp);
        std::printf("%-8s download provider %8.1f MiB/s  curl %8.1f MiB/s  ratio %.2fx\n", kind.Name, down, cDown,
            down / cDown);
        std::fflush(stdout);
    }
    return 0;
}
