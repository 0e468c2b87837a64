#pragma once

#include <cstdint>

namespace Norvane {

// What the strokes typed so far mean to the key map.
enum class KeyResolution : std::int32_t {
    None = 0, // they lead nowhere
    Prefix = 1, // they begin a longer chord
    Match = 2, // they form a whole chord
};

} // namespace Norvane
