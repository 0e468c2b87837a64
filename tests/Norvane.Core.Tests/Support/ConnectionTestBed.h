/*
 * Builds everything a test needs to talk to the local servers through a ConnectionService. A row
 * of the server table is turned into a connection config, with port and user name read from the
 * server settings. ConnectionTestBed wires stores, session factories, providers and service
 * together over one temporary folder, and disposes of the providers when it goes away. The secret
 * store comes from the test, so the same setup runs with different ways of keeping passwords.
 */
#pragma once

// Saved connections against the loopback servers that tests/servers/start-all.sh started:
// a connection service over the three real remote providers, settings and trust stores in
// a temporary folder.
#include "Norvane.Core/Config/ConfigService.h"
#include "Norvane.Core/Config/JsonConfigStore.h"
#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/Connections/ConnectionService.h"
#include "Norvane.Core/Diagnostics/FileSessionLog.h"
#include "Norvane.Core/FileSystem/Remote/FileKnownHostsStore.h"
#include "Norvane.Core/FileSystem/Remote/FileTlsTrustStore.h"
#include "Norvane.Core/FileSystem/Remote/FtpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/RemoteFileSystemProvider.h"
#include "Norvane.Core/FileSystem/Remote/SftpSessionFactory.h"
#include "Norvane.Core/FileSystem/Remote/WebDavSessionFactory.h"
#include "Norvane.Core/Security/ISecretStore.h"
#include "Support/RemoteTestServers.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace Norvane::Testing {

struct ServerKind
{
    const char* Name;
    const char* Protocol;
    // A full setting name, looked up as it stands, unlike Prefix, which needs a name appended.
    const char* PortKey;
    // Prefix of the USER and PASSWORD settings: "FTP_", "SFTP_" or "WEBDAV_".
    const char* Prefix;
};

// Rows that share a prefix share a login and differ by port, such as ftp and ftps.
inline const ServerKind kServerKinds[] = {
    { "ftp", "ftp", "FTP_PLAIN_PORT", "FTP_" },
    { "ftps", "FTPS", "FTP_PORT", "FTP_" },
    { "sftp", "sftp", "SFTP_PORT", "SFTP_" },
    { "webdav", "webdav", "WEBDAV_PORT", "WEBDAV_" },
    { "webdavs", "webdavs", "WEBDAV_TLS_PORT", "WEBDAV_" },
};

// For the sftp row, "USER" becomes "SFTP_USER".
inline QString KindSetting(const ServerKind& kind, const char* name)
{
    return ServerSetting(QString::fromLatin1(kind.Prefix) + QString::fromLatin1(name));
}

// Leaves the password unset; a test that needs it can read it with KindSetting(kind, "PASSWORD").
inline NetworkConnectionConfig ServerConnection(const ServerKind& kind, const QString& id)
{
    NetworkConnectionConfig c;
    c.Id = id;
    c.Name = QString::fromLatin1(kind.Name);
    c.Protocol = QString::fromLatin1(kind.Protocol);
    c.Host = QStringLiteral("127.0.0.1");
    // toInt() gives 0 when the setting is empty or not a number.
    c.Port = ServerSetting(QString::fromLatin1(kind.PortKey)).toInt();
    c.Username = KindSetting(kind, "USER");
    return c;
}

class ConnectionTestBed
{
public:
    // The order follows the dependencies: the factories take the trust stores, and the service
    // takes the config, the providers and the log. FTP and WebDAV share one certificate store,
    // while SFTP uses the host keys.
    explicit ConnectionTestBed(std::shared_ptr<ISecretStore> secrets)
    {
        Log = std::make_shared<FileSessionLog>(m_dir.path());
        HostKeys = std::make_shared<FileKnownHostsStore>(m_dir.path());
        Certificates = std::make_shared<FileTlsTrustStore>(m_dir.path());
        Config = std::make_shared<ConfigService>(std::make_shared<JsonConfigStore>(m_dir.path()));
        Providers = {
            std::make_shared<RemoteFileSystemProvider>(std::make_shared<FtpSessionFactory>(Certificates)),
            std::make_shared<RemoteFileSystemProvider>(std::make_shared<SftpSessionFactory>(HostKeys)),
            std::make_shared<RemoteFileSystemProvider>(std::make_shared<WebDavSessionFactory>(Certificates)),
        };
        Service = std::make_shared<ConnectionService>(Config, std::move(secrets), Providers, Log);
    }
    // Runs before any member is destroyed, so the providers are disposed of while the service, the
    // stores and the temporary folder still exist.
    ~ConnectionTestBed()
    {
        for (const auto& provider : Providers)
            provider->Dispose();
    }

    const QString& Folder() const { return m_folderPath; }
    // Reads the file anew on each call, so it shows what has reached the disk by then; empty if
    // the log cannot be opened.
    QByteArray LogText() const
    {
        QFile file(Log->FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // Declared first and so destroyed last: the folder is removed only after this object has let
    // go of the log, stores and service that use it.
    QTemporaryDir m_dir;
    // A kept copy, because path() returns by value and Folder() hands out a reference.
    QString m_folderPath = m_dir.path();

public:
    std::shared_ptr<FileSessionLog> Log;
    std::shared_ptr<FileKnownHostsStore> HostKeys;
    std::shared_ptr<FileTlsTrustStore> Certificates;
    std::shared_ptr<ConfigService> Config;
    std::vector<std::shared_ptr<RemoteFileSystemProvider>> Providers;
    std::shared_ptr<ConnectionService> Service;
};

} // namespace Norvane::Testing
