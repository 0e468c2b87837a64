// Copy, move and wipe against the real local provider in a temporary folder.
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/AutoSkipConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Support/FakeClock.h"
#include "Support/LocalTreeTest.h"
#include "Support/Signal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Norvane;

namespace {

// Adds to the shared tree fixture what these tests need to look inside a running copy: a listing
// that hides nothing, the size of an unfinished file and a copy stopped at a known point. Copy
// only builds a job; each test runs it with the resolver it wants.
class LocalOperationsTest : public Testing::LocalTreeTest
{
protected:
    // Everything in the folder, hidden names included.
    QStringList Entries(const QString& relative) const
    {
        // System adds broken links, FIFOs and other special files, which QDir leaves out by
        // default. An empty result therefore means an empty folder.
        return QDir(P(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The size of the file a copy is writing into the folder. It has no name there yet (or
    // a hidden one), so it is found among this process's open descriptors; -1 if none.
    qint64 SizeBeingWritten(const QString& relative) const
    {
        // The closing slash keeps "out" from matching a sibling such as "out2".
        const QByteArray folder = QFile::encodeName(P(relative)) + '/';
        const QDir fds(QStringLiteral("/proc/self/fd"));
        // A file without a name appears here as a broken link, which QDir lists only with System.
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            char text[4096];
            // readlink adds no terminating zero, so the text is valid only up to n.
            const ssize_t n = ::readlink(link.constData(), text, sizeof text);
            struct stat st = {};
            // stat through the /proc link reaches the open file even when it has no name in any
            // folder. The type check skips a descriptor open on a folder. The first match is
            // returned, so the result is clear only while one file is being written.
            if (n > 0 && QByteArray(text, n).startsWith(folder) && ::stat(link.constData(), &st) == 0
                && S_ISREG(st.st_mode))
                return st.st_size;
        }
        return -1;
    }
    // The target is stored as given, so a relative one counts from the folder of the link, not
    // from the root of the tree. Missing parent folders are created.
    void Link(const QString& target, const QString& relative) const
    {
        QDir().mkpath(QFileInfo(P(relative)).path());
        ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), P(relative).toLocal8Bit().constData()), 0);
    }

    // The job is still paused when a test receives this. Resume or Cancel has to come before
    // waiting on Run, or the wait does not end.
    struct PausedCopy
    {
        std::shared_ptr<CopyOperation> Job;
        QFuture<void> Run;
    };

    // Copies an 8-block file to "out": the fake clock lets the first block's progress
    // through, and its listener then pauses the job mid-file. Returns once it is paused.
    PausedCopy StartCopyPausedMidFile()
    {
        Write(QStringLiteral("src/big"), QByteArray(8 * CopyOperation::BlockSize, 'b'));
        QDir().mkpath(P(QStringLiteral("out")));
        auto clock = std::make_shared<Testing::FakeClock>();
        auto job = std::make_shared<CopyOperation>(local, local, QList<VfsPath> { V(QStringLiteral("src/big")) },
            V(QStringLiteral("out")), 0, false, true, clock);
        auto paused = std::make_shared<Testing::Signal>();
        // The listener holds the clock and the signal by shared pointer, because it goes on being
        // called after this function and its locals are gone.
        m_pauseListener = job->Updated().Subscribe([clock, paused](IFileOperation& op) {
            const OperationProgress p = op.Progress();
            // Updates without a total are passed over. The first one with a total and no bytes
            // done moves the clock on, so that the progress of the first block is reported as
            // well.
            if (p.BytesTotal > 0 && p.BytesDone == 0)
                clock->Advance(1000);
            else if (p.BytesDone > 0 && !paused->IsSet()) {
                // Pauses before signalling, so the waiting test finds the job already paused. The
                // IsSet check makes this happen once; otherwise the next update after Resume would
                // pause the job again and the test would hang.
                op.Pause();
                paused->Set();
            }
        });
        QFuture<void> run = job->RunAsync(std::make_shared<AutoSkipConflictResolver>(), {});
        // ASSERT cannot be used in a function that returns a value, so callers check HasFailure
        // before they go on.
        EXPECT_TRUE(paused->Wait());
        return { job, run };
    }
    // Holds the subscription past the return of StartCopyPausedMidFile, while the copy is still
    // running.
    std::optional<Subscription> m_pauseListener;

    std::shared_ptr<CopyOperation> Copy(const QStringList& sources, const QString& target, bool move = false)
    {
        QList<VfsPath> paths;
        for (const QString& s : sources)
            paths.append(V(s));
        return std::make_shared<CopyOperation>(local, local, paths, V(target), 0, move, true);
    }
};

// Opening the target for writing would truncate the source, since both are one file, and a move
// would then delete it. Comparing paths finds just one of the three cases; the hard link and the
// folder link need the identity of the file.
TEST_F(LocalOperationsTest, SameFileIsRefusedEvenUnderAnotherName)
{
    Write(QStringLiteral("a/x.txt"), "precious bytes");
    QDir().mkpath(P(QStringLiteral("b")));
    ASSERT_EQ(::link(P(QStringLiteral("a/x.txt")).toLocal8Bit().constData(),
                  P(QStringLiteral("b/x.txt")).toLocal8Bit().constData()),
        0);
    Link(P(QStringLiteral("a")), QStringLiteral("alias"));
    // hard link in another folder; the same folder; the same folder through a link
    for (const QString& target : { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("alias") }) {
        for (const bool move : { false, true }) {
            auto job = Copy({ QStringLiteral("a/x.txt") }, target, move);
            // The resolver that agrees to overwrite is used on purpose: the refusal has to come
            // from the job, not from a skipped conflict.
            job->Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
            EXPECT_EQ(job->State(), OperationState::Faulted) << target.toStdString();
            EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("onto itself")))
                << job->ErrorMessage().toStdString();
            EXPECT_EQ(Read(QStringLiteral("a/x.txt")), QByteArray("precious bytes"));
        }
    }
}

TEST_F(LocalOperationsTest, TargetInsideTheSourceIsRefusedAlsoThroughALink)
{
    Write(QStringLiteral("src/sub/f"), "f");
    Link(P(QStringLiteral("src/sub")), QStringLiteral("alias"));
    for (const QString& target : { QStringLiteral("src/sub"), QStringLiteral("alias") }) {
        auto job = Copy({ QStringLiteral("src") }, target);
        job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
        EXPECT_EQ(job->State(), OperationState::Faulted) << target.toStdString();
        EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("into itself"))) << job->ErrorMessage().toStdString();
        // src/sub/src is the first folder such a copy would create, so its absence shows that the
        // refusal came before any change.
        EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("src/sub/src"))));
    }
}

TEST_F(LocalOperationsTest, LinksToFoldersAreRecreatedNotEntered)
{
    Write(QStringLiteral("src/dir/a"), "a");
    Link(QStringLiteral("/"), QStringLiteral("src/dir/root"));
    Link(QStringLiteral(".."), QStringLiteral("src/dir/up"));
    auto job = Copy({ QStringLiteral("src/dir") }, QStringLiteral("out"));
    // The job was built while "out" did not exist; the folder needs to be there by the time Run
    // starts.
    QDir().mkpath(P(QStringLiteral("out")));
    job->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(job->State(), OperationState::Completed) << job->ErrorMessage().toStdString();
    EXPECT_EQ(Read(QStringLiteral("out/dir/a")), QByteArray("a"));
    EXPECT_EQ(QFileInfo(P(QStringLiteral("out/dir/root"))).symLinkTarget(), QStringLiteral("/"));
    // symLinkTarget returns an absolute path, so the relative ".." cannot be compared as written;
    // the test just checks that it is still a link.
    EXPECT_TRUE(QFileInfo(P(QStringLiteral("out/dir/up"))).isSymLink());
    EXPECT_TRUE(job->SkippedLinks().isEmpty());
    // Only the file "a" counts as an item; the two recreated links do not.
    EXPECT_EQ(job->Progress().ItemsTotal, 1);
}

// First a move in which "keep" meets an existing target and is skipped, then an overwriting copy
// of that same file. A skip is an answer, not a failure, so the move completes, yet it must not
// delete the source it did not copy.
TEST_F(LocalOperationsTest, MoveKeepsTheSkippedFileAndOverwriteKeepsTimes)
{
    Write(QStringLiteral("src/dir/keep"), "mine");
    Write(QStringLiteral("src/dir/go"), "go");
    Write(QStringLiteral("out/dir/keep"), "theirs");
    auto move = Copy({ QStringLiteral("src/dir") }, QStringLiteral("out"), true);
    move->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(move->State(), OperationState::Completed) << move->ErrorMessage().toStdString();
    EXPECT_EQ(Read(QStringLiteral("src/dir/keep")), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("src/dir/go"))));
    EXPECT_EQ(Read(QStringLiteral("out/dir/go")), QByteArray("go"));
    EXPECT_EQ(Read(QStringLiteral("out/dir/keep")), QByteArray("theirs"));

    // A whole number of seconds, so that a file system with coarse timestamps does not spoil the
    // exact comparison.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'500'000'000, Qt::UTC);
    QFile keep(P(QStringLiteral("src/dir/keep")));
    ASSERT_TRUE(keep.open(QIODevice::ReadWrite));
    ASSERT_TRUE(keep.setFileTime(stamp, QFileDevice::FileModificationTime));
    keep.close();
    auto copy = Copy({ QStringLiteral("src/dir/keep") }, QStringLiteral("out/dir"));
    copy->Run(std::make_shared<AutoOverwriteConflictResolver>(), {});
    ASSERT_EQ(copy->State(), OperationState::Completed) << copy->ErrorMessage().toStdString();
    EXPECT_EQ(Read(QStringLiteral("out/dir/keep")), QByteArray("mine"));
    EXPECT_EQ(QFileInfo(P(QStringLiteral("out/dir/keep"))).lastModified().toUTC(), stamp);
}

TEST_F(LocalOperationsTest, PauseHoldsTheBytesUntilResume)
{
    PausedCopy copy = StartCopyPausedMidFile();
    ASSERT_FALSE(HasFailure());
    auto& [job, run] = copy;
    const qint64 atPause = SizeBeingWritten(QStringLiteral("out"));
    // Rules out -1 as well as 0: the unfinished file was found and at least some bytes are in it.
    ASSERT_GT(atPause, 0);
    // Not a timing assertion: however long the pause lasts, no byte may move.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(SizeBeingWritten(QStringLiteral("out")), atPause);
    // The progress agrees with the bytes on disk, so nothing was written without being counted.
    EXPECT_EQ(job->Progress().BytesDone, atPause);
    job->Resume();
    run.waitForFinished();
    EXPECT_EQ(job->State(), OperationState::Completed);
    EXPECT_EQ(QFileInfo(P(QStringLiteral("out/big"))).size(), 8 * CopyOperation::BlockSize);
}

TEST_F(LocalOperationsTest, CancelInTheMiddleOfANewFileLeavesNothingBehind)
{
    PausedCopy copy = StartCopyPausedMidFile();
    ASSERT_FALSE(HasFailure());
    auto& [job, run] = copy;
    // Half a file never has the real name, so a killed copy leaves nothing to mistake for it.
    EXPECT_GT(SizeBeingWritten(QStringLiteral("out")), 0);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out/big"))));
    // The job is paused at this point, so Cancel also has to wake it; otherwise the wait below
    // would not return.
    job->Cancel();
    run.waitForFinished();
    EXPECT_EQ(job->State(), OperationState::Canceled);
    // Hidden names are listed too, so a leftover temporary file would be noticed.
    EXPECT_TRUE(Entries(QStringLiteral("out")).isEmpty());
}

TEST_F(LocalOperationsTest, ManySmallFilesCopyWholeAndAFifoAmongThemFailsWithoutATarget)
{
    // More files than run ahead at once, with a FIFO in the middle: the files before it are
    // whole, the FIFO's target is removed, the job fails.
    for (int i = 0; i < 40; ++i)
        Write(QStringLiteral("in/a%1").arg(i, 2, 10, QLatin1Char('0')), QByteArray(100 + i, char('a' + i % 26)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(P(QStringLiteral("in/m-fifo"))).constData(), 0600), 0);
    auto copy = std::make_shared<CopyOperation>(
        local, local, QList<VfsPath> { V(QStringLiteral("in")) }, V(QStringLiteral("out")), 0, false, true);
    copy->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(copy->State(), OperationState::Faulted);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("out/in/m-fifo"))));
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("in/a%1").arg(i, 2, 10, QLatin1Char('0'));
        // Once the job has failed it need not have copied every file, so a missing target is
        // accepted. One that exists must be complete.
        if (QFileInfo::exists(P(QStringLiteral("out/") + name))) {
            EXPECT_EQ(Read(QStringLiteral("out/") + name), Read(name)) << name.toStdString();
        }
    }

    // Without the FIFO every file arrives, and a second run over them asks about each.
    ASSERT_EQ(::unlink(QFile::encodeName(P(QStringLiteral("in/m-fifo"))).constData()), 0);
    // Clears what the failed run left, so the next run meets no existing targets and has nothing
    // to skip.
    QDir(P(QStringLiteral("out"))).removeRecursively();
    auto again = std::make_shared<CopyOperation>(
        local, local, QList<VfsPath> { V(QStringLiteral("in")) }, V(QStringLiteral("out")), 0, false, true);
    again->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(again->State(), OperationState::Completed) << again->ErrorMessage().toStdString();
    EXPECT_EQ(again->Progress().ItemsDone, 40);
    // File i has 100 + i bytes, for i from 0 to 39: 4000 + 780 = 4780 bytes.
    EXPECT_EQ(again->Progress().BytesDone, 40 * 100 + 39 * 40 / 2);
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("in/a%1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(Read(QStringLiteral("out/") + name), Read(name)) << name.toStdString();
    }
    Write(QStringLiteral("in/a07"), "changed");
    auto skipped = std::make_shared<CopyOperation>(
        local, local, QList<VfsPath> { V(QStringLiteral("in")) }, V(QStringLiteral("out")), 0, false, true);
    skipped->Run(std::make_shared<AutoSkipConflictResolver>(), {});
    EXPECT_EQ(skipped->State(), OperationState::Completed);
    // The first content of a07 was 107 times 'h', since 'a' + 7 is 'h'. It must still be there,
    // although the source now says "changed".
    EXPECT_EQ(Read(QStringLiteral("out/in/a07")), QByteArray(107, 'h')) << "an existing target is a question";
}

// Watches the files of a wipe at the moment the tree is deleted.
class SpyLocalProvider final : public LocalFileSystemProvider
{
public:
    // Called before every deletion and not cleared afterwards, so a hook that wants just the first
    // one has to keep count itself.
    std::function<void()> BeforeDelete;
    void Delete(const VfsPath& path, bool permanent, CancellationToken token) override
    {
        if (BeforeDelete)
            BeforeDelete();
        LocalFileSystemProvider::Delete(path, permanent, token);
    }
};

TEST_F(LocalOperationsTest, WipeOverwritesInPlaceAndLeavesNoOriginalBytes)
{
    // 7 × 450,000 = 3,150,000 bytes. The pattern repeats every 7 bytes, so any untouched stretch
    // of 13 bytes or more contains a whole "SECRET-".
    const QByteArray pattern = QByteArray("SECRET-").repeated(450'000); // ~3 MiB, several blocks
    Write(QStringLiteral("t/big"), pattern);
    Write(QStringLiteral("t/sub/small"), "SECRET-small");
    Write(QStringLiteral("outside/keep"), "SECRET-outside");
    // Both links lead out of the tree. Following either of them would overwrite outside/keep,
    // which is checked at the end.
    Link(P(QStringLiteral("outside/keep")), QStringLiteral("t/filelink"));
    Link(P(QStringLiteral("outside")), QStringLiteral("t/folderlink"));

    struct stat before = {};
    ASSERT_EQ(::stat(P(QStringLiteral("t/big")).toLocal8Bit().constData(), &before), 0);
    auto spy = std::make_shared<SpyLocalProvider>();
    bool inspected = false;
    // Looks at both files on the first deletion, so the test demands that the whole tree is
    // overwritten before anything in it is removed.
    spy->BeforeDelete = [&] {
        if (inspected)
            return; // the state before the first deletion is what counts
        inspected = true;
        struct stat now = {};
        ASSERT_EQ(::stat(P(QStringLiteral("t/big")).toLocal8Bit().constData(), &now), 0);
        // The same inode means that the new bytes went into the existing file. A replacement under
        // the same name would leave the old data on the disk.
        EXPECT_EQ(now.st_ino, before.st_ino) << "overwritten in place, not replaced";
        const QByteArray big = Read(QStringLiteral("t/big"));
        EXPECT_EQ(big.size(), pattern.size());
        EXPECT_FALSE(big.contains("SECRET-"));
        const QByteArray small = Read(QStringLiteral("t/sub/small"));
        // "SECRET-small" has 12 bytes; overwriting must keep the length.
        EXPECT_EQ(small.size(), 12);
        EXPECT_NE(small, QByteArray("SECRET-small"));
    };
    WipeOperation job(spy, { V(QStringLiteral("t")) });
    job.Run(std::make_shared<AutoSkipConflictResolver>(), {});
    ASSERT_EQ(job.State(), OperationState::Completed) << job.ErrorMessage().toStdString();
    // Without this, a job that did not call Delete on the spy would skip every check in the hook
    // unnoticed.
    EXPECT_TRUE(inspected);
    // The two regular files, t/big and t/sub/small; the links are removed but not counted.
    EXPECT_EQ(job.Progress().ItemsTotal, 2);
    EXPECT_FALSE(QFileInfo::exists(P(QStringLiteral("t"))));
    EXPECT_EQ(Read(QStringLiteral("outside/keep")), QByteArray("SECRET-outside"));
}

} // namespace
