#pragma once

#include <cstdint>

namespace Norvane {

// The menu section of an action and its category in the command palette.
enum class ActionCategory : std::int32_t {
    Panel = 0,
    Navigation = 1,
    Selection = 2,
    FileOperations = 3,
    Tools = 4,
    Bookmarks = 5,
    View = 6,
    Help = 7,
};

} // namespace Norvane
