/*
 * These tests fix what the reader accepts and what the parsed values allow. A table runs each text
 * through both the tolerant and the strict parser. The remaining tests parse a small document and
 * check number kinds, escapes, key lookup, error positions, the nesting limit and typed access.
 * Malformed text raises JsonFormatError, while asking a parsed value for the wrong type raises
 * InvalidDataError.
 */
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Norvane;

namespace {

// One text with the verdict expected from each parser. No row is accepted by the strict parser
// alone.
struct ReadCase
{
    // Becomes part of the generated test name, so it must be unique and hold only letters and
    // digits.
    const char* Name;
    QByteArray Text;
    bool TolerantOk;
    bool StrictOk;
};

class JsonReaderAcceptance : public ::testing::TestWithParam<ReadCase>
{
};

// Each text is parsed twice from scratch, so a verdict in one mode cannot influence the other.
TEST_P(JsonReaderAcceptance, TolerantAndStrictAgreeWithTheTable)
{
    const ReadCase& c = GetParam();
    if (c.TolerantOk)
        EXPECT_NO_THROW(JsonReader::ParseTolerant(c.Text));
    else
        EXPECT_THROW(JsonReader::ParseTolerant(c.Text), JsonFormatError);
    if (c.StrictOk)
        EXPECT_NO_THROW(JsonReader::ParseStrict(c.Text));
    else
        EXPECT_THROW(JsonReader::ParseStrict(c.Text), JsonFormatError);
}

// Comments, a single trailing comma and a byte order mark separate the two modes; the other rows
// get the same verdict from both. The number 1e400 is well-formed but beyond the range of a
// double, and it is refused rather than turned into infinity. In the UTF-8 rows, C3 is followed by
// a byte that cannot continue it, C0 AF spells a slash in two bytes where one is required, and E2
// 82 stops before its third byte.
INSTANTIATE_TEST_SUITE_P(Cases, JsonReaderAcceptance,
    ::testing::Values(ReadCase { "plain", R"({"a": [1, 2.5, "x", true, false, null]})", true, true },
        ReadCase { "lineComment", "{\n// note\n\"a\": 1 // tail\n}", true, false },
        ReadCase { "blockComment", "/* head */ {\"a\": /* inner */ 1}", true, false },
        ReadCase { "unclosedComment", "{\"a\": 1} /* open", false, false },
        ReadCase { "trailingCommaObject", R"({"a": 1,})", true, false },
        ReadCase { "trailingCommaArray", R"([1, 2,])", true, false },
        ReadCase { "doubleTrailingComma", R"([1,,])", false, false },
        ReadCase { "leadingComma", R"([,1])", false, false }, ReadCase { "bom", "\xEF\xBB\xBF{\"a\": 1}", true, false },
        ReadCase { "empty", "", false, false }, ReadCase { "onlyWhitespace", " \r\n\t", false, false },
        ReadCase { "loneBrace", "{", false, false }, ReadCase { "unterminatedString", R"({"a": "x)", false, false },
        ReadCase { "singleQuotes", "{'a': 1}", false, false }, ReadCase { "unquotedKey", "{a: 1}", false, false },
        ReadCase { "leadingZero", "[01]", false, false }, ReadCase { "plusSign", "[+1]", false, false },
        ReadCase { "bareDot", "[1.]", false, false }, ReadCase { "hugeExponent", "[1e400]", false, false },
        ReadCase { "nan", "[NaN]", false, false }, ReadCase { "trueSuffix", "[truex]", false, false },
        ReadCase { "rawControlInString", "[\"a\tb\"]", false, false },
        ReadCase { "badEscape", R"(["\x"])", false, false },
        ReadCase { "shortUnicodeEscape", R"(["\u12"])", false, false },
        ReadCase { "invalidUtf8", "[\"\xC3\x28\"]", false, false },
        ReadCase { "overlongUtf8", "[\"\xC0\xAF\"]", false, false },
        ReadCase { "truncatedUtf8", "[\"\xE2\x82", false, false }, ReadCase { "textAfterValue", "{} {}", false, false },
        ReadCase { "scalarRoot", "42", true, true }, ReadCase { "nullRoot", "null", true, true }),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// Members stay in source order, not sorted, and whole numbers in the signed 64-bit range keep
// every digit, which a double could not do.
TEST(JsonReader, KeepsMemberOrderAndIntegersExact)
{
    // The magnitude of the value for a is one more than the largest qint64, so it must not be read
    // as a positive integer and then negated. The value for big is 2 to the power 64 and fits no
    // qint64.
    const JsonValue v = JsonReader::ParseStrict(
        R"({"z": 9223372036854775807, "a": -9223372036854775808, "m": 1.5, "e": 1e2, "big": 18446744073709551616})");
    ASSERT_TRUE(v.IsObject());
    ASSERT_EQ(v.MemberCount(), 5);
    EXPECT_EQ(v.KeyAt(0), QStringLiteral("z"));
    EXPECT_EQ(v.KeyAt(1), QStringLiteral("a"));
    EXPECT_EQ(v.KeyAt(2), QStringLiteral("m"));
    EXPECT_EQ(v.Find("z")->ToInt64(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(v.Find("a")->ToInt64(), std::numeric_limits<qint64>::min());
    EXPECT_DOUBLE_EQ(v.Find("m")->ToDouble(), 1.5);
    // An exponent makes a double even when the value is whole.
    EXPECT_FALSE(v.Find("e")->IsInteger());
    EXPECT_DOUBLE_EQ(v.Find("e")->ToDouble(), 100.0);
    // A whole number too large for qint64 still parses, but no longer as an integer.
    EXPECT_FALSE(v.Find("big")->IsInteger());
}

TEST(JsonReader, DecodesEveryStandardEscapeAndUtf8)
{
    // The pair D83D DE00 is one character: 0x3D shifted left by ten plus 0x200 plus 0x10000 gives
    // U+1F600. The second element holds the same kind of characters as raw UTF-8.
    const JsonValue v = JsonReader::ParseStrict(R"(["\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00", "é😀"])");
    const QString expected = QStringLiteral("\"\\/\b\f\n\r\t") + QChar(0xE9) + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(v.At(0).ToString(), expected);
    EXPECT_EQ(v.At(1).ToString(), QString::fromUtf8("é😀"));
}

TEST(JsonReader, LookupIgnoringCaseFindsTheLastMatchingKey)
{
    // Both keys are kept although they differ only in case, so a lookup that ignores case has two
    // candidates and the later one wins.
    const JsonValue v = JsonReader::ParseTolerant(R"({"Theme": "Light", "other": 1, "THEME": "Dark"})");
    EXPECT_EQ(v.Find("theme"), nullptr);
    ASSERT_NE(v.Find("theme", JsonValue::KeyMatch::IgnoreCase), nullptr);
    EXPECT_EQ(v.Find("theme", JsonValue::KeyMatch::IgnoreCase)->ToString(), QStringLiteral("Dark"));
}

TEST(JsonReader, ErrorsCarryLineAndColumn)
{
    try {
        JsonReader::ParseStrict("{\n  \"a\": 1,\n  \"b\" 2\n}");
        // FAIL returns from the test without throwing, so the handler below cannot hide it.
        FAIL() << "no error";
    } catch (const JsonFormatError& e) {
        EXPECT_EQ(e.Line(), 3);
        EXPECT_EQ(e.Column(), 7);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("line 3, column 7")));
    }
}

TEST(JsonReader, RefusesNestingBeyondTheLimit)
{
    // Both texts are balanced, so depth alone decides: 64 open arrays are allowed and the 65th is
    // refused.
    const QByteArray deep = QByteArray(65, '[') + QByteArray(65, ']');
    EXPECT_THROW(JsonReader::ParseStrict(deep), JsonFormatError);
    const QByteArray ok = QByteArray(64, '[') + QByteArray(64, ']');
    EXPECT_NO_THROW(JsonReader::ParseStrict(ok));
}

// Values are not converted between kinds, with one exception: an integer may be read as a double.
// The text "21" is no number, 1 is no bool, and 2.0 is no integer because of its fraction.
TEST(JsonValue, TypedAccessIsStrict)
{
    const JsonValue v = JsonReader::ParseStrict(R"({"n": "21", "b": 1, "d": 2.0, "wide": 4294967296})");
    EXPECT_THROW(v.Find("n")->ToInt32(), InvalidDataError);
    EXPECT_THROW(v.Find("b")->ToBool(), InvalidDataError);
    EXPECT_THROW(v.Find("d")->ToInt32(), InvalidDataError);
    // 4294967296 is 2 to the power 32, so it must throw instead of being cut down to 0.
    EXPECT_THROW(v.Find("wide")->ToInt32(), InvalidDataError);
    EXPECT_EQ(v.Find("wide")->ToInt64(), 4294967296LL);
    EXPECT_THROW(v.Find("n")->Size(), InvalidDataError);
    EXPECT_DOUBLE_EQ(v.Find("b")->ToDouble(), 1.0);
}

} // namespace
