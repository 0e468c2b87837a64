#pragma once

#include "Norvane.Core/Operations/ConflictAction.h"

#include <QString>

#include <optional>

namespace Norvane {

// The answer to one conflict. ApplyToAll answers every further conflict of the same run
// without asking; NewName is the bare file name for Rename.
struct ConflictDecision
{
    ConflictAction Action = ConflictAction::Skip;
    bool ApplyToAll = false;
    std::optional<QString> NewName;

    bool operator==(const ConflictDecision&) const = default;
};

} // namespace Norvane
