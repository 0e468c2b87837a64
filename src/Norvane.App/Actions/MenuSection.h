#pragma once

#include "Norvane.App/Actions/MenuEntry.h"

#include <QList>
#include <QString>

namespace Norvane {

// One top-level menu with its entries.
struct MenuSection
{
    QString Title;
    QList<MenuEntry> Entries;

    bool operator==(const MenuSection&) const = default;
};

} // namespace Norvane
