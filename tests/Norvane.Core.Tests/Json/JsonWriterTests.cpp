/*
 * The exact bytes the writer produces are pinned here for layout, escaping and numbers. Where
 * content could be lost, the output is also parsed again with the strict reader and compared with
 * the input, so a change to either side can break these tests.
 */
#include "Norvane.Core/Json/JsonReader.h"
#include "Norvane.Core/Json/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Norvane;

namespace {

// Empty arrays and objects stay on one line even in the indented form, and no line break follows
// the last brace.
TEST(JsonWriter, IndentedLayoutUsesTwoSpacesCrLfAndSpaceAfterColon)
{
    JsonValue root = JsonValue::MakeObject();
    root.Set("a", 1);
    root.Set("list", JsonValue::MakeArray());
    JsonValue items = JsonValue::MakeArray();
    JsonValue item = JsonValue::MakeObject();
    item.Set("x", true);
    // A default-constructed value is written as null.
    item.Set("y", JsonValue());
    items.Append(item);
    items.Append(JsonValue::MakeObject());
    root.Set("items", items);
    EXPECT_EQ(JsonWriter::Write(root),
        QByteArray("{\r\n  \"a\": 1,\r\n  \"list\": [],\r\n  \"items\": [\r\n    {\r\n      \"x\": true,\r\n"
                   "      \"y\": null\r\n    },\r\n    {}\r\n  ]\r\n}"));
    EXPECT_EQ(JsonWriter::Write(root, JsonWriteOptions::Compact()),
        QByteArray(R"({"a":1,"list":[],"items":[{"x":true,"y":null},{}]})"));
}

TEST(JsonWriter, SafeEscapingCoversTheListedCharactersAndNonAscii)
{
    const QString text = QStringLiteral("<>&'\"+`\\/\b\t\n\f\r") + QChar(0x01) + QChar(0x7F) + QChar(0xE9)
        + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("ok");
    const QByteArray written = JsonWriter::Write(JsonValue(text));
    EXPECT_EQ(written,
        QByteArray(R"("\u003C\u003E\u0026\u0027\u0022\u002B\u0060\\/\b\t\n\f\r\u0001\u007F\u00E9\uD83D\uDE00ok")"));
    EXPECT_EQ(JsonReader::ParseStrict(written).ToString(), text);
}

TEST(JsonWriter, MinimalEscapingKeepsUtf8)
{
    // The last unit is half of a surrogate pair. It has no UTF-8 form, so it has to be escaped
    // even here, and the strict reader must take it back.
    const QString text = QStringLiteral("a\"<") + QChar(0xE9) + QChar(0x01) + QChar(0xD800);
    const QByteArray written
        = JsonWriter::Write(JsonValue(text), { false, 0, {}, JsonWriteOptions::Escaping::Minimal });
    EXPECT_EQ(written, QByteArray("\"a\\\"<\xC3\xA9\\u0001\\uD800\""));
    EXPECT_EQ(JsonReader::ParseStrict(written).ToString(), text);
}

TEST(JsonWriter, NumbersRoundTripExactly)
{
    JsonValue array = JsonValue::MakeArray();
    const qint64 big = std::numeric_limits<qint64>::max();
    array.Append(big);
    array.Append(0.1);
    // Written without a fraction, so this double comes back in the form of an integer.
    array.Append(120.0);
    array.Append(-2.5e-8);
    const QByteArray written = JsonWriter::Write(array, JsonWriteOptions::Compact());
    EXPECT_EQ(written, QByteArray("[9223372036854775807,0.1,120,-2.5e-08]"));
    const JsonValue back = JsonReader::ParseStrict(written);
    EXPECT_EQ(back.At(0).ToInt64(), big);
    // Compared exactly and not with a tolerance, because the written digits must lead back to the
    // same double.
    EXPECT_EQ(back.At(1).ToDouble(), 0.1);
    EXPECT_EQ(back.At(3).ToDouble(), -2.5e-8);
}

// JSON has no notation for NaN or infinity, so writing them throws rather than producing text a
// reader would refuse.
TEST(JsonWriter, RefusesNumbersJsonCannotHold)
{
    EXPECT_THROW(JsonWriter::Write(JsonValue(std::nan(""))), InvalidDataError);
    EXPECT_THROW(JsonWriter::Write(JsonValue(std::numeric_limits<double>::infinity())), InvalidDataError);
}

} // namespace
