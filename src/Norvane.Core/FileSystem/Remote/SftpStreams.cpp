/*
 * Moves file contents over SFTP with several requests in flight instead of waiting for one reply
 * at a time. OpenRead and OpenWrite open a handle and wrap it in a stream that shares ownership of
 * the client. Reading asks ahead and takes the replies oldest first, so bytes come out in file
 * order. Writing cuts the data into chunks for a temporary file, and the target name changes only
 * through a successful Close. A stream dropped without Close still tries to give its handle back,
 * but ignores the reply.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/SftpClient.h"
#include "Norvane.Core/IO/ReadStream.h"
#include "Norvane.Core/IO/WriteStream.h"

#include <QRandomGenerator>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace Norvane {

namespace {

// Begins a request body with the handle as an SFTP string; callers append the fields that follow
// it, in protocol order.
QByteArray HandlePayload(const QByteArray& handle)
{
    QByteArray payload;
    SftpClient::PutString(payload, handle);
    return payload;
}

// Keeps a window of READ requests in flight and hands their data out in order.
class SftpReadStream final : public ReadStream
{
public:
    SftpReadStream(std::shared_ptr<SftpClient> client, QByteArray handle, QString path, std::optional<qint64> length)
        : m_client(std::move(client))
        , m_handle(std::move(handle))
        , m_path(std::move(path))
        , m_length(length)
    {
    }

    ~SftpReadStream() override { Release(); }

    // Hands out at most what is left of one reply, so a result below maxSize is not the end of the
    // file; zero for a positive maxSize is.
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        while (m_pos == m_buffer.size() && !m_ended)
            Fill();
        const qint64 n = std::min<qint64>(maxSize, m_buffer.size() - m_pos);
        std::memcpy(buffer, m_buffer.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

    std::optional<qint64> Length() const override { return m_length; }

    void Close() override
    {
        if (m_handle.isEmpty())
            return;
        ForgetPending();
        // The handle is cleared before the call, so if CloseHandle throws, the destructor finds
        // nothing to close and sends no second request.
        const QByteArray handle = std::exchange(m_handle, {});
        m_client->CloseHandle(handle, m_path);
    }

private:
    struct Request
    {
        quint32 Id;
        qint64 Offset;
        qint64 Size;
    };

    void Send(qint64 offset, qint64 size, bool atFront)
    {
        QByteArray payload = HandlePayload(m_handle);
        SftpClient::PutU64(payload, quint64(offset));
        SftpClient::PutU32(payload, quint32(size));
        const Request request { m_client->Send(SftpClient::Read, payload), offset, size };
        if (atFront)
            m_pending.push_front(request);
        else
            m_pending.push_back(request);
    }

    void Fill()
    {
        if (m_handle.isEmpty())
            throw InvalidOperationError(QStringLiteral("The stream is closed."));
        // Full chunks are asked for without looking at m_length, which may be unknown, so the last
        // requests of the window can lie past the end of the file.
        while (!m_sawEnd && int(m_pending.size()) < SftpClient::kWindow) {
            Send(m_nextOffset, SftpClient::kChunk, false);
            m_nextOffset += SftpClient::kChunk;
        }
        // The queue is ordered by offset, so waiting for the front id yields the next bytes of the
        // file even if later replies arrive first.
        const Request request = m_pending.front();
        m_pending.pop_front();
        const SftpClient::Reply reply = m_client->Wait(request.Id);
        if (reply.Type == SftpClient::Data) {
            SftpReader reader(reply.Body);
            m_buffer = reader.String();
            m_pos = 0;
            const qint64 got = m_buffer.size();
            // No bytes would mean no progress, and too many would overlap the next request. Fewer
            // are legal: 60 bytes for a request of 100 at offset 200 lead to a new request for 40
            // at offset 260.
            if (got == 0 || got > request.Size)
                throw InvalidDataError(
                    QStringLiteral("The server %1 sent a malformed read reply.").arg(m_client->Where()));
            // A short answer (the server caps its replies, or the file ends there): ask for
            // the rest before the requests already in flight.
            if (got < request.Size)
                Send(request.Offset + got, request.Size - got, true);
            return;
        }
        SftpReader reader(reply.Body);
        // When the oldest request meets the end of the file, those behind it start even later and
        // hold nothing, so their replies are dropped.
        if (reply.Type == SftpClient::Status && reader.U32() == SftpClient::StatusEof) {
            m_ended = true;
            m_sawEnd = true;
            ForgetPending();
            return;
        }
        m_client->ThrowIfFailed(reply, m_path);
        throw InvalidDataError(QStringLiteral("The server %1 sent an unexpected reply.").arg(m_client->Where()));
    }

    void ForgetPending()
    {
        for (const Request& request : m_pending)
            m_client->Forget(request.Id);
        m_pending.clear();
    }

    // For the destructor: sends the close request without waiting for its reply, and swallows the
    // error of a broken connection because nothing may be thrown from here.
    void Release() noexcept
    {
        try {
            if (!m_handle.isEmpty()) {
                ForgetPending();
                m_client->Forget(m_client->Send(SftpClient::Close, HandlePayload(std::exchange(m_handle, {}))));
            }
        } catch (const NorvaneError&) {
            // The connection is gone; so is the handle.
        }
    }

    std::shared_ptr<SftpClient> m_client;
    QByteArray m_handle;
    QString m_path;
    std::optional<qint64> m_length;
    std::deque<Request> m_pending;
    // Start of the next new request; it runs ahead of what Read has handed out.
    qint64 m_nextOffset = 0;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_sawEnd = false;
    bool m_ended = false;
};

// Writes into a temporary file beside the target with a window of WRITE requests in
// flight; Close renames it over the target, so a failed or aborted upload never leaves
// half a file under the target's name.
class SftpWriteStream final : public WriteStream
{
public:
    SftpWriteStream(std::shared_ptr<SftpClient> client, QByteArray handle, QString tempPath, QString path,
        std::optional<quint32> mode, bool replace)
        : m_client(std::move(client))
        , m_handle(std::move(handle))
        , m_tempPath(std::move(tempPath))
        , m_path(std::move(path))
        , m_mode(mode)
        , m_replace(replace)
    {
    }

    ~SftpWriteStream() override { Abort(); }

    // Just remembers the bits; Close applies them. The mask drops the set-id and sticky bits, so
    // 04755 becomes 0755.
    void SetFinalMode(quint32 mode) override
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode & 0777;
    }

    void Write(const char* data, qint64 size) override
    {
        std::lock_guard lock(m_mutex);
        CheckOpen();
        m_buffer.append(data, size);
        qsizetype sent = 0;
        // Whole chunks go out and the rest waits for the next Write or Close. Were a chunk 100
        // bytes, 70 buffered and 180 new bytes would send two chunks and keep 50.
        while (m_buffer.size() - sent >= SftpClient::kChunk) {
            SendChunk(m_buffer.constData() + sent, SftpClient::kChunk);
            sent += SftpClient::kChunk;
        }
        m_buffer.remove(0, sent);
    }

    void Close() override
    {
        std::lock_guard lock(m_mutex);
        CheckOpen();
        try {
            if (!m_buffer.isEmpty())
                SendChunk(m_buffer.constData(), m_buffer.size());
            m_buffer.clear();
            // Each outstanding reply must be checked before the rename, or a write that failed
            // late would put a damaged file under the target's name.
            while (!m_pending.empty())
                WaitOldest();
            // The mode is set through the open handle and before the rename, so the file already
            // has its final bits when it appears under the target's name.
            if (m_mode) {
                QByteArray payload = HandlePayload(m_handle);
                SftpClient::Attributes attributes;
                attributes.Permissions = *m_mode;
                payload.append(SftpClient::AttributesBytes(attributes));
                m_client->SimpleRequest(SftpClient::Fsetstat, payload, m_path, m_cancel.get_token());
            }
            // The handle is taken out first, so after a failure from here on DiscardLocked sends
            // only the remove request.
            m_client->CloseHandle(std::exchange(m_handle, {}), m_path);
            if (m_replace)
                m_client->RenameReplacing(m_tempPath, m_path, m_cancel.get_token());
            else
                m_client->RenameNoReplace(m_tempPath, m_path, m_cancel.get_token());
            // Set last: until then an exception discards the temporary file, and afterwards the
            // destructor's Abort leaves the renamed file alone.
            m_done = true;
        } catch (...) {
            DiscardLocked();
            throw;
        }
    }

    // May come from a stop callback on another thread while Write runs: the running call
    // sees the request, stops, and discards the file itself.
    void Abort() noexcept override
    {
        // The stop is requested before the lock is tried, so a call that holds the lock and waits
        // for a reply is woken by the token.
        m_cancel.request_stop();
        // Waiting for the lock here could last as long as the running call. If that call ends
        // without seeing the request, the next CheckOpen or the destructor discards the file.
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (lock.owns_lock())
            DiscardLocked();
    }

private:
    void CheckOpen()
    {
        if (m_done || m_discarded)
            throw InvalidOperationError(QStringLiteral("The stream is closed."));
        if (m_cancel.stop_requested()) {
            DiscardLocked();
            throw OperationCanceledError();
        }
    }

    void SendChunk(const char* data, qint64 size)
    {
        // With the window full, the oldest reply is awaited first. This bounds the unanswered
        // data, and it means that a failed write may be reported by a later Write or by Close.
        if (int(m_pending.size()) >= SftpClient::kWriteWindow)
            WaitOldest();
        QByteArray payload;
        // The 16 extra bytes are the 4-byte lengths of the two strings and the 8-byte offset.
        payload.reserve(m_handle.size() + 16 + size);
        SftpClient::PutString(payload, m_handle);
        SftpClient::PutU64(payload, quint64(m_offset));
        SftpClient::PutString(payload, data, size);
        m_pending.push_back(m_client->Send(SftpClient::WriteData, payload));
        m_offset += size;
    }

    void WaitOldest()
    {
        const quint32 id = m_pending.front();
        m_pending.pop_front();
        try {
            m_client->ThrowIfFailed(m_client->Wait(id, m_cancel.get_token()), m_path);
        } catch (const OperationCanceledError&) {
            DiscardLocked();
            throw;
        }
    }

    // The caller holds m_mutex. The flag is set before anything is sent, so the work is tried once
    // at most, and a finished file is never removed. The close request goes out before the remove
    // request.
    void DiscardLocked() noexcept
    {
        if (m_done || m_discarded)
            return;
        m_discarded = true;
        try {
            for (quint32 id : m_pending)
                m_client->Forget(id);
            m_pending.clear();
            if (!m_handle.isEmpty())
                m_client->Forget(m_client->Send(SftpClient::Close, HandlePayload(std::exchange(m_handle, {}))));
            QByteArray payload;
            SftpClient::PutString(payload, SftpClient::PathBytes(m_tempPath));
            m_client->Forget(m_client->Send(SftpClient::Remove, payload));
        } catch (const NorvaneError&) {
            // The connection is gone; the server removes nothing now, the name says what it is.
        }
    }

    std::shared_ptr<SftpClient> m_client;
    QByteArray m_handle;
    QString m_tempPath;
    QString m_path;
    // Empty means that Close sends no mode and the file keeps the one it has on the server.
    std::optional<quint32> m_mode;
    bool m_replace;
    std::mutex m_mutex;
    CancellationSource m_cancel;
    std::deque<quint32> m_pending;
    QByteArray m_buffer;
    // File offset of the next chunk to send; bytes still in m_buffer are not counted.
    qint64 m_offset = 0;
    bool m_done = false;
    bool m_discarded = false;
};

} // namespace

// The size is a hint: if the server answers Fstat with something other than attributes, the length
// stays empty and the file can still be read.
std::unique_ptr<ReadStream> SftpClient::OpenRead(const QString& path, CancellationToken token)
{
    QByteArray handle = OpenHandle(path, FlagRead, token);
    std::optional<qint64> length;
    try {
        const Reply reply = Wait(Send(Fstat, HandlePayload(handle)), token);
        if (reply.Type == Attrs) {
            SftpReader reader(reply.Body);
            length = reader.Attributes().Size;
        }
    } catch (...) {
        // No stream owns the handle yet, so a cancelled or failed wait has to give it back here.
        Forget(Send(Close, HandlePayload(handle)));
        throw;
    }
    return std::make_unique<SftpReadStream>(shared_from_this(), std::move(handle), path, length);
}

std::unique_ptr<WriteStream> SftpClient::OpenWrite(const QString& requested, bool replace, CancellationToken token)
{
    QString path = requested;
    // Catches an empty path and one that ends in a slash. Without any slash lastIndexOf gives -1,
    // so the whole path counts as the name.
    if (path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).isEmpty())
        throw ArgumentError(QStringLiteral("path"), QStringLiteral("'%1' names no file.").arg(path));
    // A replaced file keeps its permission bits. Over a link to a file the file is written and
    // the link stays, as on a local disk; a link's own mode (0777) is never copied.
    std::optional<quint32> mode;
    // The link itself is looked at, not its target, so that links can be told apart below. Without
    // permissions from the server the type is 0, which matches neither a folder nor a link.
    if (const auto existing = LstatPath(path, token)) {
        const quint32 type = existing->Permissions.value_or(0) & S_IFMT;
        if (type == S_IFDIR)
            throw IoError(QStringLiteral("'%1' on %2 is a folder.").arg(path, Where()));
        // Refuses before any data is sent; for a file that appears later, Close uses
        // RenameNoReplace.
        if (!replace)
            throw IoError(QStringLiteral("The remote file '%1' already exists.").arg(path));
        if (type == S_IFLNK) {
            if (const auto target = StatPath(path, token);
                target && (target->Permissions.value_or(0) & S_IFMT) == S_IFREG) {
                // With the resolved path, the temporary file lies beside the real file and the
                // rename replaces that file instead of the link. The type test above has already
                // shown that the target's permissions are present.
                path = RealPath(path, token);
                mode = *target->Permissions & 0777;
            }
        } else if (existing->Permissions) {
            mode = *existing->Permissions & 0777;
        }
    }
    // "/a/b.txt" becomes "/a/.b.txt.norvane-", a random base-36 number and ".tmp". Staying in the
    // same folder lets Close finish with a rename instead of a copy.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString tempPath = path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + QStringLiteral(".norvane-")
        + QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral(".tmp");
    // Exclusive creation makes the open fail if the temporary name is already taken, rather than
    // write into another file.
    const quint32 flags = FlagWrite | FlagCreate | FlagExclusive;
    if (mode)
        return std::make_unique<SftpWriteStream>(
            shared_from_this(), OpenHandle(tempPath, flags, token), tempPath, path, mode, replace);
    // A new file gets the server's default mode for files (its umask's), learnt from the
    // temporary file as the server made it; the file is empty until it is private.
    QByteArray handle = OpenHandle(tempPath, flags, token, std::nullopt);
    // Made before the next requests because its destructor closes and removes the temporary file
    // if one of them throws. The local handle is still needed for those requests.
    auto stream = std::make_unique<SftpWriteStream>(shared_from_this(), handle, tempPath, path, std::nullopt, replace);
    // The mode has to be read before it is set to 0600 below, or the server's default would be
    // lost.
    const Reply reply = Wait(Send(Fstat, HandlePayload(handle)), token);
    if (reply.Type != Attrs)
        ThrowIfFailed(reply, tempPath);
    SftpReader reader(reply.Body);
    const std::optional<quint32> made = reader.Attributes().Permissions;
    QByteArray payload = HandlePayload(handle);
    Attributes privateMode;
    privateMode.Permissions = 0600;
    payload.append(AttributesBytes(privateMode));
    SimpleRequest(Fsetstat, payload, tempPath, token);
    // Close puts the default back once the content is complete. A reported 0100644 gives 0644,
    // which is also the fallback when the server reports no permissions.
    stream->SetFinalMode(made.value_or(0644) & 0777);
    return stream;
}

} // namespace Norvane
