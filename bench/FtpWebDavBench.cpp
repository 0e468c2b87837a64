// Uploads and downloads one large file through the FTP and WebDAV providers (plain and
// TLS) and through curl against the same loopback servers. Each run is a whole session in a
// fresh process (start, log-in, one transfer, exit) beside curl doing the same, alternating;
// the provider's transfer, the first and only one of its session, is printed on its own too.
// Uploads are timed twice: to a name that is free, and over an existing file of the same size
// (curl writes over it in place; the provider keeps the old file until the new one is whole).
// Usage: FtpWebDavBench [PARENT_FOLDER] [REPETITIONS] [MIB]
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

const Kind kKinds[] = { { "ftp", "ftp", "FTP_PLAIN_PORT", true, false }, { "ftps", "ftps", "FTP_PORT", true, true },
    { "webdav", "webdav", "WEBDAV_PORT", false, false }, { "webdavs", "webdavs", "WEBDAV_TLS_PORT", false, true } };

struct Server
{
    QString Host;
    QString Port;
    QString User;
    QString Password;
    QString Cert;
};

Server ReadServer(const QString& envPath, const Kind& kind)
{
    const QHash<QString, QString> env = ReadServersEnv(envPath, QStringLiteral(" (set NORVANE_SERVERS_ENV)"));
    const QString prefix = kind.Ftp ? QStringLiteral("FTP_") : QStringLiteral("WEBDAV_");
    if (!env.contains(QString::fromLatin1(kind.PortKey)))
        Fail(QStringLiteral("no server for %1").arg(QString::fromLatin1(kind.Name)));
    return { env.value(prefix + QStringLiteral("HOST")), env.value(QString::fromLatin1(kind.PortKey)),
        env.value(prefix + QStringLiteral("USER")), env.value(prefix + QStringLiteral("PASSWORD")),
        env.value(prefix + QStringLiteral("CERT")) };
}

std::unique_ptr<RemoteFileSystemProvider> MakeProvider(const Kind& kind, std::shared_ptr<FileTlsTrustStore> store)
{
    return std::make_unique<RemoteFileSystemProvider>(kind.Ftp
            ? std::shared_ptr<IRemoteSessionFactory>(std::make_shared<FtpSessionFactory>(store))
            : std::shared_ptr<IRemoteSessionFactory>(std::make_shared<WebDavSessionFactory>(store)));
}

NetworkConnectionConfig ConnectionTo(const Kind& kind, const Server& server)
{
    NetworkConnectionConfig connection;
    connection.Id = QStringLiteral("bench");
    connection.Protocol = QString::fromLatin1(kind.Protocol);
    connection.Host = server.Host;
    connection.Port = server.Port.toInt();
    connection.Username = server.User;
    return connection;
}

// The fresh process: SERVERS_ENV SETTINGS KIND up|down LOCAL_FILE REMOTE_FOLDER_NAME SIZE. A
// certificate is trusted in SETTINGS already, as after a user's first connection.
int RunSession()
{
    const QStringList args = SessionArguments();
    if (args.size() != 7)
        Fail(QStringLiteral("--session needs seven arguments"));
    const Kind* kind = std::find_if(
        std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return args[2] == QLatin1String(k.Name); });
    if (kind == std::end(kKinds))
        Fail(QStringLiteral("no such kind: ") + args[2]);
    const Server server = ReadServer(args[0], *kind);
    auto provider = MakeProvider(*kind, std::make_shared<FileTlsTrustStore>(args[1]));
    const VfsPath root = provider->Connect(ConnectionTo(*kind, server), server.Password, {});
    const VfsPath remote = root.AppendName(args[5]).AppendName(QStringLiteral("ours.bin"));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    PrintTransferMs(args[3] == QLatin1String("up")
            ? TimedUpload(*provider, args[4], remote, buffer)
            : TimedDownload(*provider, remote, args[4], args[6].toLongLong(), buffer));
    provider->Dispose();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("FtpWebDavBench"));
    if (IsSessionChild())
        return RunSession();
    const Arguments arguments = ParseArguments(MinimumPairedRuns);
    const qint64 size = FileSizeArgument();
    QTemporaryDir work(arguments.Parent + QStringLiteral("/ftp-dav-bench-XXXXXX"));
    RequireFolder(work, arguments.Parent);
    PrintLoad();
    const QString envPath = qEnvironmentVariable("NORVANE_SERVERS_ENV");
    const QString source = work.filePath(QStringLiteral("source.bin"));
    MakeRandomFile(source, size);
    std::printf("file: %lld MiB, each run a fresh process with its log-in (medians of %d)\n",
        static_cast<long long>(size >> 20), std::max(arguments.Repetitions, MinimumPairedRuns));

    for (const Kind& kind : kKinds) {
        const Server server = ReadServer(envPath, kind);
        // Trusts the certificate once and makes the folder; every measured session starts afresh.
        const QString settings = work.filePath(QStringLiteral("settings-") + kind.Name);
        auto store = std::make_shared<FileTlsTrustStore>(settings);
        auto provider = MakeProvider(kind, store);
        const VfsPath root = ConnectTrusting<CertificateUnverifiedException>(
            *provider, ConnectionTo(kind, server), server.Password, *store);
        const QString folderName = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
        const VfsPath folder = root.AppendName(folderName);
        provider->CreateDirectory(folder, {});

        // curl reads the password from a 0600 config file, never from its command line.
        const QString config = work.filePath(QStringLiteral("curl-") + kind.Name);
        {
            QFile file(config);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QStringLiteral("user = \"%1:%2\"\n").arg(server.User, server.Password).toUtf8());
        }
        const QString base
            = QStringLiteral("%1://%2:%3/")
                  .arg(kind.Ftp ? QStringLiteral("ftp") : (kind.Tls ? QStringLiteral("https") : QStringLiteral("http")),
                      server.Host, server.Port)
            + (kind.Ftp ? QStringLiteral("%2F") + folderName : folderName);
        QStringList curlOptions = { QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-K"), config };
        if (kind.Tls)
            curlOptions << QStringLiteral("--cacert") << server.Cert;
        if (kind.Ftp && kind.Tls)
            curlOptions << QStringLiteral("--ssl-reqd");

        const QString back = work.filePath(QStringLiteral("back.bin"));
        const QString name = QString::fromLatin1(kind.Name);
        const QStringList upArguments
            = { envPath, settings, name, QStringLiteral("up"), source, folderName, QString::number(size) };
        const auto curlUpload = [&] {
            RunTool(QStringLiteral("curl"),
                QStringList(curlOptions) << QStringLiteral("-T") << source << base + QStringLiteral("/curl.bin"));
        };
        // A new file: neither side's target is there when its run starts.
        const VfsPath ours = folder.AppendName(QStringLiteral("ours.bin"));
        const VfsPath theirs = folder.AppendName(QStringLiteral("curl.bin"));
        const auto removeTargets = [&] {
            for (const VfsPath& target : { ours, theirs }) {
                if (provider->Exists(target, {}))
                    provider->Delete(target, true, {});
            }
        };
        const QByteArray upNew = name.toLatin1() + " upload of a new file, whole session";
        CompareWholeRuns(
            upNew.constData(), "curl", arguments.Repetitions, size, upArguments, curlUpload, removeTargets);
        // Over an existing file of the same size: each side replaces what its last run left.
        RunSessionChild(upArguments);
        curlUpload();
        const QByteArray upReplace = name.toLatin1() + " upload over an existing file, whole session";
        CompareWholeRuns(upReplace.constData(), "curl", arguments.Repetitions, size, upArguments, curlUpload);
        const QByteArray down = name.toLatin1() + " download, whole session";
        CompareWholeRuns(down.constData(), "curl", arguments.Repetitions, size,
            { envPath, settings, name, QStringLiteral("down"), back, folderName, QString::number(size) }, [&] {
                RunTool(QStringLiteral("curl"),
                    QStringList(curlOptions) << QStringLiteral("-o") << back << base + QStringLiteral("/curl.bin"));
            });
        provider->Delete(folder, true, {});
        provider->Dispose();
    }
    return 0;
}
