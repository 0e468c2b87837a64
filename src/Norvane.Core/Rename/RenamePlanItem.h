#pragma once

#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

#include <cstdint>

namespace Norvane {

enum class RenameStatus : std::int32_t {
    Ok = 0, // will be renamed
    Unchanged = 1, // the new name equals the old one
    Empty = 2, // the new name or its name part is blank
    Conflict = 3, // the new name occurs more than once in the plan (case ignored)
    Invalid = 4, // the new name could not name an item of the folder ("/", "\", NUL, ".", "..")
};

QString ToString(RenameStatus value);

// One entry of a rename plan: where it is, its name and the name it would get.
struct RenamePlanItem
{
    VfsPath Source;
    QString OldName;
    QString NewName;
    RenameStatus Status = RenameStatus::Ok;

    bool IsRename() const { return Status == RenameStatus::Ok; }
    bool IsProblem() const
    {
        return Status == RenameStatus::Empty || Status == RenameStatus::Conflict || Status == RenameStatus::Invalid;
    }

    // "RenamePlanItem { Source = …, OldName = …, NewName = …, Status = …, IsRename = …, IsProblem = … }"
    QString ToString() const;

    bool operator==(const RenamePlanItem&) const = default;
};

} // namespace Norvane
