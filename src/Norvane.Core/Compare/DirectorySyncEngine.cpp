/*
 * Walks two folder trees in step and lists how the sides differ, one row per relative path.
 * CompareAsync picks a pool and calls Compare, which runs a Walk: Run takes folder pairs off a
 * stack, Visit lists and matches both folders of a pair, and subfolders found on both sides go
 * back on the stack. When neither side uses the network pool, RunWorkers shares that stack between
 * threads, each with its own output, so only the stack and the counters around it need the lock.
 * An exception that leaves Visit ends the whole comparison.
 */
#include "Norvane.Core/Compare/DirectorySyncEngine.h"

#include "Norvane.Core/Compare/ComparePool.h"
#include "Norvane.Core/Compare/NameSet.h"
#include "Norvane.Core/FileSystem/IFileSystemProvider.h"

#include <QSet>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Norvane {

QString ToString(const SyncItem& item)
{
    auto time = [](const std::optional<DateTimeOffset>& t) {
        return t ? t->ToQDateTime().toString(Qt::ISODateWithMs) : QString();
    };
    return QStringLiteral("SyncItem { RelativePath = %1, Name = %2, IsDirectory = %3, LeftSize = %4, RightSize = %5, "
                          "LeftModified = %6, RightModified = %7, Difference = %8 }")
        .arg(item.RelativePath, item.Name, item.IsDirectory ? QStringLiteral("True") : QStringLiteral("False"))
        .arg(item.LeftSize)
        .arg(item.RightSize)
        .arg(time(item.LeftModified), time(item.RightModified))
        .arg(static_cast<int>(item.Difference));
}

// True when the path itself or a folder above it was not read in full.
bool SyncComparison::IsInUnreadFolder(const QString& relativePath) const
{
    if (UnreadFolders.isEmpty())
        return false;
    // Visit records the root pair under its empty prefix, so that entry covers every path.
    if (UnreadFolders.contains(QString()) || UnreadFolders.contains(relativePath))
        return true;
    // For a/b/c this looks up a, then a/b; the whole path was tried above.
    for (qsizetype slash = relativePath.indexOf(u'/'); slash >= 0; slash = relativePath.indexOf(u'/', slash + 1)) {
        if (UnreadFolders.contains(relativePath.left(slash)))
            return true;
    }
    return false;
}

QFuture<SyncComparison> IDirectorySyncService::CompareAsync(std::shared_ptr<IFileSystemProvider> leftProvider,
    const VfsPath& leftRoot, std::shared_ptr<IFileSystemProvider> rightProvider, const VfsPath& rightRoot,
    const SyncOptions& options, CancellationToken token)
{
    // A null provider is reported through the future, not thrown at the caller.
    if (!leftProvider)
        return FailedFuture<SyncComparison>(ArgumentError(QStringLiteral("leftProvider")));
    if (!rightProvider)
        return FailedFuture<SyncComparison>(ArgumentError(QStringLiteral("rightProvider")));
    QThreadPool* pool = PoolFor(*leftProvider, *rightProvider);
    // The job shares ownership of both providers and copies the roots and options, but holds only
    // a bare this: the service must outlive the job.
    return RunAsync(
        pool,
        [this, leftProvider, leftRoot, rightProvider, rightRoot, options, token] {
            return Compare(leftProvider, leftRoot, rightProvider, rightRoot, options, token);
        },
        token);
}

namespace {

// Two folders to list against each other, with their common path below the roots (empty for the
// roots themselves).
struct FolderPair
{
    VfsPath Left;
    VfsPath Right;
    QString Prefix;
};

// One comparison run. Its members do not change after construction, so workers can share it as
// long as each call of Visit gets its own pending list and output.
class Walk
{
public:
    // One side on the network pool is enough to keep the walk on the calling thread.
    Walk(IFileSystemProvider& left, IFileSystemProvider& right, const SyncOptions& options, CancellationToken token)
        : m_left(left)
        , m_right(right)
        , m_comparer(left.GetNameComparer())
        , m_parallel(left.Pool() != ThreadPools::Network() && right.Pool() != ThreadPools::Network())
        , m_options(options)
        , m_token(token)
    {
    }

    SyncComparison Run(const VfsPath& leftRoot, const VfsPath& rightRoot)
    {
        SyncComparison result;
        std::vector<FolderPair> pending;
        pending.push_back(FolderPair { leftRoot, rightRoot, QString() });
        if (m_parallel)
            RunWorkers(std::move(pending), result);
        else
            while (!pending.empty()) {
                // Moved out before the pop because Visit pushes onto the same vector, which would
                // invalidate a reference into it.
                FolderPair pair = std::move(pending.back());
                pending.pop_back();
                Visit(pair, pending, result);
            }
        // Only the rows are sorted; UnreadFolders stays in the order the folders were collected.
        std::sort(result.Items.begin(), result.Items.end(), [](const SyncItem& a, const SyncItem& b) {
            return CompareOrdinalIgnoreCase(a.RelativePath, b.RelativePath) < 0;
        });
        return result;
    }

    // Local disks answer several listings at once (a remote session is never asked to):
    // a few workers share the folder pairs; the final sort hides the order they finish in.
    void RunWorkers(std::vector<FolderPair> queue, SyncComparison& result)
    {
        // An ideal count of 1 gives 2 workers and 16 gives 4; the calling thread is one of them.
        const int count = std::clamp(QThread::idealThreadCount(), 2, 4);
        std::mutex mutex;
        std::condition_variable cv;
        // Pairs being visited right now. An empty queue is not the end while this is above zero,
        // since those visits may still add subfolders.
        int busy = 0;
        bool stop = false;
        std::exception_ptr error;
        // Sized up front, one slot per worker, so that no output is shared or moved while the
        // threads run.
        std::vector<SyncComparison> outputs(static_cast<size_t>(count));
        auto work = [&](SyncComparison& out) {
            std::vector<FolderPair> found;
            for (;;) {
                std::optional<FolderPair> pair;
                {
                    std::unique_lock lock(mutex);
                    cv.wait(lock, [&] { return stop || !queue.empty() || busy == 0; });
                    // Past the wait, an empty queue without stop means that nobody is busy either:
                    // the walk is done.
                    if (stop || queue.empty())
                        return;
                    pair = std::move(queue.back());
                    queue.pop_back();
                    ++busy;
                }
                found.clear();
                // An exception leaving a started thread would end the process, and one leaving the
                // calling thread would keep busy above zero while the others wait. So the first
                // one is kept and stop makes the workers leave.
                try {
                    Visit(*pair, found, out);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!error)
                        error = std::current_exception();
                    stop = true;
                }
                {
                    // New pairs go in and busy drops under one lock; otherwise another worker
                    // could see an empty queue with nobody busy and leave too early. This runs
                    // after a failure too, so the count stays right.
                    std::lock_guard lock(mutex);
                    for (FolderPair& next : found)
                        queue.push_back(std::move(next));
                    --busy;
                }
                // Wakes all waiters, as there may be several new pairs, or none left and everyone
                // has to leave.
                cv.notify_all();
            }
        };
        {
            // The jthreads join at the end of this block, so error and outputs are read only after
            // the last worker is done.
            std::vector<std::jthread> threads;
            for (int i = 1; i < count; ++i)
                threads.emplace_back([&work, &outputs, i] { work(outputs[static_cast<size_t>(i)]); });
            work(outputs[0]);
        }
        if (error)
            std::rethrow_exception(error);
        for (SyncComparison& out : outputs) {
            result.Items.append(std::move(out.Items));
            result.UnreadFolders.append(std::move(out.UnreadFolders));
        }
    }

private:
    // Adds a row for each name except folders present on both sides, which are queued instead if
    // they qualify. A folder on one side only gets a single row and its contents are not walked.
    void Visit(const FolderPair& pair, std::vector<FolderPair>& pending, SyncComparison& out)
    {
        ThrowIfCancellationRequested(m_token);
        NameMap<FileSystemEntry> left = MakeNameMap<FileSystemEntry>(m_comparer);
        NameMap<FileSystemEntry> right = MakeNameMap<FileSystemEntry>(m_comparer);
        bool leftUnread = false;
        bool rightUnread = false;
        // Both sides are listed even if the first fails, so whatever could be read still gives
        // rows.
        leftUnread = !List(m_left, pair.Left, left);
        rightUnread = !List(m_right, pair.Right, right);
        if (leftUnread || rightUnread)
            out.UnreadFolders.append(pair.Prefix);

        // The union of both sides; names the comparer holds equal fall together into one key.
        NameSet names = MakeNameSet(m_comparer);
        names.reserve(left.size() + right.size());
        for (const auto& [name, entry] : left)
            names.insert(name);
        for (const auto& [name, entry] : right)
            names.insert(name);

        for (const QString& key : names) {
            ThrowIfCancellationRequested(m_token);
            const auto l = left.find(key);
            const auto r = right.find(key);
            const FileSystemEntry* le = l == left.end() ? nullptr : &l->second;
            const FileSystemEntry* re = r == right.end() ? nullptr : &r->second;
            // The left spelling wins when both sides have the name. Each key came from one of the
            // maps, so le and re are never both null.
            const QString& name = le ? le->Name : re->Name;
            // Prefix a/b and name c give a/b/c; at the root it is just c.
            const QString relative = pair.Prefix.isEmpty() ? name : pair.Prefix + u'/' + name;
            if (!re) {
                Add(out, relative, name, le->IsDirectory, le, re, SyncDifference::LeftOnly);
            } else if (!le) {
                Add(out, relative, name, re->IsDirectory, le, re, SyncDifference::RightOnly);
            } else if (le->IsDirectory && re->IsDirectory) {
                // Links to folders are not followed, as one pointing back up the tree could keep
                // the walk going forever.
                if (m_options.Recursive && !le->IsSymlink && !re->IsSymlink)
                    pending.push_back(FolderPair { le->Path, re->Path, relative });
            } else if (!le->IsDirectory && !re->IsDirectory) {
                Add(out, relative, name, false, le, re, DirectorySyncEngine::ClassifyFiles(*le, *re, m_options));
            } else {
                // A file faces a folder: the row takes the left side's kind.
                Add(out, relative, name, le->IsDirectory, le, re, SyncDifference::Conflict);
            }
        }
    }

    // Fills the map; false when the folder could not be read in full (a missing folder is
    // simply empty).
    bool List(IFileSystemProvider& provider, const VfsPath& folder, NameMap<FileSystemEntry>& map)
    {
        try {
            // The map is filled only after the call returns, so a listing that throws leaves it
            // empty, while an incomplete one still delivers its entries.
            DirectoryListing listing = provider.EnumerateListing(folder, m_token);
            map.reserve(listing.Entries.size());
            for (FileSystemEntry& entry : listing.Entries) {
                // Copied first because the entry that owns the name is moved in the same call.
                QString name = entry.Name;
                map.insert_or_assign(std::move(name), std::move(entry));
            }
            return listing.IsComplete();
        } catch (const FileNotFoundError&) {
            return true;
        } catch (const DirectoryNotFoundError&) {
            return true;
        } catch (const ItemError&) {
            return false;
        }
    }

    // A null entry means the side lacks the item: its size becomes 0 and its time stays unset.
    static void Add(SyncComparison& out, const QString& relative, const QString& name, bool isDirectory,
        const FileSystemEntry* l, const FileSystemEntry* r, SyncDifference difference)
    {
        SyncItem item;
        item.RelativePath = relative;
        item.Name = name;
        item.IsDirectory = isDirectory;
        item.LeftSize = l ? l->Size : 0;
        item.RightSize = r ? r->Size : 0;
        if (l)
            item.LeftModified = l->Modified;
        if (r)
            item.RightModified = r->Modified;
        item.Difference = difference;
        out.Items.append(std::move(item));
    }

    // Plain references: the caller of Compare keeps both providers alive for the whole walk.
    IFileSystemProvider& m_left;
    IFileSystemProvider& m_right;
    const NameComparer m_comparer;
    const bool m_parallel;
    const SyncOptions m_options;
    const CancellationToken m_token;
};

} // namespace

SyncComparison DirectorySyncEngine::Compare(const std::shared_ptr<IFileSystemProvider>& leftProvider,
    const VfsPath& leftRoot, const std::shared_ptr<IFileSystemProvider>& rightProvider, const VfsPath& rightRoot,
    const SyncOptions& options, CancellationToken token)
{
    if (!leftProvider)
        throw ArgumentError(QStringLiteral("leftProvider"));
    if (!rightProvider)
        throw ArgumentError(QStringLiteral("rightProvider"));
    return Walk(*leftProvider, *rightProvider, options, token).Run(leftRoot, rightRoot);
}

// Time decides first, and size is looked at only when the times do not order the files. With a
// tolerance of 2 seconds, a left file 5 seconds later is LeftNewer even if the sizes match,
// provided both times are exact.
SyncDifference DirectorySyncEngine::ClassifyFiles(
    const FileSystemEntry& left, const FileSystemEntry& right, const SyncOptions& options)
{
    const bool sameSize = left.Size == right.Size;
    if (options.CompareTime) {
        const qint64 difference = left.Modified.UtcTicks() - right.Modified.UtcTicks();
        // The tolerance is in ticks, and a gap of exactly that much still counts as the same time.
        if (difference > options.TimeTolerance || difference < -options.TimeTolerance) {
            // An approximate time this close cannot tell which side is newer: the row is
            // the user's to decide, never a default copy of what may be the older file.
            if ((left.ModifiedIsApproximate || right.ModifiedIsApproximate)
                && qAbs(difference) <= ApproximateTimeSpanTicks)
                return SyncDifference::Conflict;
            return difference > 0 ? SyncDifference::LeftNewer : SyncDifference::RightNewer;
        }
    }
    // A size difference alone does not say which side to keep, hence Conflict. With both options
    // off, every pair of files is Equal.
    return options.CompareSize && !sameSize ? SyncDifference::Conflict : SyncDifference::Equal;
}

} // namespace Norvane
