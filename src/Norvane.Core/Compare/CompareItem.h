#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QString>

namespace Norvane {

// One listed panel row handed to the folder comparison for marking (folders carry size 0).
struct CompareItem
{
    QString Name;
    qint64 Size = 0;
    DateTimeOffset Modified;
    bool IsDirectory = false;
    // The listing gave the time to the minute or the day only (FileSystemEntry's flag).
    bool ModifiedIsApproximate = false;

    bool operator==(const CompareItem&) const = default;
};

} // namespace Norvane
