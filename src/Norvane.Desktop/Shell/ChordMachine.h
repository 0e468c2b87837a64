#pragma once

#include "Norvane.App/Input/Hotkey.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

class Keymap;

// The key strokes of a chord typed so far. There is no time-out: a prefix waits for the
// next stroke, or for the window to clear it (a text box, a menu, a key without a name).
class ChordMachine
{
public:
    enum class Outcome {
        // No binding begins with these strokes; the stroke goes to the focused control.
        Unbound,
        // A longer binding begins with them: swallow the stroke and wait.
        Pending,
        // A binding has exactly these strokes: run `ActionId`.
        Matched,
    };

    struct Step
    {
        Outcome Result = Outcome::Unbound;
        QString ActionId;

        bool operator==(const Step&) const = default;
    };

    // Appends the stroke and resolves the whole chord; every outcome but Pending clears it.
    Step Feed(const Hotkey& stroke, const Keymap& keymap);
    void Clear() { m_pending.clear(); }
    const QList<Hotkey>& Pending() const { return m_pending; }

private:
    QList<Hotkey> m_pending;
};

} // namespace Norvane
