/*
 * Runs a watcher and a panel against a real temporary folder, and checks which changes on disk
 * refresh the panel and which folder is watched. The fixture navigates the panel first, hands it
 * to the watcher second, and counts RefreshStarted through a spy. Events are delivered only while
 * a test runs the event loop, so WaitUntil waits for what must come and Settle gives time to what
 * must not. DiskPoolHold keeps the disk pool busy, so a test can act before a watch stands.
 */
#include "Norvane.App.Tests/Support/PanelTestSupport.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Threading.h"
#include "Norvane.Desktop/Shell/FolderWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Norvane;

namespace {

// Runs the event loop until the condition holds; the long grace only guards against a hang.
template <typename Condition> bool WaitUntil(Condition condition)
{
    QDeadlineTimer deadline(30000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition met in the last round still counts; false means the time ran
    // out. The condition runs repeatedly and must bear that.
    return condition();
}

// Lets the event loop run for a while, so that a refresh that should not come had its chance.
void Settle(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Touch(const QString& path, const QByteArray& bytes = {})
{
    QFile file(path);
    // Append makes a missing file and keeps the content of an existing one. A failed assertion
    // leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

class FolderWatching : public ::testing::Test
{
protected:
    FolderWatching()
    {
        QDir(temp.path()).mkpath(QStringLiteral("shown/sub"));
        // Folders changed long before they are shown, as folders usually are: a watch that
        // is set up later refreshes only for what changes after the panel arrived.
        for (const char* name : { "shown", "shown/sub" }) {
            // Access and modification time, both an hour back. Both folders exist before the loop
            // starts, since making sub later would bring the time of shown up to now again.
            const timespec hourAgo[2] = { { time(nullptr) - 3600, 0 }, { time(nullptr) - 3600, 0 } };
            ::utimensat(AT_FDCWD, QFile::encodeName(temp.filePath(QString::fromLatin1(name))).constData(), hourAgo, 0);
        }
        NavigateTo(temp.filePath(QStringLiteral("shown")));
        watcher.SetPanel(&panel);
    }
    ~FolderWatching() override
    {
        // A panel must not go away under its own refresh.
        watcher.SetPanel(nullptr);
        // The watcher has let go by now, so this waits only for a load already under way.
        WaitUntil([&] { return !panel.IsLoading(); });
    }

    void NavigateTo(const QString& folder)
    {
        auto future = panel.NavigateCoreAsync(VfsPath::FromLocal(folder), true);
        ASSERT_TRUE(WaitUntil([&] { return future.isFinished(); }));
    }

    QString Shown(const char* name = nullptr) const
    {
        const QString shown = temp.filePath(QStringLiteral("shown"));
        return name ? shown + QLatin1Char('/') + QString::fromLatin1(name) : shown;
    }

    QTemporaryDir temp;
    std::shared_ptr<VfsRegistry> registry = std::make_shared<VfsRegistry>(
        std::vector<std::shared_ptr<IFileSystemProvider>> { std::make_shared<LocalFileSystemProvider>() });
    FilePanelViewModel panel { QStringLiteral("Left"), registry, std::make_shared<Testing::FixedVolumes>() };
    FolderWatcher watcher;
    // Declared after the watcher it listens to, and the watcher after the panel, so destruction
    // runs from the spy back to the panel.
    QSignalSpy refreshes { &watcher, &FolderWatcher::RefreshStarted };
};

// Holds every thread of the disk pool, so that work queued there waits until released.
class DiskPoolHold
{
public:
    DiskPoolHold()
        : m_threads(ThreadPools::Disk()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            ThreadPools::Disk()->start([this] {
                m_started.release();
                m_release.acquire();
            });
        }
        // Returns only when every task has reported from its own thread. With 4 threads it takes 4
        // permits, and from then on no thread is free for queued work.
        m_started.acquire(m_threads);
    }
    ~DiskPoolHold() { Release(); }
    void Release()
    {
        // Hands out only what is still owed: with 4 threads the first call releases 4 and a later
        // one, such as the destructor's, 0.
        m_release.release(m_threads - m_released);
        m_released = m_threads;
    }

private:
    int m_threads;
    int m_released = 0;
    QSemaphore m_started;
    QSemaphore m_release;
};

TEST_F(FolderWatching, AThousandNewFilesGiveOneRefresh)
{
    ASSERT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown(); }));
    for (int i = 0; i < 1000; ++i)
        Touch(Shown() + QStringLiteral("/f%1.txt").arg(i));
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() >= 1; }));
    // A second refresh, started by the tail of the burst, would show within this time.
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 1);
    // The 1000 files and the folder sub make 1001; further rows are allowed.
    ASSERT_TRUE(WaitUntil([&] { return panel.Items()->Rows().size() >= 1001; }));
}

TEST_F(FolderWatching, AWriteRefreshesAModeChangeDoesNot)
{
    // There is no wait for the watch here: one refresh is expected whether the file comes before
    // or after it stands.
    Touch(Shown("a.txt"));
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() == 1; }));
    Settle(FolderWatcher::QuietMilliseconds * 2);
    refreshes.clear();

    ASSERT_EQ(::chmod(QFile::encodeName(Shown("a.txt")).constData(), 0600), 0);
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 0);

    // Appending to an existing file leaves the folder's own modification time alone, so the
    // refresh has to come from the write to the file.
    Touch(Shown("a.txt"), "content");
    EXPECT_TRUE(WaitUntil([&] { return refreshes.count() == 1; }));
}

TEST_F(FolderWatching, NothingRefreshesUnderAnOpenPathBoxAndOneRefreshFollows)
{
    panel.BeginEditPath();
    Touch(Shown("b.txt"));
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 0);
    // Closing the box is the only step between the two counts, so the refresh that follows is the
    // one held back for b.txt.
    panel.SetIsEditingPath(false);
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() == 1; }));
    Settle(FolderWatcher::QuietMilliseconds * 2);
    EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(FolderWatching, ADeletedFolderMovesThePanelToItsParent)
{
    // SetPanel is not called again: the watcher has to follow the panel's own navigation.
    NavigateTo(Shown("sub"));
    ASSERT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown("sub"); }));
    ASSERT_TRUE(QDir(Shown("sub")).removeRecursively());
    EXPECT_TRUE(WaitUntil([&] { return panel.CurrentPathText() == Shown(); }));
    EXPECT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown(); }));
}

// The panel stays at the same path, so no change of folder says the old watch has ended.
TEST_F(FolderWatching, AFolderMadeAgainAtItsPathIsWatchedAgain)
{
    NavigateTo(Shown("sub"));
    ASSERT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown("sub"); }));
    // A rename keeps the folder's identity, so the old watch would go on with "old", while the new
    // sub is a different folder under the same path.
    ASSERT_TRUE(QDir().rename(Shown("sub"), Shown("old")));
    ASSERT_TRUE(QDir().mkdir(Shown("sub")));
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() >= 1; }));
    // WatchedFolder gives the same path before and after, so it cannot tell when the new watch
    // stands; time has to pass instead.
    Settle(FolderWatcher::PresenceMilliseconds * 2);
    ASSERT_EQ(panel.CurrentPathText(), Shown("sub"));
    refreshes.clear();
    Touch(Shown("sub") + QStringLiteral("/new.txt"));
    EXPECT_TRUE(WaitUntil([&] { return refreshes.count() >= 1; }));
}

TEST_F(FolderWatching, AnotherPanelMovesTheWatchAndNoPanelWatchesNothing)
{
    FilePanelViewModel other { QStringLiteral("Left"), registry, std::make_shared<Testing::FixedVolumes>() };
    auto future = other.NavigateCoreAsync(VfsPath::FromLocal(Shown("sub")), true);
    ASSERT_TRUE(WaitUntil([&] { return future.isFinished(); }));
    watcher.SetPanel(&other);
    ASSERT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown("sub"); }));
    Touch(Shown("not-watched.txt"));
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 0);

    watcher.SetPanel(nullptr);
    // Checked without running the event loop, so the watch must end within SetPanel itself.
    EXPECT_TRUE(watcher.WatchedFolder().isEmpty());
    // The local panel dies before the fixture does, so its load has to end here.
    WaitUntil([&] { return !other.IsLoading(); });
}

TEST_F(FolderWatching, ANameChangedBeforeTheWatchStandsStillRefreshes)
{
    ASSERT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown(); }));
    Settle(FolderWatcher::QuietMilliseconds * 2);
    refreshes.clear();
    FilePanelViewModel other { QStringLiteral("Left"), registry, std::make_shared<Testing::FixedVolumes>() };
    auto future = other.NavigateCoreAsync(VfsPath::FromLocal(Shown("sub")), true);
    ASSERT_TRUE(WaitUntil([&] { return future.isFinished(); }));
    {
        DiskPoolHold hold;
        watcher.SetPanel(&other);
        // The panel was listed before this file existed, and the held pool keeps the watch from
        // standing yet. The folder's time jumps from an hour ago to now, which is what can still
        // give the change away.
        Touch(Shown("sub/early.txt"));
        hold.Release();
        EXPECT_TRUE(WaitUntil([&] { return refreshes.count() >= 1; }));
        EXPECT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown("sub"); }));
    }
    watcher.SetPanel(nullptr);
    WaitUntil([&] { return !other.IsLoading(); });
}

TEST_F(FolderWatching, AWatchThatArrivesTooLateIsDropped)
{
    // Left for another panel (none) and for a watcher that went away, before the pool ran.
    {
        DiskPoolHold hold;
        watcher.SetPanel(nullptr);
        watcher.SetPanel(&panel);
        watcher.SetPanel(nullptr);
        auto* gone = new FolderWatcher;
        gone->SetPanel(&panel);
        delete gone;
    }
    // The hold ended with the block, after the second watcher was deleted. This lets the queued
    // work finish, and Settle then delivers whatever it sent back to this thread.
    ThreadPools::Disk()->waitForDone();
    Settle(50);
    EXPECT_TRUE(watcher.WatchedFolder().isEmpty());
}

} // namespace
