#pragma once

#include "Norvane.Core/DateTimeOffset.h"

#include <QString>

namespace Norvane {

// One listed panel row as the folder comparison sees it.
struct CompareItem
{
    QString Name;
    qint64 Size = 0;
    DateTimeOffset Modified;
    bool IsDirectory = false;
    bool operator==(const CompareItem&) const = default;
};

} // namespace Norvane
