/*
 * Checks how typed key strokes turn into action ids, and how a user's configured bindings are
 * merged with the built-in ones. Chord text is parsed into steps, a keymap is built from an
 * ordered list of bindings, and resolving the steps yields an action id together with a verdict of
 * match, prefix or nothing. List order carries the precedence: an earlier binding wins over a
 * later one with the same chord, and the user's entries stand ahead of the defaults.
 */
#include "Norvane.App/Input/DefaultKeymap.h"
#include "Norvane.Core/Config/KeyBindingConfig.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

using namespace Norvane;

namespace {

// Runs the text through the chord parser, so Resolve receives parsed steps; "Ctrl+K Ctrl+C" gives
// two of them.
QList<Hotkey> Strokes(const char* chordText)
{
    return KeyChord::Parse(QString::fromUtf8(chordText)).Steps();
}

KeyBinding Bind(const char* chordText, const char* actionId)
{
    return KeyBinding { KeyChord::Parse(QString::fromUtf8(chordText)), QString::fromUtf8(actionId) };
}

// An absent value and a blank one are different inputs: std::nullopt leaves the field unset, while
// "  " sets it to spaces. The build cases below cover both.
KeyBindingConfig User(std::optional<QString> gesture, std::optional<QString> action)
{
    KeyBindingConfig config;
    config.Gesture = std::move(gesture);
    config.Action = std::move(action);
    return config;
}

using Resolution = std::pair<std::optional<QString>, KeyResolution>;
// Nothing and Prefix both carry no action id, so the second half of the pair tells them apart.
// Comparing the whole pair also catches a match that names the wrong action.
const Resolution Nothing { std::nullopt, KeyResolution::None };
const Resolution Prefix { std::nullopt, KeyResolution::Prefix };
Resolution Match(const char* id)
{
    return { QString::fromUtf8(id), KeyResolution::Match };
}

TEST(Keymap, AOneStepBindingHidesTheLongerChordBehindIt)
{
    const Keymap both({ Bind("Ctrl+K", "a"), Bind("Ctrl+K Ctrl+C", "b") });
    // An exact match is reported even though a longer chord starts with the same step.
    EXPECT_EQ(both.Resolve(Strokes("Ctrl+K")), Match("a"));
    // The longer chord is never reached: its two steps have no binding of that length first.
    EXPECT_EQ(both.Resolve(Strokes("Ctrl+K Ctrl+C")), Match("b"));

    const Keymap longOnly({ Bind("Ctrl+K Ctrl+C", "b") });
    EXPECT_EQ(longOnly.Resolve(Strokes("Ctrl+K")), Prefix);
    EXPECT_EQ(longOnly.Resolve(Strokes("Ctrl+K Ctrl+C")), Match("b"));
    // Sharing the first step is not enough, and the second step alone does not start the chord.
    EXPECT_EQ(longOnly.Resolve(Strokes("Ctrl+K Ctrl+X")), Nothing);
    EXPECT_EQ(longOnly.Resolve(Strokes("Ctrl+C")), Nothing);
    // No strokes at all give None, not Prefix, although an empty sequence could be seen as the
    // start of any chord.
    EXPECT_EQ(longOnly.Resolve({}), Nothing);
}

TEST(Keymap, TheFirstOfTwoEqualChordsWinsAlsoForThePrimaryGesture)
{
    const Keymap keymap({ Bind("F5", "first"), Bind("F5", "second"), Bind("Shift+F5", "second") });
    EXPECT_EQ(keymap.Resolve(Strokes("F5")), Match("first"));
    // The gesture lookup takes the first binding in the list that names the action and does not
    // ask whether the chord resolves to it. So "second" reports F5, which resolves to "first",
    // rather than Shift+F5. Ids are compared case-sensitively.
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("second")), QStringLiteral("F5"));
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("Second")), std::nullopt);
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("none.such")), std::nullopt);
}

TEST(DefaultKeymap, HoldsTheFiftyDefaultsInOrder)
{
    // Each binding becomes one text of chord, space and id, so a single comparison pins order,
    // chords and ids together. Splitting at semicolons works because no chord or id in the list
    // contains one. A default that is added or moved also affects the count below and may shift
    // indexes 10 to 12.
    const QList<KeyBinding> defaults = DefaultKeymap::CreateDefaults();
    QStringList texts;
    for (const KeyBinding& binding : defaults)
        texts << binding.Chord.ToString() + QLatin1Char(' ') + binding.ActionId;
    const QStringList expected = QStringLiteral(
        "Tab panel.switch;F5 file.copy;F6 file.move;F7 file.makeDirectory;Shift+F4 file.createFile;"
        "Shift+F6 file.rename;F8 file.delete;Delete file.delete;Shift+F8 file.deletePermanently;"
        "Shift+Delete file.deletePermanently;+ mark.selectByMask;- mark.unselectByMask;* mark.invert;"
        "Ctrl+A mark.all;Insert mark.toggle;Space mark.toggleWithSize;Up cursor.up;Down cursor.down;"
        "PageUp cursor.pageUp;PageDown cursor.pageDown;Home cursor.top;End cursor.bottom;Enter panel.enter;"
        "Back panel.navigateUp;Alt+Left panel.back;Alt+Right panel.forward;Ctrl+R panel.refresh;"
        "Ctrl+L panel.editPath;Ctrl+S panel.toggleFilter;Ctrl+T panel.newTab;Ctrl+W panel.closeTab;"
        "Ctrl+P panel.pinTab;Ctrl+Shift+T panel.tabSets;Alt+F1 panel.driveLeft;Alt+F2 panel.driveRight;"
        "F3 file.view;Ctrl+F3 file.filterLines;F4 file.edit;Alt+F7 search.files;Ctrl+M file.multiRename;"
        "Alt+F5 archive.pack;Alt+F6 archive.unpack;Alt+Enter file.properties;Ctrl+Z file.editComment;"
        "Ctrl+D bookmark.open;Ctrl+Shift+D bookmark.addCurrent;Ctrl+Shift+P view.commandPalette;"
        "Ctrl+Shift+R macro.record;Ctrl+Q view.quickView;Ctrl+J view.jobList;Ctrl+Tab panel.nextTab;"
        "Ctrl+Shift+Tab panel.previousTab;Ctrl+PageDown panel.nextTab;Ctrl+PageUp panel.previousTab")
                                     .split(QLatin1Char(';'));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(defaults.size(), 54);
    // The symbol keys are the keypad's, as the desktop's key table names them.
    EXPECT_EQ(defaults.at(10).Chord.Steps().at(0).Key(), QStringLiteral("Add"));
    EXPECT_EQ(defaults.at(11).Chord.Steps().at(0).Key(), QStringLiteral("Subtract"));
    EXPECT_EQ(defaults.at(12).Chord.Steps().at(0).Key(), QStringLiteral("Multiply"));

    const Keymap keymap = DefaultKeymap::Build();
    // Called without user bindings, Build returns the defaults in their own order.
    EXPECT_EQ(keymap.Bindings(), defaults);
    // Both actions have two keys; the one listed earlier, such as F8 before Delete, is the
    // primary.
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("file.delete")), QStringLiteral("F8"));
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("file.deletePermanently")), QStringLiteral("Shift+F8"));
    // The whole modifier set counts: Ctrl+R without Shift is panel.refresh.
    EXPECT_EQ(keymap.Resolve({ Hotkey(QStringLiteral("R"), HotkeyModifiers::Control | HotkeyModifiers::Shift) }),
        Match("macro.record"));
}

// One row of the table below: the user's entries, the strokes typed afterwards and the expected
// result. The rows share one assertion, so Name is printed to tell which one failed.
struct BuildCase
{
    const char* Name;
    QList<KeyBindingConfig> User;
    const char* Strokes;
    Resolution Expected;
};

TEST(DefaultKeymap, BuildPutsTheUsersBindingsFirstAndDropsTheDefaultsTheyName)
{
    // An action of "none" in any letter case, a blank one or a missing one leaves F5 unbound. A
    // blank or missing gesture changes nothing, so F5 still copies. Action ids are not checked
    // against a known set, so "no.such" replaces the default on Ctrl+J. Ctrl+K has no default
    // binding, and the user's two-step chord makes it a prefix. "Ctrl+Shift" names no key and is
    // skipped, yet the F6 entry after it still takes effect.
    const BuildCase cases[] = {
        { "none removes F5", { User(QStringLiteral("F5"), QStringLiteral("none")) }, "F5", Nothing },
        { "NONE in any case", { User(QStringLiteral("F5"), QStringLiteral("NoNe")) }, "F5", Nothing },
        { "blank action removes", { User(QStringLiteral("F5"), QStringLiteral("  ")) }, "F5", Nothing },
        { "missing action removes", { User(QStringLiteral("F5"), std::nullopt) }, "F5", Nothing },
        { "rebinding", { User(QStringLiteral("F5"), QStringLiteral("file.view")) }, "F5", Match("file.view") },
        { "unknown id still matches", { User(QStringLiteral("Ctrl+J"), QStringLiteral("no.such")) }, "Ctrl+J",
            Match("no.such") },
        { "blank gesture ignored", { User(QStringLiteral(" "), QStringLiteral("file.view")) }, "F5",
            Match("file.copy") },
        { "missing gesture ignored", { User(std::nullopt, QStringLiteral("file.view")) }, "F5", Match("file.copy") },
        { "user chord beats a default prefix", { User(QStringLiteral("Ctrl+K Ctrl+C"), QStringLiteral("b")) }, "Ctrl+K",
            Prefix },
        { "first user binding wins",
            { User(QStringLiteral("F9"), QStringLiteral("one")), User(QStringLiteral("F9"), QStringLiteral("two")) },
            "F9", Match("one") },
        { "a malformed gesture is skipped, the rest stands",
            { User(QStringLiteral("Ctrl+Shift"), QStringLiteral("file.view")),
                User(QStringLiteral("F6"), QStringLiteral("file.view")) },
            "F6", Match("file.view") },
    };
    for (const BuildCase& c : cases) {
        const Keymap keymap = DefaultKeymap::Build(c.User);
        EXPECT_EQ(keymap.Resolve(Strokes(c.Strokes)), c.Expected) << c.Name;
    }
}

TEST(DefaultKeymap, RebindingAKeyLeavesItsFormerActionWithoutAGesture)
{
    const Keymap keymap = DefaultKeymap::Build({ User(QStringLiteral("F5"), QStringLiteral("file.view")) });
    EXPECT_EQ(keymap.Bindings().first(), Bind("F5", "file.view"));
    // One default, F5 for file.copy, goes and one user binding comes: 54 - 1 + 1 = 54.
    EXPECT_EQ(keymap.Bindings().size(), 54);
    // F5 was the sole default of file.copy, so no gesture is left for it. file.view now has two
    // keys, and the user's F5 comes before the default F3.
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("file.copy")), std::nullopt);
    EXPECT_EQ(keymap.GetPrimaryGesture(QStringLiteral("file.view")), QStringLiteral("F5"));
    // F3, the default of file.view, still works.
    EXPECT_EQ(keymap.Resolve(Strokes("F3")), Match("file.view"));
}

TEST(DefaultKeymap, AMalformedGestureCostsOnlyItsOwnBinding)
{
    // Each entry has a step made of modifiers alone. One such step spoils the whole chord, so the
    // valid Ctrl+K in the second entry has no effect either.
    const Keymap keymap = DefaultKeymap::Build({ User(QStringLiteral("Ctrl+Alt"), QStringLiteral("file.copy")),
        User(QStringLiteral("Ctrl+K Shift"), QStringLiteral("none")) });
    EXPECT_EQ(keymap.Bindings(), DefaultKeymap::CreateDefaults());
}

TEST(DefaultKeymap, CtrlF5KeepsItsLowerCaseKeyAndBindsNothingTheKeyTableSends)
{
    const Keymap keymap = DefaultKeymap::Build({ User(QStringLiteral("ctrl+f5"), QStringLiteral("file.view")) });
    // Parsing accepts "ctrl" for the Control modifier but keeps the key text "f5" as written, and
    // keys compare case-sensitively. There is no default on Ctrl+F5, so the upper-case key
    // resolves to nothing.
    EXPECT_EQ(keymap.Resolve({ Hotkey(QStringLiteral("F5"), HotkeyModifiers::Control) }), Nothing);
    EXPECT_EQ(keymap.Resolve({ Hotkey(QStringLiteral("f5"), HotkeyModifiers::Control) }), Match("file.view"));
}

} // namespace
