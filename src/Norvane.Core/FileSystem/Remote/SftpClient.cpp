/*
 * Speaks the client side of SFTP version 3 over one SSH channel: it packs requests, matches
 * replies to them by id and turns the answers into attributes, listings and errors. Start agrees
 * on the protocol before it hands the client out. After that Send writes a request and returns its
 * id, and Wait reads the channel until the reply with that id is filed. Whichever thread is
 * waiting files the replies of the others too, so several requests can be in flight. The
 * connection's mutex guards the channel, the input buffer and the reply tables, and methods ending
 * in Locked need it held. The first connection failure is remembered and ends later sends and
 * reads with the same message.
 */
#include "Norvane.Core/FileSystem/Remote/SftpClient.h"

#include "Norvane.Core/Errors.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"
#include "Norvane.Core/FileSystem/Remote/RemoteErrors.h"
#include "Norvane.Core/FileSystem/Remote/SshConnection.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <libssh/libssh.h>

#include <sys/stat.h>

namespace Norvane {

namespace {
constexpr quint8 kInit = 1;
constexpr quint8 kVersion = 2;
// The longest reply accepted, 4 MiB, which bounds how much a length field can make the client
// buffer.
constexpr quint32 kMaxReply = 4 * 1024 * 1024;
// Each bit says that its field follows, in this order. There are no other markers, so a reader
// must consume every field that is present, even one it has no use for.
constexpr quint32 kAttrSize = 0x1, kAttrUidGid = 0x2, kAttrPermissions = 0x4, kAttrTimes = 0x8,
                  kAttrExtended = 0x80000000;

RemoteEntry ToRemoteEntry(const QString& name, const SftpClient::Attributes& a)
{
    // The file type sits in the upper mode bits: octal 040755 masked with S_IFMT gives 040000, a
    // directory. Without permissions the type is 0, and the entry counts as neither directory nor
    // link.
    const quint32 type = a.Permissions.value_or(0) & S_IFMT;
    RemoteEntry entry;
    entry.Name = name;
    entry.IsDirectory = type == S_IFDIR;
    entry.IsSymlink = type == S_IFLNK;
    entry.Size = entry.IsDirectory ? 0 : a.Size.value_or(0);
    if (a.ModifiedTime)
        entry.Modified = DateTimeOffset::FromTimeT(static_cast<std::time_t>(*a.ModifiedTime));
    return entry;
}
} // namespace

quint32 SftpReader::U32()
{
    // Checked before any byte is touched, so a truncated reply ends in an error and not in a read
    // past the buffer.
    if (m_pos + 4 > m_data.size())
        throw InvalidDataError(QStringLiteral("The server sent a reply that ends too early."));
    const auto* p = reinterpret_cast<const uchar*>(m_data.constData() + m_pos);
    m_pos += 4;
    // The first byte is the highest: 00 00 01 02 gives 258. The bytes are read as unsigned because
    // a signed char of 0x80 or more would be sign-extended and spoil the higher bits.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 SftpReader::U64()
{
    // Read in a statement of its own, because C++ does not fix which operand of | is evaluated
    // first and the halves could be swapped.
    const quint64 high = U32();
    return (high << 32) | U32();
}

QByteArray SftpReader::String()
{
    const quint32 size = U32();
    // The length comes from the server and is compared with what is left: a string that claims 10
    // bytes when 6 remain is refused.
    if (size > quint64(m_data.size() - m_pos))
        throw InvalidDataError(QStringLiteral("The server sent a reply that ends too early."));
    QByteArray value = m_data.mid(m_pos, size);
    m_pos += size;
    return value;
}

SftpClient::Attributes SftpReader::Attributes()
{
    SftpClient::Attributes a;
    const quint32 flags = U32();
    if (flags & kAttrSize)
        a.Size = static_cast<qint64>(U64());
    if (flags & kAttrUidGid) {
        // Owner and group are not kept, but skipping these reads would make the permissions start
        // at the wrong byte.
        U32();
        U32();
    }
    if (flags & kAttrPermissions)
        a.Permissions = U32();
    if (flags & kAttrTimes) {
        a.AccessTime = U32();
        a.ModifiedTime = U32();
    }
    if (flags & kAttrExtended) {
        const quint32 count = U32();
        // The count needs no limit of its own: each round consumes at least 8 bytes, and String
        // throws when the reply runs out.
        for (quint32 i = 0; i < count; ++i) {
            String();
            String();
        }
    }
    return a;
}

void SftpClient::PutU32(QByteArray& out, quint32 value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    out.append(bytes, 4);
}

void SftpClient::PutU64(QByteArray& out, quint64 value)
{
    PutU32(out, quint32(value >> 32));
    PutU32(out, quint32(value));
}

void SftpClient::PutString(QByteArray& out, const char* data, qsizetype size)
{
    // The length counts bytes, not characters, and no terminator follows.
    PutU32(out, quint32(size));
    out.append(data, size);
}

void SftpClient::PutString(QByteArray& out, const QByteArray& value)
{
    PutString(out, value.constData(), value.size());
}

QByteArray SftpClient::PathBytes(const QString& path)
{
    return RemotePathBytes(path);
}

QByteArray SftpClient::AttributesBytes(const Attributes& a)
{
    QByteArray out;
    // The two times travel as a pair under one bit, and ModifiedTime decides whether they are
    // sent; an access time alone is left out. With a modified time of 1000 and no access time,
    // 1000 is written twice. Empty attributes become just four zero bytes of flags.
    const quint32 flags
        = (a.Size ? kAttrSize : 0) | (a.Permissions ? kAttrPermissions : 0) | (a.ModifiedTime ? kAttrTimes : 0);
    PutU32(out, flags);
    if (a.Size)
        PutU64(out, quint64(*a.Size));
    if (a.Permissions)
        PutU32(out, *a.Permissions);
    if (a.ModifiedTime) {
        PutU32(out, a.AccessTime.value_or(*a.ModifiedTime));
        PutU32(out, *a.ModifiedTime);
    }
    return out;
}

SftpClient::SftpClient(std::unique_ptr<SshConnection> connection)
    : m_connection(std::move(connection))
    , m_lastAnswer(std::chrono::steady_clock::now())
{
}

std::shared_ptr<SftpClient> SftpClient::Start(std::unique_ptr<SshConnection> connection)
{
    std::shared_ptr<SftpClient> client(new SftpClient(std::move(connection)));
    // Declared after the client, so on an exception the lock is released first. The client's
    // destructor takes the same mutex and would deadlock in the opposite order.
    std::lock_guard lock(client->m_connection->Mutex());
    client->m_channel = client->m_connection->OpenChannel();
    if (ssh_channel_request_subsystem(client->m_channel, "sftp") != SSH_OK)
        throw ConnectionException(
            QStringLiteral("The server %1 offers no SFTP: %2").arg(client->Where(), client->m_connection->LastError()));
    QByteArray init;
    // The length counts the type byte and the four-byte version number, 1 + 4 = 5. Unlike later
    // requests, this one carries no id.
    PutU32(init, 5);
    init.append(char(kInit));
    PutU32(init, 3);
    client->WriteAllLocked(init.constData(), init.size());
    // The version reply is the only one without an id: it is filed under 0.
    client->m_outstanding.insert(0);
    // The loop cannot wait forever: PumpLocked throws when the server closes the channel or stays
    // silent too long.
    while (!client->m_replies.contains(0))
        client->PumpLocked(100);
    const Reply version = client->m_replies.take(0);
    if (version.Type != kVersion)
        throw InvalidDataError(QStringLiteral("The server %1 did not answer as an SFTP server.").arg(client->Where()));
    SftpReader reader(version.Body);
    while (true) {
        QByteArray name;
        try {
            name = reader.String();
            reader.String();
        } catch (const InvalidDataError&) {
            break;
        }
        if (name == "posix-rename@openssh.com")
            client->m_posixRename = true;
    }
    return client;
}

SftpClient::~SftpClient()
{
    if (m_channel) {
        // The channel must go before the connection it belongs to; members are destroyed after
        // this body, so the connection and its mutex still exist here.
        std::lock_guard lock(m_connection->Mutex());
        ssh_channel_free(m_channel);
    }
}

bool SftpClient::IsAlive() const
{
    std::lock_guard lock(m_connection->Mutex());
    return !m_broken && m_connection->IsAlive();
}

bool SftpClient::PeerHasClosed() const
{
    return m_connection->PeerHasClosed();
}

const QString& SftpClient::Where() const
{
    return m_connection->Where();
}

void SftpClient::Shutdown()
{
    // No lock is taken here, so this does not queue behind a thread that is reading under the
    // mutex. FailLocked makes the same call with the mutex held, so Abort has to work both ways.
    m_connection->Abort();
}

void SftpClient::FailLocked(const QString& message)
{
    // Later failures tend to be consequences of the first, so the first message is kept. The
    // method throws on every path, and callers rely on that by having no return after it.
    if (!m_broken)
        m_broken = message;
    m_connection->Abort();
    throw ConnectionException(*m_broken);
}

void SftpClient::WriteAllLocked(const char* data, qsizetype size)
{
    if (m_broken)
        throw ConnectionException(*m_broken);
    // The channel may accept only part of the data, so the rest is offered again. The mutex stays
    // held throughout; otherwise the bytes of two requests could mix.
    while (size > 0) {
        const int n = ssh_channel_write(m_channel, data, static_cast<uint32_t>(size));
        if (n == SSH_ERROR)
            FailLocked(QStringLiteral("The connection to %1 was lost: %2").arg(Where(), m_connection->LastError()));
        data += n;
        size -= n;
    }
}

// Does one read of up to waitMs and files every reply that is complete by then. Returning without
// a new reply is normal, so callers loop.
void SftpClient::PumpLocked(int waitMs)
{
    if (m_broken)
        throw ConnectionException(*m_broken);
    char buffer[256 * 1024];
    const int n = ssh_channel_read_timeout(m_channel, buffer, sizeof buffer, 0, waitMs);
    if (n == SSH_ERROR)
        FailLocked(QStringLiteral("The connection to %1 was lost: %2").arg(Where(), m_connection->LastError()));
    const auto now = std::chrono::steady_clock::now();
    if (n == 0) {
        // Zero bytes can mean a quiet channel or its end, and only the second is a failure at
        // once.
        if (ssh_channel_is_eof(m_channel) || ssh_channel_is_closed(m_channel))
            FailLocked(QStringLiteral("The connection to %1 was closed by the server.").arg(Where()));
        // Measured from the last data received, not from the start of this call, so the short
        // waits of many calls add up to the limit.
        if (now - m_lastAnswer > std::chrono::milliseconds(SshConnection::kAnswerTimeoutMs))
            FailLocked(QStringLiteral("The server %1 stopped answering.").arg(Where()));
        return;
    }
    m_lastAnswer = now;
    m_incoming.append(buffer, n);
    qsizetype pos = 0;
    // Reads do not line up with replies: one read may bring several, or part of one. If a 13-byte
    // reply is followed by 2 bytes of the next, those 2 stay in the buffer for a later read.
    while (m_incoming.size() - pos >= 4) {
        const auto* p = reinterpret_cast<const uchar*>(m_incoming.constData() + pos);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        // Judged as soon as the length is known; a huge value would otherwise keep the client
        // collecting bytes for a reply that never completes.
        if (length < 1 || length > kMaxReply)
            FailLocked(QStringLiteral("The server %1 sent a malformed SFTP reply.").arg(Where()));
        if (m_incoming.size() - pos < 4 + qsizetype(length))
            break;
        Reply reply;
        reply.Type = quint8(m_incoming[pos + 4]);
        quint32 id = 0;
        if (reply.Type == kVersion) {
            reply.Body = m_incoming.mid(pos + 5, length - 1);
        } else {
            if (length < 5)
                FailLocked(QStringLiteral("The server %1 sent a malformed SFTP reply.").arg(Where()));
            const auto* q = p + 5;
            id = (quint32(q[0]) << 24) | (quint32(q[1]) << 16) | (quint32(q[2]) << 8) | quint32(q[3]);
            // Nine bytes come before the body: length 4, type 1, id 4. The length field does not
            // count itself, so a length of 17 leaves a body of 17 - 5 = 12 bytes.
            reply.Body = m_incoming.mid(pos + 9, length - 5);
        }
        pos += 4 + length;
        // Only a reply to a request in flight is kept; one nobody waits for (forgotten, never
        // asked for, or a second answer) is dropped, so a server cannot fill memory with them.
        if (m_outstanding.remove(id))
            m_replies.insert(id, std::move(reply));
    }
    // Removed once after the loop, so the remaining bytes move only once and the pointers into the
    // buffer stay valid while it runs.
    m_incoming.remove(0, pos);
}

quint32 SftpClient::Send(quint8 type, const QByteArray& payload)
{
    std::lock_guard lock(m_connection->Mutex());
    const quint32 id = m_nextId++;
    // Id 0 is reserved for the version reply, so after 4294967295 the counter goes on with 1.
    if (m_nextId == 0)
        m_nextId = 1;
    QByteArray packet;
    packet.reserve(9 + payload.size());
    // The length covers type, id and payload: a payload of 12 bytes gives a length of 17 and a
    // packet of 21 bytes in all.
    PutU32(packet, quint32(5 + payload.size()));
    packet.append(char(type));
    PutU32(packet, id);
    packet.append(payload);
    // After an idle hour the last answer is an hour old, and the first quiet moment would look
    // like a dead server. The clock restarts only when nothing is pending; otherwise a steady flow
    // of new requests could hide that the server has stopped answering.
    if (m_replies.isEmpty() && m_outstanding.isEmpty())
        m_lastAnswer = std::chrono::steady_clock::now();
    WriteAllLocked(packet.constData(), packet.size());
    // Registered after the write, so a failed write leaves nothing behind. The reply cannot be
    // missed, because reading needs the mutex that is still held.
    m_outstanding.insert(id);
    return id;
}

SftpClient::Reply SftpClient::Wait(quint32 id, CancellationToken token)
{
    while (true) {
        {
            // Locked anew in each round, so other threads can send or collect their replies in
            // between.
            std::lock_guard lock(m_connection->Mutex());
            // Looked up before the cancellation test, so a reply that has already arrived is
            // returned even when the token is stopped. It leaves the table, so an id can be waited
            // for only once.
            if (auto found = m_replies.find(id); found != m_replies.end()) {
                Reply reply = std::move(found.value());
                m_replies.erase(found);
                return reply;
            }
            if (token.stop_requested()) {
                // A reply that comes after the cancellation then has no taker and is dropped by
                // PumpLocked.
                m_outstanding.remove(id);
                throw OperationCanceledError();
            }
            // The short wait bounds how long a cancellation goes unnoticed on a quiet channel.
            PumpLocked(50);
        }
    }
}

void SftpClient::Forget(quint32 id)
{
    std::lock_guard lock(m_connection->Mutex());
    // Clears both tables, because the reply may have arrived already or may still be on its way.
    m_replies.remove(id);
    m_outstanding.remove(id);
}

void SftpClient::ThrowStatus(quint32 code, const QString& serverText, const QString& path) const
{
    switch (code) {
    case StatusNoSuchFile:
        throw FileNotFoundError(QStringLiteral("'%1' does not exist on %2.").arg(path, Where()));
    case StatusPermissionDenied:
        throw AccessDeniedError(QStringLiteral("Access to '%1' on %2 was denied.").arg(path, Where()));
    default:
        throw IoError(
            QStringLiteral("The server %1 failed on '%2': %3")
                .arg(Where(), path, serverText.isEmpty() ? QStringLiteral("error %1").arg(code) : serverText));
    }
}

// Returns only for StatusOk. Callers that expect data throw after calling it, since a bare success
// without the data is no valid answer to them.
void SftpClient::ThrowIfFailed(const Reply& reply, const QString& path) const
{
    if (reply.Type != Status)
        throw InvalidDataError(QStringLiteral("The server %1 sent an unexpected reply.").arg(Where()));
    SftpReader reader(reply.Body);
    const quint32 code = reader.U32();
    if (code == StatusOk)
        return;
    QString text;
    // The text is optional: when it is missing or cut short, the code still decides the error and
    // ThrowStatus writes "error 4", for example, in its place.
    try {
        text = QString::fromUtf8(reader.String());
    } catch (const InvalidDataError&) {
    }
    ThrowStatus(code, text, path);
}

void SftpClient::SimpleRequest(quint8 type, const QByteArray& payload, const QString& path, CancellationToken token)
{
    // The path serves only the error message; the request itself is already complete in the
    // payload.
    ThrowIfFailed(Wait(Send(type, payload), token), path);
}

// Describes a symbolic link itself, whereas StatPath follows it to its target.
std::optional<SftpClient::Attributes> SftpClient::LstatPath(const QString& path, CancellationToken token)
{
    return StatRequest(Lstat, path, token);
}

std::optional<SftpClient::Attributes> SftpClient::StatPath(const QString& path, CancellationToken token)
{
    return StatRequest(Stat, path, token);
}

QString SftpClient::RealPath(const QString& path, CancellationToken token)
{
    QByteArray payload;
    PutString(payload, PathBytes(path));
    const Reply reply = Wait(Send(Realpath, payload), token);
    if (reply.Type == Name) {
        SftpReader reader(reply.Body);
        // Exactly one name that starts with "/" is accepted; a different count or a relative path
        // falls through to the error at the end.
        if (reader.U32() == 1) {
            const QString resolved = DecodeFileName(reader.String());
            if (resolved.startsWith(QLatin1Char('/')))
                return resolved;
        }
    } else {
        ThrowIfFailed(reply, path);
    }
    throw InvalidDataError(QStringLiteral("The server %1 sent an unexpected reply.").arg(Where()));
}

std::optional<SftpClient::Attributes> SftpClient::StatRequest(quint8 type, const QString& path, CancellationToken token)
{
    QByteArray payload;
    PutString(payload, PathBytes(path));
    const Reply reply = Wait(Send(type, payload), token);
    if (reply.Type == Attrs) {
        SftpReader reader(reply.Body);
        return reader.Attributes();
    }
    try {
        ThrowIfFailed(reply, path);
    } catch (const FileNotFoundError&) {
        // Only a missing item becomes an empty result. Denied access and other failures pass on,
        // so a caller does not take them for absence.
        return std::nullopt;
    }
    throw InvalidDataError(QStringLiteral("The server %1 sent an unexpected reply.").arg(Where()));
}

QByteArray SftpClient::OpenHandle(
    const QString& path, quint32 flags, CancellationToken token, std::optional<quint32> createMode)
{
    QByteArray payload;
    PutString(payload, PathBytes(path));
    // Flags of 0 mean a directory, whose request carries the path alone. A file request adds the
    // flags and an attribute block, which must be there even when it is empty.
    quint8 type = Opendir;
    if (flags != 0) {
        type = Open;
        PutU32(payload, flags);
        Attributes attributes;
        if (flags & FlagCreate)
            attributes.Permissions = createMode;
        payload.append(AttributesBytes(attributes));
    }
    const Reply reply = Wait(Send(type, payload), token);
    if (reply.Type == Handle) {
        SftpReader reader(reply.Body);
        return reader.String();
    }
    ThrowIfFailed(reply, path);
    throw InvalidDataError(QStringLiteral("The server %1 sent an unexpected reply.").arg(Where()));
}

void SftpClient::CloseHandle(const QByteArray& handle, const QString& path)
{
    QByteArray payload;
    PutString(payload, handle);
    // Passes an empty token: the handle should be released on the server even when the caller's
    // own operation was cancelled.
    SimpleRequest(Close, payload, path, {});
}

QList<RemoteEntry> SftpClient::ListDirectory(const QString& path, CancellationToken token)
{
    const QByteArray handle = OpenHandle(path, 0, token);
    QList<RemoteEntry> entries;
    qint64 listed = 0;
    try {
        QByteArray payload;
        PutString(payload, handle);
        while (true) {
            // Each reply brings a batch of names, so the request is repeated until the server
            // answers with StatusEof.
            const Reply reply = Wait(Send(Readdir, payload), token);
            if (reply.Type != Name) {
                SftpReader reader(reply.Body);
                if (reply.Type == Status && reader.U32() == StatusEof)
                    break;
                ThrowIfFailed(reply, path);
                throw InvalidDataError(QStringLiteral("The server %1 sent an unexpected reply.").arg(Where()));
            }
            // Summed over all batches, because a limit per reply would not stop a server that
            // never sends the end.
            listed += reply.Body.size();
            if (listed > kMaxListingBytes)
                ThrowListingTooLarge(path, Where());
            SftpReader reader(reply.Body);
            const quint32 count = reader.U32();
            for (quint32 i = 0; i < count; ++i) {
                const QByteArray name = reader.String();
                // A second, display form of the name comes before the attributes and has to be
                // read to reach them.
                reader.String();
                const Attributes attributes = reader.Attributes();
                // These stand for the directory itself and its parent; listed as children, they
                // would lead a recursive walk in circles.
                if (name == "." || name == "..")
                    continue;
                entries.append(ToRemoteEntry(DecodeFileName(name), attributes));
            }
        }
    } catch (...) {
        try {
            // A second failure while closing must not replace the first. After a complete listing,
            // by contrast, a failed close is reported to the caller.
            CloseHandle(handle, path);
        } catch (const NorvaneError&) {
        }
        throw;
    }
    CloseHandle(handle, path);
    return entries;
}

void SftpClient::RenameNoReplace(const QString& from, const QString& to, CancellationToken token)
{
    QByteArray payload;
    PutString(payload, PathBytes(from));
    PutString(payload, PathBytes(to));
    try {
        // Relies on the server to refuse an existing target. The status does not reliably say why
        // it refused, so the target is looked up only after a failure; when it is not there, the
        // original error is passed on.
        SimpleRequest(Rename, payload, from, token);
    } catch (const IoError&) {
        if (LstatPath(to, token))
            throw IoError(QStringLiteral("'%1' on %2 already exists.").arg(to, Where()));
        throw;
    }
}

void SftpClient::RenameReplacing(const QString& from, const QString& to, CancellationToken token)
{
    QByteArray payload;
    if (m_posixRename) {
        // An extended request names its operation first and then gives that operation's arguments.
        // This one replaces the target in a single step.
        PutString(payload, QByteArray("posix-rename@openssh.com"));
        PutString(payload, PathBytes(from));
        PutString(payload, PathBytes(to));
        SimpleRequest(Extended, payload, to, token);
        return;
    }
    // Without the atomic form the old file goes first; a crash between the two steps
    // leaves the new content under the temporary name, never half a file.
    if (LstatPath(to, token)) {
        // The lookup does not follow links, so a link whose target is gone is found as well and
        // removed; otherwise it would block the rename below.
        QByteArray remove;
        PutString(remove, PathBytes(to));
        SimpleRequest(Remove, remove, to, token);
    }
    PutString(payload, PathBytes(from));
    PutString(payload, PathBytes(to));
    SimpleRequest(Rename, payload, to, token);
}

} // namespace Norvane
