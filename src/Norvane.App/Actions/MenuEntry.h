#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One menu item: the action it runs, its translated label and its primary key chord.
struct MenuEntry
{
    QString ActionId;
    QString Label;
    std::optional<QString> Gesture;

    bool operator==(const MenuEntry&) const = default;
};

} // namespace Norvane
