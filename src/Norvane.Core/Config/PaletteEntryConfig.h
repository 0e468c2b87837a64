#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One palette colour that replaces the theme's colour of a file colour class.
struct PaletteEntryConfig
{
    std::optional<QString> Class = QString();
    std::optional<QString> Color = QString();

    bool operator==(const PaletteEntryConfig&) const = default;
};

} // namespace Norvane
