/*
 * Pins down how file name bytes become text and return unchanged. Well-formed UTF-8 decodes as
 * usual, while each byte that does not fit becomes a lone low surrogate from which encoding
 * restores it. The table checks the round trip together with the escape flag, and the single tests
 * fix the escape's value and the text that encoding refuses.
 */
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Text/FileNameCodec.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

struct RoundTrip
{
    const char* label;
    QByteArray bytes;
    bool escaped;
};

class FileNameCodecRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

TEST_P(FileNameCodecRoundTrip, BytesSurviveTheTripToTextAndBack)
{
    const RoundTrip& c = GetParam();
    const QString text = DecodeFileName(c.bytes);
    EXPECT_EQ(EncodeFileName(text), c.bytes);
    EXPECT_EQ(HasEscapedBytes(text), c.escaped);
}

// The encoded surrogate ED B2 80 would decode to U+DC80, which is also the escape of the single
// byte 80. It must be escaped byte by byte, or three bytes would come back as one.
INSTANTIATE_TEST_SUITE_P(Names, FileNameCodecRoundTrip,
    ::testing::Values(RoundTrip { "ascii", QByteArray("report.txt"), false },
        RoundTrip { "utf8", QByteArray("caf\xC3\xA9 \xF0\x9F\x9A\x80"), false },
        RoundTrip { "latin1", QByteArray("caf\xE9.txt"), true },
        RoundTrip { "lone continuation", QByteArray("\x80"), true },
        RoundTrip { "truncated sequence at end", QByteArray("a\xE2\x82"), true },
        RoundTrip { "overlong slash", QByteArray("\xC0\xAF"), true },
        RoundTrip { "encoded surrogate", QByteArray("\xED\xB2\x80"), true },
        RoundTrip { "above U+10FFFF", QByteArray("\xF4\x90\x80\x80"), true },
        RoundTrip { "mixed", QByteArray("\xFF\xC3\xA9\xFE"), true },
        RoundTrip { "line break", QByteArray("a\nb\r"), false }),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "above U+10FFFF"
        // becomes "above_Up10FFFF". The results must stay unique.
        QString name = QString::fromLatin1(info.param.label);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        name.replace(QLatin1Char('+'), QLatin1Char('p'));
        return name.toStdString();
    });

TEST(FileNameCodec, InvalidBytesBecomeTheirEscapes)
{
    const QString text = DecodeFileName(QByteArray("a\xE9"));
    // ASSERT rather than EXPECT, because at(1) below needs the second character. The escape is
    // 0xDC00 + 0xE9 = 0xDCE9.
    ASSERT_EQ(text.size(), 2);
    EXPECT_EQ(text.at(1).unicode(), 0xDCE9);
}

TEST(FileNameCodec, PairedSurrogatesAreNotEscapes)
{
    // U+10080 is D800 DC80 in UTF-16: its low half must not read as an escaped byte.
    const QString text = QString::fromUcs4(U"\U00010080");
    EXPECT_FALSE(HasEscapedBytes(text));
    EXPECT_EQ(EncodeFileName(text), QByteArray("\xF0\x90\x82\x80"));
}

TEST(FileNameCodec, RefusesWhatStandsForNoByte)
{
    EXPECT_THROW(EncodeFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), ArgumentError);
    // 0xDC10 would stand for byte 0x10, but ASCII bytes decode as themselves, so no decoded name
    // contains it.
    EXPECT_THROW(EncodeFileName(QString(QChar(0xDC10))), ArgumentError);
    EXPECT_THROW(EncodeFileName(QString(QChar(0xD800))), ArgumentError);
}

} // namespace
