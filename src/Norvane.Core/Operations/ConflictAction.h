#pragma once

#include <cstdint>

namespace Norvane {

// What a copy does with a target that already exists.
enum class ConflictAction : std::int32_t {
    Overwrite = 0,
    Skip = 1,
    OverwriteIfNewer = 2,
    Rename = 3,
};

} // namespace Norvane
