#include "Norvane.Core/FileSystem/Remote/FtpSession.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/CurlLane.h"
#include "Norvane.Core/FileSystem/Remote/CurlSessionSupport.h"
#include "Norvane.Core/FileSystem/Remote/CurlUploadStream.h"
#include "Norvane.Core/FileSystem/Remote/FtpListing.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/TlsCertificateCheck.h"
#include "Norvane.Core/SafeNames.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Norvane {

namespace {

// Pairs each command libcurl sends with the reply lines that follow it.
struct CommandCapture
{
    QList<QByteArray> Expected;
    QList<FtpSession::Reply> Replies;
    qsizetype Current = -1;
    bool CurrentDone = true;

    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        auto* capture = static_cast<CommandCapture*>(self);
        QByteArray text(data, qsizetype(size));
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        if (type == CURLINFO_HEADER_OUT) {
            const qsizetype next = capture->Current + 1;
            if (next < capture->Expected.size() && text == capture->Expected[next]) {
                capture->Current = next;
                capture->CurrentDone = false;
                capture->Replies.append(FtpSession::Reply {});
            }
        } else if (type == CURLINFO_HEADER_IN && capture->Current >= 0 && !capture->CurrentDone) {
            for (const QByteArray& line : text.split('\n')) {
                const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
                FtpSession::Reply& reply = capture->Replies.last();
                reply.Text += trimmed + '\n';
                if (trimmed.size() >= 4 && trimmed[3] == ' ' && std::isdigit(uchar(trimmed[0]))) {
                    reply.Code = trimmed.left(3).toInt();
                    capture->CurrentDone = true;
                }
            }
        }
        return 0;
    }
};

QString ReplyText(const FtpSession::Reply& reply)
{
    QByteArray last = reply.Text.trimmed();
    const qsizetype newline = last.lastIndexOf('\n');
    if (newline >= 0)
        last = last.mid(newline + 1);
    return last.isEmpty() ? QStringLiteral("no reply") : QString::fromUtf8(last);
}

QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ParentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The item of a listing that has the name. A line the parser could not read that ends with
// the name (where listing lines keep it) may be that item: it counts as there, which at
// worst refuses to write a name that was free.
std::optional<RemoteEntry> FindListed(const QList<RemoteEntry>& entries, const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const RemoteEntry& entry : entries) {
        if (!entry.Unreadable && entry.Name == name)
            return entry;
        if (entry.Unreadable
            && (entry.Name.endsWith(QLatin1Char(' ') + name)
                || entry.Name.contains(QLatin1Char(' ') + name + QStringLiteral(" -> ")))) {
            RemoteEntry listed;
            listed.Name = name;
            listed.Modified = DateTimeOffset::FromTimeT(0);
            listed.ModifiedIsApproximate = true;
            return listed;
        }
    }
    return std::nullopt;
}

// The listing lines of a STAT reply: between its first and last line, each maybe with the
// reply's code and "-" or a space in front.
QByteArray StatListingLines(const FtpSession::Reply& reply)
{
    QList<QByteArray> lines = reply.Text.split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray body;
    const QByteArray prefix = QByteArray::number(reply.Code) + '-';
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.startsWith(prefix))
            line.remove(0, prefix.size());
        if (line.startsWith(' '))
            line.remove(0, 1);
        body += line + '\n';
    }
    return body;
}

// The folder a PWD reply names: between the first quote and the next lone one, where two
// quotes stand for one. None when the reply names none.
std::optional<QByteArray> QuotedDirectory(const FtpSession::Reply& reply)
{
    if (reply.Code != 257)
        return std::nullopt;
    const QByteArray text = reply.Text.trimmed();
    const qsizetype open = text.indexOf('"');
    if (open < 0)
        return std::nullopt;
    QByteArray folder;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            if (text[i] == '\n' || text[i] == '\r')
                return std::nullopt;
            folder += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            folder += '"';
            ++i;
        } else {
            return folder.startsWith('/') ? std::optional<QByteArray>(folder) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Uploads into a temporary file beside the target and moves it into place with RNFR/RNTO;
// the temporary file goes with DELE when the upload fails.
//
// The upload appends to its own fresh name (APPE) rather than storing (STOR): servers
// truncate a stored file first, and on ext4 a file truncated to nothing is flushed to disk
// when it is closed, which the client then waits for. A server that refuses APPE gets STOR.
//
// An existing target is first renamed aside, the new file then takes the free name and the
// old one is deleted last: a rename over an existing file makes the server free the old
// file's blocks inside the rename (and ext4 flush the new one there too), which costs more
// than renames to free names and a DELE. The old content is under one name or the other
// at every moment; when the new file cannot take the name, the old one goes back.
class FtpWriteStream final : public CurlUploadStream
{
public:
    FtpWriteStream(std::shared_ptr<FtpSession> session, QString tempPath, QString path, bool replace, bool targetExists,
        CancellationToken token)
        : CurlUploadStream(session, session->Pool()->Take(), std::move(tempPath), std::move(path), std::move(token))
        , m_session(std::move(session))
        , m_replace(replace)
        , m_targetExists(targetExists)
        , m_append(m_session->AppendsUploads())
    {
        StartTransfer();
    }

    ~FtpWriteStream() override { Abort(); }

private:
    void StartTransfer()
    {
        m_session->Configure(*m_lane);
        CURL* easy = m_lane->Easy();
        const QByteArray url = m_session->Url(FtpSession::PathBytes(m_tempPath), false);
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_APPEND, m_append ? 1L : 0L);
        FeedFrom(easy);
        m_lane->Start();
    }

    // APPE refused before a byte went: the same upload again with STOR.
    bool RestartWithStore()
    {
        if (!m_append || m_sent != 0 || m_lane->Result() != CURLE_UPLOAD_FAILED)
            return false;
        m_append = false;
        m_storeInstead = true;
        StartTransfer();
        return true;
    }

    void DriveTransfer(const std::function<bool()>& until) override
    {
        Resume();
        do {
            if (!m_lane->Finished())
                m_lane->Drive(until, m_token);
            if (!m_lane->Finished())
                return;
        } while (RestartWithStore());
        if (!m_ended || m_lane->Result() != CURLE_OK)
            m_session->Fail(*m_lane, m_path);
        if (m_storeInstead)
            m_session->NoteAppendRefused();
    }

    void Commit() override
    {
        if (m_lane->Result() != CURLE_OK)
            m_session->Fail(*m_lane, m_path);
        // The check and the renames go over the upload's own control connection: a second
        // one would cost another log-in (and TLS handshake) per file.
        // FTP has no rename that refuses an existing target: the check comes as late as it
        // can, and an item made between it and RNTO is still replaced.
        if (!m_replace && m_session->IsTakenOn(*m_lane, m_path, m_tempPath, m_token))
            throw IoError(QStringLiteral("'%1' on %2 already exists.").arg(m_path, m_session->Where()));
        if (m_replace && m_targetExists && m_session->SetsAsideOnReplace() && ReplaceSettingAside())
            return;
        const QList<FtpSession::Reply> replies = m_session->Commands(*m_lane,
            { "*RNFR " + FtpSession::PathBytes(m_tempPath), "*RNTO " + FtpSession::PathBytes(m_path) }, m_token);
        if (replies.size() < 2 || replies[1].Code / 100 != 2)
            throw NotReplaced(replies);
    }

    // False when the target could not be set aside (gone meanwhile, or the server refuses
    // to rename it): nothing has moved, and the plain rename over it is left.
    bool ReplaceSettingAside()
    {
        const QByteArray target = FtpSession::PathBytes(m_path);
        const QByteArray aside = FtpSession::PathBytes(AsidePath());
        // Without "*" the server's first refusal ends the list: nothing after it runs.
        QList<FtpSession::Reply> replies;
        try {
            replies = m_session->Commands(*m_lane,
                { "RNFR " + target, "RNTO " + aside, "RNFR " + FtpSession::PathBytes(m_tempPath), "RNTO " + target,
                    "DELE " + aside },
                m_token);
        } catch (const std::exception&) {
            // Stopped part-way, on a connection in no known state: whatever is aside goes
            // back, over a connection of the pool.
            const std::optional<QList<FtpSession::Reply>> back = PutBack(nullptr);
            if (!back || (back->value(0).Code == 350 && back->value(1).Code / 100 != 2))
                throw OldContentAside(back);
            throw;
        }
        // How many went through: the last reply is the refused command's, unless all five passed.
        const qsizetype done = replies.size() == 5 && replies[4].Code / 100 == 2 ? 5 : replies.size() - 1;
        if (done == 5)
            return true;
        if (done < 2)
            return false;
        if (done < 4) {
            // The new file could not take the name: the old one goes back.
            const std::optional<QList<FtpSession::Reply>> back = PutBack(&*m_lane);
            if (!back || back->value(1).Code / 100 != 2)
                throw OldContentAside(back);
            throw NotReplaced(replies);
        }
        // The server renames but refuses to delete: later replacements rename over the
        // target, and this one says where the old content stayed.
        m_session->NoteSetAsideRefused();
        throw IoError(QStringLiteral("'%1' on %2 was replaced, but its old content could not be removed from '%3': %4")
                          .arg(m_path, m_session->Where(), AsidePath(), ReplyText(replies.last())));
    }

    // Moves what is aside back to the target's name; nothing when the server cannot be reached.
    std::optional<QList<FtpSession::Reply>> PutBack(CurlLane* lane)
    {
        const QList<QByteArray> commands
            = { "RNFR " + FtpSession::PathBytes(AsidePath()), "RNTO " + FtpSession::PathBytes(m_path) };
        try {
            // Its own token: the caller's may be what stopped the replacement; and a lane of
            // the pool when an Abort has interrupted the upload's own.
            if (lane && lane->Interrupted())
                lane = nullptr;
            return lane ? m_session->Commands(*lane, commands, CancellationToken())
                        : m_session->Commands(commands, CancellationToken());
        } catch (const NorvaneError&) {
            return std::nullopt;
        }
    }

    IoError NotReplaced(const QList<FtpSession::Reply>& replies) const
    {
        return IoError(QStringLiteral("'%1' on %2 could not be replaced: %3")
                           .arg(m_path, m_session->Where(),
                               replies.isEmpty() ? QStringLiteral("no reply") : ReplyText(replies.last())));
    }

    IoError OldContentAside(const std::optional<QList<FtpSession::Reply>>& putBack) const
    {
        if (!putBack)
            return IoError(QStringLiteral("'%1' on %2 could not be replaced, and the server could not be reached "
                                          "afterwards: if its old content is not there, it is at '%3'.")
                               .arg(m_path, m_session->Where(), AsidePath()));
        return IoError(QStringLiteral("'%1' on %2 could not be replaced, and its old content could not be put back "
                                      "from '%3': %4")
                           .arg(m_path, m_session->Where(), AsidePath(),
                               putBack->isEmpty() ? QStringLiteral("no reply") : ReplyText(putBack->last())));
    }

    // Beside the temporary file, with the same random part.
    QString AsidePath() const { return m_tempPath.chopped(4) + QStringLiteral(".old"); }

    void RemoveTemporary() override
    {
        // Its own token and a lane of the pool: the caller's token may be cancelled already,
        // and an Abort from another thread interrupts the upload's own lane; the clean-up
        // must run all the same.
        m_session->Commands({ "*DELE " + FtpSession::PathBytes(m_tempPath) }, CancellationToken());
    }

    std::shared_ptr<FtpSession> m_session;
    bool m_replace;
    bool m_targetExists;
    bool m_append;
    bool m_storeInstead = false;
};

} // namespace

FtpSession::FtpSession(const NetworkConnectionConfig& connection, const std::optional<QString>& password,
    std::shared_ptr<ITlsTrustStore> store)
    : m_host(connection.Host.value_or(QString()))
    , m_port(connection.Port > 0 ? connection.Port : 21)
    , m_pool(std::make_shared<CurlLanePool>())
{
    if (connection.Anonymous) {
        m_user = QStringLiteral("anonymous");
        m_password = QStringLiteral("guestuser@qorbelt");
    } else {
        m_user = connection.Username.value_or(QString());
        m_password = password.value_or(QString());
    }
    m_secure = connection.Protocol.value_or(QString()).compare(QLatin1String("ftps"), Qt::CaseInsensitive) == 0;
    if (m_secure)
        m_tls = std::make_shared<TlsCertificateCheck>(m_host, m_port, std::move(store));
}

FtpSession::~FtpSession()
{
    Dispose();
}

QString FtpSession::Where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

std::shared_ptr<CurlLanePool> FtpSession::Pool() const
{
    return m_pool;
}

QByteArray FtpSession::PathBytes(const QString& path)
{
    QByteArray bytes = RemotePathBytes(path);
    if (!bytes.startsWith('/'))
        bytes.prepend('/');
    return bytes;
}

QByteArray FtpSession::Url(const QByteArray& pathBytes, bool directory) const
{
    // "%2F" makes the path absolute on the server rather than relative to the log-in folder.
    QByteArray relative = pathBytes.mid(1);
    while (relative.endsWith('/'))
        relative.chop(1);
    QByteArray url
        = "ftp://" + UrlHost(m_host).toUtf8() + ':' + QByteArray::number(m_port) + "/%2F" + PercentEncodePath(relative);
    if (directory && !relative.isEmpty())
        url += '/';
    return url;
}

void FtpSession::Configure(CurlLane& lane) const
{
    lane.Reset();
    CURL* easy = lane.Easy();
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    // Credentials through their own options: never part of a URL that an error could show.
    curl_easy_setopt(easy, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    if (m_secure) {
        // All or nothing: without TLS on offer the log-in is never sent in the clear.
        curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        // Servers may demand that each data connection resumes the control connection's TLS
        // session (vsftpd does by default). Under TLS 1.3 a resumed data connection yields a
        // new single-use ticket that later ones resume instead, and the second transfer is
        // refused with "522"; TLS 1.2 resumes the control session itself every time.
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_DEFAULT) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        m_tls->Install(easy);
    }
}

void FtpSession::Fail(CurlLane& lane, const QString& path) const
{
    const int code = lane.Result();
    const QString where = FailurePlace(path, Where());
    const QString text = lane.ErrorText();
    ThrowIfCertificateRefused(m_tls.get(), where);
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        throw ConnectionException(
            QStringLiteral("%1 does not offer TLS; the connection was refused rather than made in the clear.")
                .arg(Where()));
    case CURLE_LOGIN_DENIED:
        throw AuthenticationFailedError(QStringLiteral("%1 refused the log-in.").arg(Where()));
    case CURLE_REMOTE_FILE_NOT_FOUND:
        throw FileNotFoundError(QStringLiteral("%1 does not exist.").arg(where));
    case CURLE_REMOTE_ACCESS_DENIED:
        throw AccessDeniedError(QStringLiteral("%1: access denied (%2).").arg(where, text));
    case CURLE_OPERATION_TIMEDOUT:
        throw TimeoutError(QStringLiteral("%1: the server did not answer in time.").arg(where));
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        throw ConnectionException(QStringLiteral("%1: %2").arg(where, text));
    default:
        throw IoError(QStringLiteral("%1: %2").arg(where, text));
    }
}

QList<FtpSession::Reply> FtpSession::Commands(const QList<QByteArray>& commands, CancellationToken token)
{
    auto lane = m_pool->Take();
    try {
        return Commands(*lane, commands, token);
    } catch (...) {
        // Stopped mid-command, the connection is in no known state; a command that failed
        // after a finished exchange leaves it usable.
        if (!lane->Finished())
            lane.Discard();
        throw;
    }
}

QList<FtpSession::Reply> FtpSession::Commands(
    CurlLane& lane, const QList<QByteArray>& commands, CancellationToken token)
{
    Configure(lane);
    CommandCapture capture;
    QList<QByteArray> sent;
    curl_slist* list = nullptr;
    for (const QByteArray& command : commands) {
        list = curl_slist_append(list, command.constData());
        capture.Expected.append(command.startsWith('*') ? command.mid(1) : command);
    }
    CURL* easy = lane.Easy();
    const QByteArray url = Url("/", true);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, list);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CommandCapture::OnDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &capture);
    int result = CURLE_OK;
    try {
        result = lane.Perform(token);
    } catch (...) {
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(list);
        throw;
    }
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    if (result != CURLE_OK && result != CURLE_QUOTE_ERROR)
        Fail(lane, QString());
    return capture.Replies;
}

void FtpSession::Connect(CancellationToken token)
{
    std::lock_guard gate(m_connectGate);
    {
        std::lock_guard lock(m_mutex);
        if (m_disposed)
            throw InvalidOperationError(QStringLiteral("The session is closed."));
        if (m_connected)
            return;
    }
    if (m_tls)
        m_tls->ClearRefusal();
    QList<Reply> replies;
    try {
        replies = Commands({ "*FEAT" }, token);
    } catch (const NorvaneError&) {
        ThrowIfCertificateUnverified(m_tls.get());
        throw;
    }
    bool machine = false;
    bool mfmt = false;
    if (!replies.isEmpty() && replies[0].Code == 211) {
        for (const QByteArray& line : replies[0].Text.split('\n')) {
            const QByteArray feature = line.trimmed().toUpper();
            machine = machine || feature.startsWith("MLST");
            mfmt = mfmt || feature == "MFMT";
        }
    }
    std::lock_guard lock(m_mutex);
    if (m_disposed)
        throw InvalidOperationError(QStringLiteral("The session is closed."));
    m_machineListings = machine;
    m_mfmt = mfmt;
    m_connected = true;
}

QList<RemoteEntry> FtpSession::List(const QString& path, CancellationToken token)
{
    QList<RemoteEntry> entries = ListOn(nullptr, path, token);
    // Some servers list a folder that is not there as an empty one (vsftpd says so only in
    // the text of its last reply, "failed to open directory"; a 450 makes libcurl see no
    // error at all): an empty listing stands only for a folder that can be entered.
    if (entries.isEmpty() && PathBytes(path) != "/") {
        const Reply reply = Commands({ "*CWD " + PathBytes(path) }, token).value(0);
        if (reply.Code / 100 != 2)
            throw DirectoryNotFoundError(
                QStringLiteral("Could not open the folder '%1' on %2: %3").arg(path, Where(), ReplyText(reply)));
    }
    return entries;
}

QList<RemoteEntry> FtpSession::ListOn(CurlLane* held, const QString& path, CancellationToken token)
{
    QList<RemoteEntry> entries;
    for (ListedItem& item : ListItems(held, path, token)) {
        // What is not known to be a folder shows as a link to one, which no walk enters.
        if (item.Entry.IsDirectory && item.Kind != ItemKind::Folder)
            item.Entry.IsSymlink = true;
        entries.append(std::move(item.Entry));
    }
    return entries;
}

QList<FtpSession::ListedItem> FtpSession::ListItems(CurlLane* lane, const QString& path, CancellationToken token)
{
    bool machine = false;
    {
        std::lock_guard lock(m_mutex);
        machine = m_machineListings;
    }
    QList<ListedItem> items;
    bool unsettled = false;
    // "-a": names that begin with a dot are items too; a listing without them would hide
    // what a move then deletes with the folder.
    for (RemoteEntry& entry : ListRaw(lane, path, machine ? "MLSD" : "LIST -a", token)) {
        ItemKind kind = ItemKind::File;
        if (entry.Unreadable)
            kind = ItemKind::Unknown;
        else if (entry.IsSymlink)
            kind = ItemKind::Link;
        else if (entry.IsDirectory)
            kind = machine ? ItemKind::Unknown : ItemKind::Folder;
        unsettled = unsettled || (kind == ItemKind::Unknown && !entry.Unreadable);
        items.append(ListedItem { std::move(entry), kind });
    }
    if (!unsettled)
        return items;
    // Some servers build the machine listing from what a link points to, so that a link to
    // a folder comes as "dir"; the LIST lines show the link itself.
    std::optional<QList<RemoteEntry>> lines;
    try {
        lines = StatListing(lane, path, token);
    } catch (const AccessDeniedError&) {
    } catch (const FileNotFoundError&) {
    }
    // Some servers take no option before a path ("LIST -a /x"); a listing without the items
    // that begin with a dot still tells the others. Without one, each folder is asked alone,
    // and a connection that is gone fails there.
    for (const char* command : { "LIST -a", "LIST" }) {
        if (lines)
            break;
        try {
            lines = ListRaw(lane, path, command, token);
        } catch (const AccessDeniedError&) {
        } catch (const IoError&) {
        }
    }
    for (ListedItem& item : items) {
        if (item.Kind == ItemKind::Unknown && !item.Entry.Unreadable && IsSafeEntryName(item.Entry.Name))
            item.Kind = FolderKind(lane, path, item.Entry.Name, lines, token);
    }
    return items;
}

std::optional<QList<RemoteEntry>> FtpSession::StatListing(
    CurlLane* lane, const QString& folder, CancellationToken token)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_statRefused)
            return std::nullopt;
    }
    // STAT lists over the control connection: no data connection to open and close, which
    // costs several times the command itself. A server that does not know it gets LIST.
    const QList<QByteArray> command { "*STAT " + PathBytes(folder) };
    const Reply reply = (lane ? Commands(*lane, command, token) : Commands(command, token)).value(0);
    if (reply.Code == 211 || reply.Code == 212 || reply.Code == 213)
        return FtpListing::Parse(StatListingLines(reply), false, DateTimeOffset::UtcNow());
    if (reply.Code == 500 || reply.Code == 501 || reply.Code == 502 || reply.Code == 504) {
        std::lock_guard lock(m_mutex);
        m_statRefused = true;
    }
    return std::nullopt;
}

FtpSession::ItemKind FtpSession::FolderKind(CurlLane* lane, const QString& parent, const QString& name,
    const std::optional<QList<RemoteEntry>>& lines, CancellationToken token)
{
    if (lines) {
        for (const RemoteEntry& line : *lines) {
            if (line.Unreadable || line.Name != name)
                continue;
            if (line.IsSymlink)
                return ItemKind::Link;
            if (line.IsDirectory)
                return ItemKind::Folder;
        }
    }
    const std::optional<bool> below = StaysBelow(lane, parent, name, token);
    if (!below)
        return ItemKind::Unknown;
    return *below ? ItemKind::Folder : ItemKind::Link;
}

std::optional<bool> FtpSession::StaysBelow(
    CurlLane* lane, const QString& parent, const QString& name, CancellationToken token)
{
    const QString child = (parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/')) + name;
    const QByteArray childBytes = PathBytes(child);
    // The parent's own folder as the server resolves it, so that a parent reached through
    // a link still counts as the place its items lie below.
    const QList<QByteArray> commands { "*CWD " + PathBytes(parent), "*PWD", "*CWD " + childBytes, "*PWD" };
    const QList<Reply> replies = lane ? Commands(*lane, commands, token) : Commands(commands, token);
    if (replies.size() < 4 || replies[0].Code / 100 != 2 || replies[2].Code / 100 != 2)
        return std::nullopt;
    const std::optional<QByteArray> above = QuotedDirectory(replies[1]);
    const std::optional<QByteArray> here = QuotedDirectory(replies[3]);
    if (!above || !here)
        return std::nullopt;
    QByteArray expected = *above;
    if (!expected.endsWith('/'))
        expected += '/';
    expected += childBytes.mid(childBytes.lastIndexOf('/') + 1);
    return *here == expected;
}

QList<RemoteEntry> FtpSession::ListRaw(
    CurlLane* held, const QString& path, const char* command, CancellationToken token)
{
    const QByteArray url = Url(PathBytes(path), true);
    std::optional<CurlLanePool::Lease> lease;
    if (!held)
        lease.emplace(m_pool->Take());
    CurlLane& lane = held ? *held : **lease;
    // A lane of the caller's is its to drop; one of the pool is dropped here.
    const auto discard = [&] {
        if (lease)
            lease->Discard();
    };
    Configure(lane);
    QByteArray body;
    CURL* easy = lane.Easy();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    int result = CURLE_OK;
    try {
        result = lane.Perform(token);
    } catch (const OperationCanceledError&) {
        discard();
        throw;
    }
    if (result == CURLE_WRITE_ERROR) {
        // Only a reply past the limit stops the collecting.
        discard();
        ThrowListingTooLarge(path, Where());
    }
    if (result == CURLE_FTP_COULDNT_RETR_FILE) {
        // The server refused to list the folder: it is not there, or cannot be opened
        // (450 or 550 by the book; 501 from some servers).
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        throw DirectoryNotFoundError(QStringLiteral("Could not open the folder '%1' on %2: the server answered %3.")
                                         .arg(path, Where())
                                         .arg(code));
    }
    if (result != CURLE_OK)
        Fail(lane, path);
    return FtpListing::Parse(body, qstrcmp(command, "MLSD") == 0, DateTimeOffset::UtcNow());
}

std::optional<RemoteEntry> FtpSession::GetEntry(const QString& path, CancellationToken token)
{
    return GetEntryOn(nullptr, path, token);
}

std::optional<RemoteEntry> FtpSession::GetEntryOn(CurlLane* lane, const QString& path, CancellationToken token)
{
    if (auto entry = Probe(lane, path, token)) {
        // CWD and MLST answer for a link to a folder as for the folder; what is not known to
        // be a folder is reported as a link, which no walk enters.
        if (entry->IsDirectory && !entry->IsSymlink && PathBytes(path) != "/") {
            std::optional<QList<RemoteEntry>> siblings;
            try {
                siblings = Siblings(lane, path, token);
            } catch (const AccessDeniedError&) {
            } catch (const FileNotFoundError&) {
            }
            entry->IsSymlink = FolderKind(lane, ParentOf(path), NameOf(path), siblings, token) != ItemKind::Folder;
        }
        return entry;
    }
    // A dangling link, a special file or a folder the user cannot enter answers SIZE, MDTM
    // and CWD (or MLST) like a name that is free; its parent's listing still shows it, and a
    // rename onto it would replace it.
    try {
        return Listed(lane, path, token);
    } catch (const AccessDeniedError&) {
    } catch (const FileNotFoundError&) {
        // No parent, or one that cannot be listed: nothing more to learn.
    }
    return std::nullopt;
}

std::optional<RemoteEntry> FtpSession::Listed(CurlLane* lane, const QString& path, CancellationToken token)
{
    if (PathBytes(path) == "/")
        return std::nullopt;
    return FindListed(Siblings(lane, path, token), NameOf(path));
}

QList<RemoteEntry> FtpSession::Siblings(CurlLane* lane, const QString& path, CancellationToken token)
{
    const QString parent = ParentOf(path);
    if (std::optional<QList<RemoteEntry>> lines = StatListing(lane, parent, token))
        return *lines;
    return ListOn(lane, parent, token);
}

bool FtpSession::IsTakenOn(CurlLane& lane, const QString& path, const QString& witness, CancellationToken token)
{
    // The listing first: it shows every kind of item, and the probe's SIZE, MDTM and CWD go
    // to the server once per upload only (before it starts). A server that cannot read the
    // folder may send an empty listing rather than an error, so the listing counts only when
    // it shows the witness, an item known to be in the same folder; else the probe decides.
    try {
        const QList<RemoteEntry> siblings = Siblings(&lane, path, token);
        if (FindListed(siblings, NameOf(path)))
            return true;
        const QString witnessName = NameOf(witness);
        if (std::any_of(siblings.begin(), siblings.end(),
                [&](const RemoteEntry& entry) { return !entry.Unreadable && entry.Name == witnessName; }))
            return false;
    } catch (const AccessDeniedError&) {
    } catch (const FileNotFoundError&) {
    }
    return Probe(&lane, path, token).has_value();
}

std::optional<RemoteEntry> FtpSession::Probe(CurlLane* lane, const QString& path, CancellationToken token)
{
    const auto run = [&](const QList<QByteArray>& commands) {
        return lane ? Commands(*lane, commands, token) : Commands(commands, token);
    };
    const QByteArray bytes = PathBytes(path);
    if (bytes == "/") {
        RemoteEntry root;
        root.IsDirectory = true;
        root.Modified = DateTimeOffset::FromTimeT(0);
        return root;
    }
    bool machine = false;
    {
        std::lock_guard lock(m_mutex);
        machine = m_machineListings;
    }
    if (machine) {
        const QList<Reply> replies = run({ "*MLST " + bytes });
        if (replies.isEmpty() || replies[0].Code != 250)
            return std::nullopt;
        for (const QByteArray& line : replies[0].Text.split('\n')) {
            if (!line.startsWith(' '))
                continue;
            if (auto entry = FtpListing::ParseMlsxLine(line.mid(1))) {
                entry->Name = NameOf(path);
                return entry;
            }
        }
        return std::nullopt;
    }
    // SIZE needs binary mode; CWD tells a folder, MDTM gives a file's exact UTC time.
    const QByteArray mdtm = m_withoutMdtm ? QByteArray("*NOOP") : "*MDTM " + bytes;
    const QList<Reply> replies = run({ "*TYPE I", "*SIZE " + bytes, mdtm, "*CWD " + bytes });
    if (replies.size() < 4)
        throw ConnectionException(QStringLiteral("%1 did not answer every command.").arg(Where()));
    RemoteEntry entry;
    entry.Name = NameOf(path);
    entry.Modified = DateTimeOffset::FromTimeT(0);
    // Where the server has no exact time, the parent's listing has a coarse one, and
    // says so; a made-up time could pass for an exact one.
    const auto takeListedTime = [&] {
        entry.ModifiedIsApproximate = true;
        for (const RemoteEntry& sibling : ListOn(lane, ParentOf(path), token)) {
            if (!sibling.Unreadable && sibling.Name == entry.Name && sibling.IsDirectory == entry.IsDirectory) {
                entry.Modified = sibling.Modified;
                entry.ModifiedIsApproximate = sibling.ModifiedIsApproximate;
            }
        }
    };
    if (replies[3].Code / 100 == 2) {
        entry.IsDirectory = true;
        takeListedTime();
        return entry;
    }
    const bool exactTime = replies[2].Code == 213;
    if (!exactTime && replies[1].Code != 213)
        return std::nullopt;
    if (replies[1].Code == 213)
        entry.Size = std::max<qint64>(0, replies[1].Text.trimmed().mid(4).toLongLong());
    const auto time = exactTime ? FtpListing::ParseTimeVal(replies[2].Text.trimmed().mid(4)) : std::nullopt;
    if (time)
        entry.Modified = *time;
    else
        takeListedTime();
    return entry;
}

bool FtpSession::Exists(const QString& path, CancellationToken token)
{
    return GetEntry(path, token).has_value();
}

std::unique_ptr<ReadStream> FtpSession::OpenRead(const QString& path, CancellationToken token)
{
    const QByteArray url = Url(PathBytes(path), false);
    auto lane = m_pool->Take();
    Configure(*lane);
    curl_easy_setopt(lane->Easy(), CURLOPT_URL, url.constData());
    auto self = shared_from_this();
    auto stream = std::make_unique<CurlDownloadStream>(std::move(lane), token, [self, path](CurlLane& done) {
        if (done.Result() != CURLE_OK)
            self->Fail(done, path);
    });
    stream->Start();
    stream->Prime();
    return stream;
}

std::unique_ptr<WriteStream> FtpSession::OpenWrite(const QString& path, bool replace, CancellationToken token)
{
    const QString name = NameOf(path);
    if (name.isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("'%1' names no file.").arg(path));
    PathBytes(path);
    // The probe alone: what only the listing shows is caught by the check before the
    // rename (without replace) or is replaced as asked (with it).
    const std::optional<RemoteEntry> existing = Probe(nullptr, path, token);
    CurlUploadStream::CheckTarget(existing, replace, path, Where());
    return std::make_unique<FtpWriteStream>(
        shared_from_this(), CurlUploadStream::TemporaryPathFor(path), path, replace, existing.has_value(), token);
}

void FtpSession::RequireOk(const Reply& reply, int expectedClass, const QString& what, const QString& path) const
{
    if (reply.Code / 100 == expectedClass)
        return;
    if (reply.Code == 550)
        throw IoError(QStringLiteral("'%1' on %2 could not be %3: %4").arg(path, Where(), what, ReplyText(reply)));
    throw IoError(QStringLiteral("'%1' on %2 could not be %3: %4").arg(path, Where(), what, ReplyText(reply)));
}

void FtpSession::CreateDirectory(const QString& path, CancellationToken token)
{
    const QList<Reply> replies = Commands({ "*MKD " + PathBytes(path) }, token);
    if (!replies.isEmpty() && replies[0].Code / 100 == 2)
        return;
    if (const auto existing = GetEntry(path, token); existing && existing->IsDirectory)
        return;
    RequireOk(replies.value(0), 2, QStringLiteral("created"), path);
}

void FtpSession::DeleteFile(const QString& path, CancellationToken token)
{
    const QList<Reply> replies = Commands({ "*DELE " + PathBytes(path) }, token);
    if (!replies.isEmpty() && replies[0].Code / 100 == 2)
        return;
    if (!Exists(path, token))
        throw FileNotFoundError(QStringLiteral("'%1' on %2 does not exist.").arg(path, Where()));
    RequireOk(replies.value(0), 2, QStringLiteral("deleted"), path);
}

bool FtpSession::RemovedAsLink(const QString& path, CancellationToken token)
{
    // A server set to hide links shows a link to a folder as a folder in every listing, and
    // its PWD names the path asked for: nothing it says tells the link. DELE removes a link
    // (never what it points to) and is refused for a real folder, which only then is emptied.
    const QList<Reply> replies = Commands({ "*DELE " + PathBytes(path) }, token);
    return !replies.isEmpty() && replies[0].Code / 100 == 2;
}

void FtpSession::DeleteTree(const QString& path, CancellationToken token)
{
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    QStringList leftAlone;
    for (const ListedItem& item : ListItems(nullptr, path, token)) {
        ThrowIfCancellationRequested(token);
        const RemoteEntry& entry = item.Entry;
        // A name that cannot be one item of this folder is left alone; removing the folder
        // then fails and says so, instead of reaching somewhere else.
        if (entry.Unreadable || !IsSafeEntryName(entry.Name))
            continue;
        const QString child = prefix + entry.Name;
        switch (item.Kind) {
        case ItemKind::Folder:
            if (!RemovedAsLink(child, token))
                DeleteTree(child, token);
            break;
        case ItemKind::File:
        case ItemKind::Link:
            // A link goes as itself. A server that will not delete a link to a folder that way
            // refuses, and the refusal ends the delete: nothing is deleted through the link.
            DeleteFile(child, token);
            break;
        case ItemKind::Unknown:
            // Entering it might empty the folder a link points to.
            leftAlone.append(child);
            break;
        }
    }
    if (!leftAlone.isEmpty())
        throw IoError(QStringLiteral("'%1' on %2 was not deleted: it could not be told whether '%3' is a folder or a "
                                     "link to one, so it was left alone.")
                          .arg(path, Where(), leftAlone.join(QStringLiteral("', '"))));
    const QList<Reply> replies = Commands({ "*RMD " + PathBytes(path) }, token);
    RequireOk(replies.value(0), 2, QStringLiteral("deleted"), path);
}

void FtpSession::DeleteDirectory(const QString& path, CancellationToken token)
{
    if (PathBytes(path) == "/")
        throw IoError(QStringLiteral("The root folder of %1 cannot be deleted.").arg(Where()));
    // A link to a folder answers CWD as the folder does; only the parent's listing tells it
    // is a link, which goes as itself, not with what it points to.
    std::optional<QList<RemoteEntry>> siblings;
    try {
        siblings = Siblings(nullptr, path, token);
    } catch (const AccessDeniedError&) {
    } catch (const FileNotFoundError&) {
    }
    switch (FolderKind(nullptr, ParentOf(path), NameOf(path), siblings, token)) {
    case ItemKind::Folder:
        if (!RemovedAsLink(path, token))
            DeleteTree(path, token);
        return;
    case ItemKind::Unknown:
        throw IoError(
            QStringLiteral("'%1' on %2 was not deleted: it could not be told whether it is a folder or a link "
                           "to one.")
                .arg(path, Where()));
    case ItemKind::File:
    case ItemKind::Link:
        DeleteFile(path, token);
        return;
    }
}

bool FtpSession::RemoveEmptyDirectory(const QString& path, CancellationToken token)
{
    const QList<Reply> replies = Commands({ "*RMD " + PathBytes(path) }, token);
    if (!replies.isEmpty() && replies[0].Code / 100 == 2)
        return true;
    // RMD refuses a folder with content; the reply's code does not say whether that was why.
    std::exception_ptr refusal;
    try {
        RequireOk(replies.value(0), 2, QStringLiteral("deleted"), path);
    } catch (const IoError&) {
        refusal = std::current_exception();
    }
    return RemovalRefused(path, refusal, token);
}

void FtpSession::Rename(const QString& from, const QString& to, CancellationToken token)
{
    const QByteArray source = PathBytes(from);
    const QByteArray target = PathBytes(to);
    // FTP has no rename that refuses an existing target: the check and the rename go over
    // one connection, one right after the other, and an item made in between is replaced.
    QList<Reply> replies;
    {
        auto lane = m_pool->Take();
        try {
            if (GetEntryOn(&*lane, to, token))
                throw IoError(QStringLiteral("'%1' on %2 already exists.").arg(to, Where()));
            replies = Commands(*lane, { "*RNFR " + source, "*RNTO " + target }, token);
        } catch (...) {
            if (!lane->Finished())
                lane.Discard();
            throw;
        }
    }
    if (replies.value(0).Code != 350) {
        if (!Exists(from, token))
            throw FileNotFoundError(QStringLiteral("'%1' on %2 does not exist.").arg(from, Where()));
        RequireOk(replies.value(0), 3, QStringLiteral("renamed"), from);
    }
    RequireOk(replies.value(1), 2, QStringLiteral("renamed"), from);
}

void FtpSession::SetModifiedTime(const QString& path, DateTimeOffset time, CancellationToken token)
{
    bool mfmt = false;
    {
        std::lock_guard lock(m_mutex);
        mfmt = m_mfmt;
    }
    const QByteArray stamp = FtpListing::FormatTimeVal(time);
    const QByteArray command = (mfmt ? "*MFMT " : "*MDTM ") + stamp + ' ' + PathBytes(path);
    const QList<Reply> replies = Commands({ command }, token);
    RequireOk(replies.value(0), 2, QStringLiteral("given a new time"), path);
}

bool FtpSession::AppendsUploads() const
{
    std::lock_guard lock(m_mutex);
    return !m_appendRefused;
}

void FtpSession::NoteAppendRefused()
{
    std::lock_guard lock(m_mutex);
    m_appendRefused = true;
}

bool FtpSession::SetsAsideOnReplace() const
{
    std::lock_guard lock(m_mutex);
    return !m_setAsideRefused;
}

void FtpSession::NoteSetAsideRefused()
{
    std::lock_guard lock(m_mutex);
    m_setAsideRefused = true;
}

void FtpSession::Dispose()
{
    {
        std::lock_guard lock(m_mutex);
        m_disposed = true;
        m_connected = false;
    }
    m_pool->Close();
}

} // namespace Norvane
