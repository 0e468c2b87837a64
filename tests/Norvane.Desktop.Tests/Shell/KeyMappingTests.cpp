/*
 * Checks the two steps that turn a Qt key press into a shortcut. ToHotkey translates key,
 * modifiers and hardware code into the names the key map uses, and ChordMachine matches a run of
 * such strokes against a keymap. The translation cases are rows of one parameterized test and do
 * not depend on each other. The chord test feeds one machine in sequence, so a row there depends
 * on the prefix left pending by the row before it.
 */
#include "Norvane.App/Input/DefaultKeymap.h"
#include "Norvane.App/Input/Keymap.h"
#include "Norvane.Core/Config/KeyBindingConfig.h"
#include "Norvane.Desktop/Shell/ChordMachine.h"
#include "Norvane.Desktop/Shell/KeyMapping.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

struct KeyCase
{
    int Key;
    Qt::KeyboardModifiers Modifiers;
    // Zero stands for no hardware code; the name then has to come from Key and Modifiers.
    quint32 ScanCode;
    const char* Expected; // "" for none
    // Read only when a stroke is expected: rows with an empty Expected return before the
    // comparison.
    HotkeyModifiers ExpectedModifiers;
};

class ToHotkeyTable : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(ToHotkeyTable, NamesTheKeyAsTheKeyMapDoes)
{
    const KeyCase& c = GetParam();
    const std::optional<Hotkey> stroke = ToHotkey(c.Key, c.Modifiers, c.ScanCode);
    // An empty name means no stroke at all, not a stroke with an empty key, so the optional itself
    // must be unset.
    if (QByteArray(c.Expected).isEmpty()) {
        EXPECT_FALSE(stroke.has_value());
        return;
    }
    // Has to end the test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(stroke.has_value());
    EXPECT_EQ(stroke->Key(), QString::fromLatin1(c.Expected));
    EXPECT_EQ(stroke->Modifiers(), c.ExpectedModifiers);
}

constexpr auto None = HotkeyModifiers::None;
constexpr auto Shift = HotkeyModifiers::Shift;
// Qt gives keypad keys the same key codes as the main block plus this flag, so the flag alone
// separates NumPad1 from D1. It must not show up in the resulting modifiers: the keypad rows
// expect None.
const Qt::KeyboardModifiers Pad = Qt::KeypadModifier;

// The asterisk shows why the modifiers take part in the naming: with Shift it is D8, with the
// keypad flag it is Multiply. The section sign shows the hardware code at work: code 15 makes it
// D6.
INSTANTIATE_TEST_SUITE_P(Keys, ToHotkeyTable,
    ::testing::Values(
        // Ctrl+Shift+R reaches the key map as "R" with Control and Shift (1 + 4).
        KeyCase { Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, 0, "R",
            HotkeyModifiers::Control | HotkeyModifiers::Shift },
        KeyCase { Qt::Key_F7, Qt::AltModifier, 0, "F7", HotkeyModifiers::Alt },
        KeyCase { Qt::Key_F24, Qt::NoModifier, 0, "F24", None },
        KeyCase { Qt::Key_Super_L, Qt::MetaModifier, 0, "", None },
        KeyCase { Qt::Key_A, Qt::MetaModifier, 0, "A", HotkeyModifiers::Meta },
        KeyCase { Qt::Key_Return, Qt::NoModifier, 0, "Enter", None }, KeyCase { Qt::Key_Enter, Pad, 0, "Enter", None },
        KeyCase { Qt::Key_Backspace, Qt::NoModifier, 0, "Back", None },
        KeyCase { Qt::Key_Backtab, Qt::ShiftModifier, 0, "Tab", Shift },
        KeyCase { Qt::Key_PageDown, Qt::NoModifier, 0, "PageDown", None },
        // The digit row and the keypad digits are different keys.
        KeyCase { Qt::Key_1, Qt::NoModifier, 0, "D1", None }, KeyCase { Qt::Key_1, Pad, 0, "NumPad1", None },
        KeyCase { Qt::Key_0, Pad, 0, "NumPad0", None },
        // Shift+digit arrives as the shifted symbol and is named for its key again: from
        // the hardware code where there is one (any layout), else from the common layout.
        KeyCase { Qt::Key_Exclam, Qt::ShiftModifier, 0, "D1", Shift },
        KeyCase { Qt::Key_ParenRight, Qt::ShiftModifier, 0, "D0", Shift },
        KeyCase { Qt::Key_Asterisk, Qt::ShiftModifier, 0, "D8", Shift },
        KeyCase { Qt::Key_section, Qt::ShiftModifier, 15, "D6", Shift },
        KeyCase { Qt::Key_QuoteDbl, Qt::ShiftModifier, 11, "D2", Shift },
        // The keypad's operators are the key map's "+" "-" "*" "/"; the main block's are not.
        KeyCase { Qt::Key_Plus, Pad, 0, "Add", None }, KeyCase { Qt::Key_Minus, Pad, 0, "Subtract", None },
        KeyCase { Qt::Key_Asterisk, Pad, 0, "Multiply", None }, KeyCase { Qt::Key_Slash, Pad, 0, "Divide", None },
        KeyCase { Qt::Key_Minus, Qt::NoModifier, 0, "OemMinus", None },
        KeyCase { Qt::Key_Plus, Qt::ShiftModifier, 0, "OemPlus", Shift },
        KeyCase { Qt::Key_Equal, Qt::NoModifier, 0, "OemPlus", None },
        KeyCase { Qt::Key_unknown, Qt::NoModifier, 0, "", None },
        KeyCase { Qt::Key_Shift, Qt::ShiftModifier, 0, "", None }));

TEST(ModifierKeys, AreTheModifiersOnTheirOwn)
{
    for (int key : { Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta, Qt::Key_Super_L })
        EXPECT_TRUE(IsModifierKey(key)) << key;
    // Caps Lock is a lock and not a modifier that is held, so it counts as an ordinary key here.
    for (int key : { Qt::Key_A, Qt::Key_F5, Qt::Key_Tab, Qt::Key_CapsLock })
        EXPECT_FALSE(IsModifierKey(key)) << key;
}

Hotkey Ctrl(const char* key)
{
    return Hotkey(QString::fromLatin1(key), HotkeyModifiers::Control);
}

TEST(ChordMachineSteps, APrefixWaitsAndAStrayStepClearsIt)
{
    // The user's two-step chord comes before the defaults.
    const Keymap keymap
        = DefaultKeymap::Build({ KeyBindingConfig { QStringLiteral("Ctrl+K Ctrl+C"), QStringLiteral("file.copy") } });
    struct Stroke
    {
        Hotkey Key;
        ChordMachine::Outcome Outcome;
        const char* Action;
        // Number of steps the machine still holds after this stroke: 1 while a prefix waits, 0
        // after a match or a stray step.
        int PendingAfter;
    };
    // Ctrl+K alone is a prefix and waits; Ctrl+C then completes the chord and empties the machine.
    // F5 gives the same action in one step, which shows that the defaults still work beside the
    // user's binding.
    const QList<Stroke> strokes {
        { Ctrl("K"), ChordMachine::Outcome::Pending, "", 1 },
        { Ctrl("C"), ChordMachine::Outcome::Matched, "file.copy", 0 },
        { Ctrl("K"), ChordMachine::Outcome::Pending, "", 1 },
        // Not tried again as a chord of its own: the control receives it.
        { Ctrl("X"), ChordMachine::Outcome::Unbound, "", 0 },
        { Hotkey(QStringLiteral("F5")), ChordMachine::Outcome::Matched, "file.copy", 0 },
        { Ctrl("K"), ChordMachine::Outcome::Pending, "", 1 },
        { Ctrl("R"), ChordMachine::Outcome::Unbound, "", 0 },
    };
    // One machine serves all rows; a fresh one for each stroke would lose the prefix and no chord
    // could match.
    ChordMachine machine;
    for (const Stroke& s : strokes) {
        const ChordMachine::Step step = machine.Feed(s.Key, keymap);
        EXPECT_EQ(step.Result, s.Outcome) << s.Key.ToString().toStdString();
        EXPECT_EQ(step.ActionId, QString::fromLatin1(s.Action)) << s.Key.ToString().toStdString();
        EXPECT_EQ(machine.Pending().size(), s.PendingAfter) << s.Key.ToString().toStdString();
    }
}

} // namespace
