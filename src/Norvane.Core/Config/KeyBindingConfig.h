#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One user key binding: a chord as text and the action id bound to it.
struct KeyBindingConfig
{
    std::optional<QString> Gesture = QString();
    std::optional<QString> Action = QString();

    bool operator==(const KeyBindingConfig&) const = default;
};

} // namespace Norvane
