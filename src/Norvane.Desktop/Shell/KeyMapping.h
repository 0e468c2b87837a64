#pragma once

#include "Norvane.App/Input/Hotkey.h"

#include <QtGlobal>

#include <optional>

namespace Norvane {

// The program's name of a toolkit key: "A".."Z", "D0".."D9" for the main digits,
// "NumPad0".."NumPad9" and "Add", "Subtract", "Multiply", "Divide", "Decimal" for the
// keypad, "F1".."F24", "Enter", "Tab", "Back", "Escape", "Space", the cursor and editing
// keys, and "Oem…" for the punctuation keys of the main block. With Shift held the digit
// row arrives as its shifted symbol ("!" for Shift+1); it is named for its key again ("D1"),
// from the hardware key code where the platform gives one, else from the common layout.
// None for keys that have no name here.
std::optional<QString> KeyName(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode = 0);

// The toolkit's key and modifiers as a key stroke of the key map; none for keys without a
// name. Control, Alt, Shift and Meta map to the stroke's own flags.
std::optional<Hotkey> ToHotkey(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode = 0);

HotkeyModifiers ToHotkeyModifiers(Qt::KeyboardModifiers modifiers);

// Shift, Ctrl, Alt, AltGr and the Super/Meta keys pressed on their own.
bool IsModifierKey(int key);

} // namespace Norvane
