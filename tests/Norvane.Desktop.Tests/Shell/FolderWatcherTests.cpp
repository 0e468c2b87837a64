#include "Norvane.App.Tests/Support/PanelTestSupport.h"
#include "Norvane.App/ViewModels/FilePanelViewModel.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Desktop/Shell/FolderWatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Norvane;

namespace {

// Runs the event loop until the condition holds; the long grace only guards against a hang.
template <typename Condition> bool WaitUntil(Condition condition)
{
    QDeadlineTimer deadline(30000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

class FolderWatching : public ::testing::Test
{
protected:
    FolderWatching()
    {
        QDir(temp.path()).mkpath(QStringLiteral("shown/sub"));
        NavigateTo(temp.filePath(QStringLiteral("shown")));
        watcher.SetPanel(&panel);
    }
    ~FolderWatching() override
    {
        // A panel must not go away under its own refresh.
        watcher.SetPanel(nullptr);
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
    QSignalSpy refreshes { &watcher, &FolderWatcher::RefreshStarted };
};

TEST_F(FolderWatching, AThousandNewFilesGiveOneRefresh)
{
    EXPECT_EQ(watcher.WatchedFolder(), Shown());
    for (int i = 0; i < 1000; ++i)
        Touch(Shown() + QStringLiteral("/f%1.txt").arg(i));
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() >= 1; }));
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return panel.Items()->Rows().size() >= 1001; }));
}

TEST_F(FolderWatching, AWriteRefreshesAModeChangeDoesNot)
{
    Touch(Shown("a.txt"));
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() == 1; }));
    Settle(FolderWatcher::QuietMilliseconds * 2);
    refreshes.clear();

    ASSERT_EQ(::chmod(QFile::encodeName(Shown("a.txt")).constData(), 0600), 0);
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 0);

    Touch(Shown("a.txt"), "content");
    EXPECT_TRUE(WaitUntil([&] { return refreshes.count() == 1; }));
}

TEST_F(FolderWatching, NothingRefreshesUnderAnOpenPathBoxAndOneRefreshFollows)
{
    panel.BeginEditPath();
    Touch(Shown("b.txt"));
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 0);
    panel.SetIsEditingPath(false);
    ASSERT_TRUE(WaitUntil([&] { return refreshes.count() == 1; }));
    Settle(FolderWatcher::QuietMilliseconds * 2);
    EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(FolderWatching, ADeletedFolderMovesThePanelToItsParent)
{
    NavigateTo(Shown("sub"));
    ASSERT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown("sub"); }));
    ASSERT_TRUE(QDir(Shown("sub")).removeRecursively());
    EXPECT_TRUE(WaitUntil([&] { return panel.CurrentPathText() == Shown(); }));
    EXPECT_TRUE(WaitUntil([&] { return watcher.WatchedFolder() == Shown(); }));
}

TEST_F(FolderWatching, AnotherPanelMovesTheWatchAndNoPanelWatchesNothing)
{
    FilePanelViewModel other { QStringLiteral("Left"), registry, std::make_shared<Testing::FixedVolumes>() };
    auto future = other.NavigateCoreAsync(VfsPath::FromLocal(Shown("sub")), true);
    ASSERT_TRUE(WaitUntil([&] { return future.isFinished(); }));
    watcher.SetPanel(&other);
    EXPECT_EQ(watcher.WatchedFolder(), Shown("sub"));
    Touch(Shown("not-watched.txt"));
    Settle(FolderWatcher::QuietMilliseconds * 3);
    EXPECT_EQ(refreshes.count(), 0);

    watcher.SetPanel(nullptr);
    EXPECT_TRUE(watcher.WatchedFolder().isEmpty());
    WaitUntil([&] { return !other.IsLoading(); });
}

} // namespace
