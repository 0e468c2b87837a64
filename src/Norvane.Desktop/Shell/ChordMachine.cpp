#include "Norvane.Desktop/Shell/ChordMachine.h"

#include "Norvane.App/Input/Keymap.h"

namespace Norvane {

ChordMachine::Step ChordMachine::Feed(const Hotkey& stroke, const Keymap& keymap)
{
    m_pending.append(stroke);
    const auto [actionId, resolution] = keymap.Resolve(m_pending);
    switch (resolution) {
    case KeyResolution::Prefix:
        return { Outcome::Pending, {} };
    case KeyResolution::Match:
        m_pending.clear();
        return { Outcome::Matched, actionId.value_or(QString()) };
    case KeyResolution::None:
        break;
    }
    // Not tried again as the first stroke of a new chord: the control gets it.
    m_pending.clear();
    return { Outcome::Unbound, {} };
}

} // namespace Norvane
