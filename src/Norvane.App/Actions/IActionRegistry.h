#pragma once

#include "Norvane.App/Actions/ActionDefinition.h"

#include <QList>
#include <QString>

namespace Norvane {

// The actions by id, shared by keys, menus, toolbar, function keys, palette and macros.
class IActionRegistry
{
public:
    virtual ~IActionRegistry() = default;

    // Every action, in the order the registry was given them (the menu order).
    virtual const QList<ActionDefinition>& All() const = 0;

    // The action of exactly this id (ordinal, case-sensitive), or nullptr. The pointer stays
    // valid as long as the registry.
    virtual const ActionDefinition* Find(const QString& id) const = 0;
};

} // namespace Norvane
