#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One bookmark; bookmarks are identified by their path.
struct BookmarkConfig
{
    std::optional<QString> Name = QString();
    std::optional<QString> Path = QString();
    std::optional<QString> Category;

    bool operator==(const BookmarkConfig&) const = default;
};

} // namespace Norvane
