#pragma once

#include "Norvane.Core/DateTimeOffset.h"
#include "Norvane.Core/FileSystem/VfsPath.h"

#include <QString>

#include <optional>

namespace Norvane {

// One match of a search. Preview is the matching line of a content match.
struct SearchHit
{
    VfsPath Path { QStringLiteral("file"), QStringLiteral("/") };
    QString Name;
    qint64 Size = 0;
    DateTimeOffset Modified;
    bool IsDirectory = false;
    std::optional<QString> Preview;

    bool operator==(const SearchHit&) const = default;
};

} // namespace Norvane
