/*
 * Holds one button as settings data; ConfigService::ImportedCommands compares buttons by trimmed
 * Command and Arguments and skips one whose Command is blank.
 */
#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One toolbar button.
struct ToolbarButtonConfig
{
    std::optional<QString> ActionId = QString();
    std::optional<QString> Kind = QString();
    std::optional<QString> Command = QString();
    std::optional<QString> Arguments = QString();
    std::optional<QString> Label = QString();
    std::optional<QString> Icon = QString();

    bool operator==(const ToolbarButtonConfig&) const = default;
};

} // namespace Norvane
