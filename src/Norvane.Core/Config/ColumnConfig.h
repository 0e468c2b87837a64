#pragma once

#include <QString>

#include <optional>

namespace Norvane {

// One optional panel column.
struct ColumnConfig
{
    std::optional<QString> Key = QString();
    bool Visible = true;
    double Width = 0;

    bool operator==(const ColumnConfig&) const = default;
};

} // namespace Norvane
