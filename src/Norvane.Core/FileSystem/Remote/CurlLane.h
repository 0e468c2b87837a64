#pragma once

#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

typedef void CURL;
typedef void CURLM;

namespace Norvane {

// Percent-encodes every byte of a path but the unreserved ones and "/" (upper-case hex).
QByteArray PercentEncodePath(const QByteArray& bytes);
// The host as it goes into a URL (an IPv6 address in brackets).
QString UrlHost(const QString& host);

// One libcurl handle driven through a multi handle of its own on the caller's thread, so
// that every transfer can be cancelled at once and streamed in either direction. The
// multi handle keeps the lane's connections (an FTP log-in, a TLS session) between
// requests. One thread at a time.
class CurlLane
{
public:
    CurlLane();
    ~CurlLane();
    CurlLane(const CurlLane&) = delete;
    CurlLane& operator=(const CurlLane&) = delete;

    CURL* Easy() const { return m_easy; }
    // Clears the previous request's options (the connections stay) and sets the ones
    // every request shares.
    void Reset();

    void Start();
    // Runs the transfer until it ends (true) or until `until` says stop (false). A stop
    // request of the token or Interrupt() ends the transfer and throws OperationCanceledError.
    bool Drive(const std::function<bool()>& until, CancellationToken token);
    // Start, Drive to the end, Stop; the transfer's result code.
    int Perform(CancellationToken token);
    // Takes the handle out of the multi handle; an unfinished transfer is dropped.
    void Stop();
    bool Finished() const { return m_done; }
    int Result() const { return m_result; }
    // libcurl's text for the last failure.
    QString ErrorText() const;

    // Thread-safe: wakes a Drive in progress, which then throws OperationCanceledError. It
    // holds until the pool hands the lane out again: every later Drive of this holder
    // throws too, so a request that was about to start after it never runs.
    void Interrupt();
    bool Interrupted() const { return m_interrupted; }

private:
    friend class CurlLanePool;

    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    bool m_added = false;
    bool m_done = false;
    int m_result = 0;
    std::atomic<bool> m_interrupted { false };
    char m_errorBuffer[256] = {};
};

// Idle lanes of one session; a lane is used by one request at a time.
class CurlLanePool : public std::enable_shared_from_this<CurlLanePool>
{
public:
    class Lease
    {
    public:
        Lease(std::shared_ptr<CurlLanePool> pool, std::unique_ptr<CurlLane> lane);
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        ~Lease();
        CurlLane* operator->() const { return m_lane.get(); }
        CurlLane& operator*() const { return *m_lane; }
        // The lane's connection is in an unknown state: do not hand it out again.
        void Discard() { m_lane.reset(); }
        explicit operator bool() const { return m_lane != nullptr; }

    private:
        std::shared_ptr<CurlLanePool> m_pool;
        std::unique_ptr<CurlLane> m_lane;
    };

    // Throws InvalidOperationError once the pool is closed.
    Lease Take();
    // Drops the idle lanes (closing their connections); lanes in use are dropped when they
    // come back.
    void Close();

private:
    void Give(std::unique_ptr<CurlLane> lane);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<CurlLane>> m_idle;
    bool m_closed = false;
};

// A download handed out while it runs: the lane's write callback fills a bounded buffer
// and Read drives the transfer whenever the buffer is empty. `finish` is called once the
// transfer has ended and throws when it failed.
class CurlDownloadStream final : public ReadStream
{
public:
    CurlDownloadStream(CurlLanePool::Lease lane, CancellationToken token, std::function<void(CurlLane&)> finish);
    ~CurlDownloadStream() override;

    // Starts the transfer; the caller has set the URL and the request's options.
    void Start();
    // Drives the transfer until the condition holds or the transfer ends.
    void DriveUntil(const std::function<bool()>& condition);
    // Drives until the first bytes are there or the transfer has ended, so that a failure
    // to open surfaces here rather than at the first read.
    void Prime();
    CurlLane& Lane() { return *m_lane; }
    void SetLength(std::optional<qint64> length) { m_length = length; }

    qint64 Read(char* buffer, qint64 maxSize) override;
    std::optional<qint64> Length() const override { return m_length; }
    void Close() override;

private:
    static size_t OnData(char* data, size_t size, size_t count, void* self);
    void CheckEnded();

    CurlLanePool::Lease m_lane;
    CancellationToken m_token;
    std::function<void(CurlLane&)> m_finish;
    std::optional<qint64> m_length;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_paused = false;
    bool m_checked = false;
};

// An upload's read callback body: hands curl what the writer has queued and pauses the
// transfer while the queue is dry, until the writer adds more or ends the upload.
size_t FeedQueuedUpload(
    const QByteArray& pending, qsizetype& pos, bool ended, bool& paused, char* buffer, size_t capacity);

} // namespace Norvane
