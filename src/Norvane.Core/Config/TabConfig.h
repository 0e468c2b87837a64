#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One open tab of a side.
struct TabConfig
{
    std::optional<QString> Path = QString();
    bool Pinned = false;

    bool operator==(const TabConfig&) const = default;
};

} // namespace Norvane
