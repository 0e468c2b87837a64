/*
 * Turns file operations into WebDAV requests over libcurl handles taken from a pool. Request
 * carries PROPFIND, MOVE, MKCOL and DELETE: it configures a lane, follows redirects within the
 * same server and returns status, body and final path for the caller to judge. OpenRead and
 * OpenWrite hand a lane to a stream instead, which shares ownership of the session, so the session
 * must itself be owned by a shared_ptr. FailTransport, for libcurl results, and FailStatus, for
 * HTTP answers, always throw, and the code after them relies on it.
 */
#include "Norvane.Core/FileSystem/Remote/WebDavSession.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/CurlLane.h"
#include "Norvane.Core/FileSystem/Remote/CurlSessionSupport.h"
#include "Norvane.Core/FileSystem/Remote/CurlUploadStream.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/TlsCertificateCheck.h"
#include "Norvane.Core/FileSystem/Remote/WebDavXml.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <QUrl>

#include <curl/curl.h>

#include <cstring>

namespace Norvane {

namespace {

// Shared by Request, OpenRead and the upload. Redirects at hops 0 to 19 are followed; a 21st is
// treated as an ordinary status and ends as an error.
constexpr int kMaxRedirects = 20;

const QByteArray kPropFindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/>"
                                 "<d:getlastmodified/></d:prop></d:propfind>";

bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps the percent-encoding and drops origin and query, so that List can compare the result with
// a resource's Href once both are normalized.
QByteArray PathOfUrl(const QByteArray& url)
{
    return QUrl::fromEncoded(url).path(QUrl::FullyEncoded).toUtf8();
}

// Expects no trailing slash, which would give an empty name: "/docs/a.txt" gives "a.txt". The root
// has no name.
QString NameOf(const QByteArray& normalizedPath)
{
    if (normalizedPath == "/")
        return QString();
    return DecodeFileName(normalizedPath.mid(normalizedPath.lastIndexOf('/') + 1));
}

RemoteEntry ToEntry(const WebDavResource& resource)
{
    RemoteEntry entry;
    entry.Name = NameOf(WebDavXml::NormalizePath(resource.Href));
    entry.IsDirectory = resource.IsDirectory;
    // Folders report 0, and a negative size is raised to 0.
    entry.Size = resource.IsDirectory ? 0 : std::max<qint64>(0, resource.Size);
    entry.Modified = resource.Modified;
    return entry;
}

// PUTs the content and moves the finished upload over the target with MOVE; the temporary
// file goes with DELETE. The length is not known ahead, so the body goes chunked: a body cut
// short is no complete request either.
class WebDavUploadStream final : public CurlUploadStream
{
public:
    WebDavUploadStream(
        std::shared_ptr<WebDavSession> session, QString tempPath, QString path, bool replace, CancellationToken token)
        : CurlUploadStream(session, session->Pool()->Take(), std::move(tempPath), std::move(path), std::move(token))
        , m_session(std::move(session))
        , m_replace(replace)
    {
        // Uses m_session because `session` has been moved from by now; the base class is
        // initialised first and got its own copy.
        Begin(m_session->Url(m_tempPath, false));
    }

    ~WebDavUploadStream() override
    {
        // Called here and not left to the base class: once this destructor has finished, m_session
        // and the overrides such as RemoveTemporary are gone. The header list is freed last
        // because libcurl holds only a pointer to it.
        Abort();
        curl_slist_free_all(m_headers);
    }

private:
    void Begin(const QByteArray& url)
    {
        // Also runs for a restart after a redirect. The lane is reset before the old header list
        // is freed below, so the handle does not refer to freed memory.
        m_session->Configure(*m_lane);
        CURL* easy = m_lane->Easy();
        m_reply.clear();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_slist_free_all(m_headers);
        m_headers = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);
        FeedFrom(easy);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &m_reply);
        m_lane->Start();
    }

    // A reply that ends the request early is a failure, unless it is a redirect that came
    // before any content was taken (the server answers "Expect: 100-continue" first), which
    // starts the request again at the new place.
    void DriveTransfer(const std::function<bool()>& until) override
    {
        // Each round is one request. The loop is left when `until` stops the driving with the
        // request still running, or when the request has finished successfully.
        for (int hop = 0;; ++hop) {
            Resume();
            if (!m_lane->Finished())
                m_lane->Drive(until, m_token);
            if (!m_lane->Finished())
                return;
            if (m_lane->Result() != CURLE_OK)
                m_session->FailTransport(*m_lane, m_path);
            long status = 0;
            curl_easy_getinfo(m_lane->Easy(), CURLINFO_RESPONSE_CODE, &status);
            // Once m_sent is above 0, content has been taken and cannot be offered again to
            // another URL, so a redirect then goes on to FailStatus.
            if (IsRedirect(status) && m_sent == 0 && hop < kMaxRedirects) {
                Begin(m_session->FollowRedirect(*m_lane, m_path));
                continue;
            }
            if (status < 200 || status >= 300)
                m_session->FailStatus(status, m_path);
            // A success status before the content has ended must not pass, or a partial file could
            // be moved over the target.
            if (!m_ended)
                throw IoError(
                    QStringLiteral("'%1' on %2: the server ended the upload early.").arg(m_path, m_session->Where()));
            return;
        }
    }

    void Commit() override { m_session->Move(m_tempPath, m_path, m_replace, m_token); }

    void RemoveTemporary() override
    {
        // Its own token: the caller's may be cancelled already, the clean-up must run.
        m_session->DeleteFile(m_tempPath, CancellationToken());
    }

    std::shared_ptr<WebDavSession> m_session;
    bool m_replace;
    curl_slist* m_headers = nullptr;
    QByteArray m_reply;
};

// Lets OpenRead see when the headers of the final reply are in. "HTTP/1.1 100 Continue" sets
// Status to 100, and its blank line completes nothing; a following "HTTP/1.1 200 OK" sets 200, and
// the next blank line sets Complete.
struct HeaderState
{
    long Status = 0;
    bool Complete = false;

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* state = static_cast<HeaderState*>(self);
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            state->Status = line.split(' ').value(1).toLong();
            state->Complete = false;
        } else if (line.isEmpty() && state->Status >= 200) {
            state->Complete = true;
        }
        // Returning any other count would make libcurl abort the transfer.
        return size * count;
    }
};

} // namespace

WebDavSession::WebDavSession(const NetworkConnectionConfig& connection, const std::optional<QString>& password,
    std::shared_ptr<ITlsTrustStore> store)
    : m_host(connection.Host.value_or(QString()))
    , m_pool(std::make_shared<CurlLanePool>())
{
    // Set first because the port and the origin depend on it. With "webdavs", in any letter case,
    // a port of 0 becomes 443; with any other protocol it becomes 80.
    m_secure = connection.Protocol.value_or(QString()).compare(QLatin1String("webdavs"), Qt::CaseInsensitive) == 0;
    m_port = connection.Port > 0 ? connection.Port : (m_secure ? 443 : 80);
    // An anonymous connection or an empty user name leaves m_user unset, and Configure then sends
    // no credentials even if a password was given.
    if (!connection.Anonymous && !connection.Username.value_or(QString()).isEmpty()) {
        m_user = connection.Username;
        m_password = password.value_or(QString());
    }
    m_origin = (m_secure ? "https://" : "http://") + UrlHost(m_host).toUtf8() + ':' + QByteArray::number(m_port);
    if (m_secure)
        m_tls = std::make_shared<TlsCertificateCheck>(m_host, m_port, std::move(store));
}

WebDavSession::~WebDavSession()
{
    Dispose();
}

QString WebDavSession::Where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

// Slashes at both ends are stripped and put back in one form: "/docs/" becomes "/docs" for a file
// and "/docs/" for a collection. The root stays a single "/" either way.
QByteArray WebDavSession::Url(const QString& path, bool asCollection) const
{
    QByteArray core = RemotePathBytes(path);
    while (core.startsWith('/'))
        core.remove(0, 1);
    while (core.endsWith('/'))
        core.chop(1);
    QByteArray reference = '/' + PercentEncodePath(core);
    if (asCollection && !core.isEmpty())
        reference += '/';
    return m_origin + reference;
}

// Must run before the other options of each request are set, since the reset comes first; a lane
// from the pool may have served another request.
void WebDavSession::Configure(CurlLane& lane) const
{
    lane.Reset();
    CURL* easy = lane.Easy();
    if (m_user) {
        // libcurl copies these strings, so the local arrays may go at the end of the block.
        const QByteArray user = m_user->toUtf8();
        const QByteArray password = m_password.toUtf8();
        // Credentials through their own options, sent from the first request on; never
        // inside a URL that an error or a log could show.
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    if (m_tls)
        m_tls->Install(easy);
}

// Accepts a target only if scheme, host and port equal the session's own, so that the credentials
// set by Configure do not go to another server and https does not drop to http. A redirect that
// names no target is refused as well.
QByteArray WebDavSession::FollowRedirect(CurlLane& lane, const QString& path) const
{
    char* location = nullptr;
    curl_easy_getinfo(lane.Easy(), CURLINFO_REDIRECT_URL, &location);
    // Copied at once: the string belongs to the handle and is lost when the handle is used again.
    const QByteArray target = location ? QByteArray(location) : QByteArray();
    const QUrl next = QUrl::fromEncoded(target);
    const QUrl origin = QUrl::fromEncoded(m_origin);
    // A target without a port counts as the default one, so it matches a session on 443 over TLS
    // but not one on 8443.
    const int defaultPort = m_secure ? 443 : 80;
    if (target.isEmpty() || !next.isValid() || next.scheme().compare(origin.scheme(), Qt::CaseInsensitive) != 0
        || next.host().compare(origin.host(), Qt::CaseInsensitive) != 0
        || next.port(defaultPort) != origin.port(defaultPort))
        throw IoError(QStringLiteral("'%1' on %2: the server redirected to another server, which is not followed.")
                          .arg(path, Where()));
    // Rebuilt on our own origin: what goes on the wire is this server's URL.
    return m_origin + next.path(QUrl::FullyEncoded).toUtf8()
        + (next.hasQuery() ? '?' + next.query(QUrl::FullyEncoded).toUtf8() : QByteArray());
}

// The certificate is looked at first, because to libcurl a refused one is just another failed
// transfer. Without TLS m_tls is empty and a null pointer is passed.
void WebDavSession::FailTransport(CurlLane& lane, const QString& path) const
{
    const QString where = FailurePlace(path, Where());
    ThrowIfCertificateRefused(m_tls.get(), where);
    if (lane.Result() == CURLE_OPERATION_TIMEDOUT)
        throw TimeoutError(QStringLiteral("%1: the server did not answer in time.").arg(where));
    throw ConnectionException(QStringLiteral("%1: %2").arg(where, lane.ErrorText()));
}

// Connect handles 401, 403 and 404 itself before it comes here. A status not named below,
// including a redirect past the limit, becomes an IoError.
void WebDavSession::FailStatus(long status, const QString& path) const
{
    const QString where = QStringLiteral("'%1' on %2").arg(path, Where());
    if (status == 404)
        throw FileNotFoundError(QStringLiteral("%1 does not exist (HTTP 404).").arg(where));
    if (status == 401 || status == 403)
        throw AccessDeniedError(QStringLiteral("%1: access denied (HTTP %2).").arg(where).arg(status));
    throw IoError(QStringLiteral("%1: the server answered HTTP %2.").arg(where).arg(status));
}

// Leaves the final status to the caller, since its meaning differs: 404 is absence for GetEntry,
// success for DeleteFile and an error for List. A redirect repeats the same method and body, even
// for 303.
WebDavSession::Response WebDavSession::Request(const QByteArray& method, const QString& path, bool asCollection,
    const QList<QByteArray>& headers, const QByteArray& body, CancellationToken token)
{
    auto lane = m_pool->Take();
    QByteArray url = Url(path, asCollection);
    for (int hop = 0;; ++hop) {
        Configure(*lane);
        CURL* easy = lane->Easy();
        // New for each hop, so that the body of a redirect is not left in front of the final
        // reply.
        Response response;
        curl_slist* list = nullptr;
        for (const QByteArray& header : headers)
            list = curl_slist_append(list, header.constData());
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        // Changes only the verb that is sent; libcurl otherwise treats the request as a POST when
        // there is a body and as a GET when there is none.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        if (!body.isEmpty()) {
            // libcurl does not copy this data; `body` has to stay alive until Perform returns.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.Body);
        int result = CURLE_OK;
        try {
            result = lane->Perform(token);
        } catch (...) {
            // The transfer may have stopped midway, so the lane is discarded and not offered for
            // reuse.
            curl_slist_free_all(list);
            lane.Discard();
            throw;
        }
        // Cleared before the list is freed, because the handle lives on and would keep a dangling
        // pointer.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        if (result == CURLE_WRITE_ERROR) {
            // Only a reply past the limit stops the collecting.
            lane.Discard();
            ThrowListingTooLarge(path, Where());
        }
        if (result != CURLE_OK)
            FailTransport(*lane, path);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.Status);
        if (IsRedirect(response.Status) && hop < kMaxRedirects) {
            url = FollowRedirect(*lane, path);
            continue;
        }
        // Taken from the last hop's URL, not the requested one: after a redirect the server lists
        // its resources under the new path.
        response.Path = PathOfUrl(url);
        return response;
    }
}

// Depth "0" asks for the item alone, "1" for its direct children as well. The explicit
// Content-Type replaces the form type that libcurl adds to a posted body.
WebDavSession::Response WebDavSession::PropFind(
    const QString& path, bool asCollection, const char* depth, CancellationToken token)
{
    return Request("PROPFIND", path, asCollection,
        { QByteArray("Depth: ") + depth, "Content-Type: application/xml; charset=utf-8" }, kPropFindBody, token);
}

QList<WebDavResource> WebDavSession::Resources(const Response& response, const QString& path) const
{
    const auto resources = WebDavXml::Parse(response.Body);
    if (!resources)
        throw IoError(QStringLiteral("'%1' on %2: the server's reply is not a WebDAV listing.").arg(path, Where()));
    return *resources;
}

void WebDavSession::Connect(CancellationToken token)
{
    // Otherwise a refusal kept from an earlier attempt could be reported for this one.
    if (m_tls)
        m_tls->ClearRefusal();
    Response response;
    try {
        response = PropFind(QStringLiteral("/"), true, "0", token);
    } catch (const NorvaneError&) {
        // Gives a recorded certificate refusal precedence over the general error; without one, the
        // original exception goes on.
        ThrowIfCertificateUnverified(m_tls.get());
        throw;
    }
    if (response.Status < 200 || response.Status > 299) {
        if (response.Status == 401)
            throw AuthenticationFailedError(
                QStringLiteral("%1 refused the log-in (HTTP %2).").arg(Where()).arg(response.Status));
        // Sessions work from the server's root: a server that serves WebDAV only under a
        // path refuses or does not know "/", which is not a refused log-in.
        if (response.Status == 403 || response.Status == 404)
            throw ConnectionException(
                QStringLiteral("%1 does not serve WebDAV at its root (HTTP %2).").arg(Where()).arg(response.Status));
        FailStatus(response.Status, QStringLiteral("/"));
    }
}

QList<RemoteEntry> WebDavSession::List(const QString& path, CancellationToken token)
{
    const Response response = PropFind(path, true, "1", token);
    if (response.Status == 404)
        throw DirectoryNotFoundError(
            QStringLiteral("Could not find the folder '%1' on %2 (HTTP 404).").arg(path, Where()));
    if (response.Status < 200 || response.Status > 299)
        FailStatus(response.Status, path);
    // A Depth 1 reply lists the folder itself beside its children. It is recognised by its path
    // and left out, or the folder would appear inside itself.
    const QByteArray self = WebDavXml::NormalizePath(response.Path);
    QList<RemoteEntry> entries;
    for (const WebDavResource& resource : Resources(response, path)) {
        if (WebDavXml::NormalizePath(resource.Href) == self)
            continue;
        entries.append(ToEntry(resource));
    }
    return entries;
}

std::optional<RemoteEntry> WebDavSession::GetEntry(const QString& path, CancellationToken token)
{
    // Whether the path is a folder is not known yet, so the URL has no trailing slash; if the
    // server redirects a folder to its slash form, Request follows.
    const Response response = PropFind(path, false, "0", token);
    if (response.Status == 404)
        return std::nullopt;
    if (response.Status < 200 || response.Status > 299)
        FailStatus(response.Status, path);
    const QList<WebDavResource> resources = Resources(response, path);
    if (resources.isEmpty())
        return std::nullopt;
    return ToEntry(resources.first());
}

// False means a 404 or an empty listing; other failures throw instead of passing for absence.
bool WebDavSession::Exists(const QString& path, CancellationToken token)
{
    return GetEntry(path, token).has_value();
}

std::unique_ptr<ReadStream> WebDavSession::OpenRead(const QString& path, CancellationToken token)
{
    QByteArray url = Url(path, false);
    for (int hop = 0;; ++hop) {
        // Each hop needs its own lane, because the stream takes it over.
        auto lane = m_pool->Take();
        Configure(*lane);
        auto headers = std::make_shared<HeaderState>();
        CURL* easy = lane->Easy();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HeaderState::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, headers.get());
        auto self = shared_from_this();
        // The callback shares ownership of the session and of `headers`; libcurl itself holds only
        // a raw pointer to the header state.
        auto stream
            = std::make_unique<CurlDownloadStream>(std::move(lane), token, [self, path, headers](CurlLane& done) {
                  if (done.Result() != CURLE_OK)
                      self->FailTransport(done, path);
              });
        stream->Start();
        // Waits for the headers only, so the status can be judged before a stream is returned and
        // the body is left for the reader.
        stream->DriveUntil([&headers] { return headers->Complete; });
        if (!headers->Complete)
            stream->Prime(); // ended before its headers: reports the transport failure
        const long status = headers->Status;
        if (status >= 200 && status < 300) {
            // Stays negative when the server names no length, as with a chunked reply; the stream
            // then gets none.
            curl_off_t length = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0)
                stream->SetLength(length);
            return stream;
        }
        if (IsRedirect(status) && hop < kMaxRedirects) {
            // The new URL is copied out before `continue` destroys the stream that owns the lane.
            url = FollowRedirect(stream->Lane(), path);
            continue;
        }
        FailStatus(status, path);
    }
}

std::unique_ptr<WriteStream> WebDavSession::OpenWrite(const QString& path, bool replace, CancellationToken token)
{
    // Needs a slash with a name after it: "a.txt" and "/docs/" are both rejected.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name.isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("'%1' names no file.").arg(path));
    // The move at the end replaces what is there: never a folder.
    CurlUploadStream::CheckTarget(GetEntry(path, token), replace, path, Where());
    // The constructor already starts the request, so the target has to be checked before this
    // point.
    return std::make_unique<WebDavUploadStream>(
        shared_from_this(), CurlUploadStream::TemporaryPathFor(path), path, replace, token);
}

// Destination takes a full URL. The Overwrite header lets the server decide at the moment of the
// move, so with `replace` false an item that appeared after OpenWrite's check is not replaced.
void WebDavSession::Move(const QString& from, const QString& to, bool replace, CancellationToken token)
{
    const Response response = Request("MOVE", from, false,
        { "Destination: " + Url(to, false), QByteArray(replace ? "Overwrite: T" : "Overwrite: F") }, {}, token);
    if (response.Status >= 200 && response.Status < 300)
        return;
    // 412: "Overwrite: F" met an item at the target.
    if (response.Status == 412)
        throw IoError(QStringLiteral("'%1' on %2 already exists.").arg(to, Where()));
    FailStatus(response.Status, replace ? to : from);
}

// The parent folder must exist: the 409 that a server answers otherwise becomes an IoError.
void WebDavSession::CreateDirectory(const QString& path, CancellationToken token)
{
    const Response response = Request("MKCOL", path, true, {}, {}, token);
    // 405: something is there already.
    if ((response.Status >= 200 && response.Status < 300) || response.Status == 405)
        return;
    FailStatus(response.Status, path);
}

// A 404 counts as done, so the upload's clean-up also succeeds when its temporary file was never
// created.
void WebDavSession::DeleteFile(const QString& path, CancellationToken token)
{
    const Response response = Request("DELETE", path, false, {}, {}, token);
    if ((response.Status >= 200 && response.Status < 300) || response.Status == 404)
        return;
    FailStatus(response.Status, path);
}

// The trailing slash addresses the folder as a collection; DELETE on a collection removes
// everything below it too.
void WebDavSession::DeleteDirectory(const QString& path, CancellationToken token)
{
    const Response response = Request("DELETE", path, true, {}, {}, token);
    if ((response.Status >= 200 && response.Status < 300) || response.Status == 404)
        return;
    FailStatus(response.Status, path);
}

void WebDavSession::Rename(const QString& from, const QString& to, CancellationToken token)
{
    // A rename never replaces another item.
    Move(from, to, false, token);
}

// Also run by the destructor, so after an explicit call the pool is closed a second time.
void WebDavSession::Dispose()
{
    m_pool->Close();
}

} // namespace Norvane
