/*
 * Holds one quick folder as settings data: with an empty Key the Path counts, otherwise
 * QuickAccessFolders resolves the Key.
 */
#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One quick-access folder.
struct QuickFolderConfig
{
    std::optional<QString> Key = QString();
    std::optional<QString> Name = QString();
    std::optional<QString> Path = QString();
    bool Visible = true;

    bool operator==(const QuickFolderConfig&) const = default;
};

} // namespace Norvane
