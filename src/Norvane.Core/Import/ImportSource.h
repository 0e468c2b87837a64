#pragma once

#include <cstdint>

namespace Norvane {

// The other clients whose saved sessions can be imported.
enum class ImportSource : std::int32_t {
    WinScp = 0,
    Putty = 1,
    FileZilla = 2,
};

} // namespace Norvane
