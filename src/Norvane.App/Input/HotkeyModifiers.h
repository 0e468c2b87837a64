#pragma once

#include "Norvane.Core/Flags.h"

#include <cstdint>

namespace Norvane {

// Modifier keys held with a key stroke. The values are the ones the settings and the key
// routing agree on; the desktop maps its toolkit's flags onto them.
enum class HotkeyModifiers : std::int32_t {
    None = 0,
    Control = 1,
    Alt = 2,
    Shift = 4,
    Meta = 8,
};
NORVANE_FLAGS(HotkeyModifiers)

} // namespace Norvane
