#pragma once

#include "Norvane.App/Actions/IActionRegistry.h"

#include <QHash>

namespace Norvane {

// Immutable after construction, so it needs no lock.
class ActionRegistry final : public IActionRegistry
{
public:
    // Two actions with the same id fail with ArgumentError naming "actions".
    explicit ActionRegistry(QList<ActionDefinition> actions);

    const QList<ActionDefinition>& All() const override { return m_actions; }
    const ActionDefinition* Find(const QString& id) const override;

private:
    const QList<ActionDefinition> m_actions;
    QHash<QString, qsizetype> m_indexById;
};

} // namespace Norvane
