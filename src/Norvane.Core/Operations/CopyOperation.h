#pragma once

#include "Norvane.Core/FileSystem/IFileSystemProvider.h"
#include "Norvane.Core/Operations/FileOperationBase.h"

#include <QList>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Norvane {

class ArchiveFileSystemProvider;
class LocalFileSystemProvider;
class LocalNewFileStream;

// Copies (or moves) the selected files and folders into one target folder, between any two
// providers. The whole selection is scanned before anything is written; folders merge,
// an existing target file is a question to the resolver.
//
// Refused before anything is written: a source that is its own target (same path under the
// provider's name comparer, or the same device and inode under any two providers) and a
// target folder inside a selected source folder. Symbolic links, to files or folders and
// dangling ones too, are never followed in a local-to-local copy, which recreates them (a
// link onto a taken name is a conflict like a file's); any other copy leaves links to
// folders out (SkippedLinks(), and LeftOut() with the reason: the source they belong to
// fails) and copies a link to a file as its content. Out of an archive, a stored link is
// made as a link into a local target when it stays inside the target folder (relative, never
// climbing above it); any other, and whatever lies under a stored link, is left out and named.
// A selected item that no longer exists is named too.
// New local files are written without a name (or under a hidden one) and take their own
// name only when complete; complete means handed to the kernel, not synced to the disk
// (see LocalNewFileStream). A move deletes only what it copied, and only once the copies are on the
// disk: skipped items and the folders holding them stay, and folders go only when empty
// (never recursively). Items a listing could not carry, and folders left behind because
// they still hold something, are in LeftOut() and end the job Faulted. A copy carries the
// source's mode & 0777 to new local files and folders, folders however the run ends.
//
// A plan copies each source into its own folder, and each on its own: a source that fails
// (gone, unreadable, refused by the resolver, its target not writable) ends as Failed and
// the job goes on with the next one; the job then ends Faulted naming them.
class CopyOperation final : public FileOperationBase
{
public:
    // Bytes per read and write of the streams. One buffer per run, reused for every file.
    static constexpr qint64 BlockSize = 65536;
    // The in-kernel local copy (never speed-limited) moves larger chunks, sized after how
    // long the last one took, so that pause and cancel still take hold within about
    // KernelChunkTargetMilliseconds * 2 on slow disks and fast ones are not held to 64 KiB.
    static constexpr qint64 MaxKernelChunk = 16 * 1024 * 1024;
    static constexpr qint64 KernelChunkTargetMilliseconds = 40;

    // Small local files of every copy job are copied on this one pool, beside the jobs'
    // own threads. Jobs hand it work only while they are not paused.
    static QThreadPool* SmallFilePool();

    struct WorkItem
    {
        VfsPath Source;
        VfsPath Target;
        qint64 Size = 0;
        bool IsDirectory = false;
        DateTimeOffset Modified;
        // The source's permission bits where its location reports them.
        std::optional<quint32> Mode;

        bool operator==(const WorkItem&) const = default;
    };

    // One source of a plan and the folder it is copied into.
    struct Placement
    {
        VfsPath Source;
        VfsPath TargetFolder;

        bool operator==(const Placement&) const = default;
    };

    // Pending: the run did not get to its end (cancelled, or the job failed as a whole).
    enum class PlacementOutcome : qint32 {
        Pending = 0,
        Completed = 1,
        Failed = 2,
    };

    CopyOperation(std::shared_ptr<IFileSystemProvider> sourceProvider,
        std::shared_ptr<IFileSystemProvider> targetProvider, QList<VfsPath> sources, VfsPath targetFolder,
        qint64 speedLimitBytesPerSecond, bool isMove, bool preserveTimestamps,
        std::shared_ptr<IMonotonicClock> clock = nullptr);

    // A plan: never a move, never speed-limited.
    CopyOperation(std::shared_ptr<IFileSystemProvider> sourceProvider,
        std::shared_ptr<IFileSystemProvider> targetProvider, QList<Placement> plan, bool preserveTimestamps,
        std::shared_ptr<IMonotonicClock> clock = nullptr);

    QString Title() const override;
    bool IsMove() const { return m_isMove; }
    bool PreserveTimestamps() const { return m_preserveTimestamps; }
    // Links that the last run left out because they cannot be recreated on the target.
    QList<VfsPath> SkippedLinks() const;
    // Sources whose existing target the last run kept because of the answers to its
    // conflicts (Skip, or an Overwrite-if-newer that found the target not older).
    QList<VfsPath> SkippedByAnswer() const;
    // How the last run left each source, in the order given (a plan's, or the selection's).
    QList<PlacementOutcome> Outcomes() const;
    // Sources the running job has finished with, completed or failed; safe from any thread.
    qint32 PlacementsFinished() const { return m_placementsFinished.load(std::memory_order_relaxed); }
    // What the caller's own listing of the sources' folder left out (an unpack lists the
    // archive's root itself, Name as the user should read it): every run reports these and
    // cannot end complete. Set before the job is queued.
    void SetLeftOutBySource(QList<UnlistedEntry> items) { m_leftOutBySource = std::move(items); }

protected:
    void Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token) override;
    void ReleaseRunState() override;

private:
    struct Item
    {
        WorkItem Work;
        bool IsLink = false;
        qsizetype Parent = -1;
        bool Copied = false;
        // Its listing left something out: a move must not remove it.
        bool HoldsLeftOut = false;
        // The index of the source (placement) it came from.
        qsizetype Placement = 0;
    };

    CopyOperation(std::shared_ptr<IFileSystemProvider> sourceProvider,
        std::shared_ptr<IFileSystemProvider> targetProvider, VfsPath targetFolder, QList<Placement> placements,
        bool isPlan, qint64 speedLimitBytesPerSecond, bool isMove, bool preserveTimestamps,
        std::shared_ptr<IMonotonicClock> clock);

    struct PlacementState
    {
        PlacementOutcome Outcome = PlacementOutcome::Pending;
        // Its items not yet finished.
        qint32 Pending = 0;
        // Its listings left something out: it cannot end Completed.
        bool Incomplete = false;
    };

    void RefuseCopyIntoItself(const QList<VfsPath>& sources, const VfsPath& targetFolder, CancellationToken token);
    void ScanPlacement(qsizetype index, CancellationToken token);
    // A plan records the failure and goes on; any other job, and a cancellation, rethrow.
    void FailPlacement(qsizetype index, std::exception_ptr error);
    bool PlacementFailed(const Item& item) const;
    void ItemFinished(const Item& item);
    void EndPlacement(qsizetype index, PlacementOutcome outcome);
    void Scan(const FileSystemEntry& entry, const VfsPath& targetFolder, qsizetype parent, CancellationToken token);
    void MarkIncomplete(qsizetype index);
    // The order the items are handled in: as scanned, except out of an archive, where
    // folders come first and then the files in the order they are stored.
    std::vector<size_t> RunOrder(CancellationToken token);
    // A local link onto a taken name is a conflict like a file's; a link that cannot be
    // made on the target leaves its source incomplete and is reported.
    void CopyLink(Item& item, IConflictResolver& resolver, CancellationToken token);
    void LeaveLinkOut(const Item& item, const QString& reason);
    // A link stored in an archive is made only where it stays inside the target folder.
    void CopyArchiveLink(Item& item, IConflictResolver& resolver, CancellationToken token);
    bool LinkStaysInside(const QString& pointsTo, const VfsPath& link, int depth, CancellationToken token);
    // Names the item, and all it holds, as left out: it lies under a link of the archive.
    void LeaveOutUnderLink(const VfsPath& path, bool isFolder, CancellationToken token);
    void CreateFolder(Item& item, CancellationToken token);
    // Gives the new folders their modes; a failure is reported only when asked.
    void ApplyFolderModes(bool reportFailure);
    bool DeleteEmptyFolder(const VfsPath& folder, CancellationToken token);
    // The target to write, or none when the item is skipped.
    std::optional<VfsPath> DecideTarget(const Item& item, IConflictResolver& resolver, CancellationToken token);
    // `output` is the target's stream when it was opened already, else null.
    // `input` is the source's stream when it was opened already, else null.
    void CopyFile(const VfsPath& source, const VfsPath& target, std::unique_ptr<WriteStream> output,
        std::optional<quint32> mode, PauseToken pause, CancellationToken token,
        std::unique_ptr<ReadStream> input = nullptr);
    // A small archive entry read whole for writing aside; when it proves longer than a
    // small file, what was read and the open rest.
    struct SmallEntry
    {
        QByteArray Content;
        std::unique_ptr<ReadStream> Rest;
    };
    SmallEntry ReadSmallEntry(const VfsPath& source, CancellationToken token);
    // Local to a new local file: the kernel moves the bytes. False when the source is not a
    // regular file (left to the provider's streams).
    bool CopyLocalInKernel(
        const VfsPath& source, LocalNewFileStream& output, PauseToken pause, CancellationToken token);
    void CarryModifiedTime(const VfsPath& target, DateTimeOffset modified, CancellationToken token);
    // An item whose target exists already: asks the resolver, then copies or skips.
    void KeepByAnswer(const VfsPath& source);
    // A file the job copies itself (not aside): new, or over an existing one by the answer.
    // `input` is the source's stream when it was opened already, else null.
    void CopyOne(Item& item, IConflictResolver& resolver, PauseToken pause, CancellationToken token,
        std::unique_ptr<ReadStream> input = nullptr);
    void CopyOver(Item& item, IConflictResolver& resolver, PauseToken pause, CancellationToken token,
        std::unique_ptr<ReadStream> input = nullptr);
    void DeleteMovedSources(CancellationToken token);
    bool IsSameItem(const VfsPath& source, const VfsPath& target, CancellationToken token);
    bool IsSameOrInside(const VfsPath& inner, const VfsPath& outer) const;
    FileSystemEntry EntryOrEmpty(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token);
    void Report(bool force = false);

    const std::shared_ptr<IFileSystemProvider> m_sourceProvider;
    const std::shared_ptr<IFileSystemProvider> m_targetProvider;
    const QList<VfsPath> m_sources;
    const VfsPath m_targetFolder;
    const QList<Placement> m_placements;
    const bool m_isPlan;
    const qint64 m_speedLimit;
    const bool m_isMove;
    const bool m_preserveTimestamps;
    QList<UnlistedEntry> m_leftOutBySource;
    LocalFileSystemProvider* const m_localSource;
    LocalFileSystemProvider* const m_localTarget;
    ArchiveFileSystemProvider* const m_archiveSource;

    // Per run; touched only by the thread that runs the job, except the skipped lists.
    std::vector<Item> m_items;
    // New local folders and the mode each gets once the run has filled them.
    std::vector<std::pair<VfsPath, quint32>> m_folderModes;
    std::unique_ptr<char[]> m_buffer;
    std::optional<ConflictDecision> m_remembered;
    QString m_currentItem;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesDone = 0;
    qint32 m_filesTotal = 0;
    qint32 m_filesDone = 0;
    mutable std::mutex m_skippedMutex;
    QList<VfsPath> m_skippedLinks;
    QList<VfsPath> m_skippedByAnswer;
    std::vector<PlacementState> m_placementStates;
    qsizetype m_scanning = 0;
    // The archive the source being scanned lies in stores links: each entry is asked about.
    bool m_scanningLinks = false;
    // The selected links of an archive scanned so far in this run.
    QSet<VfsPath> m_scannedSources;
    std::atomic<qint32> m_placementsFinished = 0;
};

} // namespace Norvane
