/*
 * Checks the settings file format from both sides: the exact text written, and what is accepted,
 * defaulted or refused when reading. Populate fills a config with sample values, and ExpectSame
 * compares two configs by their serialized text and by selected fields; the round-trip,
 * tolerant-reading and copy tests are built on these two. Malformed JSON is expected to raise
 * FormatError, while well-formed JSON of the wrong type raises InvalidDataError. The last tests
 * cover copying between configs and equality of records.
 */
#include "Norvane.Core/Config/ConfigSerializer.h"
#include "Norvane.Core/Errors.h"
#include "Norvane.Core/Json/JsonReader.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

// Puts CR LF between the lines but not after the last, so the expected file ends at its closing
// brace without a final line break.
QByteArray CrLf(std::initializer_list<const char*> lines)
{
    QByteArrayList list;
    for (const char* line : lines)
        list.append(line);
    return list.join("\r\n");
}

TEST(ConfigSerializer, DefaultFileIsExactlyTheGoldenText)
{
    // Key order, two-space indent and line ends all count, since the bytes are compared whole. The
    // two panel paths are absent because they have no value by default, whereas the empty editor
    // path is a value and is written as "".
    const QByteArray golden = CrLf({
        "{",
        "  \"version\": 1,",
        "  \"theme\": \"Dark\",",
        "  \"language\": \"en\",",
        "  \"showHiddenFiles\": false,",
        "  \"defaultSortColumn\": \"Name\",",
        "  \"defaultSortAscending\": true,",
        "  \"confirmDelete\": true,",
        "  \"confirmExit\": false,",
        "  \"deleteToRecycleBin\": true,",
        "  \"transferSpeedLimitKBps\": 0,",
        "  \"externalEditorPath\": \"\",",
        "  \"leftTabs\": [],",
        "  \"rightTabs\": [],",
        "  \"leftActiveTab\": 0,",
        "  \"rightActiveTab\": 0,",
        "  \"tabSets\": [],",
        "  \"keymap\": [],",
        "  \"colorRules\": [],",
        "  \"bookmarks\": [],",
        "  \"macros\": [],",
        "  \"toolbar\": [],",
        "  \"columns\": [],",
        "  \"connections\": [],",
        "  \"quickFolders\": [],",
        "  \"palette\": []",
        "}",
    });
    NorvaneConfig config;
    EXPECT_EQ(ConfigSerializer::Serialize(config), golden);
}

// Every record type with values, so that a key misspelt or out of order on either side
// shows up as a difference.
void Populate(NorvaneConfig& c)
{
    // Mixes characters beyond ASCII with <, & and >, which are ASCII but are expected to be
    // escaped in the file too.
    const QString nonAscii = QStringLiteral("Caf") + QChar(0xE9) + QStringLiteral(" <&> ") + QChar(0x65E5);
    c.SetVersion(3);
    c.SetTheme(QStringLiteral("Light"));
    c.SetLanguage(QStringLiteral("de"));
    c.SetShowHiddenFiles(true);
    c.SetDefaultSortColumn(QStringLiteral("Size"));
    c.SetDefaultSortAscending(false);
    c.SetConfirmDelete(false);
    c.SetConfirmExit(true);
    c.SetDeleteToRecycleBin(false);
    c.SetTransferSpeedLimitKBps(512);
    c.SetExternalEditorPath(QStringLiteral("/usr/bin/editor"));
    c.SetLeftPanelPath(QStringLiteral("/home/u/") + nonAscii);
    c.SetRightPanelPath(QStringLiteral("/tmp"));
    c.LeftTabs().append({ QStringLiteral("/a"), true });
    c.RightTabs().append({ QStringLiteral("/b"), false });
    c.SetLeftActiveTab(0);
    c.SetRightActiveTab(1);
    // The right side is an empty list, not a missing one; the two are different values and the
    // difference has to survive the round trip.
    c.TabSets().append(
        { QStringLiteral("work"), QList<TabConfig> { { QStringLiteral("/x"), false } }, QList<TabConfig> {}, 0, 2 });
    c.Keymap().append({ QStringLiteral("Ctrl+K, Ctrl+C"), QStringLiteral("file.copy") });
    c.ColorRules().append({ QStringLiteral("*.log"), QStringLiteral("Archive") });
    c.Bookmarks().append({ QStringLiteral("Home"), QStringLiteral("/home/u"), QStringLiteral("Places") });
    // The one bookmark without a category, which the round-trip test relies on when it counts the
    // "category" key once for two bookmarks.
    c.Bookmarks().append({ nonAscii, QStringLiteral("/srv"), std::nullopt });
    c.Macros().append({ QStringLiteral("m"), QStringList { QStringLiteral("a.b"), QStringLiteral("c.d") } });
    c.Toolbar().append({ QStringLiteral("file.copy"), QStringLiteral("action"), QString(), QString(),
        QStringLiteral("Copy"), QString::fromUtf8("\xF0\x9F\x93\x8B") });
    c.Columns().append({ QStringLiteral("size"), false, 120.5 });
    c.Connections().append(
        { QStringLiteral("c1"), QStringLiteral("Server"), QStringLiteral("G"), QStringLiteral("sftp"),
            QStringLiteral("example.test"), 2222, QStringLiteral("me"), false, QStringLiteral("/k"), true });
    c.QuickFolders().append({ QString(), QStringLiteral("Src"), QStringLiteral("/src"), false });
    c.Palette().append({ QStringLiteral("Archive"), QStringLiteral("#FF0000") });
}

// Equal text alone is not enough: a field the serializer forgot to write would be missing from
// both texts and go unnoticed. The direct comparisons catch that for the fields they name, so a
// new record list should be added here as well.
void ExpectSame(const NorvaneConfig& a, const NorvaneConfig& b)
{
    EXPECT_EQ(ConfigSerializer::Serialize(a), ConfigSerializer::Serialize(b));
    EXPECT_EQ(a.Theme(), b.Theme());
    EXPECT_EQ(a.LeftPanelPath(), b.LeftPanelPath());
    EXPECT_EQ(a.TabSets(), b.TabSets());
    EXPECT_EQ(a.Bookmarks(), b.Bookmarks());
    EXPECT_EQ(a.Macros(), b.Macros());
    EXPECT_EQ(a.Toolbar(), b.Toolbar());
    EXPECT_EQ(a.Columns(), b.Columns());
    EXPECT_EQ(a.Connections(), b.Connections());
    EXPECT_EQ(a.QuickFolders(), b.QuickFolders());
    EXPECT_EQ(a.Palette(), b.Palette());
}

TEST(ConfigSerializer, EveryRecordRoundTripsAndNonAsciiIsEscaped)
{
    NorvaneConfig config;
    Populate(config);
    const QByteArray text = ConfigSerializer::Serialize(config);
    // The cast matters where char is signed: byte 0xC3 would be -61 there and would pass the
    // comparison with 0x80.
    for (char ch : text)
        ASSERT_TRUE(static_cast<unsigned char>(ch) < 0x80) << "non-ASCII byte in the file";
    // Pins the escape style too: four hex digits in upper case, with <, & and > written as
    // escapes.
    EXPECT_TRUE(text.contains("Caf\\u00E9 \\u003C\\u0026\\u003E \\u65E5"));
    // A bookmark without a category has no key at all.
    EXPECT_EQ(text.count("\"category\""), 1);
    const auto back = ConfigSerializer::Deserialize(text);
    ASSERT_TRUE(back);
    ExpectSame(config, *back);
}

TEST(ConfigSerializer, MissingKeysKeepRootDefaultsButGiveRecordFieldsNoValue)
{
    // The connection has only an id and a host, the column only a key, the tab set only a name,
    // and the macro nothing, so the remaining fields show what a missing key turns into.
    const auto c = ConfigSerializer::Deserialize(R"({"theme": "Light", "connections": [{"id": "c", "host": "h"}],
        "columns": [{"key": "size"}], "tabSets": [{"name": "s"}], "macros": [{}]})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Theme(), QStringLiteral("Light"));
    EXPECT_EQ(c->Language(), QStringLiteral("en"));
    EXPECT_TRUE(c->ConfirmDelete());
    EXPECT_FALSE(c->LeftPanelPath().has_value());
    ASSERT_EQ(c->Connections().size(), 1);
    const NetworkConnectionConfig& conn = c->Connections()[0];
    // The reader gives 0 for the missing port, not the 21 that a default-constructed record holds.
    // Building the record with its defaults and then filling in the keys found would break this.
    EXPECT_EQ(conn.Port, 0);
    EXPECT_FALSE(conn.Protocol.has_value());
    EXPECT_FALSE(conn.Name.has_value());
    EXPECT_EQ(conn.Host, QStringLiteral("h"));
    EXPECT_FALSE(c->Columns()[0].Visible);
    EXPECT_FALSE(c->TabSets()[0].Left.has_value());
    EXPECT_FALSE(c->Macros()[0].Steps.has_value());
    // Records the system makes itself take the table's defaults instead.
    EXPECT_EQ(NetworkConnectionConfig().Port, 21);
    EXPECT_EQ(NetworkConnectionConfig().Protocol, QStringLiteral("ftp"));
    EXPECT_TRUE(ColumnConfig().Visible);
    // A missing record field is left out when written back.
    const QByteArray again = ConfigSerializer::Serialize(*c);
    // The field has no value after reading, so writing must omit the key instead of putting in
    // "ftp" or null.
    EXPECT_FALSE(again.contains("\"protocol\""));
    EXPECT_FALSE(again.contains("\"steps\""));
}

TEST(ConfigSerializer, NullListsReadAsEmptyAndNullElementsAreDropped)
{
    // Null appears here in four roles: as a whole list, as an element among records, as an element
    // among macro steps, and as a text setting.
    const auto c = ConfigSerializer::Deserialize(R"({"bookmarks": null, "connections": [null, {"id": "a"}, null],
        "tabSets": [{"name": "s", "left": null, "right": [null]}], "macros": [{"steps": ["x", null, "y"]}],
        "theme": null})");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Bookmarks().isEmpty());
    ASSERT_EQ(c->Connections().size(), 1);
    EXPECT_EQ(c->Connections()[0].Id, QStringLiteral("a"));
    // Both sides are present but empty. An optional without a value would not equal an empty list,
    // so this separates a null list from a missing key, which leaves the field without a value.
    EXPECT_EQ(c->TabSets()[0].Left, QList<TabConfig>());
    EXPECT_EQ(c->TabSets()[0].Right, QList<TabConfig>());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(c->Macros()[0].Steps, (QStringList { QStringLiteral("x"), QStringLiteral("y") }));
    // A text setting given as null has no value and is left out of the file.
    EXPECT_FALSE(c->Theme().has_value());
    EXPECT_FALSE(ConfigSerializer::Serialize(*c).contains("\"theme\""));
}

// Name becomes part of the generated test name, so it must be unique within the suite and made of
// letters, digits and underscores. Text is the raw file content.
struct TolerantCase
{
    const char* Name;
    QByteArray Text;
};

class ConfigTolerantReading : public ::testing::TestWithParam<TolerantCase>
{
};

TEST_P(ConfigTolerantReading, ReadsAsTheCanonicalForm)
{
    // The plain spelling of the settings that the cases express in other ways. A new case must
    // give the same theme, confirmExit and bookmark, or the comparison fails.
    const auto canonical = ConfigSerializer::Deserialize(
        R"({"theme": "Light", "confirmExit": true, "bookmarks": [{"name": "n", "path": "/p"}]})");
    const auto c = ConfigSerializer::Deserialize(GetParam().Text);
    ASSERT_TRUE(c);
    ExpectSame(*canonical, *c);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigTolerantReading,
    ::testing::Values(TolerantCase { "comments",
                          "// settings\n{/* look */ \"theme\": \"Light\", // dark is default\n"
                          "\"confirmExit\": true, \"bookmarks\": [{\"name\": \"n\", \"path\": \"/p\"}]}" },
        TolerantCase { "trailingCommas", R"({"theme": "Light", "confirmExit": true,
                                          "bookmarks": [{"name": "n", "path": "/p",},],})" },
        TolerantCase { "keysInOtherCase", R"({"Theme": "Light", "CONFIRMEXIT": true,
                                           "Bookmarks": [{"Name": "n", "PATH": "/p"}]})" },
        TolerantCase { "byteOrderMark",
            "\xEF\xBB\xBF{\"theme\": \"Light\", \"confirmExit\": true, "
            "\"bookmarks\": [{\"name\": \"n\", \"path\": \"/p\"}]}" },
        TolerantCase { "unknownKeysIgnored", R"({"theme": "Light", "future": {"x": [1]}, "confirmExit": true,
                                              "bookmarks": [{"name": "n", "path": "/p", "colour": 3}]})" },
        TolerantCase { "escapesInStrings", R"({"theme": "\u004Cight", "confirmExit": true,
                                            "bookmarks": [{"name": "\u006E", "path": "\/p"}]})" }),
    [](const ::testing::TestParamInfo<TolerantCase>& info) { return std::string(info.param.Name); });

// Name follows the same rule as in TolerantCase, since it also ends up in a test name.
struct TypeErrorCase
{
    const char* Name;
    QByteArray Text;
};

class ConfigTypeErrors : public ::testing::TestWithParam<TypeErrorCase>
{
};

// One value of the wrong type rejects the document as a whole; no partly filled config is
// returned.
TEST_P(ConfigTypeErrors, MakeTheWholeFileInvalid)
{
    EXPECT_THROW(ConfigSerializer::Deserialize(GetParam().Text), InvalidDataError);
}

// 4294967296 is 2 to the power 32, and cutting it to 32 bits would give 0, which is also the
// default speed limit, so the mistake would go unseen. Null is refused for flags and numbers,
// although the test above accepts it for text and lists.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigTypeErrors,
    ::testing::Values(TypeErrorCase { "quotedPort", R"({"connections": [{"id": "a", "port": "21"}]})" },
        TypeErrorCase { "fractionalInteger", R"({"version": 1.5})" },
        TypeErrorCase { "integerTooWide", R"({"transferSpeedLimitKBps": 4294967296})" },
        TypeErrorCase { "numberForFlag", R"({"confirmDelete": 1})" },
        TypeErrorCase { "nullForFlag", R"({"confirmDelete": null})" },
        TypeErrorCase { "nullForNumber", R"({"columns": [{"width": null}]})" },
        TypeErrorCase { "numberForText", R"({"theme": 2})" },
        TypeErrorCase { "objectForList", R"({"bookmarks": {"name": "n"}})" },
        TypeErrorCase { "textForRecord", R"({"bookmarks": ["n"]})" },
        TypeErrorCase { "numberForStep", R"({"macros": [{"steps": [1]}]})" }, TypeErrorCase { "arrayRoot", R"([])" }),
    [](const ::testing::TestParamInfo<TypeErrorCase>& info) { return std::string(info.param.Name); });

TEST(ConfigSerializer, NullDocumentYieldsNoSettings)
{
    // A null document is valid JSON, so it gives a null pointer instead of an exception; empty or
    // unfinished text is not JSON and throws.
    EXPECT_EQ(ConfigSerializer::Deserialize(" null "), nullptr);
    EXPECT_THROW(ConfigSerializer::Deserialize(""), FormatError);
    EXPECT_THROW(ConfigSerializer::Deserialize("{"), FormatError);
}

TEST(NorvaneConfig, CopyFromRefillsTheSameListObjects)
{
    NorvaneConfig target;
    target.Toolbar().append({ QStringLiteral("file.copy") });
    target.Bookmarks().append({ QStringLiteral("old"), QStringLiteral("/old"), std::nullopt });
    // The address is kept from before the copy, so the test can tell refilling the list from
    // replacing it. Code that holds a reference to a list depends on this.
    const QList<BookmarkConfig>* bookmarks = &target.Bookmarks();
    NorvaneConfig source;
    Populate(source);
    // The target's toolbar has a button at this point. A copy that appended, or that skipped empty
    // source lists, would leave it there.
    source.Toolbar().clear();
    target.CopyFrom(source);
    EXPECT_EQ(&target.Bookmarks(), bookmarks);
    EXPECT_EQ(*bookmarks, source.Bookmarks());
    EXPECT_TRUE(target.Toolbar().isEmpty());
    ExpectSame(target, source);
}

TEST(ConfigRecords, EqualityComparesEveryField)
{
    EXPECT_EQ((ColumnConfig { QStringLiteral("size"), true, 80 }), (ColumnConfig { QStringLiteral("size"), true, 80 }));
    EXPECT_NE((MacroConfig { QStringLiteral("m"), QStringList { QStringLiteral("a") } }),
        (MacroConfig { QStringLiteral("m"), QStringList { QStringLiteral("b") } }));
    // A category without a value and a category holding a null string are different, even though
    // both look blank.
    EXPECT_NE((BookmarkConfig { QStringLiteral("n"), QStringLiteral("/p"), std::nullopt }),
        (BookmarkConfig { QStringLiteral("n"), QStringLiteral("/p"), QString() }));
}

} // namespace
