#pragma once

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace Norvane {

class CurlLane;
class CurlLanePool;
class ITlsTrustStore;
class TlsCertificateCheck;

// The "webdav" session over HTTP ("webdav") or HTTPS ("webdavs"), on libcurl. Every
// operation is one request; redirects are followed only to the same scheme, host and
// port, so credentials never reach another server and https never falls to http. Uploads
// stream into a temporary file beside the target, which Close moves over it; an aborted
// upload deletes it and leaves the server's copy as it was.
class WebDavSession final : public IRemoteSession, public std::enable_shared_from_this<WebDavSession>
{
public:
    struct Response
    {
        long Status = 0;
        QByteArray Body;
        // The path of the URL that answered (after redirects), still percent-encoded.
        QByteArray Path;
    };

    WebDavSession(const NetworkConnectionConfig& connection, const std::optional<QString>& password,
        std::shared_ptr<ITlsTrustStore> store);
    ~WebDavSession() override;

    int Port() const { return m_port; }
    bool IsSecure() const { return m_secure; }
    // The URL of a server path: each segment percent-encoded, "/" at the end for a
    // collection.
    QByteArray Url(const QString& path, bool asCollection) const;

    void Connect(CancellationToken token) override;
    QList<RemoteEntry> List(const QString& path, CancellationToken token) override;
    std::optional<RemoteEntry> GetEntry(const QString& path, CancellationToken token) override;
    bool Exists(const QString& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const QString& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const QString& path, bool replace, CancellationToken token) override;
    void CreateDirectory(const QString& path, CancellationToken token) override;
    void DeleteFile(const QString& path, CancellationToken token) override;
    void DeleteDirectory(const QString& path, CancellationToken token) override;
    void Rename(const QString& from, const QString& to, CancellationToken token) override;
    void Dispose() override;

    // For the streams. Configure clears the lane's previous request (its connection stays)
    // and sets the options every request to this server shares.
    void Configure(CurlLane& lane) const;
    std::shared_ptr<CurlLanePool> Pool() const { return m_pool; }
    // The next URL of a redirect reply; throws when it leaves this server.
    QByteArray FollowRedirect(CurlLane& lane, const QString& path) const;
    [[noreturn]] void FailTransport(CurlLane& lane, const QString& path) const;
    [[noreturn]] void FailStatus(long status, const QString& path) const;
    // Moves an item; with `replace` what is at the target is replaced, without it an item
    // there makes it an IoError ("Overwrite: F", decided by the server in one step).
    void Move(const QString& from, const QString& to, bool replace, CancellationToken token);
    QString Where() const;

private:
    Response Request(const QByteArray& method, const QString& path, bool asCollection, const QList<QByteArray>& headers,
        const QByteArray& body, CancellationToken token);
    Response PropFind(const QString& path, bool asCollection, const char* depth, CancellationToken token);
    QList<struct WebDavResource> Resources(const Response& response, const QString& path) const;

    QString m_host;
    int m_port = 80;
    bool m_secure = false;
    std::optional<QString> m_user;
    QString m_password;
    QByteArray m_origin;
    std::shared_ptr<TlsCertificateCheck> m_tls;
    std::shared_ptr<CurlLanePool> m_pool;
};

} // namespace Norvane
