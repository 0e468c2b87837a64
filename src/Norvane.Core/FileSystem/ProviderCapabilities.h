#pragma once

#include "Norvane.Core/Flags.h"

#include <cstdint>

namespace Norvane {

// RandomWrite is the only flag that other code consults: items can be changed in place.
enum class ProviderCapabilities : std::uint32_t {
    None = 0,
    RandomWrite = 1,
    Watch = 2,
    Trash = 4,
    RecursiveSize = 8,
    CaseSensitive = 16,
};
NORVANE_FLAGS(ProviderCapabilities)

} // namespace Norvane
