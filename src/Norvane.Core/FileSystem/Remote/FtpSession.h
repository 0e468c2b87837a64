#pragma once

#include "Norvane.Core/Config/NetworkConnectionConfig.h"
#include "Norvane.Core/FileSystem/Remote/IRemoteSession.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace Norvane {

class CurlLane;
class CurlLanePool;
class ITlsTrustStore;
class TlsCertificateCheck;

// The "ftp" session for plain FTP and for FTPS (explicit TLS, "AUTH TLS"), on libcurl. A
// "ftps" connection never goes on without TLS: a server that does not offer it is refused
// before the password is sent. Requests of several threads run on separate control
// connections (lanes), each logged in once and kept.
//
// Times: MLSD/MLST when the server offers them, else LIST, whose times have minutes at
// best in the server's own zone; GetEntry of a file then asks MDTM for the exact UTC time.
// A time taken from LIST is marked approximate, so a decision such as "overwrite if
// newer" never rests on it unknowingly.
class FtpSession final : public IRemoteSession, public std::enable_shared_from_this<FtpSession>
{
public:
    struct Reply
    {
        int Code = 0;
        QByteArray Text;
    };

    FtpSession(const NetworkConnectionConfig& connection, const std::optional<QString>& password,
        std::shared_ptr<ITlsTrustStore> store);
    ~FtpSession() override;

    int Port() const { return m_port; }
    bool IsSecure() const { return m_secure; }

    void Connect(CancellationToken token) override;
    QList<RemoteEntry> List(const QString& path, CancellationToken token) override;
    std::optional<RemoteEntry> GetEntry(const QString& path, CancellationToken token) override;
    bool Exists(const QString& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const QString& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const QString& path, bool replace, CancellationToken token) override;
    void CreateDirectory(const QString& path, CancellationToken token) override;
    void DeleteFile(const QString& path, CancellationToken token) override;
    void DeleteDirectory(const QString& path, CancellationToken token) override;
    bool RemoveEmptyDirectory(const QString& path, CancellationToken token) override;
    void Rename(const QString& from, const QString& to, CancellationToken token) override;
    void SetModifiedTime(const QString& path, DateTimeOffset time, CancellationToken token) override;
    void Dispose() override;

    // For the streams: the request options every transfer shares, and commands.
    // Configure clears the lane's previous request (its connection stays) and sets them.
    void Configure(CurlLane& lane) const;
    QByteArray Url(const QByteArray& pathBytes, bool directory) const;
    // Sends the commands on a control connection and returns their replies in order.
    // A failing command does not stop the others; the caller reads the codes.
    QList<Reply> Commands(const QList<QByteArray>& commands, CancellationToken token);
    // The same on a lane the caller holds (an upload's own connection, already logged in).
    QList<Reply> Commands(CurlLane& lane, const QList<QByteArray>& commands, CancellationToken token);
    // GetEntry over the caller's lane; without one, over a lane of the pool: the probe
    // (SIZE, MDTM and CWD, or MLST), and when that finds nothing the parent's listing.
    std::optional<RemoteEntry> GetEntryOn(CurlLane* lane, const QString& path, CancellationToken token);
    // The probe alone; it misses what answers it like a free name (a dangling link, a
    // special file, a folder the user cannot enter).
    std::optional<RemoteEntry> Probe(CurlLane* lane, const QString& path, CancellationToken token);
    // The item the parent's listing shows under the path's name.
    std::optional<RemoteEntry> Listed(CurlLane* lane, const QString& path, CancellationToken token);
    // Whether anything is at the path, over the caller's lane, right before a rename onto it.
    // `witness` is an item known to be in the same folder (the upload's temporary file).
    bool IsTakenOn(CurlLane& lane, const QString& path, const QString& witness, CancellationToken token);
    QList<RemoteEntry> ListOn(CurlLane* lane, const QString& path, CancellationToken token);
    // The items of the path's parent folder, by STAT where the server lists with it.
    QList<RemoteEntry> Siblings(CurlLane* lane, const QString& path, CancellationToken token);
    [[noreturn]] void Fail(CurlLane& lane, const QString& path) const;
    // What the server has shown it refuses, so that later uploads go the other way at once:
    // APPE (uploads then STOR), and DELE after a rename (replacements then rename over).
    bool AppendsUploads() const;
    void NoteAppendRefused();
    bool SetsAsideOnReplace() const;
    void NoteSetAsideRefused();
    std::shared_ptr<CurlLanePool> Pool() const;
    QString Where() const;

    // The path's bytes for a command; refuses CR, LF and NUL, which would end the command
    // early and let a name smuggle in another one.
    static QByteArray PathBytes(const QString& path);

    // Tests: behave as with a server without MDTM, so that only LIST gives times.
    void SetWithoutMdtmForTesting() { m_withoutMdtm = true; }

private:
    // What a walk that changes things may do with an item: enter only a Folder; a Link goes
    // as itself; an Unknown is left alone and reported.
    enum class ItemKind {
        File,
        Folder,
        Link,
        Unknown,
    };
    struct ListedItem
    {
        RemoteEntry Entry;
        ItemKind Kind = ItemKind::Unknown;
    };

    // A listing whose folders are known to be folders and not links: machine listings of
    // some servers follow links and call a link to a folder "dir".
    QList<ListedItem> ListItems(CurlLane* lane, const QString& path, CancellationToken token);
    // The folder's items by "MLSD", "LIST -a" or "LIST".
    QList<RemoteEntry> ListRaw(CurlLane* lane, const QString& path, const char* command, CancellationToken token);
    // The folder's items as LIST lines show them (a link as "l"): by STAT where the server
    // lists with it; none where it does not.
    std::optional<QList<RemoteEntry>> StatListing(CurlLane* lane, const QString& folder, CancellationToken token);
    // Whether an item that answers as a folder is one: by its LIST line among `lines`, else by
    // whether entering it leads right below its parent.
    ItemKind FolderKind(CurlLane* lane, const QString& parent, const QString& name,
        const std::optional<QList<RemoteEntry>>& lines, CancellationToken token);
    // CWD into the parent and the item, PWD after each: whether the item's folder is the
    // parent's plus its name; none when the server does not say.
    std::optional<bool> StaysBelow(CurlLane* lane, const QString& parent, const QString& name, CancellationToken token);
    // DELE of an item listed as a folder, before it is entered to be emptied: true when the
    // server removed it, which it does only for a link.
    bool RemovedAsLink(const QString& path, CancellationToken token);
    void DeleteTree(const QString& path, CancellationToken token);
    void RequireOk(const Reply& reply, int expectedClass, const QString& what, const QString& path) const;

    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    bool m_secure = false;
    std::shared_ptr<TlsCertificateCheck> m_tls;
    std::shared_ptr<CurlLanePool> m_pool;

    std::mutex m_connectGate;
    mutable std::mutex m_mutex;
    bool m_connected = false;
    bool m_disposed = false;
    bool m_machineListings = false;
    bool m_mfmt = false;
    bool m_withoutMdtm = false;
    bool m_appendRefused = false;
    bool m_setAsideRefused = false;
    bool m_statRefused = false;
};

} // namespace Norvane
