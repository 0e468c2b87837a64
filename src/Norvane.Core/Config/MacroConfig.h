#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Norvane {

// One named macro: action ids run in order.
struct MacroConfig
{
    std::optional<QString> Name = QString();
    std::optional<QStringList> Steps = QStringList();

    bool operator==(const MacroConfig&) const = default;
};

} // namespace Norvane
