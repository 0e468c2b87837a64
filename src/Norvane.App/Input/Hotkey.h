#pragma once

#include "Norvane.App/Input/HotkeyModifiers.h"

#include <QHashFunctions>
#include <QString>

namespace Norvane {

// One key stroke: a key name as the desktop's key table names keys ("F5", "Delete", "A",
// "D1", "Add", "PageDown"…) and the modifiers held. Names compare ordinally, so a name
// outside the alias table must be written as the key table writes it ("f5" is not "F5").
class Hotkey
{
public:
    // A blank key fails with ArgumentError naming "key"; the key is normalised.
    Hotkey(const QString& key, HotkeyModifiers modifiers = HotkeyModifiers::None);

    const QString& Key() const { return m_key; }
    HotkeyModifiers Modifiers() const { return m_modifiers; }

    // "Ctrl+Shift+P", "Alt+F7", "+" for the plus key: modifiers in the order Ctrl, Alt, Shift,
    // Meta, then the key's display form. Parse reads the text back to an equal stroke.
    QString ToString() const;

    // Modifier words joined to a key by "+". A blank text fails with ArgumentError naming
    // "text"; a text of modifiers only fails with FormatError, except that a trailing "+"
    // (or "+" alone) is the plus key.
    static Hotkey Parse(const QString& text);

    // One letter upper-cased, one digit d as "Dd", + - * / as the keypad keys, the usual
    // aliases in any case ("return", "pgdn", "del"…); any other name trimmed but kept.
    static QString NormalizeKey(const QString& name);

    // The inverse of NormalizeKey for the keys whose names are not what users write.
    static QString DisplayKey(const QString& key);

    bool operator==(const Hotkey&) const = default;

private:
    QString m_key;
    HotkeyModifiers m_modifiers;
};

inline size_t qHash(const Hotkey& hotkey, size_t seed = 0) noexcept
{
    return qHashMulti(seed, hotkey.Key(), static_cast<int>(hotkey.Modifiers()));
}

} // namespace Norvane
