/*
 * Pins down how key texts are read, normalized, compared and printed, first for single strokes and
 * then for chords made of several. A stroke is a key name plus a set of modifiers, and the key
 * name goes through the same normalization whether it comes from a parsed text or from the
 * constructor. A chord splits its text at blanks and parses each part as a stroke, so errors in a
 * part surface from the chord as well. Printing gives one canonical form, and parsing that form
 * must return an equal value.
 */
#include "Norvane.App/Input/Hotkey.h"
#include "Norvane.App/Input/KeyChord.h"
#include "Norvane.Core/Errors.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

constexpr auto Ctrl = HotkeyModifiers::Control;
constexpr auto Alt = HotkeyModifiers::Alt;
constexpr auto Shift = HotkeyModifiers::Shift;
constexpr auto Meta = HotkeyModifiers::Meta;
constexpr auto NoMods = HotkeyModifiers::None;

// One gesture text with the key, modifiers and canonical text expected from it. Key is the stored
// name and Printed the shown one, and they may differ: "Alt+1" stores "D1" but prints "1".
struct ParseCase
{
    const char* Text;
    const char* Key;
    HotkeyModifiers Modifiers;
    const char* Printed;
};

class HotkeyParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(HotkeyParse, ReadsKeyAndModifiersAndPrintsTheCanonicalText)
{
    const ParseCase& c = GetParam();
    const Hotkey hotkey = Hotkey::Parse(QString::fromUtf8(c.Text));
    EXPECT_EQ(hotkey.Key(), QString::fromUtf8(c.Key));
    EXPECT_EQ(hotkey.Modifiers(), c.Modifiers);
    // The order of modifiers in the input is lost: "Shift+Ctrl+P" prints as "Ctrl+Shift+P".
    EXPECT_EQ(hotkey.ToString(), QString::fromUtf8(c.Printed));
    // The printed text reads back to the same stroke.
    EXPECT_EQ(Hotkey::Parse(hotkey.ToString()), hotkey);
}

// The plus sign is both separator and key. "Ctrl++" and the unfinished "Ctrl+" both mean Ctrl with
// "Add", and a lone "+" is "Add" without modifiers. If several parts are keys the last one wins,
// so "a+b" gives "B". Repeated modifiers such as "cmd+command" collapse into one, and blanks
// around the parts are ignored.
INSTANTIATE_TEST_SUITE_P(Gestures, HotkeyParse,
    testing::Values(ParseCase { "ctrl+shift+p", "P", Ctrl | Shift, "Ctrl+Shift+P" },
        ParseCase { "Shift+Ctrl+P", "P", Ctrl | Shift, "Ctrl+Shift+P" }, ParseCase { "Alt+1", "D1", Alt, "Alt+1" },
        ParseCase { "Ctrl++", "Add", Ctrl, "Ctrl++" }, ParseCase { "Ctrl+", "Add", Ctrl, "Ctrl++" },
        ParseCase { "+", "Add", NoMods, "+" }, ParseCase { "-", "Subtract", NoMods, "-" },
        ParseCase { "*", "Multiply", NoMods, "*" }, ParseCase { "Ctrl+/", "Divide", Ctrl, "Ctrl+/" },
        ParseCase { "a+b", "B", NoMods, "B" }, ParseCase { "Option+X", "X", Alt, "Alt+X" },
        ParseCase { "opt+x", "X", Alt, "Alt+X" }, ParseCase { "CTL + x", "X", Ctrl, "Ctrl+X" },
        ParseCase { "control+x", "X", Ctrl, "Ctrl+X" }, ParseCase { "win+e", "E", Meta, "Meta+E" },
        ParseCase { "Super+E", "E", Meta, "Meta+E" }, ParseCase { "cmd+command+e", "E", Meta, "Meta+E" },
        ParseCase { "Ctrl+Alt+Shift+Meta+Delete", "Delete", Ctrl | Alt | Shift | Meta, "Ctrl+Alt+Shift+Meta+Delete" },
        ParseCase { "return", "Enter", NoMods, "Enter" }, ParseCase { "Shift+del", "Delete", Shift, "Shift+Delete" },
        ParseCase { "pgdn", "PageDown", NoMods, "PageDown" }, ParseCase { "Alt+F7", "F7", Alt, "Alt+F7" },
        // Outside the alias table a name keeps its case: "f5" is not the key table's "F5".
        ParseCase { "ctrl+f5", "f5", Ctrl, "Ctrl+f5" }, ParseCase { "  Alt + Left  ", "Left", Alt, "Alt+Left" }));

TEST(Hotkey, NormalizesSingleCharactersAndAliases)
{
    // Single letters become upper case, also beyond ASCII, and a digit gets a leading "D". Aliases
    // match in any case, so "RETURN" gives "Enter". A longer name outside the table, like "f5",
    // passes through unchanged, and so does a single character with no special name, like ".".
    const std::pair<const char*, const char*> cases[] = {
        { "a", "A" },
        { "\u00e9", "\u00c9" },
        { "7", "D7" },
        { "+", "Add" },
        { "-", "Subtract" },
        { "*", "Multiply" },
        { "/", "Divide" },
        { ".", "." },
        { " x ", "X" },
        { "RETURN", "Enter" },
        { "Esc", "Escape" },
        { "pgup", "PageUp" },
        { "PageDown", "PageDown" },
        { "pgdown", "PageDown" },
        { "spacebar", "Space" },
        { "BackSpace", "Back" },
        { "ins", "Insert" },
        { "plus", "Add" },
        { "num+", "Add" },
        { "minus", "Subtract" },
        { "num-", "Subtract" },
        { "star", "Multiply" },
        { "num*", "Multiply" },
        { "num/", "Divide" },
        { "OemPlus", "OemPlus" },
        { "f5", "f5" },
        { "NumPad1", "NumPad1" },
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(Hotkey::NormalizeKey(QString::fromUtf8(name)), QString::fromUtf8(key)) << name;
    // The constructor normalises as well.
    EXPECT_EQ(Hotkey(QStringLiteral("return")).Key(), QStringLiteral("Enter"));
    // Only "D" followed by exactly one digit is shortened for display. "DX" has no digit and "D10"
    // has two, so both stay whole.
    EXPECT_EQ(Hotkey::DisplayKey(QStringLiteral("D0")), QStringLiteral("0"));
    EXPECT_EQ(Hotkey::DisplayKey(QStringLiteral("DX")), QStringLiteral("DX"));
    EXPECT_EQ(Hotkey::DisplayKey(QStringLiteral("D10")), QStringLiteral("D10"));
}

TEST(Hotkey, EqualityIsOrdinalOnKeyAndModifiers)
{
    EXPECT_EQ(Hotkey(QStringLiteral("F5"), Ctrl), Hotkey(QStringLiteral("F5"), Ctrl));
    // Equal strokes must hash alike, or lookups in a QHash would miss them.
    EXPECT_EQ(qHash(Hotkey(QStringLiteral("F5"), Ctrl)), qHash(Hotkey(QStringLiteral("F5"), Ctrl)));
    // The comparison respects case, so the lower-case name that normalization lets through is a
    // different key.
    EXPECT_NE(Hotkey(QStringLiteral("F5"), Ctrl), Hotkey(QStringLiteral("f5"), Ctrl));
    EXPECT_NE(Hotkey(QStringLiteral("F5"), Ctrl), Hotkey(QStringLiteral("F5"), Alt));
}

TEST(Hotkey, RejectsBlankTextsAndGesturesWithoutAKey)
{
    // Blank input is an argument error and names the parameter at fault: "text" for the parser,
    // "key" for the constructor.
    for (const char* blank : { "", "   " }) {
        try {
            Hotkey::Parse(QString::fromUtf8(blank));
            ADD_FAILURE() << "no error for '" << blank << "'";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.ParamName(), QStringLiteral("text"));
        }
        try {
            Hotkey(QString::fromUtf8(blank));
            ADD_FAILURE() << "no error for key '" << blank << "'";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.ParamName(), QStringLiteral("key"));
        }
    }
    // These texts are not blank but consist of modifiers alone, which is a format error. "+Ctrl"
    // belongs here too: its leading plus is taken as a separator with nothing before it, not as
    // the "Add" key.
    for (const char* text : { "Ctrl+Shift", "alt", "+Ctrl" }) {
        try {
            Hotkey::Parse(QString::fromUtf8(text));
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const FormatError& error) {
            // The message quotes the text as it was typed, which lets a user find the bad entry.
            EXPECT_EQ(error.Message(), QStringLiteral("No key in gesture '%1'.").arg(QString::fromUtf8(text)));
        }
    }
}

TEST(KeyChord, ParsesStepsSeparatedByBlanksAndPrintsThemBack)
{
    // Extra blanks at the ends and between the steps produce no empty steps, and each step is
    // normalized, so "ctrl+c" is stored with the key "C".
    const KeyChord chord = KeyChord::Parse(QStringLiteral(" Ctrl+K  ctrl+c "));
    ASSERT_EQ(chord.Steps().size(), 2);
    EXPECT_EQ(chord.Steps().at(0), Hotkey(QStringLiteral("K"), Ctrl));
    EXPECT_EQ(chord.Steps().at(1), Hotkey(QStringLiteral("C"), Ctrl));
    EXPECT_EQ(chord.ToString(), QStringLiteral("Ctrl+K Ctrl+C"));
    EXPECT_EQ(KeyChord::Parse(chord.ToString()), chord);
    EXPECT_EQ(qHash(KeyChord::Parse(QStringLiteral("ctrl+k ctrl+c"))), qHash(chord));
    // Two steps, Ctrl with "Add" and then plain "Add": the blank separates steps while the plus
    // signs stay within theirs.
    EXPECT_EQ(KeyChord::Parse(QStringLiteral("Ctrl++ +")).ToString(), QStringLiteral("Ctrl++ +"));
}

TEST(KeyChord, ComparesPrefixesAndWholeSequences)
{
    const KeyChord chord = KeyChord::Parse(QStringLiteral("Ctrl+K Ctrl+C"));
    const Hotkey k(QStringLiteral("K"), Ctrl);
    const Hotkey c(QStringLiteral("C"), Ctrl);
    // The empty sequence is a prefix of every chord, as before the first stroke. A whole chord is
    // also its own prefix, so StartsWith alone cannot tell a finished chord from a pending one;
    // Matches does that by requiring the full length.
    EXPECT_TRUE(chord.StartsWith({}));
    EXPECT_TRUE(chord.StartsWith({ k }));
    EXPECT_TRUE(chord.StartsWith({ k, c }));
    EXPECT_FALSE(chord.StartsWith({ c }));
    // A sequence longer than the chord is no prefix, even though its first two strokes agree.
    EXPECT_FALSE(chord.StartsWith({ k, c, c }));
    EXPECT_FALSE(chord.Matches({ k }));
    EXPECT_TRUE(chord.Matches({ k, c }));
    EXPECT_NE(chord, KeyChord({ k }));
}

TEST(KeyChord, RejectsBlankTextsAndEmptyStepLists)
{
    try {
        KeyChord::Parse(QStringLiteral(" "));
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.ParamName(), QStringLiteral("text"));
    }
    try {
        // A chord always has at least one step, which lets callers take the last step without
        // checking for an empty list.
        KeyChord(QList<Hotkey> {});
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.ParamName(), QStringLiteral("steps"));
        EXPECT_EQ(error.Message(), QStringLiteral("A chord needs at least one step."));
    }
    // The first step is fine, but "Shift" has no key, and one bad step rejects the whole chord.
    EXPECT_THROW(KeyChord::Parse(QStringLiteral("Ctrl+K Shift")), FormatError);
}

} // namespace
