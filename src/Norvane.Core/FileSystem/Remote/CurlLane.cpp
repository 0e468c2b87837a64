/*
 * Runs libcurl transfers on the caller's thread and turns curl's callbacks into a blocking,
 * cancellable byte stream. A lane pairs one easy handle with its own multi handle, whose
 * connection cache outlives a single request; the pool lends lanes through leases and keeps a few
 * idle ones for reuse. Options go on after Reset() and before Start(), then Drive() moves the
 * transfer. A download stream buffers what arrives while its lane is driven and pauses curl when
 * the reader falls behind.
 */
#include "Norvane.Core/FileSystem/Remote/CurlLane.h"

#include "Norvane.Core/Errors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace Norvane {

namespace {

constexpr qsizetype kDownloadBuffer = 4 * 1024 * 1024;
// Limits the idle lanes, not those on loan: a fifth lane given back is destroyed with its
// connection.
constexpr size_t kIdleLanes = 4;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// Takes raw bytes, encoded once: "a b/100%" becomes "a%20b/100%25", and a second pass would turn
// "%25" into "%2525". Slashes stay as separators.
QByteArray PercentEncodePath(const QByteArray& bytes)
{
    return bytes.toPercentEncoding("/");
}

// An IPv6 literal needs brackets in a URL: "::1" becomes "[::1]", and "[::1]" stays. The host must
// come without a port, since any colon counts as IPv6.
QString UrlHost(const QString& host)
{
    return host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
        ? QLatin1Char('[') + host + QLatin1Char(']')
        : host;
}

CurlLane::CurlLane()
{
    GlobalInit();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy)
        throw IoError(QStringLiteral("The network library could not start a request."));
    Reset();
}

CurlLane::~CurlLane()
{
    // The easy handle must leave the multi handle before either is cleaned up.
    Stop();
    curl_easy_cleanup(m_easy);
    curl_multi_cleanup(m_multi);
}

// Clears the options of the request before, then sets the common ones again. Live connections
// survive curl_easy_reset, so the next request can reuse them.
void CurlLane::Reset()
{
    Stop();
    curl_easy_reset(m_easy);
    m_errorBuffer[0] = 0;
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(m_easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps,http,https");
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "");
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(m_easy, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
}

void CurlLane::Start()
{
    Stop();
    m_done = false;
    m_result = CURLE_OK;
    // The interrupt is not cleared here: one that came between two requests of the same
    // holder (an upload's transfer and its commit) must stop the next one.
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
        throw IoError(QStringLiteral("The network library could not start a request."));
    m_added = true;
}

// Returns true once the transfer has ended, whatever its result, and false when `until` holds
// first; the transfer then stays attached and a later call continues it. The end is tested before
// `until`, so it wins when both apply. A cancel or an interrupt detaches the transfer and throws.
bool CurlLane::Drive(const std::function<bool()>& until, CancellationToken token)
{
    std::stop_callback wake(token, [this] { curl_multi_wakeup(m_multi); });
    for (;;) {
        if (token.stop_requested() || m_interrupted) {
            Stop();
            throw OperationCanceledError();
        }
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                m_done = true;
                m_result = message->data.result;
            }
        }
        if (m_done)
            return true;
        if (until && until())
            return false;
        // Short: a paused transfer resumed by the reader may hold data no socket announces.
        curl_multi_poll(m_multi, nullptr, 0, 50, nullptr);
    }
}

int CurlLane::Perform(CancellationToken token)
{
    Start();
    Drive(nullptr, token);
    Stop();
    return m_result;
}

void CurlLane::Stop()
{
    if (m_added) {
        curl_multi_remove_handle(m_multi, m_easy);
        m_added = false;
    }
}

QString CurlLane::ErrorText() const
{
    if (m_errorBuffer[0])
        return QString::fromUtf8(m_errorBuffer);
    return QString::fromUtf8(curl_easy_strerror(CURLcode(m_result)));
}

void CurlLane::Interrupt()
{
    // The flag is set before the wakeup, so a poll that is woken finds it on the next turn of the
    // loop.
    m_interrupted = true;
    curl_multi_wakeup(m_multi);
}

CurlLanePool::Lease::Lease(std::shared_ptr<CurlLanePool> pool, std::unique_ptr<CurlLane> lane)
    : m_pool(std::move(pool))
    , m_lane(std::move(lane))
{
}

CurlLanePool::Lease::~Lease()
{
    if (m_pool && m_lane)
        m_pool->Give(std::move(m_lane));
}

// Hands out the lane returned last, or a new one made outside the lock. The lease shares ownership
// of the pool, so the pool outlives its loans.
CurlLanePool::Lease CurlLanePool::Take()
{
    std::unique_ptr<CurlLane> lane;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            throw InvalidOperationError(QStringLiteral("The session is closed."));
        if (!m_idle.empty()) {
            lane = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    if (!lane)
        lane = std::make_unique<CurlLane>();
    // An interrupt was meant for the holder before; the new one starts clean.
    lane->m_interrupted = false;
    return Lease(shared_from_this(), std::move(lane));
}

void CurlLanePool::Give(std::unique_ptr<CurlLane> lane)
{
    lane->Stop();
    std::lock_guard lock(m_mutex);
    if (!m_closed && m_idle.size() < kIdleLanes)
        m_idle.push_back(std::move(lane));
    // Otherwise the lane (and its connection) ends here, outside nothing but this lock.
}

void CurlLanePool::Close()
{
    // Declared outside the locked block, so the idle lanes and their connections are torn down
    // after the mutex is released.
    std::vector<std::unique_ptr<CurlLane>> idle;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        idle.swap(m_idle);
    }
}

CurlDownloadStream::CurlDownloadStream(
    CurlLanePool::Lease lane, CancellationToken token, std::function<void(CurlLane&)> finish)
    : m_lane(std::move(lane))
    , m_token(std::move(token))
    , m_finish(std::move(finish))
{
    curl_easy_setopt(m_lane->Easy(), CURLOPT_WRITEFUNCTION, &CurlDownloadStream::OnData);
    curl_easy_setopt(m_lane->Easy(), CURLOPT_WRITEDATA, this);
}

CurlDownloadStream::~CurlDownloadStream()
{
    if (m_lane && !m_lane->Finished())
        m_lane.Discard();
}

void CurlDownloadStream::Start()
{
    m_lane->Start();
}

size_t CurlDownloadStream::OnData(char* data, size_t size, size_t count, void* self)
{
    auto* stream = static_cast<CurlDownloadStream*>(self);
    // Bounded: the reader catches up before more is taken off the wire.
    if (stream->m_buffer.size() - stream->m_pos >= kDownloadBuffer) {
        stream->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (stream->m_pos > 0 && stream->m_pos == stream->m_buffer.size()) {
        stream->m_buffer.resize(0); // keeps the capacity: no allocation per refill
        stream->m_pos = 0;
    }
    stream->m_buffer.append(data, qsizetype(size * count));
    return size * count;
}

// Waits for the first byte or the end, so a request that fails before sending any data reports it
// here through m_finish, not at the first Read().
void CurlDownloadStream::Prime()
{
    DriveUntil([this] { return m_pos < m_buffer.size(); });
    CheckEnded();
}

void CurlDownloadStream::DriveUntil(const std::function<bool()>& condition)
{
    if (m_lane->Finished())
        return;
    m_lane->Drive(condition, m_token);
}

void CurlDownloadStream::CheckEnded()
{
    if (m_checked || !m_lane->Finished())
        return;
    // Set before the call, so m_finish runs at most once even if it throws.
    m_checked = true;
    m_lane->Stop();
    m_finish(*m_lane);
}

qint64 CurlDownloadStream::Read(char* buffer, qint64 maxSize)
{
    if (!m_lane)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
    while (m_pos == m_buffer.size()) {
        if (m_lane->Finished()) {
            CheckEnded();
            return 0;
        }
        if (m_pos > 0) {
            m_buffer.resize(0);
            m_pos = 0;
        }
        if (m_paused) {
            // Cleared before resuming, because curl_easy_pause may call OnData at once, which can
            // set it again.
            m_paused = false;
            curl_easy_pause(m_lane->Easy(), CURLPAUSE_CONT);
        }
        m_lane->Drive([this] { return m_pos < m_buffer.size(); }, m_token);
    }
    // With 100 bytes buffered, 60 consumed and room for 64, this hands over 40; a short read is
    // not the end, only 0 is.
    const qint64 n = std::min<qint64>(maxSize, m_buffer.size() - m_pos);
    std::memcpy(buffer, m_buffer.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

void CurlDownloadStream::Close()
{
    if (!m_lane)
        return;
    if (!m_lane->Finished()) {
        // Nobody reads the rest: the connection is dropped rather than drained.
        m_lane->Stop();
        m_lane.Discard();
        return;
    }
    CheckEnded();
}

// Returning 0 tells curl the upload is complete, so an empty queue that has not ended pauses
// instead. Whoever queues more must resume the transfer. With 10 bytes pending and a capacity of
// 4, calls yield 4, 4 and 2.
size_t FeedQueuedUpload(
    const QByteArray& pending, qsizetype& pos, bool ended, bool& paused, char* buffer, size_t capacity)
{
    const qsizetype available = pending.size() - pos;
    if (available == 0) {
        if (ended)
            return 0;
        paused = true;
        return CURL_READFUNC_PAUSE;
    }
    const qsizetype n = std::min<qsizetype>(available, qsizetype(capacity));
    std::memcpy(buffer, pending.constData() + pos, size_t(n));
    pos += n;
    return size_t(n);
}

} // namespace Norvane
