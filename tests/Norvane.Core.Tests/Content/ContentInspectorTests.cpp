/*
 * Checks how a file is sorted into image, binary or text from its name, its first bytes and a flag
 * for a byte order mark. The name decides first, then the mark, and only then do zero bytes count
 * as a sign of binary content.
 */
#include "Norvane.Core/Content/ContentInspector.h"
#include "Norvane.Core/Content/TextEncodingDetector.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

TEST(ContentInspectorTest, ImageNamesByExtension)
{
    // Case is ignored and only the part after the last dot counts, so "a.png.txt" is no image. A
    // bare ".png" is refused too, as nothing stands before the dot.
    const std::pair<const char*, bool> cases[] = {
        { "photo.JPG", true },
        { "a.png", true },
        { "a.jpeg", true },
        { "a.gif", true },
        { "a.bmp", true },
        { "a.webp", true },
        { "a.ico", true },
        { "a.TIFF", true },
        { "a.tif", false },
        { ".png", false },
        { "png.", false },
        { "png", false },
        { "a.png.txt", false },
        { "", false },
        { "x.svg", false },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ContentInspector::IsImageName(QString::fromLatin1(name)), expected) << name;
}

TEST(ContentInspectorTest, ClassifiesByNameThenByteOrderMarkThenZeroBytes)
{
    // The lengths are given because the one-argument constructor would stop at the first zero
    // byte.
    const QByteArray binary("MZ\x00\x01", 4);
    const QByteArray utf16("\xFF\xFEh\x00i\x00", 6);
    const QByteArray text("just text\n");

    EXPECT_EQ(ContentInspector::ClassifyInitial(u"photo.JPG", text, false), FileContentKind::Image);
    EXPECT_EQ(ContentInspector::ClassifyInitial(u"photo.JPG", binary, false), FileContentKind::Image);
    // This sample contains zero bytes, so it is text only because the detected mark is passed in.
    EXPECT_EQ(ContentInspector::ClassifyInitial(u"notes.txt", utf16, TextEncodingDetector::Detect(utf16, true).HasBom),
        FileContentKind::Text);
    EXPECT_EQ(ContentInspector::ClassifyInitial(u"app.exe", binary, false), FileContentKind::Binary);
    EXPECT_EQ(ContentInspector::ClassifyInitial(u"notes", text, false), FileContentKind::Text);
    EXPECT_EQ(ContentInspector::ClassifyInitial(u"empty", QByteArray(), false), FileContentKind::Text);

    EXPECT_TRUE(ContentInspector::IsLikelyBinary(QByteArray("abc\0", 4)));
    EXPECT_FALSE(ContentInspector::IsLikelyBinary(QByteArray("abc")));
    EXPECT_FALSE(ContentInspector::IsLikelyBinary(QByteArray()));
}

} // namespace
