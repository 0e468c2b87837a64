// Jobs that remove folders they emptied, and wipes, through every kind of provider: search
// results over real local files, an in-memory location, and local files with hard links.
#include "FileSystem/LocalTestFiles.h"
#include "Norvane.Core/FileSystem/SearchFeedProvider.h"
#include "Norvane.Core/FileSystem/VfsRegistry.h"
#include "Norvane.Core/Operations/AutoOverwriteConflictResolver.h"
#include "Norvane.Core/Operations/CopyOperation.h"
#include "Norvane.Core/Operations/WipeOperation.h"
#include "Support/MemoryFileSystemProvider.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Fixture that puts a search feed and the real local provider over one temporary folder, so a test
// can hand a job the same file either directly or as a stored search result. Find must run before
// a job reads from the feed.
class FolderRemovalTest : public LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        // The feed gets a callback because the registry does not exist yet: the next line builds
        // it from a list that includes this feed. The lambda reads the member when it is called,
        // so nothing may call it before SetUp has finished.
        feed = std::make_shared<SearchFeedProvider>([this] { return registry; });
        registry = std::make_shared<VfsRegistry>(std::vector<std::shared_ptr<IFileSystemProvider>> { local, feed });
    }

    // What a search for `relative` would have stored.
    void Find(const QString& relative) { feed->Store({ *local->GetEntry(At(relative), {}) }, Root(), "found"); }

    // Matches any part of the name, so "sub" is found in the folder's own path and also in the
    // path of a file below it.
    static bool Names(const QList<UnlistedEntry>& items, const QString& name)
    {
        return std::any_of(
            items.begin(), items.end(), [&](const UnlistedEntry& item) { return item.Name.contains(name); });
    }

    void Run(FileOperationBase& job) { job.Run(std::make_shared<AutoOverwriteConflictResolver>(), {}); }

    std::shared_ptr<LocalFileSystemProvider> local = std::make_shared<LocalFileSystemProvider>();
    std::shared_ptr<SearchFeedProvider> feed;
    std::shared_ptr<IVfsRegistry> registry;
};

// The backslash file is legal on disk but missing from the listing, so a recursive delete of src
// after the move would destroy a file that was not copied.
TEST_F(FolderRemovalTest, MoveFromSearchResultsKeepsTheFolderHoldingANameItCouldNotList)
{
    MakeDir(QStringLiteral("src"));
    MakeDir(QStringLiteral("out"));
    WriteBytes(Local(QStringLiteral("src/plain.txt")), "plain");
    WriteBytes(Local(QStringLiteral("src/back\\slash.txt")), "kept");
    Find(QStringLiteral("src"));

    // The feed has to pass on that the local listing was incomplete. The job has no other sign
    // here that src holds more than plain.txt.
    EXPECT_FALSE(feed->EnumerateListing(At(QStringLiteral("src")), {}).IsComplete());
    CopyOperation job(feed, local, { At(QStringLiteral("src")) }, At(QStringLiteral("out")), 0, true, true);
    Run(job);
    // A partly successful move ends as Faulted, although plain.txt arrived and left the source.
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_TRUE(Names(job.LeftOut(), QStringLiteral("back\\slash.txt")));
    EXPECT_EQ(ReadBytes(Local(QStringLiteral("out/src/plain.txt"))), "plain");
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("src/plain.txt"))));
    EXPECT_EQ(ReadBytes(Local(QStringLiteral("src/back\\slash.txt"))), "kept");
}

// Covers the gap between emptying a folder and removing it. The hook adds a file just as the job
// asks to delete /src/sub, so the removal must fail on a folder with content instead of taking the
// new file along.
TEST_F(FolderRemovalTest, MoveFromAnotherLocationLeavesAFolderThatFilledBeforeItsRemoval)
{
    auto memory = std::make_shared<MemoryFileSystemProvider>();
    memory->AddFile(QStringLiteral("/src/sub/a"), "a");
    // Written by someone else after the job's last look into the folder.
    memory->FailOn(MemoryFileSystemProvider::Op::Delete, QStringLiteral("/src/sub"),
        [&] { memory->AddFile(QStringLiteral("/src/sub/late"), "arrived late"); });
    MakeDir(QStringLiteral("out"));

    CopyOperation job(
        memory, local, { memory->PathOf(QStringLiteral("/src")) }, At(QStringLiteral("out")), 0, true, true);
    Run(job);
    EXPECT_EQ(job.State(), OperationState::Faulted);
    EXPECT_EQ(memory->Content(QStringLiteral("/src/sub/late")), QByteArray("arrived late"));
    EXPECT_FALSE(memory->Has(QStringLiteral("/src/sub/a")));
    EXPECT_TRUE(Names(job.LeftOut(), QStringLiteral("sub")));
    EXPECT_TRUE(memory->Has(QStringLiteral("/src/sub")));
}

// Even a result that stands for a real local file is refused, because the job reaches it through
// the feed. Both contents must survive the refusal.
TEST_F(FolderRemovalTest, WipeIsRefusedWhereFilesCannotBeOverwrittenInPlace)
{
    WriteBytes(Local(QStringLiteral("found.txt")), "secret");
    Find(QStringLiteral("found.txt"));
    auto memory = std::make_shared<MemoryFileSystemProvider>();
    memory->AddFile(QStringLiteral("/remote.txt"), "secret");

    WipeOperation fromResults(feed, { At(QStringLiteral("found.txt")) });
    Run(fromResults);
    WipeOperation onServer(memory, { memory->PathOf(QStringLiteral("/remote.txt")) });
    Run(onServer);
    for (const WipeOperation* job : { &fromResults, &onServer }) {
        EXPECT_EQ(job->State(), OperationState::Faulted);
        // The reason is checked as well, so a job that failed for some other cause does not pass.
        EXPECT_TRUE(job->ErrorMessage().contains(QStringLiteral("in place"))) << job->ErrorMessage().toStdString();
    }
    EXPECT_EQ(ReadBytes(Local(QStringLiteral("found.txt"))), "secret");
    EXPECT_EQ(memory->Content(QStringLiteral("/remote.txt")), QByteArray("secret"));
    // Unchanged content alone would not rule out a write of the same bytes; the empty list shows
    // that no write took place.
    EXPECT_TRUE(memory->WriteSizes(QStringLiteral("/remote.txt")).isEmpty());
}

// Both names share one inode, so overwriting t/shared.txt would also destroy the snapshot. The job
// may remove just the name it was given, while t/own.txt is wiped as usual.
TEST_F(FolderRemovalTest, WipeUnlinksAFileWithOtherHardLinksWithoutOverwritingIt)
{
    MakeDir(QStringLiteral("t"));
    MakeDir(QStringLiteral("snapshot"));
    WriteBytes(Local(QStringLiteral("t/shared.txt")), "shared content");
    WriteBytes(Local(QStringLiteral("t/own.txt")), "own content");
    ASSERT_EQ(::link(QFile::encodeName(Local(QStringLiteral("t/shared.txt"))).constData(),
                  QFile::encodeName(Local(QStringLiteral("snapshot/shared.txt"))).constData()),
        0);

    WipeOperation job(local, { At(QStringLiteral("t")) });
    Run(job);
    EXPECT_EQ(ReadBytes(Local(QStringLiteral("snapshot/shared.txt"))), "shared content");
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("t"))));
    // Reported by name, not counted as wiped.
    EXPECT_EQ(job.State(), OperationState::Faulted);
    // Exactly one entry: t/own.txt must not be reported along with the shared file.
    ASSERT_EQ(job.LeftOut().size(), 1);
    EXPECT_TRUE(job.LeftOut().first().Name.endsWith(QStringLiteral("shared.txt")));
    EXPECT_TRUE(job.ErrorMessage().contains(QStringLiteral("hard links"))) << job.ErrorMessage().toStdString();
}

} // namespace
