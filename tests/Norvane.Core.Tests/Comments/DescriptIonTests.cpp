/*
 * Checks reading, writing and decoding of file comment lists: Parse turns lines of name and
 * comment into a CommentMap, Format turns pairs back into such lines, and Decode makes text from
 * raw bytes. Format's output is parsed again to show that the two agree.
 */
#include "Norvane.Core/Comments/DescriptIon.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

using namespace Norvane;

TEST(DescriptIon, ParsesQuotedBareAndMultiLineEntries)
{
    const QString text = QStringLiteral("\"my file.txt\" Holiday photos\r\n"
                                        "readme.txt  two spaces\n"
                                        "notes.txt\r\n"
                                        "\"unclosed comment\r\n"
                                        "\"\" empty name\r\n"
                                        "multi.txt first\\nsecond\x04\r\n"
                                        "plain.txt first\\nsecond\r\n"
                                        "Readme.TXT replaced\r\n");
    // Five entries remain of eight lines: the unclosed quote and the empty name are dropped, and
    // Readme.TXT replaces the comment of readme.txt. A written \n becomes a line break only when
    // the comment ends in \x04.
    const CommentMap map = DescriptIon::Parse(text);
    EXPECT_EQ(map.Find(QStringLiteral("MY FILE.TXT")), QStringLiteral("Holiday photos"));
    EXPECT_EQ(map.Find(QStringLiteral("notes.txt")), QString());
    EXPECT_EQ(map.Find(QStringLiteral("multi.txt")), QStringLiteral("first\nsecond"));
    EXPECT_EQ(map.Find(QStringLiteral("plain.txt")), QStringLiteral("first\\nsecond"));
    EXPECT_EQ(map.Find(QStringLiteral("readme.txt")), QStringLiteral("replaced"));
    EXPECT_FALSE(map.Find(QStringLiteral("unclosed")).has_value());
    EXPECT_EQ(map.Count(), 5);
    EXPECT_EQ(map.Entries().at(1).first, QStringLiteral("readme.txt")); // first spelling kept
    // LF-only files read the same.
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(DescriptIon::Parse(lf).Entries(), map.Entries());
}

TEST(DescriptIon, FormatsSortedQuotedAndEscaped)
{
    EXPECT_EQ(DescriptIon::Format({}), QString());
    // Pairs with an empty or absent comment are left out. The CR LF inside a comment is written as
    // one \n, so it comes back as a bare line feed.
    const QString text = DescriptIon::Format({ { QStringLiteral("b"), QStringLiteral("bee") },
        { QStringLiteral("x y"), QStringLiteral("a\r\nb") }, { QStringLiteral("A"), QStringLiteral("ay") },
        { QStringLiteral("gone"), QString() }, { QStringLiteral("none"), std::nullopt } });
    EXPECT_EQ(text, QStringLiteral("A ay\r\nb bee\r\n\"x y\" a\\nb\x04\r\n"));
    EXPECT_EQ(DescriptIon::Parse(text).Find(QStringLiteral("x y")), QStringLiteral("a\nb"));
}

TEST(DescriptIon, DecodesUtf8AndByteOrderMarks)
{
    EXPECT_EQ(DescriptIon::Decode(QByteArray("caf\xc3\xa9 ok")), QStringLiteral("café ok"));
    // A byte that is not UTF-8 becomes U+FFFD and the text around it is kept.
    EXPECT_EQ(DescriptIon::Decode(QByteArray("bad \xff")), QStringLiteral("bad \uFFFD"));
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = utf16.encode(QStringLiteral("a b"));
    EXPECT_EQ(DescriptIon::Decode(bytes), QStringLiteral("a b"));
}
