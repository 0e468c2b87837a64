#pragma once

#include "Norvane.Core/FileSystem/Remote/RemoteEntry.h"
#include "Norvane.Core/Threading.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

struct ssh_channel_struct;

namespace Norvane {

class ReadStream;
class SshConnection;
class WriteStream;

// SFTP version 3 spoken over one channel of an SSH connection. Requests carry ids, so any
// number of them may be in flight at once: streams keep a window of reads or writes
// outstanding instead of waiting for each answer, and several threads share the client.
// Every channel call runs under the connection's mutex; replies that arrive for another
// request are kept until their owner asks.
class SftpClient : public std::enable_shared_from_this<SftpClient>
{
public:
    enum : quint8 {
        Open = 3,
        Close = 4,
        Read = 5,
        WriteData = 6,
        Lstat = 7,
        Fstat = 8,
        Setstat = 9,
        Fsetstat = 10,
        Opendir = 11,
        Readdir = 12,
        Remove = 13,
        Mkdir = 14,
        Rmdir = 15,
        Realpath = 16,
        Stat = 17,
        Rename = 18,
        Extended = 200,
        Status = 101,
        Handle = 102,
        Data = 103,
        Name = 104,
        Attrs = 105,
    };
    enum : quint32 { FlagRead = 1, FlagWrite = 2, FlagCreate = 8, FlagTruncate = 0x10, FlagExclusive = 0x20 };
    enum : quint32 { StatusOk = 0, StatusEof = 1, StatusNoSuchFile = 2, StatusPermissionDenied = 3 };

    struct Attributes
    {
        std::optional<qint64> Size;
        std::optional<quint32> Permissions;
        std::optional<quint32> AccessTime;
        std::optional<quint32> ModifiedTime;
    };

    struct Reply
    {
        quint8 Type = 0;
        // The reply after its id.
        QByteArray Body;
    };

    // Opens the "sftp" subsystem on the connection and exchanges versions.
    static std::shared_ptr<SftpClient> Start(std::unique_ptr<SshConnection> connection);
    ~SftpClient();

    bool IsAlive() const;
    bool PeerHasClosed() const;
    const QString& Where() const;
    void Shutdown();

    // Sends one request; `payload` follows the id. Returns the id.
    quint32 Send(quint8 type, const QByteArray& payload);
    // Waits for the reply to the id; a cancelled wait forgets the request.
    Reply Wait(quint32 id, CancellationToken token = {});
    // The reply to this id will be dropped when it comes.
    void Forget(quint32 id);

    // Throws the error a STATUS reply stands for unless it is OK.
    void ThrowIfFailed(const Reply& reply, const QString& path) const;
    [[noreturn]] void ThrowStatus(quint32 code, const QString& serverText, const QString& path) const;

    // None when nothing is there. Lstat: a final link itself; Stat: what it points to.
    std::optional<Attributes> LstatPath(const QString& path, CancellationToken token);
    std::optional<Attributes> StatPath(const QString& path, CancellationToken token);
    // The server's absolute form of the path, links resolved.
    QString RealPath(const QString& path, CancellationToken token);
    QList<RemoteEntry> ListDirectory(const QString& path, CancellationToken token);
    // A new file is created with `createMode`, or the server's default mode without one.
    QByteArray OpenHandle(
        const QString& path, quint32 flags, CancellationToken token, std::optional<quint32> createMode = 0600);
    void CloseHandle(const QByteArray& handle, const QString& path);
    void SimpleRequest(quint8 type, const QByteArray& payload, const QString& path, CancellationToken token);
    // Renames, replacing the target atomically where the server supports it.
    void RenameReplacing(const QString& from, const QString& to, CancellationToken token);
    // Renames only while nothing is at the target (the protocol's own rename, which never
    // replaces); an existing target is an IoError.
    void RenameNoReplace(const QString& from, const QString& to, CancellationToken token);

    std::unique_ptr<ReadStream> OpenRead(const QString& path, CancellationToken token);
    std::unique_ptr<WriteStream> OpenWrite(const QString& path, bool replace, CancellationToken token);

    static QByteArray PathBytes(const QString& path);
    static void PutU32(QByteArray& out, quint32 value);
    static void PutU64(QByteArray& out, quint64 value);
    static void PutString(QByteArray& out, const QByteArray& value);
    static void PutString(QByteArray& out, const char* data, qsizetype size);
    static QByteArray AttributesBytes(const Attributes& attributes);

    // Sizes that keep a loopback link busy without holding much memory: 64 requests of
    // 64 KiB in flight.
    static constexpr qint64 kChunk = 64 * 1024;
    static constexpr int kWindow = 64;
    // Uploads keep far less in flight (512 KiB). Megabytes of writes queued ahead of the
    // server (OpenSSH grants a 2 MiB channel window) stall a fresh connection for tens of
    // milliseconds at a time until the server has caught up: the first 16 MiB of a session
    // took five times as long with 4 MiB in flight as with 512 KiB, and later ones gain
    // nothing from more.
    static constexpr int kWriteWindow = 8;

private:
    explicit SftpClient(std::unique_ptr<SshConnection> connection);
    void WriteAllLocked(const char* data, qsizetype size);
    // Reads what the channel has (waiting up to waitMs) and files complete replies.
    void PumpLocked(int waitMs);
    std::optional<Attributes> StatRequest(quint8 type, const QString& path, CancellationToken token);
    [[noreturn]] void FailLocked(const QString& message);

    std::unique_ptr<SshConnection> m_connection;
    ssh_channel_struct* m_channel = nullptr;
    quint32 m_nextId = 1;
    QByteArray m_incoming;
    QHash<quint32, Reply> m_replies;
    // Ids sent whose reply has not come yet and is still wanted.
    QSet<quint32> m_outstanding;
    std::optional<QString> m_broken;
    std::chrono::steady_clock::time_point m_lastAnswer;
    bool m_posixRename = false;
};

// Reads big-endian fields of a reply; a reply that ends early is InvalidDataError.
class SftpReader
{
public:
    explicit SftpReader(const QByteArray& data)
        : m_data(data)
    {
    }
    quint32 U32();
    quint64 U64();
    QByteArray String();
    SftpClient::Attributes Attributes();

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

} // namespace Norvane
