/*
 * Tests the three stores that make repeated reading of archives cheap: parked readers, contents of
 * entries kept for later, and finished indexes. Each is keyed by a path or name and two numbers,
 * and each limits what it holds. The tests call the stores directly, and where age matters they
 * pass a time in the past or the future instead of waiting.
 */
#include "FileSystem/ArchiveFixtures.h"

#include "Norvane.Core/FileSystem/Archive/ArchiveIndex.h"
#include "Norvane.Core/FileSystem/Archive/ArchiveReaderPool.h"
#include "Norvane.Core/FileSystem/Archive/BoundedIndexCache.h"
#include "Norvane.Core/FileSystem/Archive/SkippedEntryCache.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;
using Clock = std::chrono::steady_clock;

namespace {

TEST(ArchiveReaderPoolTest, KeepsOneReaderPerArchiveHandsItOutBeforeTheEntryAndClosesIdleOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.tar"));
    WriteArchive(path, FixtureFormat::Tar, FixtureFilter::None, { File("a", "1"), File("b", "2"), File("c", "3") });
    const ArchiveReaderPool::Identity id { path, 1, 2 };
    ArchiveReaderPool pool;
    ArchiveEntryHeader header;
    auto early = ArchiveReader::Open(path);
    auto late = ArchiveReader::Open(path);
    // Two steps put this reader past entries 0 and 1, so entry 2 is the next it can give. The
    // other reader still stands before entry 0.
    ASSERT_TRUE(late->Next(header));
    ASSERT_TRUE(late->Next(header));
    // A base to compare with, taken while both readers are open. Parking the second has to close
    // the first, hence one less below.
    const int alive = ArchiveReader::LiveCount();
    pool.Park(id, std::move(early));
    pool.Park(id, std::move(late));
    // Readers can cost the library a lot of memory: one parked per archive, the newest.
    EXPECT_EQ(pool.ParkedCount(), 1);
    EXPECT_EQ(ArchiveReader::LiveCount(), alive - 1);

    // A reader moves only forward, so one that stands at entry 2 can serve 2 but not 1. The
    // refused request must leave it parked for the next call.
    EXPECT_EQ(pool.Take(id, 1), nullptr) << "the kept reader is past entry 1";
    auto taken = pool.Take(id, 2);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->NextOrdinal(), 2);
    pool.Park(id, std::move(taken));
    // A request for another version of the file drops the readers of the old one.
    EXPECT_EQ(pool.Take(ArchiveReaderPool::Identity { path, 1, 3 }, 2), nullptr);
    // The request with 3 in place of 2 has closed the parked reader, so its own identity no longer
    // finds it either.
    EXPECT_EQ(pool.Take(id, 2), nullptr);

    pool.Park(id, ArchiveReader::Open(path));
    // The argument is a cut-off: readers parked before it are closed. One hour ago spares the
    // reader just parked, while a second ahead of now, further down, makes it count as idle.
    pool.CloseIdle(Clock::now() - std::chrono::hours(1));
    auto kept = pool.Take(id, 5);
    ASSERT_NE(kept, nullptr);
    pool.Park(id, std::move(kept));
    pool.CloseIdle(Clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(pool.Take(id, 5), nullptr);

    const QString other = dir.filePath(QStringLiteral("q.tar"));
    WriteArchive(other, FixtureFormat::Tar, FixtureFilter::None, { File("a", "1") });
    pool.Park(id, ArchiveReader::Open(path));
    pool.Park(ArchiveReaderPool::Identity { other, 1, 2 }, ArchiveReader::Open(other));
    EXPECT_EQ(pool.ParkedCount(), 2) << "one for each archive";
    pool.CloseAll();
    EXPECT_EQ(pool.ParkedCount(), 0);
}

TEST(SkippedEntryCacheTest, HandsOutOnceStaysWithinItsBudgetAndForgetsOldVersions)
{
    SkippedEntryCache cache;
    const ArchiveReaderPool::Identity v1 { QStringLiteral("/a.tgz"), 1, 100 };
    const ArchiveReaderPool::Identity v2 { QStringLiteral("/a.tgz"), 2, 100 };
    const ArchiveReaderPool::Identity other { QStringLiteral("/b.tgz"), 1, 100 };

    cache.Put(v1, 0, "zero");
    EXPECT_EQ(cache.Take(v1, 0), QByteArray("zero"));
    EXPECT_EQ(cache.Take(v1, 0), std::nullopt);

    EXPECT_FALSE(SkippedEntryCache::Fits(SkippedEntryCache::MaxEntrySize + 1));
    // An entry one byte over the limit is passed over without an error, and a later Take simply
    // finds nothing.
    cache.Put(v1, 1, QByteArray(SkippedEntryCache::MaxEntrySize + 1, 'x'));
    EXPECT_EQ(cache.Take(v1, 1), std::nullopt);

    // Filling past the budget drops the oldest.
    const int count = int(SkippedEntryCache::Budget / SkippedEntryCache::MaxEntrySize) + 1;
    // The count is one more than the full-size entries that fit. Were the budget four times the
    // entry limit, entries 0 to 4 would be put and the last would push out entry 0.
    for (int i = 0; i < count; ++i)
        cache.Put(other, i, QByteArray(SkippedEntryCache::MaxEntrySize, 'y'));
    EXPECT_EQ(cache.Take(other, 0), std::nullopt);
    EXPECT_TRUE(cache.Take(other, count - 1).has_value());

    // The two identities share the path and differ in the first number. Putting content of the
    // second drops what was kept of the first.
    cache.Put(v1, 7, "old");
    cache.Put(v2, 8, "new");
    EXPECT_EQ(cache.Take(v1, 7), std::nullopt);
    EXPECT_EQ(cache.Take(v2, 8), QByteArray("new"));

    cache.Put(v2, 9, "idle");
    cache.DropOlderThan(Clock::now() - std::chrono::hours(1));
    cache.Put(v2, 10, "idle too");
    cache.DropOlderThan(Clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(cache.Take(v2, 9), std::nullopt);
    EXPECT_EQ(cache.Take(v2, 10), std::nullopt);
}

TEST(BoundedIndexCacheTest, StaysWithinItsByteBudgetButKeepsTheNewestIndex)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("wide.tar"));
    QList<Testing::FixtureEntry> entries;
    QList<QByteArray> names;
    for (int i = 0; i < 2000; ++i)
        names << "folder/" + QByteArray::number(i) + ".txt";
    for (const QByteArray& name : std::as_const(names))
        entries << Testing::File(name.constData(), "x");
    Testing::WriteArchive(archive, Testing::FixtureFormat::Tar, Testing::FixtureFilter::None, entries);
    const auto index = ArchiveIndex::Build(archive, {});
    // At least 100 bytes for each of the 2000 files, so the budgets below are built from a size
    // that means something.
    ASSERT_GT(index->ByteSize(), 2000 * 100);
    // Each node is stored once: its file is found and listed as the same node.
    EXPECT_EQ(index->Children(QStringLiteral("folder")).size(), 2000);

    BoundedIndexCache cache(32, index->ByteSize() * 3);
    for (int i = 0; i < 10; ++i)
        cache.Set(QString::number(i), 1, 1, index);
    // The same index is set under ten keys and has to count anew for each, or all ten would fit
    // into a budget of three. The oldest keys go, so 9 is found and 0 is not.
    EXPECT_LE(cache.Bytes(), index->ByteSize() * 3);
    EXPECT_EQ(cache.TryGet(QStringLiteral("9"), 1, 1), index);
    EXPECT_EQ(cache.TryGet(QStringLiteral("0"), 1, 1), nullptr);

    // With a budget of one byte any index is too large. Set reports this by returning true but
    // keeps the index, since dropping it would mean building it again for the next request.
    BoundedIndexCache tiny(32, 1);
    EXPECT_TRUE(tiny.Set(QStringLiteral("big"), 1, 1, index)) << "over the budget: memory is short";
    EXPECT_FALSE(BoundedIndexCache().Set(QStringLiteral("small"), 1, 1, index));
    EXPECT_EQ(tiny.TryGet(QStringLiteral("big"), 1, 1), index) << "the newest stays, however large";
}

} // namespace
