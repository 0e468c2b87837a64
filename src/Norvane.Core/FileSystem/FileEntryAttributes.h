/*
 * Attributes of a listed item as single bits, so several can be set at once in one byte.
 */
#pragma once

#include "Norvane.Core/Flags.h"

#include <cstdint>

namespace Norvane {

enum class FileEntryAttributes : std::uint8_t {
    None = 0,
    ReadOnly = 1,
    Hidden = 2,
    System = 4,
    Archive = 8,
    Compressed = 16,
    Encrypted = 32,
    Temporary = 64,
};
NORVANE_FLAGS(FileEntryAttributes)

} // namespace Norvane
