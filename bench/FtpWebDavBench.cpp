// Uploads and downloads one large file through the FTP and WebDAV providers (plain and
// TLS) and through curl against the same loopback servers in the same run, and prints the
// speeds and their ratios. Usage: FtpWebDavBench [PARENT_FOLDER] [REPETITIONS] [MIB]
// The servers come from NORVANE_SERVERS_ENV (tests/servers/start-all.sh).

#include "BenchSupport.h"

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/WebDavSessionFactory.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

using namespace Norvane;
using namespace Norvane::Bench;

namespace {

QHash<QString, QString> ReadEnv(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read ") + path + QStringLiteral(" (set NORVANE_SERVERS_ENV)"));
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
    const QStringList args = QCoreApplication::arguments();
    const qint64 size = (args.size() > 3 ? std::max(1, args[3].toInt()) : 512) * qint64(1024 * 1024);
    QTemporaryDir work(arguments.Parent + QStringLiteral("/ftp-dav-bench-XXXXXX"));
    RequireFolder(work, arguments.Parent);
    const QHash<QString, QString> env = ReadEnv(qEnvironmentVariable("NORVANE_SERVERS_ENV"));
    const QString source = work.filePath(QStringLiteral("source.bin"));
    MakeFile(source, size);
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
        VfsPath root(QStringLiteral("ftp"), QStringLiteral("/"));
        try {
            root = provider.Connect(connection, password, {});
        } catch (const CertificateUnverifiedException& e) {
            store->Trust(e.Identity());
            root = provider.Connect(connection, password, {});
        }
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
                in->Close();
            }
            oursDown.push_back(ElapsedMs(timer));
            if (QFileInfo(work.filePath(QStringLiteral("ours-back.bin"))).size() != size)
                Fail(QStringLiteral("the provider's download has the wrong size"));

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
