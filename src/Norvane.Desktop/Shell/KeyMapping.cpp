/*
 * Turns a toolkit key event into the layout-neutral stroke that the key map is searched with.
 * ToHotkey asks KeyName for the key's name and ToHotkeyModifiers for the held flags, and joins the
 * two; a key without a name gives no stroke. KeyName tries code ranges and lookup tables in a
 * fixed order, and the first hit wins, so the order decides keys that stand in several tables.
 * Nothing is kept between calls except the constant tables.
 */
#include "Norvane.Desktop/Shell/KeyMapping.h"

#include <QHash>

namespace Norvane {

namespace {

// X11 and Wayland hand over the hardware key code (evdev + 8): 10..19 is the digit row
// 1..9, 0 on every layout.
constexpr quint32 FirstDigitRowCode = 10;
constexpr quint32 LastDigitRowCode = 19;

// Looked up whatever modifiers are held. Qt reports Shift+Tab as Key_Backtab, so both codes share
// "Tab" and the Shift flag alone tells the strokes apart.
const QHash<int, QString>& NamedKeys()
{
    // Built on the first call and never changed afterwards, so the returned reference and
    // iterators into it stay valid.
    static const QHash<int, QString> keys {
        { Qt::Key_Return, QStringLiteral("Enter") },
        { Qt::Key_Enter, QStringLiteral("Enter") },
        { Qt::Key_Tab, QStringLiteral("Tab") },
        { Qt::Key_Backtab, QStringLiteral("Tab") },
        { Qt::Key_Backspace, QStringLiteral("Back") },
        { Qt::Key_Escape, QStringLiteral("Escape") },
        { Qt::Key_Space, QStringLiteral("Space") },
        { Qt::Key_PageUp, QStringLiteral("PageUp") },
        { Qt::Key_PageDown, QStringLiteral("PageDown") },
        { Qt::Key_Home, QStringLiteral("Home") },
        { Qt::Key_End, QStringLiteral("End") },
        { Qt::Key_Left, QStringLiteral("Left") },
        { Qt::Key_Up, QStringLiteral("Up") },
        { Qt::Key_Right, QStringLiteral("Right") },
        { Qt::Key_Down, QStringLiteral("Down") },
        { Qt::Key_Insert, QStringLiteral("Insert") },
        { Qt::Key_Delete, QStringLiteral("Delete") },
        { Qt::Key_Pause, QStringLiteral("Pause") },
        { Qt::Key_Print, QStringLiteral("PrintScreen") },
        { Qt::Key_Menu, QStringLiteral("Apps") },
        { Qt::Key_Clear, QStringLiteral("Clear") },
    };
    return keys;
}

// The punctuation keys of the main block, named as the key table names them; the shifted
// symbol of a key names the same key.
const QHash<int, QString>& MainBlockKeys()
{
    static const QHash<int, QString> keys {
        { Qt::Key_Equal, QStringLiteral("OemPlus") },
        { Qt::Key_Plus, QStringLiteral("OemPlus") },
        { Qt::Key_Minus, QStringLiteral("OemMinus") },
        { Qt::Key_Underscore, QStringLiteral("OemMinus") },
        { Qt::Key_Comma, QStringLiteral("OemComma") },
        { Qt::Key_Less, QStringLiteral("OemComma") },
        { Qt::Key_Period, QStringLiteral("OemPeriod") },
        { Qt::Key_Greater, QStringLiteral("OemPeriod") },
        { Qt::Key_Slash, QStringLiteral("OemQuestion") },
        { Qt::Key_Question, QStringLiteral("OemQuestion") },
        { Qt::Key_Semicolon, QStringLiteral("OemSemicolon") },
        { Qt::Key_Colon, QStringLiteral("OemSemicolon") },
        { Qt::Key_Apostrophe, QStringLiteral("OemQuotes") },
        { Qt::Key_QuoteDbl, QStringLiteral("OemQuotes") },
        { Qt::Key_QuoteLeft, QStringLiteral("OemTilde") },
        { Qt::Key_AsciiTilde, QStringLiteral("OemTilde") },
        { Qt::Key_BracketLeft, QStringLiteral("OemOpenBrackets") },
        { Qt::Key_BraceLeft, QStringLiteral("OemOpenBrackets") },
        { Qt::Key_BracketRight, QStringLiteral("OemCloseBrackets") },
        { Qt::Key_BraceRight, QStringLiteral("OemCloseBrackets") },
        { Qt::Key_Backslash, QStringLiteral("OemPipe") },
        { Qt::Key_Bar, QStringLiteral("OemPipe") },
    };
    return keys;
}

// Holds codes that the main block also sends, so it may be consulted only when the keypad flag is
// set: Key_Plus is "Add" here but "OemPlus" there. Both Period and Comma give "Decimal", since the
// keypad's separator depends on the layout.
const QHash<int, QString>& KeypadKeys()
{
    static const QHash<int, QString> keys {
        { Qt::Key_Plus, QStringLiteral("Add") },
        { Qt::Key_Minus, QStringLiteral("Subtract") },
        { Qt::Key_Asterisk, QStringLiteral("Multiply") },
        { Qt::Key_Slash, QStringLiteral("Divide") },
        { Qt::Key_Period, QStringLiteral("Decimal") },
        { Qt::Key_Comma, QStringLiteral("Decimal") },
        { Qt::Key_Enter, QStringLiteral("Enter") },
        { Qt::Key_Return, QStringLiteral("Enter") },
    };
    return keys;
}

// The shifted digit row of the common layout, for platforms without hardware key codes.
std::optional<int> ShiftedDigit(int key)
{
    switch (key) {
    case Qt::Key_Exclam:
        return 1;
    case Qt::Key_At:
        return 2;
    case Qt::Key_NumberSign:
        return 3;
    case Qt::Key_Dollar:
        return 4;
    case Qt::Key_Percent:
        return 5;
    case Qt::Key_AsciiCircum:
        return 6;
    case Qt::Key_Ampersand:
        return 7;
    case Qt::Key_Asterisk:
        return 8;
    case Qt::Key_ParenLeft:
        return 9;
    // Zero stands after nine on the row, so its symbol gives 0, not 10.
    case Qt::Key_ParenRight:
        return 0;
    default:
        return std::nullopt;
    }
}

QString Digit(const char* prefix, int digit)
{
    return QString::fromLatin1(prefix) + QString::number(digit);
}

} // namespace

std::optional<QString> KeyName(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Qt's digit codes are contiguous, so the difference is the digit: Key_5 gives "NumPad5" with
    // the keypad flag and "D5" without.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return Digit(keypad ? "NumPad" : "D", key - Qt::Key_0);
    // A keypad key missing from this table falls through: Home on the keypad is still named "Home"
    // below.
    if (keypad) {
        if (const auto it = KeypadKeys().constFind(key); it != KeypadKeys().constEnd())
            return *it;
    }
    // The name is upper case with or without Shift; only the stroke's flags record Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'A' + (key - Qt::Key_A)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return Digit("F", key - Qt::Key_F1 + 1);
    if (const auto it = NamedKeys().constFind(key); it != NamedKeys().constEnd())
        return *it;
    // Must come before the punctuation table. On a German layout Shift+7 arrives as "/" with code
    // 16: (16 - 10 + 1) % 10 = 7 gives "D7", where the table would say "OemQuestion". Code 19
    // gives 10 % 10 = 0. The default code 0 is out of range and leaves the choice to the symbol.
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        if (nativeScanCode >= FirstDigitRowCode && nativeScanCode <= LastDigitRowCode)
            return Digit("D", static_cast<int>((nativeScanCode - FirstDigitRowCode + 1) % 10));
        if (const auto digit = ShiftedDigit(key))
            return Digit("D", *digit);
    }
    if (const auto it = MainBlockKeys().constFind(key); it != MainBlockKeys().constEnd())
        return *it;
    return std::nullopt;
}

// The keypad flag is not carried over; names such as "NumPad5" already express it.
HotkeyModifiers ToHotkeyModifiers(Qt::KeyboardModifiers modifiers)
{
    HotkeyModifiers result = HotkeyModifiers::None;
    if (modifiers.testFlag(Qt::ControlModifier))
        result |= HotkeyModifiers::Control;
    if (modifiers.testFlag(Qt::AltModifier))
        result |= HotkeyModifiers::Alt;
    if (modifiers.testFlag(Qt::ShiftModifier))
        result |= HotkeyModifiers::Shift;
    if (modifiers.testFlag(Qt::MetaModifier))
        result |= HotkeyModifiers::Meta;
    return result;
}

std::optional<Hotkey> ToHotkey(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode)
{
    // Shift also stays in the stroke's flags, so Shift+1 becomes "D1" with Shift, distinct from
    // plain "D1".
    const std::optional<QString> name = KeyName(key, modifiers, nativeScanCode);
    if (!name)
        return std::nullopt;
    return Hotkey(*name, ToHotkeyModifiers(modifiers));
}

// KeyRouter returns early on these keys, before feeding the chord, so pressing Ctrl for a second
// stroke does not break a pending chord.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace Norvane
