/*
 * Checks which rows ThumbnailCache takes as candidates and how it decodes, scales, keys and
 * remembers their images. The tests write real files, turn them into rows with RowOf and poll
 * Lookup until the background decode has delivered. A row carries the size and time read when it
 * was made, so a file changed on disk needs a new row before the cache can see the change.
 */
#include "Norvane.App.Tests/Support/PanelTestSupport.h"
#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/FileSystem/FileSystemEntry.h"
#include "Norvane.Core/FileSystem/LocalFileSystemProvider.h"
#include "Norvane.Desktop/Views/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

// Reads the entry from disk at each call, so the row reflects the file as it is now. Gives null
// when there is no entry at the path.
FileItemPtr RowOf(const QString& path)
{
    LocalFileSystemProvider local;
    const std::optional<FileSystemEntry> entry = local.GetEntry(VfsPath::FromLocal(path), {});
    return entry ? FileItemViewModel::FromEntry(*entry, nullptr) : nullptr;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure here is
// recorded but doesn't stop the calling test.
void WriteImage(const QString& path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// Repeats Lookup while events are processed. The result is empty if the wait runs out; a present
// but null image means the decode failed, so callers check both levels.
std::optional<QImage> LookupWhenReady(ThumbnailCache& cache, const FileItemViewModel& row)
{
    std::optional<QImage> found = cache.Lookup(row);
    SpinUntil([&] { return (found = cache.Lookup(row)).has_value(); });
    return found;
}

} // namespace

TEST(ThumbnailCache, OnlyLocalImageFilesAreCandidates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* Name;
        bool Folder;
        bool Candidate;
    };
    // The last extension decides and its case doesn't matter: picture.jpeg.txt is out and icon.Ico
    // is in. A folder named like an image and a bare name without a dot are out too.
    for (const Case& c :
        { Case { "PHOTO.JPG", false, true }, Case { "photo.jpg", false, true }, Case { "icon.Ico", false, true },
            Case { "picture.jpeg.txt", false, false }, Case { "x.png", true, false }, Case { "png", false, false } }) {
        const QString path = dir.path() + QLatin1Char('/') + QString::fromUtf8(c.Name);
        if (c.Folder)
            ASSERT_TRUE(QDir().mkdir(path));
        else
            QFile(path).open(QIODevice::WriteOnly);
        const FileItemPtr row = RowOf(path);
        ASSERT_NE(row, nullptr) << c.Name;
        EXPECT_EQ(ThumbnailCache::IsCandidate(*row), c.Candidate) << c.Name;
    }
    EXPECT_FALSE(ThumbnailCache::IsCandidate(*FileItemViewModel::Parent(VfsPath::FromLocal(dir.path()))));
    const VfsPath archive = VfsPath::FromLocal(dir.path() + QStringLiteral("/a.zip"));
    // The name and the colour class both say image, yet the path lies inside an archive, and that
    // alone has to rule the row out.
    const FileItemPtr member = FileItemViewModel::Make(
        FileRowFacts { QStringLiteral("m.png"), false, false, 1, {}, {}, {}, FileColorClass::Image },
        VfsPath(QStringLiteral("zip"), QStringLiteral("/m.png"), archive));
    EXPECT_FALSE(ThumbnailCache::IsCandidate(*member));
}

TEST(ThumbnailCache, DecodesOffTheUiThreadToFitAndKeysByPathSizeAndTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wide = dir.path() + QStringLiteral("/wide.png");
    const QString upper = dir.path() + QStringLiteral("/WIDE.png");
    const QString broken = dir.path() + QStringLiteral("/broken.png");
    WriteImage(wide, 400, 200, Qt::red);
    WriteImage(upper, 50, 100, Qt::blue);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Starts like a PNG and goes on as text, so the file is a candidate by name but its decode
        // has to fail.
        file.write("\x89PNG\r\n\x1a\nnot really");
    }
    ThumbnailCache cache;
    QSignalSpy ready(&cache, &ThumbnailCache::Ready);

    const FileItemPtr wideRow = RowOf(wide);
    EXPECT_FALSE(cache.Lookup(*wideRow).has_value()); // decoding, not yet there
    std::optional<QImage> image = LookupWhenReady(cache, *wideRow);
    ASSERT_TRUE(image.has_value());
    // The longer side is brought to 96: 400 by 200 is scaled by 0.24, which gives 96 by 48.
    EXPECT_EQ(image->size(), QSize(96, 48));
    EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::red));
    EXPECT_GE(ready.count(), 1);

    // Another name by case only is another file here.
    image = LookupWhenReady(cache, *RowOf(upper));
    ASSERT_TRUE(image.has_value());
    // Here the height is the longer side: 50 by 100 is scaled by 0.96 to 48 by 96. A result of 96
    // by 48 would mean the entry of the lower-case name was used.
    EXPECT_EQ(image->size(), QSize(48, 96));

    // A broken image is remembered as such.
    const FileItemPtr brokenRow = RowOf(broken);
    image = LookupWhenReady(cache, *brokenRow);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->isNull());
    // A second lookup must answer from the remembered failure without adding an entry, or a broken
    // file would be decoded again and again.
    const int count = cache.Count();
    EXPECT_TRUE(cache.Lookup(*brokenRow).has_value());
    EXPECT_EQ(cache.Count(), count);

    // The same path replaced on disk (new size and time) is decoded anew.
    WriteImage(wide, 96, 96, Qt::green);
    // A fresh row is needed: wideRow still holds the old size and time and would lead to the red
    // image.
    const FileItemPtr replaced = RowOf(wide);
    ASSERT_NE(ThumbnailCache::KeyOf(*replaced), ThumbnailCache::KeyOf(*wideRow));
    image = LookupWhenReady(cache, *replaced);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::green));
}
