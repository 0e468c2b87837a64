/*
 * Checks that a bookmark service adds, finds and removes bookmarks by path, and that its list
 * stays in step with what was saved. One test runs over a recording configuration that counts
 * saves, the other over a store whose save throws. Both look at the configuration's own bookmark
 * list, because the service hands out that list and not one of its own.
 */
#include "Norvane.App/Services/BookmarkService.h"
#include "Norvane.Core/Errors.h"

#include "Support/RecordingConfigService.h"

#include <gtest/gtest.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

BookmarkConfig Mark(const char* name, const char* path)
{
    BookmarkConfig b;
    b.Name = QString::fromUtf8(name);
    b.Path = QString::fromUtf8(path);
    return b;
}

// Loads an empty configuration but throws on Save, so both Add and Remove meet the error after
// they were asked to change the list.
class FailingSaves final : public IConfigStore
{
public:
    QString FilePath() const override { return QStringLiteral("config.json"); }
    std::unique_ptr<NorvaneConfig> Load() override { return std::make_unique<NorvaneConfig>(); }
    void Save(const NorvaneConfig&) override { throw IoError(QStringLiteral("disk full")); }
    void SaveTo(const NorvaneConfig&, const QString&) override { }
    std::unique_ptr<NorvaneConfig> TryLoadFrom(const QString&) override { return nullptr; }
};

TEST(BookmarkService, PathsIdentifyBookmarksAndCompareWithCase)
{
    const auto config = std::make_shared<RecordingConfigService>();
    BookmarkService bookmarks(config);
    // A reference, so each later check reads the live count.
    const int& saves = config->Recorder().Saves;

    bookmarks.Add(Mark("Photos", "/data/Photos"));
    bookmarks.Add(Mark("Again", "/data/Photos")); // already there: no change, no save
    // Another spelling is another folder on this file system.
    bookmarks.Add(Mark("lower", "/data/photos"));
    bookmarks.Add(Mark("Music", "/data/Music"));
    // Photos, lower and Music each saved once; the second /data/Photos added nothing.
    EXPECT_EQ(saves, 3);
    // Compares addresses: a copy with equal contents would fail here.
    EXPECT_EQ(&bookmarks.Bookmarks(), &config->Current().Bookmarks());
    EXPECT_EQ(bookmarks.Bookmarks(),
        (QList<BookmarkConfig> {
            Mark("Photos", "/data/Photos"), Mark("lower", "/data/photos"), Mark("Music", "/data/Music") }));
    EXPECT_TRUE(bookmarks.Contains(QStringLiteral("/data/photos")));
    EXPECT_FALSE(bookmarks.Contains(QStringLiteral("/DATA/MUSIC")));

    // Every bookmark of that path goes, whatever its name; a miss saves nothing.
    config->Current().Bookmarks().append(Mark("dup", "/data/Photos"));
    // The blank name shows that only the path is matched. Two entries go in one save, taking the
    // count from 3 to 4.
    bookmarks.Remove(Mark("", "/data/Photos"));
    bookmarks.Remove(Mark("", "/data/MUSIC"));
    EXPECT_EQ(saves, 4);
    EXPECT_EQ(
        bookmarks.Bookmarks(), (QList<BookmarkConfig> { Mark("lower", "/data/photos"), Mark("Music", "/data/Music") }));

    EXPECT_THROW(BookmarkService(nullptr), ArgumentError);
}

TEST(BookmarkService, AFailedSaveReachesTheCallerAndLeavesTheListAsStored)
{
    class Service final : public IConfigService
    {
    public:
        NorvaneConfig& Current() override { return config; }
        IConfigStore& Store() override { return store; }
        bool Export(const QString&) override { return false; }
        bool Import(const QString&) override { return false; }
        bool ImportLoaded(const NorvaneConfig&, bool) override { return false; }
        NorvaneConfig config;
        FailingSaves store;
    };
    const auto config = std::make_shared<Service>();
    // Put straight into the list, since an Add would already fail in this store.
    config->config.Bookmarks().append(Mark("kept", "/kept"));
    BookmarkService bookmarks(config);
    EXPECT_THROW(bookmarks.Add(Mark("a", "/a")), IoError);
    EXPECT_FALSE(bookmarks.Contains(QStringLiteral("/a")));
    EXPECT_THROW(bookmarks.Remove(Mark("kept", "/kept")), IoError);
    // The failed Remove must leave the entry in memory too, or the list would differ from the
    // stored one.
    EXPECT_EQ(bookmarks.Bookmarks(), QList<BookmarkConfig> { Mark("kept", "/kept") });
}

} // namespace
