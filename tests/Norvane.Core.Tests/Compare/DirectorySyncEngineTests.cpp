/*
 * Checks how DirectorySyncEngine turns two folder trees into one flat, sorted list of rows. Run
 * compares /root of both in-memory providers: folders found on both sides are walked into, an
 * entry on one side gives a single row, and file pairs are classified by time first and then by
 * size. A subfolder that cannot be listed goes into UnreadFolders, a missing folder counts as
 * empty, and any other failure at the root is thrown. The last test checks that the engines can be
 * had from the service registration.
 */
#include "Norvane.Core/Compare/DirectorySyncEngine.h"
#include "Norvane.Core/Compare/IFileDiffService.h"
#include "Norvane.Core/DependencyInjection/CoreServiceCollectionExtensions.h"
#include "Support/MemoryFileSystemProvider.h"

#include <QTemporaryDir>

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace Norvane;
using Norvane::Testing::MemoryFileSystemProvider;

namespace {

const DateTimeOffset T0 = DateTimeOffset::FromUtcTicks(638'000'000'000'000'000);
constexpr qint64 Second = DateTimeOffset::TicksPerSecond;

class DirectorySyncEngineTest : public ::testing::Test
{
protected:
    // Reads the providers at the time of the call, so a test can replace or swap them first. A
    // replacement needs its own /root, since SetUp gave one only to the first pair.
    SyncComparison Run(SyncOptions options = {}, CancellationToken token = {})
    {
        return m_engine.Compare(m_left, m_left->PathOf(QStringLiteral("/root")), m_right,
            m_right->PathOf(QStringLiteral("/root")), options, token);
    }
    void SetUp() override
    {
        m_left->AddFolder(QStringLiteral("/root"));
        m_right->AddFolder(QStringLiteral("/root"));
    }

    std::shared_ptr<MemoryFileSystemProvider> m_left = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("l"));
    std::shared_ptr<MemoryFileSystemProvider> m_right = std::make_shared<MemoryFileSystemProvider>(QStringLiteral("r"));
    DirectorySyncEngine m_engine;
};

TEST_F(DirectorySyncEngineTest, OneSidedEntriesAndStructure)
{
    m_left->AddFile(QStringLiteral("/root/only-left.txt"), "12345", T0);
    m_right->AddFile(QStringLiteral("/root/right-folder/inner.txt"), "x", T0);
    m_left->AddFolder(QStringLiteral("/root/both/deeper"));
    m_right->AddFolder(QStringLiteral("/root/both/deeper"));
    m_left->AddFile(QStringLiteral("/root/both/deeper/new.txt"), "n", T0);
    m_left->AddFile(QStringLiteral("/root/clash"), "f", T0);
    m_right->AddFolder(QStringLiteral("/root/clash"));
    m_left->AddFolder(QStringLiteral("/root/clash2"));
    m_right->AddFile(QStringLiteral("/root/clash2"), "f", T0);
    // A real folder against a folder link gives no row, and nothing below it is listed, not even
    // the x on the left side.
    m_left->AddFolder(QStringLiteral("/root/linked"));
    m_right->AddFolderLink(QStringLiteral("/root/linked"), QStringLiteral("/root/both"));
    m_left->AddFile(QStringLiteral("/root/linked/x"), "x", T0);

    const SyncComparison result = Run();
    EXPECT_TRUE(result.UnreadFolders.isEmpty());
    // Folders on both sides have no row of their own, so both/deeper appears only in the path of
    // new.txt. right-folder is a single row, with none for its inner.txt. In a clash IsDirectory
    // follows the left side: false for clash, true for clash2.
    const QList<SyncItem> expected {
        { "both/deeper/new.txt", "new.txt", false, 1, 0, T0, std::nullopt, SyncDifference::LeftOnly },
        { "clash", "clash", false, 1, 0, T0, T0, SyncDifference::Conflict },
        { "clash2", "clash2", true, 0, 1, T0, T0, SyncDifference::Conflict },
        { "only-left.txt", "only-left.txt", false, 5, 0, T0, std::nullopt, SyncDifference::LeftOnly },
        { "right-folder", "right-folder", true, 0, 0, std::nullopt, DateTimeOffset(), SyncDifference::RightOnly },
    };
    ASSERT_EQ(result.Items.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.Items[i].RelativePath, expected[i].RelativePath);
        EXPECT_EQ(result.Items[i].IsDirectory, expected[i].IsDirectory) << i;
        EXPECT_EQ(result.Items[i].Difference, expected[i].Difference) << i;
        EXPECT_EQ(result.Items[i].LeftSize, expected[i].LeftSize) << i;
        // Only the presence of a time is compared, not its value, so the default DateTimeOffset in
        // the right-folder row just says that a time is there.
        EXPECT_EQ(result.Items[i].LeftModified.has_value(), expected[i].LeftModified.has_value()) << i;
        EXPECT_EQ(result.Items[i].RightModified.has_value(), expected[i].RightModified.has_value()) << i;
    }

    SyncOptions flat;
    flat.Recursive = false;
    // Without recursion both/deeper/new.txt drops out, which leaves 5 - 1 = 4 rows.
    EXPECT_EQ(Run(flat).Items.size(), 4);
}

TEST_F(DirectorySyncEngineTest, SortsWholePathsOrdinallyIgnoringCase)
{
    for (const char* name : { "ab", "a.txt", "a-b" })
        m_left->AddFile(QStringLiteral("/root/") + name, "1", T0);
    m_left->AddFile(QStringLiteral("/root/a/x"), "1", T0);
    // With the folder a on both sides, x gets a row of its own; on one side only, the folder would
    // be the row.
    m_right->AddFolder(QStringLiteral("/root/a"));
    QStringList paths;
    for (const SyncItem& item : Run().Items)
        paths.append(item.RelativePath);
    // The whole path is the sort key: '-' (2D), '.' (2E) and '/' (2F) come in that order and
    // before 'b', which puts a/x between a.txt and ab.
    EXPECT_EQ(paths, (QStringList { "a-b", "a.txt", "a/x", "ab" }));
}

TEST_F(DirectorySyncEngineTest, ClassifiesFilePairs)
{
    struct Case
    {
        qint64 LeftSize;
        qint64 RightSize;
        qint64 LeftLater;
        bool CompareSize;
        bool CompareTime;
        SyncDifference Expected;
    };
    // A gap of more than two seconds gives a direction even when the sizes differ. Within it,
    // different sizes are a Conflict, because nothing tells which side is newer. Without
    // CompareSize that pair is Equal, and without CompareTime the size alone decides, whatever the
    // 100 s gap.
    const QList<Case> cases {
        { 1, 1, 2 * Second, true, true, SyncDifference::Equal },
        { 1, 1, 2 * Second + 1, true, true, SyncDifference::LeftNewer },
        { 1, 2, -2 * Second - 1, true, true, SyncDifference::RightNewer },
        { 1, 2, 0, true, true, SyncDifference::Conflict },
        { 1, 2, 0, false, true, SyncDifference::Equal },
        { 1, 2, 100 * Second, true, false, SyncDifference::Conflict },
        { 1, 1, 100 * Second, true, false, SyncDifference::Equal },
        { 1, 2, 100 * Second, false, false, SyncDifference::Equal },
    };
    for (const Case& c : cases) {
        FileSystemEntry l { QStringLiteral("f"), VfsPath(QStringLiteral("l"), QStringLiteral("/f")), 0, {}, {} };
        l.Size = c.LeftSize;
        l.Modified = T0.AddTicks(c.LeftLater);
        FileSystemEntry r { QStringLiteral("f"), VfsPath(QStringLiteral("r"), QStringLiteral("/f")), 0, {}, {} };
        r.Size = c.RightSize;
        // This is the same instant as T0 written with another offset, so each case also shows that
        // the offset does not count.
        r.Modified = DateTimeOffset(T0.UtcTicks(), 60);
        SyncOptions options;
        options.CompareSize = c.CompareSize;
        options.CompareTime = c.CompareTime;
        EXPECT_EQ(DirectorySyncEngine::ClassifyFiles(l, r, options), c.Expected) << c.LeftLater;
    }
}

TEST_F(DirectorySyncEngineTest, ApproximateTimesWithinTheSlackGiveAConflictNeverADirection)
{
    constexpr qint64 Hour = 3600 * Second;
    constexpr qint64 Day = 24 * Hour;
    // The right side lists like an FTP server: to the minute, in a zone it does not name.
    m_right->SetApproximateTimes(true);
    // The contents "new" and "old" are both three bytes, so the Conflict comes from the times
    // alone. Gaps of three hours and of a full day lie inside the slack and three days lie outside
    // it, while one second is still within the usual two-second margin.
    m_left->AddFile(QStringLiteral("/root/newer-left"), "new", T0.AddTicks(3 * Hour));
    m_right->AddFile(QStringLiteral("/root/newer-left"), "old", T0);
    m_left->AddFile(QStringLiteral("/root/newer-right"), "old", T0);
    m_right->AddFile(QStringLiteral("/root/newer-right"), "new", T0.AddTicks(Day));
    m_left->AddFile(QStringLiteral("/root/same"), "same", T0);
    m_right->AddFile(QStringLiteral("/root/same"), "same", T0.AddTicks(Second));
    m_left->AddFile(QStringLiteral("/root/days-apart"), "new", T0.AddTicks(3 * Day));
    m_right->AddFile(QStringLiteral("/root/days-apart"), "old", T0);

    QHash<QString, SyncDifference> found;
    for (const SyncItem& item : Run().Items)
        found.insert(item.Name, item.Difference);
    EXPECT_EQ(found.value(QStringLiteral("newer-left")), SyncDifference::Conflict);
    EXPECT_EQ(found.value(QStringLiteral("newer-right")), SyncDifference::Conflict);
    EXPECT_EQ(found.value(QStringLiteral("same")), SyncDifference::Equal);
    EXPECT_EQ(found.value(QStringLiteral("days-apart")), SyncDifference::LeftNewer);
}

TEST_F(DirectorySyncEngineTest, NamesMatchByTheLeftComparer)
{
    m_left = std::make_shared<MemoryFileSystemProvider>(
        QStringLiteral("l"), ProviderCapabilities::None, NameComparer::OrdinalIgnoreCase());
    m_left->AddFolder(QStringLiteral("/root"));
    m_left->AddFile(QStringLiteral("/root/Report.TXT"), "1", T0);
    m_right->AddFile(QStringLiteral("/root/report.txt"), "1", T0);
    QList<SyncItem> items = Run().Items;
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].Difference, SyncDifference::Equal);

    // Adding the path again replaces the file: 2 bytes against 1 at the same time make a Conflict,
    // and the row keeps the left side's spelling.
    m_right->AddFile(QStringLiteral("/root/report.txt"), "22", T0);
    items = Run().Items;
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].RelativePath, QStringLiteral("Report.TXT"));
    EXPECT_EQ(items[0].Difference, SyncDifference::Conflict);

    std::swap(m_left, m_right); // case-sensitive left: two one-sided rows
    items = Run().Items;
    ASSERT_EQ(items.size(), 2);
}

TEST_F(DirectorySyncEngineTest, MissingFoldersCountAsEmptyOthersAreReported)
{
    m_left->AddFile(QStringLiteral("/root/a.txt"), "1", T0);
    const SyncComparison missing = m_engine.Compare(
        m_left, m_left->PathOf(QStringLiteral("/root")), m_right, m_right->PathOf(QStringLiteral("/nowhere")), {}, {});
    ASSERT_EQ(missing.Items.size(), 1);
    EXPECT_EQ(missing.Items[0].Difference, SyncDifference::LeftOnly);
    EXPECT_TRUE(missing.UnreadFolders.isEmpty());

    m_left->AddFile(QStringLiteral("/root/d/x.txt"), "1", T0);
    m_right->AddFolder(QStringLiteral("/root/d"));
    m_left->AddFile(QStringLiteral("/root/e/y.txt"), "1", T0);
    m_right->AddFolder(QStringLiteral("/root/e"));
    // d fails on the right and e on the left, with different errors. A failure on one side is
    // enough to report the folder, and the comparison still finishes.
    m_right->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/root/d"),
        [] { throw AccessDeniedError(QStringLiteral("denied")); });
    m_left->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/root/e"),
        [] { throw IoError(QStringLiteral("connection dropped")); });
    const SyncComparison result = Run();
    QStringList unread = result.UnreadFolders;
    unread.sort();
    EXPECT_EQ(unread, (QStringList { "d", "e" }));
    // The check covers the folder itself and what lies below it, by whole path segments: dd/x does
    // not belong to d.
    EXPECT_TRUE(result.IsInUnreadFolder(QStringLiteral("d/x.txt")));
    EXPECT_TRUE(result.IsInUnreadFolder(QStringLiteral("e")));
    EXPECT_FALSE(result.IsInUnreadFolder(QStringLiteral("a.txt")));
    EXPECT_FALSE(result.IsInUnreadFolder(QStringLiteral("dd/x")));

    // With the root unreadable there is nothing to compare, so the error goes to the caller
    // instead of into UnreadFolders.
    m_right->FailOn(MemoryFileSystemProvider::Op::Enumerate, QStringLiteral("/root"),
        [] { throw InvalidDataError(QStringLiteral("bad reply")); });
    EXPECT_THROW(Run(), InvalidDataError);
}

TEST_F(DirectorySyncEngineTest, CancelledBeforeTheCallListsNothing)
{
    CancellationSource source;
    source.request_stop();
    EXPECT_THROW(Run({}, source.get_token()), OperationCanceledError);
    // The empty log shows that the call gave up before it asked the left provider for anything.
    EXPECT_TRUE(m_left->Log().isEmpty());
    auto future = m_engine.CompareAsync(m_left, m_left->PathOf(QStringLiteral("/root")), m_right,
        m_right->PathOf(QStringLiteral("/root")), {}, source.get_token());
    EXPECT_THROW(future.waitForFinished(), OperationCanceledError);
}

TEST(CompareRegistration, TheEnginesAreRegisteredOnce)
{
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed before the temporary folder that its paths point
    // into.
    const ScopedEnvironment environment { { "HOME", dir.path() },
        { "XDG_CONFIG_HOME", dir.filePath(QStringLiteral(".config")) } };
    ServiceCollection services;
    AddNorvaneCore(services);
    auto provider = services.BuildServiceProvider();
    const auto sync = provider->GetRequiredService<IDirectorySyncService>();
    EXPECT_NE(dynamic_cast<DirectorySyncEngine*>(sync.get()), nullptr);
    // A second request has to give the same object, not a new engine.
    EXPECT_EQ(provider->GetRequiredService<IDirectorySyncService>(), sync);
    EXPECT_NE(provider->GetRequiredService<IFileDiffService>(), nullptr);
    provider->Dispose();
}

} // namespace
