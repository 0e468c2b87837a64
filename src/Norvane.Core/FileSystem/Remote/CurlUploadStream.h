#pragma once

#include "Norvane.Core/FileSystem/Remote/CurlLane.h"
#include "Norvane.Core/FileSystem/Remote/RemoteEntry.h"
#include "Norvane.Core/IO/WriteStream.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Norvane {

// An upload through a curl lane into a temporary file beside the target, moved over the
// target only when Close succeeds; an aborted or failed upload removes the temporary file,
// so the server's copy is never replaced by part of a file. Write queues the bytes and
// drives the transfer on the caller's thread until libcurl has taken them.
//
// A derived class calls Abort() in its own destructor: removing the temporary file needs
// the derived part, which is gone by the time this destructor runs.
class CurlUploadStream : public WriteStream
{
public:
    ~CurlUploadStream() override;

    void Write(const char* data, qint64 size) final;
    void Close() final;
    // May come from another thread while Write runs: the running call is woken, stops and
    // discards the temporary file itself.
    void Abort() noexcept final;

    // Where an upload to `path` goes first: a hidden name of its own in the same folder.
    static QString TemporaryPathFor(const QString& path);
    // Refuses an upload to `path` before a byte is sent: never over a folder, and without
    // `replace` never over anything.
    static void CheckTarget(
        const std::optional<RemoteEntry>& existing, bool replace, const QString& path, const QString& where);

protected:
    // `owner` is the session: it stays alive until the lane is back in its pool, since the
    // lane's handle still points at the session's TLS check.
    CurlUploadStream(
        std::shared_ptr<void> owner, CurlLanePool::Lease lane, QString tempPath, QString path, CancellationToken token);

    // Points the handle's read callback at the queue.
    void FeedFrom(CURL* easy);
    // Wakes a transfer that paused on an empty queue.
    void Resume();

    // Runs the transfer until `until` holds (to its end without one); throws when it failed
    // or ended before the last byte was queued.
    virtual void DriveTransfer(const std::function<bool()>& until) = 0;
    // Runs after the transfer has ended well: moves the temporary file over the target.
    virtual void Commit() = 0;
    // Removes the temporary file; may throw.
    virtual void RemoveTemporary() = 0;

private:
    std::shared_ptr<void> m_owner;

protected:
    CurlLanePool::Lease m_lane;
    const QString m_tempPath;
    const QString m_path;
    const CancellationToken m_token;
    // Close has queued the last byte.
    bool m_ended = false;
    // Bytes libcurl has taken so far.
    qint64 m_sent = 0;

private:
    static size_t OnRead(char* buffer, size_t size, size_t count, void* self);
    void CheckOpen();
    void Drive(const std::function<bool()>& until);
    void DiscardLocked() noexcept;

    std::mutex m_mutex;
    // Guards m_lane itself (not its transfer) between Abort and the discarding writer.
    std::mutex m_laneMutex;
    std::atomic<bool> m_abort { false };
    QByteArray m_pending;
    qsizetype m_pos = 0;
    bool m_paused = false;
    bool m_done = false;
    bool m_discarded = false;
};

} // namespace Norvane
