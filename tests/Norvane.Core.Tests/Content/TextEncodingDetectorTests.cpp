/*
 * Checks how an encoding is chosen for a byte sample and that the chosen encoding restores the
 * same bytes. A byte order mark decides first; without one, the sample is UTF-8 if it is well
 * formed and Latin-1 otherwise. The sample may be the cut-off start of longer content, in which
 * case an unfinished last character is accepted. The later tests use the detected encoding to
 * decode and encode again, and compare the result objects field by field.
 */
#include "Norvane.Core/Content/TextEncodingDetector.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

struct DetectCase
{
    QByteArray Sample;
    // True if more bytes may follow the sample, so that a sequence broken off at its end does not
    // rule out UTF-8.
    bool MayBeCut;
    const char* Name;
    bool HasBom;
};

TEST(TextEncodingDetectorTest, DetectsTheTable)
{
    // FF FE 00 00 also starts with the UTF-16 LE mark, so the longer mark has to be tried first;
    // with only three bytes, FF FE 00 stays UTF-16 LE. In "A E2 82" the byte E2 announces three
    // bytes and two are there: UTF-8 if the sample may be cut, Latin-1 if it is complete. Samples
    // with zero bytes carry their length, since the constructor would otherwise stop at the first
    // zero.
    const DetectCase cases[] = {
        { QByteArray("\xFF\xFE\x00\x00\x41", 5), false, "UTF-32 LE", true },
        { QByteArray("\x00\x00\xFE\xFF", 4), false, "UTF-32 BE", true },
        { QByteArray("\xEF\xBB\xBFhi"), false, "UTF-8 (BOM)", true },
        { QByteArray("\xFF\xFE\x41\x00", 4), false, "UTF-16 LE", true },
        { QByteArray("\xFF\xFE\x00", 3), false, "UTF-16 LE", true },
        { QByteArray("\xFE\xFF\x00\x41", 4), false, "UTF-16 BE", true },
        { QByteArray("\xEF\xBB"), true, "UTF-8", false },
        { QByteArray("\xEF\xBB"), false, "Latin-1", false },
        { QByteArray("plain ascii"), false, "UTF-8", false },
        { QByteArray(), false, "UTF-8", false },
        { QByteArray("A\xE2\x82"), true, "UTF-8", false },
        { QByteArray("A\xE2\x82"), false, "Latin-1", false },
        { QByteArray("A\xE2\x82\xAC"), false, "UTF-8", false },
        { QByteArray("\xC0\x80"), true, "Latin-1", false },
        { QByteArray("\xC3\xA9t\xC3\xA9"), false, "UTF-8", false },
        { QByteArray("caf\xE9"), false, "Latin-1", false },
        { QByteArray("\xF0\x9F\x98\x80"), false, "UTF-8", false },
        { QByteArray("\xF5\x80\x80\x80"), true, "Latin-1", false },
        { QByteArray("\xE2\x28\xA1"), true, "Latin-1", false },
        // Right shape, not UTF-8: a decoder makes U+FFFD of each, so the file would show,
        // search and save as something else than its bytes.
        { QByteArray("\xED\xA0\x80"), false, "Latin-1", false }, // an encoded surrogate
        { QByteArray("x\xED\xBF\xBFx"), false, "Latin-1", false },
        { QByteArray("\xE0\x80\xAF"), false, "Latin-1", false }, // "/" overlong in three bytes
        { QByteArray("\xE0\x9F\xBF"), false, "Latin-1", false },
        { QByteArray("\xF0\x8F\xBF\xBF"), false, "Latin-1", false }, // overlong in four bytes
        { QByteArray("\xF4\x90\x80\x80"), false, "Latin-1", false }, // U+110000
        { QByteArray("\xF4\xBF\xBF\xBF"), false, "Latin-1", false },
        // The edges that are UTF-8.
        { QByteArray("\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"), false, "UTF-8", false },
        { QByteArray("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"), false, "UTF-8", false },
        // A cut sample: its last bytes must still be able to begin a valid character.
        { QByteArray("ab\xED\xA0"), true, "Latin-1", false },
        { QByteArray("ab\xF4\x90"), true, "Latin-1", false },
        { QByteArray("ab\xF0\x8F"), true, "Latin-1", false },
        { QByteArray("ab\xED\x9F"), true, "UTF-8", false },
        { QByteArray("ab\xF4\x8F\xBF"), true, "UTF-8", false },
        { QByteArray("long ascii run before a cut char \xF0\x9F"), true, "UTF-8", false },
    };
    for (const DetectCase& c : cases) {
        const DetectedEncoding detected = TextEncodingDetector::Detect(c.Sample, c.MayBeCut);
        // The sample is printed in hex on failure, because many rows share the same expected name.
        EXPECT_EQ(detected.Name.toStdString(), c.Name) << c.Sample.toHex().toStdString();
        EXPECT_EQ(detected.HasBom, c.HasBom) << c.Sample.toHex().toStdString();
    }
}

TEST(TextEncodingDetectorTest, EachEncodingDecodesAndReencodesItsOwnForm)
{
    // The euro sign lies outside Latin-1 and takes three bytes in UTF-8, so a wrong choice of
    // encoding cannot give this text back.
    const QString text = QStringLiteral("Gr\u00FC\u00DFe \u20AC");
    // The casts copy code units as they lie in memory, which matches the little-endian marks on a
    // little-endian host. The temporaries from toUcs4() live until the whole initializer is done,
    // so the pointer is still valid while the bytes are copied.
    const QByteArray samples[] = {
        QByteArray("\xFF\xFE\x00\x00", 4)
            + QByteArray(reinterpret_cast<const char*>(text.toUcs4().constData()), text.toUcs4().size() * 4),
        QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
        QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
        text.toUtf8(),
    };
    for (const QByteArray& sample : samples) {
        const DetectedEncoding detected = TextEncodingDetector::Detect(sample, false);
        // The text has no mark in it, so Decode must drop the mark, and Encode must write it again
        // to give back the same bytes.
        EXPECT_EQ(detected.Encoding.Decode(sample), text) << detected.Name.toStdString();
        EXPECT_EQ(detected.Encoding.Encode(text), sample) << detected.Name.toStdString();
    }
    // E9 would begin a three-byte character in UTF-8, but the sample ends there and is not marked
    // as cut, so Latin-1 is chosen and E9 becomes U+00E9.
    const QByteArray latin1("caf\xE9");
    const DetectedEncoding detected = TextEncodingDetector::Detect(latin1, false);
    EXPECT_EQ(detected.Encoding.Decode(latin1), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(detected.Encoding.Encode(QStringLiteral("caf\u00E9")), latin1);

    const QString big = QStringLiteral("AB");
    const QByteArray utf16be("\xFE\xFF\x00\x41\x00\x42", 6);
    EXPECT_EQ(TextEncodingDetector::Detect(utf16be, false).Encoding.Decode(utf16be), big);
    EXPECT_EQ(TextEncodingDetector::Detect(utf16be, false).Encoding.Encode(big), utf16be);
    // Four bytes of mark are followed by four bytes for the single character.
    const QByteArray utf32be("\x00\x00\xFE\xFF\x00\x00\x00\x41", 8);
    EXPECT_EQ(TextEncodingDetector::Detect(utf32be, false).Encoding.Encode(QStringLiteral("A")), utf32be);
}

TEST(TextEncodingDetectorTest, EqualityComparesEncodingNameAndFlag)
{
    const DetectedEncoding a { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false };
    // The extra parentheses keep the macro from splitting the braced list at its commas. Each
    // EXPECT_NE below changes a single field, and the name is compared with case.
    EXPECT_EQ(a, (DetectedEncoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), false }));
    EXPECT_NE(a, (DetectedEncoding { TextEncoding::Utf8WithBom(), QStringLiteral("UTF-8"), false }));
    EXPECT_NE(a, (DetectedEncoding { TextEncoding::Utf8(), QStringLiteral("utf-8"), false }));
    EXPECT_NE(a, (DetectedEncoding { TextEncoding::Utf8(), QStringLiteral("UTF-8"), true }));
}

} // namespace
