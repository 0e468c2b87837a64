/*
 * Turns gesture text such as "Ctrl+Shift+P" into a key name with modifier flags, and back into
 * text. Parse sorts the pieces between plus signs into modifiers and a key, then hands both to the
 * constructor, which stores the key as NormalizeKey spells it. ToString goes the other way through
 * DisplayKey. Strokes compare and hash by the stored name, so normalising in the constructor is
 * what makes "esc" and "Escape" the same stroke.
 */
#include "Norvane.App/Input/Hotkey.h"

#include "Norvane.Core/Errors.h"

#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace Norvane {

namespace {

// NormalizeKey lower-cases the name before comparing, so an Alias must be written in lower case to
// be found.
struct KeyAlias
{
    const char* Alias;
    const char* Key;
};

// Names that users write in several ways, each mapped to the key table's own name.
constexpr std::array KeyAliases {
    KeyAlias { "up", "Up" },
    KeyAlias { "down", "Down" },
    KeyAlias { "left", "Left" },
    KeyAlias { "right", "Right" },
    KeyAlias { "home", "Home" },
    KeyAlias { "end", "End" },
    KeyAlias { "pgup", "PageUp" },
    KeyAlias { "pageup", "PageUp" },
    KeyAlias { "pgdn", "PageDown" },
    KeyAlias { "pgdown", "PageDown" },
    KeyAlias { "pagedown", "PageDown" },
    KeyAlias { "enter", "Enter" },
    KeyAlias { "return", "Enter" },
    KeyAlias { "esc", "Escape" },
    KeyAlias { "escape", "Escape" },
    KeyAlias { "tab", "Tab" },
    KeyAlias { "space", "Space" },
    KeyAlias { "spacebar", "Space" },
    KeyAlias { "back", "Back" },
    KeyAlias { "backspace", "Back" },
    KeyAlias { "del", "Delete" },
    KeyAlias { "delete", "Delete" },
    KeyAlias { "ins", "Insert" },
    KeyAlias { "insert", "Insert" },
    KeyAlias { "add", "Add" },
    KeyAlias { "plus", "Add" },
    KeyAlias { "num+", "Add" },
    KeyAlias { "subtract", "Subtract" },
    KeyAlias { "minus", "Subtract" },
    KeyAlias { "num-", "Subtract" },
    KeyAlias { "multiply", "Multiply" },
    KeyAlias { "star", "Multiply" },
    KeyAlias { "num*", "Multiply" },
    KeyAlias { "divide", "Divide" },
    KeyAlias { "num/", "Divide" },
};

// The keypad keys that a single character names; DisplayKey maps them back.
constexpr std::array<std::pair<char, const char*>, 4> SymbolKeys { {
    { '*', "Multiply" },
    { '+', "Add" },
    { '-', "Subtract" },
    { '/', "Divide" },
} };

// Expects a piece already in lower case; no value means that the piece is a key and not a
// modifier.
std::optional<HotkeyModifiers> ModifierOf(const QString& lowered)
{
    static const std::array<std::pair<const char*, HotkeyModifiers>, 12> words { {
        { "ctrl", HotkeyModifiers::Control },
        { "ctl", HotkeyModifiers::Control },
        { "control", HotkeyModifiers::Control },
        { "alt", HotkeyModifiers::Alt },
        { "opt", HotkeyModifiers::Alt },
        { "option", HotkeyModifiers::Alt },
        { "shift", HotkeyModifiers::Shift },
        { "win", HotkeyModifiers::Meta },
        { "cmd", HotkeyModifiers::Meta },
        { "command", HotkeyModifiers::Meta },
        { "meta", HotkeyModifiers::Meta },
        { "super", HotkeyModifiers::Meta },
    } };
    for (const auto& [word, modifier] : words)
        if (lowered == QLatin1String(word))
            return modifier;
    return std::nullopt;
}

} // namespace

Hotkey::Hotkey(const QString& key, HotkeyModifiers modifiers)
    : m_modifiers(modifiers)
{
    // Checked before normalising, because NormalizeKey would return an empty name for blank input
    // and the stroke would have no key.
    if (key.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("key"), QStringLiteral("A key stroke needs a key."));
    m_key = NormalizeKey(key);
}

// Writes only words that ModifierOf knows, so Parse can read them back: Control and Shift with
// "D1" give "Ctrl+Shift+1", whose "1" becomes "D1" again.
QString Hotkey::ToString() const
{
    QString text;
    if (HasFlag(m_modifiers, HotkeyModifiers::Control))
        text += QStringLiteral("Ctrl+");
    if (HasFlag(m_modifiers, HotkeyModifiers::Alt))
        text += QStringLiteral("Alt+");
    if (HasFlag(m_modifiers, HotkeyModifiers::Shift))
        text += QStringLiteral("Shift+");
    if (HasFlag(m_modifiers, HotkeyModifiers::Meta))
        text += QStringLiteral("Meta+");
    // For "Add" the text ends in a second plus, as in "Ctrl++", which Parse handles in its branch
    // for a lost key.
    return text + DisplayKey(m_key);
}

Hotkey Hotkey::Parse(const QString& text)
{
    if (text.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("text"), QStringLiteral("A key gesture must not be blank."));
    auto modifiers = HotkeyModifiers::None;
    // Stays unset while only modifier words are found, which is how the loop's end tells a missing
    // key from a given one.
    std::optional<QString> key;
    int pieces = 0;
    for (const QString& raw : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        ++pieces;
        // Modifiers may stand anywhere and may repeat, so "K+Ctrl" equals "Ctrl+K". Of several
        // pieces that are not modifiers the last one is kept.
        if (const auto modifier = ModifierOf(piece.toLower()))
            modifiers |= *modifier;
        else
            key = piece;
    }
    // "Ctrl" counts one piece and has no trailing plus, so it fails. "+" leaves no pieces at all
    // and becomes "Add", as does "Ctrl++", which leaves one piece but ends in a plus.
    if (!key) {
        // "Ctrl++" and "Ctrl+" both lose their key to the split: the plus key was meant.
        if (pieces > 0 && !text.trimmed().endsWith(QLatin1Char('+')))
            throw FormatError(QStringLiteral("No key in gesture '") + text + QStringLiteral("'."));
        key = QStringLiteral("Add");
    }
    return Hotkey(*key, modifiers);
}

// Normalising a name twice changes nothing: every key name in the two tables is also listed as an
// alias of itself, and "D1" passes through as it is.
QString Hotkey::NormalizeKey(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() == 1) {
        const QChar c = trimmed.at(0);
        if (c.isLetter())
            return QString(c.toUpper());
        if (c.isDigit())
            return QStringLiteral("D") + c;
        for (const auto& [symbol, key] : SymbolKeys)
            if (c == QLatin1Char(symbol))
                return QString::fromLatin1(key);
        return trimmed;
    }
    // The lower-cased copy serves only the lookup: "PgDn" is found as "pgdn" and gives "PageDown",
    // while "F5" matches no alias and keeps its own case.
    const QString lowered = trimmed.toLower();
    for (const auto& alias : KeyAliases)
        if (lowered == QLatin1String(alias.Alias))
            return QString::fromLatin1(alias.Key);
    return trimmed;
}

QString Hotkey::DisplayKey(const QString& key)
{
    for (const auto& [symbol, name] : SymbolKeys)
        if (key == QLatin1String(name))
            return QString(QLatin1Char(symbol));
    // The length test comes first so that reading the second character stays in range. "D1" gives
    // "1", while "D" and "Delete" fall through unchanged.
    if (key.size() == 2 && key.at(0) == QLatin1Char('D') && key.at(1).isDigit())
        return QString(key.at(1));
    return key;
}

} // namespace Norvane
