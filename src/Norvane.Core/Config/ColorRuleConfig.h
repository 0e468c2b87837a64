#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One file colour rule: entries whose name matches the mask get the colour class.
struct ColorRuleConfig
{
    std::optional<QString> Mask = QStringLiteral("*");
    std::optional<QString> Color = QStringLiteral("Default");

    bool operator==(const ColorRuleConfig&) const = default;
};

} // namespace Norvane
