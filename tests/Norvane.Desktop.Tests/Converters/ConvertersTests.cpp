#include "Norvane.App/ViewModels/FileItemViewModel.h"
#include "Norvane.Core/Compare/DiffRow.h"
#include "Norvane.Desktop/Converters/BoolToTextWrappingConverter.h"
#include "Norvane.Desktop/Converters/DiffSideBrushConverter.h"
#include "Norvane.Desktop/Converters/EnumEqualsConverter.h"
#include "Norvane.Desktop/Converters/SortGlyphConverter.h"
#include "Norvane.Desktop/Converters/ThumbnailConverter.h"

#include "Dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/stat.h>

using namespace Norvane;
using namespace Norvane::Testing;

namespace {

TEST(Converters, EnumEqualsOnlyForTheSameEnumerationAndValue)
{
    const QVariant size = QVariant::fromValue(SortColumn::Size);
    const struct
    {
        QVariant Value;
        QVariant Parameter;
        bool Expected;
    } cases[] = {
        { size, QVariant::fromValue(SortColumn::Size), true },
        { size, QVariant::fromValue(SortColumn::Name), false },
        { size, QVariant(1), false },
        { size, QVariant(QStringLiteral("Size")), false },
        { QVariant::fromValue(FileColorClass::Archive), QVariant::fromValue(FileColorClass::Archive), true },
        // The same number in another enumeration is another value.
        { QVariant::fromValue(FileColorClass::Folder), QVariant::fromValue(SortColumn::Size), false },
        { QVariant(), QVariant::fromValue(SortColumn::Size), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnumEqualsConverter::Convert(c.Value, c.Parameter), c.Expected)
            << c.Value.typeName() << " " << c.Parameter.typeName();
}

TEST(Converters, SortGlyphAndWrapFollowOnlyATrueBoolean)
{
    const struct
    {
        QVariant Value;
        QString Glyph;
        QTextOption::WrapMode Wrap;
    } cases[] = {
        { QVariant(true), QStringLiteral("▲"), QTextOption::WrapAtWordBoundaryOrAnywhere },
        { QVariant(false), QStringLiteral("▼"), QTextOption::NoWrap },
        { QVariant(), QStringLiteral("▼"), QTextOption::NoWrap },
        { QVariant(1), QStringLiteral("▼"), QTextOption::NoWrap },
        { QVariant(QStringLiteral("true")), QStringLiteral("▼"), QTextOption::NoWrap },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SortGlyphConverter::Convert(c.Value), c.Glyph) << c.Value.toString().toStdString();
        EXPECT_EQ(BoolToTextWrappingConverter::Convert(c.Value), c.Wrap) << c.Value.toString().toStdString();
    }
}

TEST(Converters, DiffSideBrushByKindAndSide)
{
    const QVariant left(QStringLiteral("Left"));
    const QVariant right(QStringLiteral("Right"));
    const struct
    {
        QVariant Kind;
        QVariant Side;
        QColor Expected;
    } cases[] = {
        { QVariant::fromValue(DiffKind::Added), left, QColor::fromRgba(0x12808080) },
        { QVariant::fromValue(DiffKind::Added), right, QColor::fromRgba(0x333FB950) },
        // Only "Left" exactly is the left side.
        { QVariant::fromValue(DiffKind::Added), QVariant(QStringLiteral("left")), QColor::fromRgba(0x333FB950) },
        { QVariant::fromValue(DiffKind::Added), QVariant(), QColor::fromRgba(0x333FB950) },
        { QVariant::fromValue(DiffKind::Removed), left, QColor::fromRgba(0x33E04F5F) },
        { QVariant::fromValue(DiffKind::Removed), right, QColor::fromRgba(0x12808080) },
        { QVariant::fromValue(DiffKind::Changed), left, QColor::fromRgba(0x33D8A657) },
        { QVariant::fromValue(DiffKind::Changed), right, QColor::fromRgba(0x33D8A657) },
        { QVariant::fromValue(DiffKind::Equal), left, QColor::fromRgba(0x00FFFFFF) },
        { QVariant(1), right, QColor::fromRgba(0x00FFFFFF) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffSideBrushConverter::Convert(c.Kind, c.Side).color(), c.Expected)
            << c.Kind.typeName() << " " << c.Side.toString().toStdString();
}

FileItemViewModel Row(const VfsPath& path, bool folder = false, bool parent = false, qint64 size = 1,
    DateTimeOffset modified = DateTimeOffset::FromUtcTicks(1))
{
    return FileItemViewModel(path.Name(), path, folder, parent, size, modified, modified, FileEntryAttributes::None,
        QString(), FileColorClass::Default);
}

class Thumbnails : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    VfsPath Image(const QString& name, int width = 40, int height = 20)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The content decides the format, so a PNG named .JPG still decodes.
        EXPECT_TRUE(image.save(m_dir.filePath(name), "PNG"));
        return VfsPath::FromLocal(m_dir.filePath(name));
    }

    // The converter's answer once its decoding has ended.
    std::optional<QImage> Decoded(const FileItemViewModel& row)
    {
        if (auto cached = m_converter.Convert(row))
            return cached;
        QSignalSpy ready(&m_converter, &ThumbnailConverter::ThumbnailReady);
        if (!ThumbnailConverter::ImagePath(row))
            return std::nullopt;
        EXPECT_TRUE(ready.wait(WaitMs));
        return m_converter.Convert(row);
    }

    QTemporaryDir m_dir;
    ThumbnailConverter m_converter;
};

TEST_F(Thumbnails, OnlyLocalImageFilesByExtensionIgnoringCase)
{
    const VfsPath upper = Image(QStringLiteral("PHOTO.JPG"));
    const VfsPath lower = Image(QStringLiteral("photo.jpg"), 200, 100);
    const VfsPath text = Image(QStringLiteral("picture.jpeg.txt"));
    QDir(m_dir.path()).mkdir(QStringLiteral("x.png"));
    const struct
    {
        const char* Name;
        FileItemViewModel Row;
        std::optional<QSize> Size;
    } cases[] = {
        { "upper", Row(upper), QSize(96, 48) },
        { "lower", Row(lower), QSize(96, 48) },
        { "text", Row(text), std::nullopt },
        { "folder", Row(VfsPath::FromLocal(m_dir.filePath(QStringLiteral("x.png"))), true), std::nullopt },
        { "parent", Row(upper, true, true), std::nullopt },
        { "remote", Row(VfsPath(QStringLiteral("sftp"), upper.Path(), std::nullopt, QStringLiteral("c1"))),
            std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<QImage> image = Decoded(c.Row);
        EXPECT_EQ(image ? std::optional(image->size()) : std::nullopt, c.Size) << c.Name;
    }
}

TEST_F(Thumbnails, FailuresAreRememberedAndAReplacedImageIsDecodedAgain)
{
    const QString broken = m_dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG not really");
    file.close();
    const FileItemViewModel row = Row(VfsPath::FromLocal(broken));
    EXPECT_EQ(Decoded(row), std::nullopt);
    EXPECT_EQ(m_converter.CachedCount(), 1);
    // Remembered: no second decoding, so no further ready notice.
    QSignalSpy ready(&m_converter, &ThumbnailConverter::ThumbnailReady);
    EXPECT_EQ(m_converter.Convert(row), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 0);

    // The file is replaced by a real image: the listing's size and time differ, so it is
    // decoded again instead of showing the old answer.
    const VfsPath fixed = Image(QStringLiteral("broken.png"));
    const std::optional<QImage> image = Decoded(Row(fixed, false, false, QFileInfo(broken).size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), ThumbnailConverter::Width);
}

TEST_F(Thumbnails, AFifoNamedLikeAnImageIsNoThumbnailAndBlocksNothing)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(Decoded(Row(VfsPath::FromLocal(fifo))), std::nullopt);
}

TEST_F(Thumbnails, TheEntryAfterTheLimitEmptiesTheCacheFirst)
{
    // Missing files fail fast and are remembered like any other answer.
    for (int i = 0; i < ThumbnailConverter::CacheLimit; ++i)
        Decoded(Row(VfsPath::FromLocal(m_dir.filePath(QStringLiteral("gone%1.png").arg(i)))));
    EXPECT_EQ(m_converter.CachedCount(), ThumbnailConverter::CacheLimit);
    Decoded(Row(Image(QStringLiteral("last.png"))));
    EXPECT_EQ(m_converter.CachedCount(), 1);
}

} // namespace
