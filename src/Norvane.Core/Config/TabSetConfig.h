/*
 * Stores two tab lists under one name, each with a number for its active tab that is not checked
 * here against the list.
 */
#pragma once

#include "Norvane.Core/Config/TabConfig.h"

#include <QList>
#include <QString>

#include <optional>

namespace Norvane {

// A named pair of tab lists.
struct TabSetConfig
{
    std::optional<QString> Name = QString();
    std::optional<QList<TabConfig>> Left = QList<TabConfig>();
    std::optional<QList<TabConfig>> Right = QList<TabConfig>();
    int LeftActive = 0;
    int RightActive = 0;

    bool operator==(const TabSetConfig&) const = default;
};

} // namespace Norvane
