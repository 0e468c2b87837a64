#include "Norvane.Core/FileSystem/Remote/CurlUploadStream.h"

#include "Norvane.Core/Errors.h"

#include <QRandomGenerator>

#include <curl/curl.h>

namespace Norvane {

CurlUploadStream::CurlUploadStream(
    std::shared_ptr<void> owner, CurlLanePool::Lease lane, QString tempPath, QString path, CancellationToken token)
    : m_owner(std::move(owner))
    , m_lane(std::move(lane))
    , m_tempPath(std::move(tempPath))
    , m_path(std::move(path))
    , m_token(std::move(token))
{
}

CurlUploadStream::~CurlUploadStream() = default;

QString CurlUploadStream::TemporaryPathFor(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + QStringLiteral(".norvane-")
        + QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral(".tmp");
}

void CurlUploadStream::CheckTarget(
    const std::optional<RemoteEntry>& existing, bool replace, const QString& path, const QString& where)
{
    if (!existing)
        return;
    if (existing->IsDirectory)
        throw IoError(QStringLiteral("'%1' on %2 is a folder.").arg(path, where));
    if (!replace)
        throw IoError(QStringLiteral("The remote file '%1' already exists.").arg(path));
}

void CurlUploadStream::Write(const char* data, qint64 size)
{
    std::lock_guard lock(m_mutex);
    CheckOpen();
    if (m_pos > 0 && m_pos == m_pending.size()) {
        m_pending.resize(0);
        m_pos = 0;
    }
    m_pending.append(data, size);
    // Until libcurl has taken all of it: the caller's buffer is free again, and the
    // wire is kept busy between two writes by libcurl's own upload buffer.
    Drive([this] { return m_pos == m_pending.size(); });
}

void CurlUploadStream::Close()
{
    std::lock_guard lock(m_mutex);
    CheckOpen();
    m_ended = true;
    Drive(nullptr);
    // An Abort that came while the last bytes went found this call holding the stream: the
    // commit must not replace the target after it.
    if (m_abort || m_token.stop_requested()) {
        DiscardLocked();
        throw OperationCanceledError();
    }
    try {
        Commit();
        m_done = true;
    } catch (...) {
        DiscardLocked();
        throw;
    }
}

void CurlUploadStream::Abort() noexcept
{
    m_abort = true;
    {
        // The writing thread may be discarding the lane right now.
        std::lock_guard laneLock(m_laneMutex);
        if (m_lane)
            m_lane->Interrupt();
    }
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        DiscardLocked();
}

void CurlUploadStream::FeedFrom(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlUploadStream::OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
}

void CurlUploadStream::Resume()
{
    if (m_paused) {
        m_paused = false;
        curl_easy_pause(m_lane->Easy(), CURLPAUSE_CONT);
    }
}

size_t CurlUploadStream::OnRead(char* buffer, size_t size, size_t count, void* self)
{
    auto* stream = static_cast<CurlUploadStream*>(self);
    const size_t n
        = FeedQueuedUpload(stream->m_pending, stream->m_pos, stream->m_ended, stream->m_paused, buffer, size * count);
    if (n != CURL_READFUNC_PAUSE)
        stream->m_sent += qint64(n);
    return n;
}

void CurlUploadStream::CheckOpen()
{
    if (m_done || m_discarded)
        throw InvalidOperationError(QStringLiteral("The stream is closed."));
    if (m_abort || m_token.stop_requested()) {
        DiscardLocked();
        throw OperationCanceledError();
    }
}

void CurlUploadStream::Drive(const std::function<bool()>& until)
{
    try {
        DriveTransfer(until);
    } catch (...) {
        DiscardLocked();
        throw;
    }
}

void CurlUploadStream::DiscardLocked() noexcept
{
    if (m_done || m_discarded)
        return;
    m_discarded = true;
    try {
        std::unique_lock laneLock(m_laneMutex);
        if (m_lane && !m_lane->Finished()) {
            // Dropped mid-transfer: the server never sees a complete upload, and the lane's
            // connection is in no state to be used again.
            m_lane->Stop();
            m_lane.Discard();
        }
        laneLock.unlock();
        RemoveTemporary();
    } catch (const std::exception&) {
        // Nothing arrived, or the connection is gone; the temporary name says what the file is.
    }
}

} // namespace Norvane
