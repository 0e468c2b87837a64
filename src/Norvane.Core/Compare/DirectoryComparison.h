#pragma once

#include "Norvane.Core/Compare/NameSet.h"

namespace Norvane {

// The names to mark in each listing. Both sets use the comparer the comparison was given,
// so a lookup follows the comparison's rules.
struct DirectoryComparison
{
    NameSet MarkLeft;
    NameSet MarkRight;

    bool operator==(const DirectoryComparison&) const = default;
};

} // namespace Norvane
