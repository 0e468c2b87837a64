#include "Norvane.Core/Operations/CopyOperation.h"

#include "Norvane.Core/FileSystem/ArchiveFileSystemProvider.h"
#include "Norvane.Core/FileSystem/LocalFileStreams.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/LocalNewFileStream.h"
#include "Norvane.Core/Operations/ThrottledStream.h"

#include "Norvane.Core/Platform/PosixFileOps.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Norvane {

namespace {

// How far apart two times must be before one with a coarse side counts as newer: a LIST
// time can lack the hour (a date only) and be in any zone, so up to a day and 14 hours off.
constexpr qint64 ApproximateTimeSlackTicks = qint64(2) * 24 * 3600 * 10'000'000;

QString Display(const VfsPath& path)
{
    return path.ToDisplayText();
}

bool SameLocationKind(const VfsPath& a, const VfsPath& b)
{
    return EqualsOrdinalIgnoreCase(a.Scheme(), b.Scheme()) && a.Authority() == b.Authority()
        && a.Container() == b.Container();
}

QList<CopyOperation::Placement> PlacementsOf(const QList<VfsPath>& sources, const VfsPath& targetFolder)
{
    QList<CopyOperation::Placement> placements;
    placements.reserve(sources.size());
    for (const VfsPath& source : sources)
        placements.append({ source, targetFolder });
    return placements;
}

QList<VfsPath> SourcesOf(const QList<CopyOperation::Placement>& plan)
{
    QList<VfsPath> sources;
    sources.reserve(plan.size());
    for (const CopyOperation::Placement& placement : plan)
        sources.append(placement.Source);
    return sources;
}

const VfsPath& FirstFolderOf(const QList<CopyOperation::Placement>& plan)
{
    if (plan.isEmpty())
        throw ArgumentError(QStringLiteral("plan"));
    return plan.first().TargetFolder;
}

FileSystemEntry EmptyEntry(const VfsPath& path)
{
    FileSystemEntry entry { QString(), path, 0, {}, {}, FileEntryAttributes::None, false, false };
    return entry;
}

// Small local files are copied beside the job's thread: such a copy is almost all file
// system calls (open, copy, times, mode, close), which other cores run meanwhile. The
// window bounds how far the copies run ahead of the job's own progress.
constexpr qint64 AsideSizeLimit = 256 * 1024;
constexpr size_t AsideWindow = 4;

QThreadPool* AsidePool()
{
    return CopyOperation::SmallFilePool();
}

// One small file copied aside: its target stream and its outcome.
struct AsideFile
{
    size_t Index = 0;
    std::unique_ptr<LocalNewFileStream> Output;
    // An archive entry's content, read whole: a target found existing is settled from it
    // without reading the entry again (a forward-only reader would start over).
    std::optional<QByteArray> Content;
    std::function<qint64(AsideFile&)> Work;
    qint64 Bytes = 0;
    std::exception_ptr Error;
};

// Several small files copied one after another by one task: a task per file cost more in
// handing over and waking threads than the copy of a 4 KiB file itself. Owned jointly by
// the job and the task.
struct AsideBatch
{
    std::vector<AsideFile> Files;
    qint64 Bytes = 0;

    void Run() noexcept
    {
        for (AsideFile& file : Files) {
            try {
                file.Bytes = file.Work(file);
            } catch (...) {
                file.Error = std::current_exception(); // rethrown on the job's thread
            }
            file.Work = nullptr;
        }
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
    }
    // OperationCanceledError when the token is cancelled first.
    void Wait(CancellationToken token)
    {
        std::unique_lock lock(m_mutex);
        if (!m_done.wait(lock, token, [this] { return m_finished; }))
            ThrowIfCancellationRequested(token);
    }
    void WaitUntilFinished()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_done;
    bool m_finished = false;
};

// A batch is handed over at this many files or bytes, whichever comes first; at most
// AsideWindow batches run ahead of the job's own progress.
constexpr size_t AsideBatchFiles = 32;
constexpr qint64 AsideBatchBytes = 1024 * 1024;

// The source opened for reading (by its name in `folder` where that is open), or -1 when
// it is not a regular file; `size` is its size as opened. O_NONBLOCK: a FIFO in the tree
// must not hang the open; it is left to the provider's streams.
int OpenRegularSource(const QString& path, const LocalFolderHandle* folder, qint64& size)
{
    const QByteArray encoded = Platform::EncodePath(path);
    const int fd = folder
        ? ::openat(folder->Fd(), encoded.constData() + encoded.lastIndexOf('/') + 1, O_RDONLY | O_NONBLOCK | O_CLOEXEC)
        : ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        ThrowLastErrno(QStringLiteral("Could not open '%1'").arg(path));
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowErrno(err, QStringLiteral("Could not open '%1'").arg(path));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = info.st_size;
    return fd;
}

bool IsLocalLink(const QString& path)
{
    struct stat info = {};
    return ::lstat(Platform::EncodePath(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A new link at `path` (relative to the folder `at`, or AT_FDCWD); false, having made
// nothing, when anything has that name already. `shown` names it in errors.
bool TryCreateSymlink(const QString& pointsTo, int at, const QString& path, const QString& shown)
{
    if (::symlinkat(Platform::EncodePath(pointsTo).constData(), at, Platform::EncodePath(path).constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    ThrowLastErrno(QStringLiteral("Could not create the link '%1'").arg(shown));
}

bool TryCreateSymlink(const QString& pointsTo, const QString& path)
{
    return TryCreateSymlink(pointsTo, AT_FDCWD, path, path);
}

// A link made under a unique hidden name beside `path`, then renamed over it: what had the
// name is replaced whole or not at all, and a folder there refuses it (EISDIR).
void ReplaceBySymlink(const QString& pointsTo, int at, const QString& path, const QString& shown)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    for (int attempt = 0;; ++attempt) {
        const QString temp = path.left(slash + 1)
            + QStringLiteral(".norvane-%1.tmp").arg(QString::number(QRandomGenerator::global()->generate64(), 16));
        if (!TryCreateSymlink(pointsTo, at, temp, shown)) {
            if (attempt < 16)
                continue;
            ThrowErrno(EEXIST, QStringLiteral("Could not create the link '%1'").arg(shown));
        }
        if (::renameat(at, Platform::EncodePath(temp).constData(), at, Platform::EncodePath(path).constData()) != 0) {
            const int err = errno;
            ::unlinkat(at, Platform::EncodePath(temp).constData(), 0);
            ThrowErrno(err, QStringLiteral("Could not replace '%1' by a link").arg(shown));
        }
        return;
    }
}

void ReplaceBySymlink(const QString& pointsTo, const QString& path)
{
    ReplaceBySymlink(pointsTo, AT_FDCWD, path, path);
}

const QString LinkLeadsOutReason
    = QStringLiteral("The link could lead outside the folder it is copied into; it was not made.");
const QString UnderLinkReason
    = QStringLiteral("It lies under a link stored in the archive; nothing is written through a link.");

// Both paths name one directory entry's inode, links not followed.
bool SameLocalEntry(const QString& a, const QString& b)
{
    struct stat first = {};
    struct stat second = {};
    return ::lstat(Platform::EncodePath(a).constData(), &first) == 0
        && ::lstat(Platform::EncodePath(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

struct FdCloser
{
    int Fd;
    ~FdCloser() { ::close(Fd); }
};

constexpr qint64 AsideTargetExists = -2;
constexpr qint64 AsideSourceNotRegular = -1;

bool LocalNameTaken(const QString& path)
{
    struct stat taken = {};
    return ::lstat(Platform::EncodePath(path).constData(), &taken) == 0;
}

// A new target for a copy aside with the mode and time it takes when committed. A name
// that is taken already shows when it is committed; null when the target cannot be made
// where something has its name (a folder not writable): that is a question first.
std::unique_ptr<LocalNewFileStream> NewAsideTarget(const QString& target,
    std::shared_ptr<const LocalFolderHandle> folder, std::optional<quint32> mode, std::optional<timespec> time)
{
    std::unique_ptr<LocalNewFileStream> output;
    try {
        const quint32 finalMode = mode ? (*mode & 0777) : quint32(Platform::DefaultFileMode());
        output = folder ? LocalNewFileStream::CreateUncheckedIn(std::move(folder), target, finalMode)
                        : LocalNewFileStream::CreateUnchecked(target, finalMode);
    } catch (const NorvaneError&) {
        if (LocalNameTaken(target))
            return nullptr;
        throw;
    }
    if (time)
        output->SetFinalModifiedTime(*time);
    return output;
}

// Copies a small file into a new target and commits it; returns the bytes copied,
// AsideTargetExists (nothing kept), or AsideSourceNotRegular with the new target left open
// in `output`. Touches nothing of the job: it runs on another thread.
// The folders, where open, spare each file the walk down its whole path.
qint64 CopySmallFileAside(const QString& source, const LocalFolderHandle* sourceFolder, const QString& target,
    std::shared_ptr<const LocalFolderHandle> targetFolder, std::optional<quint32> mode, std::optional<timespec> time,
    std::unique_ptr<LocalNewFileStream>& output, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    output = NewAsideTarget(target, std::move(targetFolder), mode, time);
    if (!output)
        return AsideTargetExists;
    qint64 size = 0;
    const int fd = OpenRegularSource(source, sourceFolder, size);
    if (fd < 0) {
        // Left to the job's streams, which commit it under a name that must be free.
        if (LocalNameTaken(target)) {
            output.reset();
            return AsideTargetExists;
        }
        return AsideSourceNotRegular;
    }
    const FdCloser closer { fd };
    thread_local const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(CopyOperation::BlockSize);
    qint64 total = 0;
    for (;;) {
        ThrowIfCancellationRequested(token);
        const qint64 n = output->CopyFrom(fd, AsideSizeLimit, buffer.get(), CopyOperation::BlockSize);
        if (n <= 0)
            break;
        total += n;
        // Whole in one go, as it was when opened: no call more to learn that the end is
        // reached. A file that reports no size (as some of /proc) is read to its end.
        if (size > 0 && total == size)
            break;
    }
    // Another copy of the run may have taken the name meanwhile (two merged folders with
    // the same file): the job asks about it as about any existing target.
    if (!output->TryCommit())
        return AsideTargetExists;
    return total;
}

// Writes a small archive entry, read whole by the job, into a new target and commits it;
// returns the bytes written or AsideTargetExists (nothing kept).
qint64 WriteEntryAside(const QString& target, std::shared_ptr<const LocalFolderHandle> targetFolder,
    const QByteArray& content, std::optional<quint32> mode, std::optional<timespec> time, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    const std::unique_ptr<LocalNewFileStream> output = NewAsideTarget(target, std::move(targetFolder), mode, time);
    if (!output)
        return AsideTargetExists;
    output->Write(content.constData(), content.size());
    return output->TryCommit() ? content.size() : AsideTargetExists;
}

// Bytes already read, then the rest of the stream they came from (if any).
class PrefixedReadStream final : public ReadStream
{
public:
    PrefixedReadStream(QByteArray prefix, std::unique_ptr<ReadStream> rest)
        : m_prefix(std::move(prefix))
        , m_rest(std::move(rest))
    {
    }
    qint64 Read(char* buffer, qint64 maxSize) override
    {
        if (m_position < m_prefix.size()) {
            const qint64 n = std::min(maxSize, m_prefix.size() - m_position);
            std::memcpy(buffer, m_prefix.constData() + m_position, static_cast<size_t>(n));
            m_position += n;
            return n;
        }
        return m_rest ? m_rest->Read(buffer, maxSize) : 0;
    }
    void Close() override
    {
        if (m_rest)
            m_rest->Close();
    }

private:
    QByteArray m_prefix;
    qint64 m_position = 0;
    std::unique_ptr<ReadStream> m_rest;
};

// Doubles while a chunk takes well under the target time, halves when it takes longer.
qint64 NextKernelChunk(qint64 chunk, std::chrono::steady_clock::duration took)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    if (ms * 2 < CopyOperation::KernelChunkTargetMilliseconds)
        return std::min(chunk * 2, CopyOperation::MaxKernelChunk);
    if (ms > CopyOperation::KernelChunkTargetMilliseconds)
        return std::max(chunk / 2, CopyOperation::BlockSize);
    return chunk;
}

} // namespace

QThreadPool* CopyOperation::SmallFilePool()
{
    return ThreadPools::CopyAside();
}

CopyOperation::CopyOperation(std::shared_ptr<IFileSystemProvider> sourceProvider,
    std::shared_ptr<IFileSystemProvider> targetProvider, QList<VfsPath> sources, VfsPath targetFolder,
    qint64 speedLimitBytesPerSecond, bool isMove, bool preserveTimestamps, std::shared_ptr<IMonotonicClock> clock)
    : CopyOperation(std::move(sourceProvider), std::move(targetProvider), targetFolder,
        PlacementsOf(sources, targetFolder), false, speedLimitBytesPerSecond, isMove, preserveTimestamps,
        std::move(clock))
{
}

CopyOperation::CopyOperation(std::shared_ptr<IFileSystemProvider> sourceProvider,
    std::shared_ptr<IFileSystemProvider> targetProvider, QList<Placement> plan, bool preserveTimestamps,
    std::shared_ptr<IMonotonicClock> clock)
    : CopyOperation(std::move(sourceProvider), std::move(targetProvider), FirstFolderOf(plan), plan, true, 0, false,
        preserveTimestamps, std::move(clock))
{
}

CopyOperation::CopyOperation(std::shared_ptr<IFileSystemProvider> sourceProvider,
    std::shared_ptr<IFileSystemProvider> targetProvider, VfsPath targetFolder, QList<Placement> placements, bool isPlan,
    qint64 speedLimitBytesPerSecond, bool isMove, bool preserveTimestamps, std::shared_ptr<IMonotonicClock> clock)
    : FileOperationBase(std::move(clock))
    , m_sourceProvider(std::move(sourceProvider))
    , m_targetProvider(std::move(targetProvider))
    , m_sources(SourcesOf(placements))
    , m_targetFolder(std::move(targetFolder))
    , m_placements(std::move(placements))
    , m_isPlan(isPlan)
    , m_speedLimit(speedLimitBytesPerSecond)
    , m_isMove(isMove)
    , m_preserveTimestamps(preserveTimestamps)
    , m_localSource(dynamic_cast<LocalFileSystemProvider*>(m_sourceProvider.get()))
    , m_localTarget(dynamic_cast<LocalFileSystemProvider*>(m_targetProvider.get()))
    , m_archiveSource(dynamic_cast<ArchiveFileSystemProvider*>(m_sourceProvider.get()))
{
    if (!m_sourceProvider)
        throw ArgumentError(QStringLiteral("sourceProvider"));
    if (!m_targetProvider)
        throw ArgumentError(QStringLiteral("targetProvider"));
}

QString CopyOperation::Title() const
{
    return m_isMove ? QStringLiteral("Move") : QStringLiteral("Copy");
}

QList<VfsPath> CopyOperation::SkippedLinks() const
{
    std::lock_guard lock(m_skippedMutex);
    return m_skippedLinks;
}

QList<VfsPath> CopyOperation::SkippedByAnswer() const
{
    std::lock_guard lock(m_skippedMutex);
    return m_skippedByAnswer;
}

QList<CopyOperation::PlacementOutcome> CopyOperation::Outcomes() const
{
    std::lock_guard lock(m_skippedMutex);
    QList<PlacementOutcome> outcomes;
    outcomes.reserve(static_cast<qsizetype>(m_placementStates.size()));
    for (const PlacementState& state : m_placementStates)
        outcomes.append(state.Outcome);
    return outcomes;
}

void CopyOperation::KeepByAnswer(const VfsPath& source)
{
    std::lock_guard lock(m_skippedMutex);
    m_skippedByAnswer.append(source);
}

void CopyOperation::Execute(IConflictResolver& resolver, PauseToken pause, CancellationToken token)
{
    m_items.clear();
    m_folderModes.clear();
    m_remembered.reset();
    m_currentItem.clear();
    m_bytesTotal = m_bytesDone = 0;
    m_filesTotal = m_filesDone = 0;
    {
        std::lock_guard lock(m_skippedMutex);
        m_skippedLinks.clear();
        m_skippedByAnswer.clear();
        m_placementStates.assign(static_cast<size_t>(m_placements.size()), PlacementState {});
    }
    m_placementsFinished = 0;
    m_scannedSources.clear();
    for (const UnlistedEntry& item : std::as_const(m_leftOutBySource))
        AddLeftOut(item);

    if (!m_isPlan)
        RefuseCopyIntoItself(m_sources, m_targetFolder, token);
    for (qsizetype index = 0; index < m_placements.size(); ++index) {
        const size_t scanned = m_items.size();
        try {
            ScanPlacement(index, token);
        } catch (...) {
            m_items.erase(
                m_items.begin() + static_cast<std::ptrdiff_t>(scanned), m_items.end()); // none of it is copied
            FailPlacement(index, std::current_exception());
        }
    }
    for (const Item& item : m_items)
        ++m_placementStates[static_cast<size_t>(item.Placement)].Pending;
    for (qsizetype index = 0; index < m_placements.size(); ++index) {
        const PlacementState& state = m_placementStates[static_cast<size_t>(index)];
        // Nothing to copy: gone (in a selection), or its own name is one the target cannot take.
        if (state.Pending == 0 && state.Outcome == PlacementOutcome::Pending)
            EndPlacement(index, state.Incomplete ? PlacementOutcome::Failed : PlacementOutcome::Completed);
    }

    for (const Item& item : m_items) {
        if (!item.Work.IsDirectory) {
            ++m_filesTotal;
            m_bytesTotal += item.Work.Size;
        }
    }
    SetProgress({ QString(), m_bytesTotal, 0, m_filesTotal, 0 });
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(BlockSize);

    // New folders get their sources' modes however the run ends. Declared before the copies
    // aside, so that it runs after their drain, when nothing writes into the folders.
    struct FolderModes
    {
        CopyOperation& Job;
        bool Applied = false;
        ~FolderModes()
        {
            if (!Applied)
                Job.ApplyFolderModes(false);
        }
    } folderModes { *this };
    std::deque<std::shared_ptr<AsideBatch>> aside;
    // The batch being filled; nothing of it runs before it is handed over.
    std::shared_ptr<AsideBatch> filling;
    // Copies aside use their streams: every way out waits for them first. They never wait
    // on anything but the disk and the token, so this ends.
    struct Drain
    {
        std::deque<std::shared_ptr<AsideBatch>>& Queue;
        ~Drain()
        {
            for (const std::shared_ptr<AsideBatch>& batch : Queue)
                batch->WaitUntilFinished();
        }
    } const drain { aside };
    const auto settle = [&](AsideFile& file) {
        Item& item = m_items[file.Index];
        try {
            if (file.Error)
                std::rethrow_exception(file.Error);
            if (file.Bytes == AsideTargetExists && file.Content) {
                CopyOver(item, resolver, pause, token,
                    std::make_unique<PrefixedReadStream>(std::move(*file.Content), nullptr));
            } else if (file.Bytes == AsideTargetExists) {
                CopyOver(item, resolver, pause, token);
            } else if (file.Bytes == AsideSourceNotRegular) {
                CopyFile(item.Work.Source, item.Work.Target, std::move(file.Output), item.Work.Mode, pause, token);
                item.Copied = true;
            } else {
                m_bytesDone += file.Bytes;
                item.Copied = true;
            }
        } catch (const OperationCanceledError&) {
            throw;
        } catch (...) {
            FailPlacement(item.Placement, std::current_exception());
        }
        ++m_filesDone;
        ItemFinished(item);
    };
    auto finishOldest = [&] {
        // The job's token ends the wait: a Cancel is never held up by the shared pool.
        // A cancelled wait leaves the batch in the queue, for the drain to wait out.
        aside.front()->Wait(token);
        const std::shared_ptr<AsideBatch> oldest = std::move(aside.front());
        aside.pop_front();
        for (AsideFile& file : oldest->Files)
            settle(file);
        Report();
    };
    const auto handOver = [&] {
        if (!filling)
            return;
        if (aside.size() >= AsideWindow)
            finishOldest();
        std::shared_ptr<AsideBatch> batch = std::move(filling);
        aside.push_back(batch);
        // Handed over only past the pause gate, on this thread: a paused job never holds a
        // thread of the pool that every copy job shares. With no thread free, the job's
        // own thread copies the batch: it would only wait otherwise.
        if (!AsidePool()->tryStart([batch] { batch->Run(); }))
            batch->Run();
    };
    const auto finishAll = [&] {
        handOver();
        while (!aside.empty())
            finishOldest();
    };
    const bool copyAside = m_localSource && m_localTarget && m_speedLimit <= 0;
    // Out of an archive one reader hands out the entries one after another, so only the
    // writing of small files goes aside: the job reads each whole and passes it on.
    const bool unpackAside = m_localTarget && m_speedLimit <= 0 && !m_targetFolder.HasContainer() && m_archiveSource;
    // The folders of the last small file copied aside, open: the next ones are mostly in
    // the same two. Null where a folder could not be opened (its files go by path).
    struct OpenFolder
    {
        const bool MakesFiles;
        QString Path;
        std::shared_ptr<const LocalFolderHandle> Handle;

        const std::shared_ptr<const LocalFolderHandle>& Of(const QString& file)
        {
            const QStringView folder = QStringView(file).left(file.lastIndexOf(QLatin1Char('/')) + 1);
            if (Path.isEmpty() || folder != Path) {
                Path = folder.toString();
                Handle = LocalFolderHandle::TryOpen(Path, MakesFiles);
            }
            return Handle;
        }
    } sourceFolder { false, {}, {} }, targetFolder { true, {}, {} };
    const auto handAside = [&](size_t at, AsideFile file, qint64 size) {
        if (!filling)
            filling = std::make_shared<AsideBatch>();
        file.Index = at;
        filling->Files.push_back(std::move(file));
        filling->Bytes += size;
        if (filling->Files.size() >= AsideBatchFiles || filling->Bytes >= AsideBatchBytes)
            handOver();
    };

    for (const size_t at : RunOrder(token)) {
        Item& item = m_items[at];
        ThrowIfCancellationRequested(token);
        pause.WaitWhilePaused(token);
        if (PlacementFailed(item))
            continue;
        std::optional<timespec> time;
        if (m_preserveTimestamps && item.Work.Modified != DateTimeOffset())
            time = item.Work.Modified.ToTimespec();
        if (copyAside && !item.IsLink && !item.Work.IsDirectory && item.Work.Size <= AsideSizeLimit
            && !item.Work.Source.HasContainer() && !item.Work.Target.HasContainer()) {
            m_currentItem = item.Work.Source.Name();
            AsideFile file;
            QString source = item.Work.Source.ToLocalPath();
            QString target = item.Work.Target.ToLocalPath();
            std::shared_ptr<const LocalFolderHandle> sourceIn = sourceFolder.Of(source);
            std::shared_ptr<const LocalFolderHandle> targetIn = targetFolder.Of(target);
            file.Work = [source = std::move(source), sourceIn = std::move(sourceIn), target = std::move(target),
                            targetIn = std::move(targetIn), mode = item.Work.Mode, time, token](AsideFile& self) {
                return CopySmallFileAside(source, sourceIn.get(), target, targetIn, mode, time, self.Output, token);
            };
            handAside(at, std::move(file), item.Work.Size);
            continue;
        }
        try {
            if (item.IsLink) {
                // A question about a taken name comes after the copies aside, in item order.
                finishAll();
                CopyLink(item, resolver, token);
                if (!item.Work.IsDirectory)
                    ++m_filesDone;
            } else if (item.Work.IsDirectory) {
                CreateFolder(item, token);
            } else {
                m_currentItem = item.Work.Source.Name();
                // Read ahead of the target's decision: what an archive's reader has passed it
                // cannot hand out again without starting over.
                std::unique_ptr<ReadStream> opened;
                if (unpackAside && item.Work.Size <= AsideSizeLimit) {
                    SmallEntry entry = ReadSmallEntry(item.Work.Source, token);
                    if (!entry.Rest) {
                        AsideFile file;
                        const qint64 size = entry.Content.size();
                        file.Content = std::move(entry.Content);
                        QString target = item.Work.Target.ToLocalPath();
                        std::shared_ptr<const LocalFolderHandle> targetIn = targetFolder.Of(target);
                        file.Work = [target = std::move(target), targetIn = std::move(targetIn), mode = item.Work.Mode,
                                        time, token](AsideFile& self) {
                            return WriteEntryAside(target, targetIn, *self.Content, mode, time, token);
                        };
                        handAside(at, std::move(file), size);
                        continue; // finished with the copy aside
                    }
                    // Longer than its header said: it goes the way of a large file.
                    opened = std::make_unique<PrefixedReadStream>(std::move(entry.Content), std::move(entry.Rest));
                }
                // Questions come in the order of the items: the copies aside end first.
                finishAll();
                CopyOne(item, resolver, pause, token, std::move(opened));
                ++m_filesDone;
                Report();
            }
        } catch (...) {
            FailPlacement(item.Placement, std::current_exception());
        }
        ItemFinished(item);
    }
    finishAll();
    Report(true);
    folderModes.Applied = true;
    ApplyFolderModes(true);

    if (m_isMove && HasFlag(m_sourceProvider->Capabilities(), ProviderCapabilities::RandomWrite)) {
        // The copies reach the disk before their sources go: one flush for the whole run.
        if (std::any_of(m_items.begin(), m_items.end(), [](const Item& item) { return item.Copied; }))
            m_targetProvider->FlushWritten(m_targetFolder, token);
        DeleteMovedSources(token);
    }
}

void CopyOperation::CopyOne(Item& item, IConflictResolver& resolver, PauseToken pause, CancellationToken token,
    std::unique_ptr<ReadStream> input)
{
    // A new local target is created directly, exclusively; only an existing one takes
    // the way through the conflict question and the provider's atomic writer.
    std::unique_ptr<LocalNewFileStream> fresh;
    if (m_localTarget && !item.Work.Target.HasContainer())
        fresh = LocalNewFileStream::TryCreate(item.Work.Target.ToLocalPath());
    const std::optional<VfsPath> target = fresh ? item.Work.Target : DecideTarget(item, resolver, token);
    if (!target)
        return;
    // A new local file takes its time from the open descriptor as it closes.
    const bool timeOnClose = fresh && m_preserveTimestamps && item.Work.Modified != DateTimeOffset();
    if (timeOnClose)
        fresh->SetFinalModifiedTime(item.Work.Modified.ToTimespec());
    CopyFile(item.Work.Source, *target, std::move(fresh), item.Work.Mode, pause, token, std::move(input));
    if (!timeOnClose)
        CarryModifiedTime(*target, item.Work.Modified, token);
    item.Copied = true;
}

void CopyOperation::CopyOver(Item& item, IConflictResolver& resolver, PauseToken pause, CancellationToken token,
    std::unique_ptr<ReadStream> input)
{
    const std::optional<VfsPath> target = DecideTarget(item, resolver, token);
    if (!target)
        return;
    CopyFile(item.Work.Source, *target, nullptr, item.Work.Mode, pause, token, std::move(input));
    CarryModifiedTime(*target, item.Work.Modified, token);
    item.Copied = true;
}

void CopyOperation::ReleaseRunState()
{
    // A finished job stays in the queue's list; its work list and buffer do not.
    std::vector<Item>().swap(m_items);
    std::vector<std::pair<VfsPath, quint32>>().swap(m_folderModes);
    m_buffer.reset();
    m_scannedSources = {};
}

void CopyOperation::CreateFolder(Item& item, CancellationToken token)
{
    // Folders merge: an existing one is no conflict and keeps its own mode. A new local
    // one is the owner's only while it fills, and gets the source's mode at the end.
    const bool isNew
        = m_localTarget && !item.Work.Target.HasContainer() && !m_targetProvider->GetEntry(item.Work.Target, token);
    m_targetProvider->CreateDirectory(item.Work.Target, token);
    if (isNew) {
        m_localTarget->SetMode(item.Work.Target, 0700);
        m_folderModes.emplace_back(
            item.Work.Target, item.Work.Mode ? (*item.Work.Mode & 0777) : quint32(Platform::DefaultFolderMode()));
    }
    item.Copied = true;
}

void CopyOperation::ApplyFolderModes(bool reportFailure)
{
    // Deepest first, so a folder that becomes read-only never blocks a change below it.
    for (auto it = m_folderModes.rbegin(); it != m_folderModes.rend(); ++it) {
        try {
            m_localTarget->SetMode(it->first, it->second);
        } catch (const NorvaneError&) {
            // A run that failed already reports that failure; the other folders still
            // get their modes.
            if (reportFailure)
                throw;
        }
    }
    m_folderModes.clear();
}

void CopyOperation::ScanPlacement(qsizetype index, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    const Placement& placement = m_placements[index];
    const std::optional<FileSystemEntry> entry = m_sourceProvider->GetEntry(placement.Source, token);
    if (!entry) {
        // Deleted or renamed since it was selected; a plan named it to be copied, so it fails.
        if (m_isPlan)
            throw FileNotFoundError(QStringLiteral("'%1' no longer exists.").arg(Display(placement.Source)));
        // Never a silent gap: the user would trust a copy that does not hold it.
        m_scanning = index;
        AddLeftOut(UnlistedEntry { Display(placement.Source), QStringLiteral("It no longer exists.") });
        MarkIncomplete(-1);
        return;
    }
    // Only a folder can hold its own target.
    if (m_isPlan && entry->IsDirectory && !entry->IsSymlink)
        RefuseCopyIntoItself({ placement.Source }, placement.TargetFolder, token);
    // The listing's own name may differ from the selected path's; scan by the path.
    FileSystemEntry selected = *entry;
    selected.Path = placement.Source;
    m_scanning = index;
    m_scanningLinks = m_archiveSource && m_archiveSource->HasSymlinks(placement.Source, token);
    Scan(selected, placement.TargetFolder, -1, token);
}

void CopyOperation::FailPlacement(qsizetype index, std::exception_ptr error)
{
    if (!m_isPlan)
        std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (...) {
        // Recorded below: the plan goes on with its other sources.
    }
    if (m_placementStates[static_cast<size_t>(index)].Outcome != PlacementOutcome::Pending)
        return;
    AddLeftOut(UnlistedEntry { Display(m_placements[index].Source), ErrorMessageOf(error) });
    EndPlacement(index, PlacementOutcome::Failed);
}

bool CopyOperation::PlacementFailed(const Item& item) const
{
    return m_placementStates[static_cast<size_t>(item.Placement)].Outcome == PlacementOutcome::Failed;
}

void CopyOperation::ItemFinished(const Item& item)
{
    PlacementState& state = m_placementStates[static_cast<size_t>(item.Placement)];
    if (--state.Pending == 0 && state.Outcome == PlacementOutcome::Pending)
        EndPlacement(item.Placement, state.Incomplete ? PlacementOutcome::Failed : PlacementOutcome::Completed);
}

void CopyOperation::EndPlacement(qsizetype index, PlacementOutcome outcome)
{
    {
        std::lock_guard lock(m_skippedMutex);
        m_placementStates[static_cast<size_t>(index)].Outcome = outcome;
    }
    m_placementsFinished.fetch_add(1, std::memory_order_relaxed);
}

void CopyOperation::RefuseCopyIntoItself(
    const QList<VfsPath>& sources, const VfsPath& targetFolder, CancellationToken token)
{
    // The target folder and every folder above it, by identity: through links, search
    // results or an elevated panel the same folder has many names. A local path is
    // resolved first, so that a link in it leads up the folders it really lies in.
    std::vector<ItemIdentity> targetChain;
    VfsPath chainStart = targetFolder;
    if (EqualsOrdinalIgnoreCase(targetFolder.Scheme(), QStringLiteral("file")) && !targetFolder.HasContainer()) {
        const QString canonical = QFileInfo(targetFolder.ToLocalPath()).canonicalFilePath();
        if (!canonical.isEmpty())
            chainStart = VfsPath::FromLocal(canonical);
    }
    for (std::optional<VfsPath> p = chainStart; p; p = p->Parent()) {
        if (const std::optional<ItemIdentity> identity = m_targetProvider->Identity(*p, token))
            targetChain.push_back(*identity);
    }
    for (const VfsPath& source : sources) {
        ThrowIfCancellationRequested(token);
        bool inside = IsSameOrInside(targetFolder, source);
        if (!inside && !targetChain.empty()) {
            const std::optional<ItemIdentity> identity = m_sourceProvider->Identity(source, token);
            inside = identity && std::find(targetChain.begin(), targetChain.end(), *identity) != targetChain.end();
        }
        if (!inside)
            continue;
        const std::optional<FileSystemEntry> entry = m_sourceProvider->GetEntry(source, token);
        if (entry && entry->IsDirectory && !entry->IsSymlink)
            throw InvalidOperationError(QStringLiteral("'%1' cannot be copied into itself.").arg(Display(source)));
    }
}

void CopyOperation::Scan(
    const FileSystemEntry& entry, const VfsPath& targetFolder, qsizetype parent, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    // Out of an archive nothing is written through a link the archive stores: where one
    // stood, the file would land wherever it leads.
    std::optional<QString> archiveLink;
    if (m_scanningLinks) {
        if (parent < 0 && m_archiveSource->LinkAbove(entry.Path, token)) {
            LeaveOutUnderLink(entry.Path, entry.IsDirectory, token);
            return;
        }
        archiveLink = m_archiveSource->SymlinkTarget(entry.Path, token);
        // The folder that entries stored under a link's name make: the link's own entry,
        // listed beside it, names what it holds.
        if (archiveLink && entry.IsDirectory)
            return;
        // Selected from that listing, the name comes twice, both times as the link: once is all.
        if (archiveLink && parent < 0) {
            if (m_scannedSources.contains(entry.Path))
                return;
            m_scannedSources.insert(entry.Path);
        }
    }
    // The name comes from a listing: AppendName refuses anything that is not one plain name.
    // A local file's own name may hold CR or LF; a target that is not local cannot take it.
    VfsPath target = targetFolder;
    try {
        target
            = targetFolder.AppendName(entry.Name, m_localSource ? EntryNameRule::LocalListing : EntryNameRule::Outside);
    } catch (const InvalidDataError&) {
        // A hostile name from a listing ends the job before anything is written; only a
        // real local name that the target cannot take is passed over and reported.
        if (!m_localSource || !IsLocalEntryName(entry.Name))
            throw;
        AddLeftOut(UnlistedEntry { Display(entry.Path), QStringLiteral("The target cannot carry this name.") });
        MarkIncomplete(parent);
        return;
    }
    if (parent < 0 && IsSameItem(entry.Path, target, token))
        throw InvalidOperationError(QStringLiteral("'%1' cannot be copied onto itself.").arg(Display(entry.Path)));
    // A link is copied as a link, to a file or a folder, dangling or not: its target's
    // content is not the link's to copy, and a link to "/" or to an ancestor would copy
    // the world or loop. Where no link can be made (a remote side), a link to a folder is
    // skipped and a link to a file is still copied as its content, as a download expects.
    // A link stored in an archive is made as a link where it stays inside the target, never
    // as the file its stored content would give.
    const bool isLink = archiveLink || (entry.IsSymlink && (entry.IsDirectory || (m_localSource && m_localTarget)));
    m_items.push_back(Item { WorkItem { entry.Path, target, entry.IsDirectory || isLink ? 0 : entry.Size,
                                 entry.IsDirectory, entry.IsDirectory ? DateTimeOffset() : entry.Modified, entry.Mode },
        isLink, parent, false });
    m_items.back().Placement = m_scanning;
    if (archiveLink) {
        for (const FileSystemEntry& below : ListFolder(*m_sourceProvider, entry.Path, token).Entries)
            LeaveOutUnderLink(below.Path, below.IsDirectory, token);
        return;
    }
    if (isLink)
        return;
    if (!entry.IsDirectory)
        return;
    const qsizetype index = static_cast<qsizetype>(m_items.size()) - 1;
    const DirectoryListing children = ListFolder(*m_sourceProvider, entry.Path, token);
    if (!children.IsComplete())
        MarkIncomplete(index);
    for (const FileSystemEntry& child : children.Entries)
        Scan(child, target, index, token);
}

std::vector<size_t> CopyOperation::RunOrder(CancellationToken token)
{
    std::vector<size_t> order(m_items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!m_archiveSource)
        return order;
    // An archive is read forward only, and archivers store entries in the order they met
    // them, not in the order of our listings (a folder's files can come long after its
    // subfolders). Asking in listing order would restart the reader from the archive's
    // start again and again; every folder exists before any file is written into it.
    QList<VfsPath> files;
    std::vector<size_t> fileItems;
    std::vector<size_t> folderItems;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].Work.IsDirectory) {
            folderItems.push_back(i);
        } else {
            fileItems.push_back(i);
            files.append(m_items[i].Work.Source);
        }
    }
    const std::vector<int> ordinals = m_archiveSource->StoredOrder(files, token);
    std::vector<size_t> byOrdinal(fileItems.size());
    for (size_t i = 0; i < byOrdinal.size(); ++i)
        byOrdinal[i] = i;
    // A file the index no longer knows keeps its place after the rest; reading it reports why.
    const auto key = [&](size_t i) { return ordinals[i] < 0 ? std::numeric_limits<int>::max() : ordinals[i]; };
    std::stable_sort(byOrdinal.begin(), byOrdinal.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    order = std::move(folderItems);
    for (const size_t i : byOrdinal)
        order.push_back(fileItems[i]);
    return order;
}

void CopyOperation::MarkIncomplete(qsizetype index)
{
    m_placementStates[static_cast<size_t>(m_scanning)].Incomplete = true;
    if (index >= 0)
        m_items[static_cast<size_t>(index)].HoldsLeftOut = true;
}

void CopyOperation::CopyLink(Item& item, IConflictResolver& resolver, CancellationToken token)
{
    if (m_archiveSource) {
        CopyArchiveLink(item, resolver, token);
        return;
    }
    if (!m_localSource || !m_localTarget || item.Work.Source.HasContainer() || item.Work.Target.HasContainer()) {
        LeaveLinkOut(item, QStringLiteral("A link can only be recreated from one local folder into another."));
        return;
    }
    const QString pointsTo = m_localSource->ReadSymlinkTarget(item.Work.Source);
    // Made under its own name only where nothing is there (a dangling link counts too).
    if (TryCreateSymlink(pointsTo, item.Work.Target.ToLocalPath())) {
        item.Copied = true;
        return;
    }
    const std::optional<VfsPath> target = DecideTarget(item, resolver, token);
    if (!target)
        return;
    // Made aside and renamed over the name: the item there is never half replaced, and a
    // folder there refuses it.
    ReplaceBySymlink(pointsTo, target->ToLocalPath());
    item.Copied = true;
}

void CopyOperation::CopyArchiveLink(Item& item, IConflictResolver& resolver, CancellationToken token)
{
    if (!m_localTarget || item.Work.Target.HasContainer()) {
        LeaveLinkOut(item, QStringLiteral("The target cannot hold links."));
        return;
    }
    const std::optional<QString> pointsTo = m_archiveSource->SymlinkTarget(item.Work.Source, token);
    if (!pointsTo)
        throw IoError(QStringLiteral("Could not read '%1' from archive: the archive has changed since it was listed")
                          .arg(Display(item.Work.Source)));
    // The folders from the target folder down to the link's own, as this job made them.
    QStringList folders;
    for (qsizetype at = item.Parent; at >= 0; at = m_items[static_cast<size_t>(at)].Parent)
        folders.prepend(m_items[static_cast<size_t>(at)].Work.Target.Name());
    if (!LinkStaysInside(*pointsTo, item.Work.Source, static_cast<int>(folders.size()), token)) {
        LeaveLinkOut(item, LinkLeadsOutReason);
        return;
    }
    // Made in its folder reached from the target folder without following any link on the
    // way, so that it lands where the check above placed it.
    const QString shown = item.Work.Target.ToLocalPath();
    int folder = ::open(Platform::EncodePath(m_placements[item.Placement].TargetFolder.ToLocalPath()).constData(),
        O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        ThrowLastErrno(QStringLiteral("Could not create the link '%1'").arg(shown));
    for (const QString& name : std::as_const(folders)) {
        const int next
            = ::openat(folder, Platform::EncodePath(name).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(folder);
        if (next < 0)
            ThrowErrno(err, QStringLiteral("Could not create the link '%1'").arg(shown));
        folder = next;
    }
    const FdCloser closer { folder };
    if (TryCreateSymlink(*pointsTo, folder, item.Work.Target.Name(), shown)) {
        item.Copied = true;
        return;
    }
    const std::optional<VfsPath> target = DecideTarget(item, resolver, token);
    if (!target)
        return;
    // A renamed target stays in the same folder.
    ReplaceBySymlink(*pointsTo, folder, target->Name(), target->ToLocalPath());
    item.Copied = true;
}

bool CopyOperation::LinkStaysInside(const QString& pointsTo, const VfsPath& link, int depth, CancellationToken token)
{
    // Read from the link's own folder, step by step: it never climbs above the target folder
    // (`depth` folders up from the link's). A step through another link of the archive
    // cannot be read this way ("l/.." is not where "l" leads), so it refuses too.
    if (pointsTo.isEmpty() || pointsTo.startsWith(QLatin1Char('/')))
        return false;
    const QStringList steps = pointsTo.split(QLatin1Char('/'));
    std::optional<VfsPath> folder = link.Parent();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        if (step.isEmpty() || step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (depth == 0 || !folder)
                return false;
            folder = folder->Parent();
            --depth;
            continue;
        }
        if (!folder)
            return false;
        folder = folder->Append(step);
        ++depth;
        const bool last = std::all_of(steps.begin() + i + 1, steps.end(),
            [](const QString& rest) { return rest.isEmpty() || rest == QLatin1String("."); });
        if (!last && m_archiveSource->SymlinkTarget(*folder, token))
            return false;
    }
    return true;
}

void CopyOperation::LeaveOutUnderLink(const VfsPath& path, bool isFolder, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    AddLeftOut(UnlistedEntry { Display(path), UnderLinkReason });
    m_placementStates[static_cast<size_t>(m_scanning)].Incomplete = true;
    if (!isFolder)
        return;
    for (const FileSystemEntry& child : ListFolder(*m_sourceProvider, path, token).Entries)
        LeaveOutUnderLink(child.Path, child.IsDirectory, token);
}

void CopyOperation::LeaveLinkOut(const Item& item, const QString& reason)
{
    AddLeftOut(UnlistedEntry { Display(item.Work.Source), reason });
    m_placementStates[static_cast<size_t>(item.Placement)].Incomplete = true;
    std::lock_guard lock(m_skippedMutex);
    m_skippedLinks.append(item.Work.Source);
}

std::optional<VfsPath> CopyOperation::DecideTarget(
    const Item& item, IConflictResolver& resolver, CancellationToken token)
{
    VfsPath target = item.Work.Target;
    while (m_targetProvider->Exists(target, token)) {
        // A link is itself only as a directory entry: two links to one file are two items.
        if (item.IsLink && m_localSource ? SameLocalEntry(item.Work.Source.ToLocalPath(), target.ToLocalPath())
                                         : IsSameItem(item.Work.Source, target, token))
            throw InvalidOperationError(
                QStringLiteral("'%1' cannot be copied onto itself.").arg(Display(item.Work.Source)));
        ConflictDecision decision;
        if (m_remembered) {
            decision = *m_remembered;
        } else {
            const ConflictInfo conflict { EntryOrEmpty(*m_sourceProvider, item.Work.Source, token),
                EntryOrEmpty(*m_targetProvider, target, token) };
            decision = AskResolver(resolver, conflict, token);
            // A rename names one file; it is never a rule for the rest of the run.
            if (decision.ApplyToAll && decision.Action != ConflictAction::Rename)
                m_remembered = decision;
        }
        switch (decision.Action) {
        case ConflictAction::Overwrite:
            return target;
        case ConflictAction::Skip:
            KeepByAnswer(item.Work.Source);
            return std::nullopt;
        case ConflictAction::OverwriteIfNewer: {
            const std::optional<FileSystemEntry> source = m_sourceProvider->GetEntry(item.Work.Source, token);
            const std::optional<FileSystemEntry> existing = m_targetProvider->GetEntry(target, token);
            if (!source || !existing)
                return std::nullopt;
            // A coarse time (to the minute in a zone the server does not name) cannot
            // order two times this close: the existing file is kept, and the job says so
            // instead of deciding on a guess.
            const qint64 slack
                = source->ModifiedIsApproximate || existing->ModifiedIsApproximate ? ApproximateTimeSlackTicks : 0;
            const qint64 difference = source->Modified.UtcTicks() - existing->Modified.UtcTicks();
            if (difference > slack)
                return target;
            if (difference > -slack)
                AddLeftOut(UnlistedEntry { Display(item.Work.Source),
                    QStringLiteral("The times of the two files are too coarse to tell which is newer; the existing "
                                   "file was kept.") });
            KeepByAnswer(item.Work.Source);
            return std::nullopt;
        }
        case ConflictAction::Rename: {
            const std::optional<VfsPath> parent = target.Parent();
            // One plain name only; a name that exists too is asked about again.
            target = (parent ? *parent : m_targetFolder).AppendName(decision.NewName.value_or(QString()));
            break;
        }
        default:
            throw InvalidDataError(QStringLiteral("Unknown conflict decision."));
        }
    }
    return target;
}

void CopyOperation::CopyFile(const VfsPath& source, const VfsPath& target, std::unique_ptr<WriteStream> output,
    std::optional<quint32> mode, PauseToken pause, CancellationToken token, std::unique_ptr<ReadStream> input)
{
    try {
        if (!output)
            output = m_targetProvider->OpenWrite(target, true, token);
        // New local files are 0600 while written and get the source's mode (never its
        // set-id bits) when they are complete.
        if (mode) {
            const bool throughLocalLink
                = dynamic_cast<LocalAtomicWriteStream*>(output.get()) && IsLocalLink(target.ToLocalPath());
            // Through a link the file replaced is someone else's: it keeps its own mode.
            if (!throughLocalLink)
                output->SetFinalMode(*mode & 0777);
        }
        if (auto* fresh = dynamic_cast<LocalNewFileStream*>(output.get());
            !input && fresh && m_localSource && m_speedLimit <= 0 && !source.HasContainer()) {
            if (CopyLocalInKernel(source, *fresh, pause, token)) {
                output->Close();
                return;
            }
        }
        if (!input)
            input = m_sourceProvider->OpenRead(source, token);
        if (m_speedLimit > 0)
            input = std::make_unique<ThrottledStream>(std::move(input), m_speedLimit, token, pause, Clock());
        for (;;) {
            const qint64 n = input->Read(m_buffer.get(), BlockSize);
            if (n <= 0)
                break;
            pause.WaitWhilePaused(token);
            ThrowIfCancellationRequested(token);
            output->Write(m_buffer.get(), n);
            m_bytesDone += n;
            Report();
        }
        // The source first: a read that fails late must not leave a committed target.
        input->Close();
        output->Close();
    } catch (...) {
        // Only to discard the unfinished target; the error goes on to end the job.
        if (output)
            output->Abort();
        throw;
    }
}

CopyOperation::SmallEntry CopyOperation::ReadSmallEntry(const VfsPath& source, CancellationToken token)
{
    std::unique_ptr<ReadStream> input = m_sourceProvider->OpenRead(source, token);
    // The size is the header's claim: nothing is reserved from it, and content that runs
    // past a small file's limit is not held.
    SmallEntry entry;
    for (;;) {
        ThrowIfCancellationRequested(token);
        const qint64 n = input->Read(m_buffer.get(), BlockSize);
        if (n <= 0)
            break;
        entry.Content.append(m_buffer.get(), n);
        if (entry.Content.size() > AsideSizeLimit) {
            entry.Rest = std::move(input);
            return entry;
        }
    }
    input->Close();
    return entry;
}

bool CopyOperation::CopyLocalInKernel(
    const VfsPath& source, LocalNewFileStream& output, PauseToken pause, CancellationToken token)
{
    qint64 size = 0;
    const int fd = OpenRegularSource(source.ToLocalPath(), nullptr, size);
    if (fd < 0)
        return false;
    const FdCloser closer { fd };
    // Still non-blocking: a regular file on a local disk ignores it, and CopyFrom turns it
    // off only where a file system answers EAGAIN (two calls less per file).
    qint64 chunk = BlockSize;
    for (;;) {
        // The gate before the chunk: a paused job moves no more bytes.
        pause.WaitWhilePaused(token);
        ThrowIfCancellationRequested(token);
        const auto started = std::chrono::steady_clock::now();
        const qint64 n = output.CopyFrom(fd, chunk, m_buffer.get(), BlockSize);
        if (n <= 0)
            break;
        m_bytesDone += n;
        Report();
        // Only a full chunk says how fast the disks are; the tail of a file does not.
        if (n == chunk)
            chunk = NextKernelChunk(chunk, std::chrono::steady_clock::now() - started);
    }
    return true;
}

void CopyOperation::CarryModifiedTime(const VfsPath& target, DateTimeOffset modified, CancellationToken token)
{
    if (!m_preserveTimestamps || modified == DateTimeOffset())
        return;
    try {
        m_targetProvider->SetModifiedTime(target, modified, token);
    } catch (const ItemError&) {
        // Locations without settable times keep the time of the copy.
    }
}

void CopyOperation::DeleteMovedSources(CancellationToken token)
{
    // A folder may go only when everything below it was copied; children follow their
    // folder in the list, so a backward walk settles them first.
    std::vector<bool> complete(m_items.size());
    // Folders start complete and lose it through any child that is not, or through an
    // item their listing could not carry.
    for (size_t i = 0; i < m_items.size(); ++i)
        complete[i] = m_items[i].Copied && !m_items[i].HoldsLeftOut;
    for (qsizetype i = static_cast<qsizetype>(m_items.size()) - 1; i >= 0; --i) {
        const Item& item = m_items[static_cast<size_t>(i)];
        if (item.Parent >= 0 && !complete[static_cast<size_t>(i)])
            complete[static_cast<size_t>(item.Parent)] = false;
    }

    for (qsizetype i = static_cast<qsizetype>(m_items.size()) - 1; i >= 0; --i) {
        ThrowIfCancellationRequested(token);
        const Item& item = m_items[static_cast<size_t>(i)];
        if (!complete[static_cast<size_t>(i)])
            continue;
        if (item.Work.IsDirectory && !item.IsLink) {
            // Never recursively: whatever appeared in it during the copy, or could not be
            // listed, was not copied and keeps its folder.
            if (!DeleteEmptyFolder(item.Work.Source, token))
                AddLeftOut(UnlistedEntry { Display(item.Work.Source),
                    QStringLiteral("The folder was not removed: it still holds items that were not moved.") });
            continue;
        }
        m_sourceProvider->Delete(item.Work.Source, true, token);
    }
}

bool CopyOperation::DeleteEmptyFolder(const VfsPath& folder, CancellationToken token)
{
    return m_sourceProvider->DeleteEmptyDirectory(folder, token);
}

bool CopyOperation::IsSameItem(const VfsPath& source, const VfsPath& target, CancellationToken token)
{
    const bool sameProvider = m_sourceProvider == m_targetProvider || (m_localSource && m_localTarget);
    if (sameProvider && SameLocationKind(source, target)
        && m_sourceProvider->GetNameComparer().Equals(source.Path(), target.Path()))
        return true;
    // Whichever providers name them: search results and elevated panels front local files.
    const std::optional<ItemIdentity> a = m_sourceProvider->Identity(source, token);
    if (!a)
        return false;
    const std::optional<ItemIdentity> b = m_targetProvider->Identity(target, token);
    return b && *a == *b;
}

bool CopyOperation::IsSameOrInside(const VfsPath& inner, const VfsPath& outer) const
{
    if (!SameLocationKind(inner, outer))
        return false;
    if (m_sourceProvider != m_targetProvider && !(m_localSource && m_localTarget))
        return false;
    const NameComparer comparer = m_sourceProvider->GetNameComparer();
    for (std::optional<VfsPath> p = inner; p; p = p->Parent()) {
        if (SameLocationKind(*p, outer) && comparer.Equals(p->Path(), outer.Path()))
            return true;
    }
    return false;
}

FileSystemEntry CopyOperation::EntryOrEmpty(IFileSystemProvider& provider, const VfsPath& path, CancellationToken token)
{
    std::optional<FileSystemEntry> entry = provider.GetEntry(path, token);
    return entry ? *entry : EmptyEntry(path);
}

void CopyOperation::Report(bool force)
{
    ReportProgress({ m_currentItem, m_bytesTotal, m_bytesDone, m_filesTotal, m_filesDone }, force);
}

} // namespace Norvane
