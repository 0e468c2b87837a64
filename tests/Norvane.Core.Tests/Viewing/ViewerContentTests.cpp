/*
 * Pins how ViewerContent turns loaded bytes into something to show. Inspect takes the bytes, a
 * truncated flag and a file name, and its result carries the kind, the encoding, the rendered
 * content and the bytes themselves. FormatHex and DecodeText are called directly to check their
 * size limits.
 */
#include "Norvane.Core/Viewing/ViewerContent.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// QString::size() counts 16-bit units, hence the doubling: "hi" gives four bytes. They are in host
// order, so this is little-endian on a little-endian machine.
QByteArray Utf16LE(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

struct KindCase
{
    const char* Name;
    QByteArray Bytes;
    bool Truncated;
    FileContentKind Kind;
    const char* Encoding;
};

} // namespace

TEST(ViewerContent, DecidesKindAndEncodingAsTheTableSays)
{
    // 4,095 ASCII bytes then a euro sign: the 4,096-byte sample ends inside it.
    const QByteArray cutUtf8 = QByteArray(4'095, 'x') + "\xE2\x82\xAC" + QByteArray(100, 'y');
    // Without the mark, the zero bytes in UTF-16 "hi" make it binary. An image extension outranks
    // the content, but ".png" alone is a bare name with no extension. A lone E9 is not valid
    // UTF-8, so Latin-1 is taken.
    const KindCase cases[] = {
        { "a.txt", QByteArray("\xFF\xFE", 2) + Utf16LE(QStringLiteral("hi")), false, FileContentKind::Text,
            "UTF-16 LE" },
        { "a.txt", Utf16LE(QStringLiteral("hi")), false, FileContentKind::Binary, "UTF-8" },
        { "photo.PNG", QByteArray("plain text"), false, FileContentKind::Image, "UTF-8" },
        { ".png", QByteArray("plain text"), false, FileContentKind::Text, "UTF-8" },
        { "log.txt", cutUtf8, true, FileContentKind::Text, "UTF-8" },
        { "old.txt", QByteArray("caf\xE9"), false, FileContentKind::Text, "Latin-1" },
        { "empty", QByteArray(), false, FileContentKind::Text, "UTF-8" },
    };
    for (const KindCase& c : cases) {
        const ViewerLoad load = ViewerContent::Inspect({ c.Bytes, c.Truncated }, QString::fromUtf8(c.Name));
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(load.Kind, c.Kind);
        EXPECT_EQ(load.Encoding.Name.toStdString(), c.Encoding);
    }
}

TEST(ViewerContent, RendersTextWithoutTheMarkHexForBinaryAndNothingForImages)
{
    const ViewerLoad text
        = ViewerContent::Inspect({ QByteArray("\xFF\xFE", 2) + Utf16LE(QStringLiteral("hi")), false }, u"a.txt");
    EXPECT_EQ(text.Content, QStringLiteral("hi"));
    const ViewerLoad latin = ViewerContent::Inspect({ QByteArray("caf\xE9"), false }, u"a.txt");
    EXPECT_EQ(latin.Content, QStringLiteral("caf\u00E9"));
    // The explicit length keeps the zero byte, where the literal would otherwise end.
    const ViewerLoad binary = ViewerContent::Inspect({ QByteArray("A\x00", 2), false }, u"a.bin");
    EXPECT_EQ(binary.Content, QStringLiteral("00000000  41 00                                             A.\n"));
    const ViewerLoad image = ViewerContent::Inspect({ QByteArray("\x89PNG"), false }, u"a.png");
    EXPECT_TRUE(image.Content.isEmpty());
    EXPECT_EQ(image.Read.Bytes, QByteArray("\x89PNG"));
}

TEST(ViewerContent, ShowsAtMost256KiBAsHexAnd2MiCharactersAsText)
{
    const QByteArray zeros(300'000, '\0');
    // 262,144 bytes at 16 a line give 16,384 lines; the full 300,000 would give 18,750.
    EXPECT_EQ(ViewerContent::FormatHex(zeros).count(QLatin1Char('\n')), 16'384);
    const QByteArray ascii(3'000'000, 'x');
    EXPECT_EQ(ViewerContent::DecodeText(ascii, TextEncoding::Utf8()).size(), 2'097'152);
}
