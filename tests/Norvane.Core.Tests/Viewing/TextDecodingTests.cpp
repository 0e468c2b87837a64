/*
 * Checks decoding bytes to text up to a limit, and encoding text back only when nothing is lost.
 * Limits count UTF-16 units, and Cut serves as the reference: decoding with a limit must equal
 * decoding all and cutting afterwards. The other tests cover broken input, leading marks and text
 * that an encoding cannot hold.
 */
#include "Norvane.Core/Viewing/TextDecoding.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

using Marks = TextDecoding::LeadingMarks;

QByteArray Utf16LE(const QString& text)
{
    // Copies the units as they lie in memory, which is UTF-16LE on a little-endian machine, and
    // adds no byte order mark.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString Cut(const QString& text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    // text[cut] is in range because the early return has handled texts that fit. For
    // "ab\U0001F600c" and a limit of 3, the cut steps back from 3 to 2.
    if (cut > 0 && text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace

TEST(TextDecoding, StopsAtTheLimitWithTheSameTextAsDecodingEverything)
{
    // Mixed widths, so the cut falls on one-, two-, three- and four-byte characters.
    QString text;
    // Each round adds 5 UTF-16 units and 1 + 2 + 3 + 4 = 10 UTF-8 bytes, so the whole text has
    // 25,000 units.
    for (int i = 0; i < 5'000; ++i)
        text += QStringLiteral("a\u00E9\u20AC\U0001F600");
    const struct
    {
        TextEncoding Encoding;
        QByteArray Bytes;
    } forms[] = {
        { TextEncoding::Utf8(), text.toUtf8() },
        { TextEncoding::Utf16LE(), Utf16LE(text) },
        { TextEncoding::Utf32LE(), QStringEncoder(QStringConverter::Utf32LE).encode(text) },
    };
    for (const auto& form : forms) {
        // Limits 4 and 9,999 fall between the halves of a pair, and the last two exceed the whole
        // text.
        for (qsizetype limit : { 0, 1, 2, 3, 4, 5, 6, 4'095, 4'096, 4'097, 9'999, 10'000, 30'000, 1'000'000 }) {
            const QString decoded = TextDecoding::Decode(form.Bytes, form.Encoding, limit, Marks::DropAll);
            EXPECT_EQ(decoded, Cut(text, limit)) << "limit " << limit;
            // The one place where the plain cut differs: it never leaves half a pair.
            if (!decoded.isEmpty()) {
                EXPECT_FALSE(decoded.back().isHighSurrogate()) << "limit " << limit;
            }
        }
    }
}

TEST(TextDecoding, ACutPairIsDroppedWhole)
{
    const QString text = QStringLiteral("ab\U0001F600c");
    EXPECT_EQ(TextDecoding::Decode(text.toUtf8(), TextEncoding::Utf8(), 3, Marks::DropAll), QStringLiteral("ab"));
    EXPECT_EQ(
        TextDecoding::Decode(text.toUtf8(), TextEncoding::Utf8(), 4, Marks::DropAll), QStringLiteral("ab\U0001F600"));
}

TEST(TextDecoding, BrokenInputBecomesReplacementCharacters)
{
    // A sequence cut off by the end of the bytes, and an odd byte of UTF-16.
    EXPECT_EQ(TextDecoding::Decode(QByteArray("a\xE2\x82"), TextEncoding::Utf8(), 100, Marks::DropAll),
        QStringLiteral("a\uFFFD"));
    // The length is given because the literal contains a NUL. It is split because "\x00B" would
    // read the 'B' as a hex digit.
    EXPECT_EQ(TextDecoding::Decode(QByteArray("A\x00"
                                              "B",
                                       3),
                  TextEncoding::Utf16LE(), 100, Marks::DropAll),
        QStringLiteral("A\uFFFD"));
    // Checks only that a replacement appears, not how many the two bad bytes produce.
    EXPECT_TRUE(TextDecoding::Decode(QByteArray("a\xC0\x80z"), TextEncoding::Utf8(), 100, Marks::DropAll)
                    .contains(QChar::ReplacementCharacter));
}

TEST(TextDecoding, TheViewerDropsEveryLeadingMarkTheEditorOnlyTheByteOrderMark)
{
    // Three marks stand before "hi": the byte order mark and two U+FEFF characters of the text.
    // DropAll removes all three, DropByteOrderMark just the first.
    const QByteArray bytes = QByteArray("\xFF\xFE", 2) + Utf16LE(QStringLiteral("\uFEFF\uFEFFhi"));
    EXPECT_EQ(TextDecoding::Decode(bytes, TextEncoding::Utf16LE(), 100, Marks::DropAll), QStringLiteral("hi"));
    EXPECT_EQ(TextDecoding::Decode(bytes, TextEncoding::Utf16LE(), 100, Marks::DropByteOrderMark),
        QStringLiteral("\uFEFF\uFEFFhi"));
    // Marks spread over more than one piece still all go.
    const QByteArray many = QByteArray("\xEF\xBB\xBF") + QString(5'000, QChar::ByteOrderMark).toUtf8() + "x";
    // The 5,001 marks far exceed the limit of 10, so dropped marks must not count towards it.
    EXPECT_EQ(TextDecoding::Decode(many, TextEncoding::Utf8WithBom(), 10, Marks::DropAll), QStringLiteral("x"));
}

TEST(TextDecoding, EncodesExactlyOrNotAtAll)
{
    EXPECT_EQ(TextDecoding::EncodeExactly(QStringLiteral("caf\u00E9"), TextEncoding::Latin1()), QByteArray("caf\xE9"));
    // Latin-1 has no euro sign, so the result is empty instead of holding a substitute.
    EXPECT_FALSE(TextDecoding::EncodeExactly(QStringLiteral("5 \u20AC"), TextEncoding::Latin1()));
    QString lone = QStringLiteral("a");
    lone.append(QChar(0xD800));
    // A lone surrogate has no valid form in any of these encodings.
    for (const TextEncoding& encoding : { TextEncoding::Utf8(), TextEncoding::Utf16LE(), TextEncoding::Utf32BE() })
        EXPECT_FALSE(TextDecoding::EncodeExactly(lone, encoding));
    // The U+FEFF in the text supplies the FF FE itself; no second mark is added in front.
    EXPECT_EQ(TextDecoding::EncodeExactly(QStringLiteral("\uFEFFa"), TextEncoding::Utf16LE()),
        QByteArray("\xFF\xFE"
                   "a\x00",
            4));
    EXPECT_EQ(TextDecoding::ByteOrderMark(TextEncoding::Utf32BE()), QByteArray("\x00\x00\xFE\xFF", 4));
    EXPECT_TRUE(TextDecoding::ByteOrderMark(TextEncoding::Utf8()).isEmpty());
}
