#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Support/Signal.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace Norvane::Testing {

// An in-memory file system for Core tests that fails, stalls or drops on demand by path.
// Paths are the VfsPath's path text ("/a/b"); the scheme is whatever the test chose, so
// one test may hold two of them as two different locations. Writes commit on Close and
// vanish on Abort, like a real provider's.
class MemoryFileSystemProvider : public IFileSystemProvider
{
public:
    enum class Op {
        Enumerate,
        Exists,
        GetEntry,
        OpenRead,
        Read,
        OpenWrite,
        Write,
        Close,
        CreateDirectory,
        Delete,
        SetModifiedTime
    };

    // An operation that blocks when it reaches its path until the test releases it (or the
    // caller's token is cancelled, which throws OperationCanceledError).
    struct Stall
    {
        Signal Reached;
        Signal Released;
        void Release() { Released.Set(); }
    };

    explicit MemoryFileSystemProvider(QString scheme = QStringLiteral("mem"),
        ProviderCapabilities capabilities = ProviderCapabilities::RandomWrite,
        NameComparer comparer = NameComparer::Ordinal());

    VfsPath PathOf(const QString& path) const { return VfsPath(m_scheme, path); }

    // ---- building the tree (parents are made as needed) ----
    void AddFolder(const QString& path);
    void AddFile(const QString& path, const QByteArray& content, DateTimeOffset modified = {});
    void AddFolderLink(const QString& path, const QString& targetFolder);
    // A child whose listed name is whatever the test says, however hostile.
    void AddListedName(const QString& folder, const QString& rawName, const QByteArray& content = {});
    void SetModifiedTimeSupported(bool supported) { m_setTimeSupported = supported; }
    // Times listed as an FTP LIST gives them: to the minute at best (ModifiedIsApproximate).
    void SetApproximateTimes(bool approximate) { m_approximateTimes = approximate; }

    // ---- looking at it ----
    bool Has(const QString& path) const;
    std::optional<QByteArray> Content(const QString& path) const;
    DateTimeOffset ModifiedOf(const QString& path) const;
    // "list /a", "open-read /a", "commit /a", "abort /a", "delete /a", "mkdir /a" … in order.
    QStringList Log() const;
    // Sizes of the Write calls that reached each path, in order.
    QList<qint64> WriteSizes(const QString& path) const;
    // Called (on the deleting thread) just before a path is deleted: a spy on its content.
    void SetBeforeDelete(std::function<void(const QString& path)> spy) { m_beforeDelete = std::move(spy); }

    // ---- faults ----
    // The operation on that path throws what `thrower` throws.
    void FailOn(Op op, const QString& path, std::function<void()> thrower);
    // Reading or writing that path throws IoError once `bytes` bytes have passed.
    void DropAfter(Op op, const QString& path, qint64 bytes);
    std::shared_ptr<Stall> StallOn(Op op, const QString& path);

    // IFileSystemProvider
    QString Scheme() const override { return m_scheme; }
    ProviderCapabilities Capabilities() const override { return m_capabilities; }
    NameComparer GetNameComparer() const override { return m_comparer; }
    QList<FileSystemEntry> Enumerate(const VfsPath& directory, CancellationToken token) override;
    bool Exists(const VfsPath& path, CancellationToken token) override;
    std::optional<FileSystemEntry> GetEntry(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<ReadStream> OpenRead(const VfsPath& path, CancellationToken token) override;
    std::unique_ptr<WriteStream> OpenWrite(const VfsPath& path, bool overwrite, CancellationToken token) override;
    void CreateDirectory(const VfsPath& path, CancellationToken token) override;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override;
    // Logged as "rmdir /a"; fails through the Delete faults.
    bool DeleteEmptyDirectory(const VfsPath& path, CancellationToken token) override;
    void Rename(const VfsPath& source, const VfsPath& destination, CancellationToken token) override;
    // Refused (as on a server) unless SetInPlaceWrites(true); otherwise OpenWrite over the file.
    std::unique_ptr<WriteStream> OpenOverwriteInPlace(const VfsPath& path, CancellationToken token) override;
    void SetInPlaceWrites(bool supported) { m_inPlaceWrites = supported; }
    void SetModifiedTime(const VfsPath& path, DateTimeOffset time, CancellationToken token) override;

    // Used by the streams.
    void Hit(Op op, const QString& path, CancellationToken token, qint64 bytesSoFar = -1);
    void Commit(const QString& path, const QByteArray& content);
    void Record(const QString& line);
    void RecordWrite(const QString& path, qint64 size);

private:
    struct Node
    {
        QString Name;
        bool IsFolder = false;
        QByteArray Content;
        DateTimeOffset Modified;
        std::optional<QString> LinkTarget; // folder links only
    };
    struct Fault
    {
        std::function<void()> Thrower;
        qint64 DropAfterBytes = -1;
        std::shared_ptr<Stall> StallPoint;
    };

    QString Key(const QString& path) const;
    static QString ParentOf(const QString& path);
    static QString NameOf(const QString& path);
    QString Resolve(const QString& path) const; // through folder links in the parents
    void AddNodeLocked(const QString& path, Node node);
    FileSystemEntry EntryOf(const QString& path, const Node& node) const;
    const Node* Find(const QString& path) const;

    const QString m_scheme;
    const ProviderCapabilities m_capabilities;
    const NameComparer m_comparer;
    bool m_setTimeSupported = true;
    bool m_approximateTimes = false;
    bool m_inPlaceWrites = false;
    std::function<void(const QString&)> m_beforeDelete;

    mutable std::recursive_mutex m_mutex;
    QMap<QString, Node> m_nodes; // by Key(path)
    QMap<QString, QStringList> m_rawNames;
    QHash<QString, QList<Fault>> m_faults; // by op number + Key(path)
    QStringList m_log;
    QHash<QString, QList<qint64>> m_writes;
};

} // namespace Norvane::Testing
