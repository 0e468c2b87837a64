#pragma once

#include "Norvane.Core/FileSystem/FileSystemEntry.h"

namespace Norvane {

// The item being copied and the existing entry it would replace. An entry that its
// provider could not return is given with an empty name and default fields, at the path
// that was asked for.
struct ConflictInfo
{
    FileSystemEntry Source;
    FileSystemEntry Target;

    bool operator==(const ConflictInfo&) const = default;
};

} // namespace Norvane
