/*
 * Keeps the actions in the order given and maps each id to its position. Find returns a pointer
 * into that list, which stays valid for the registry's lifetime because the list is const.
 */
#include "Norvane.App/Actions/ActionRegistry.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

ActionRegistry::ActionRegistry(QList<ActionDefinition> actions)
    : m_actions(std::move(actions))
{
    m_indexById.reserve(m_actions.size());
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const QString& id = m_actions.at(i).Id();
        if (m_indexById.contains(id))
            throw ArgumentError(
                QStringLiteral("actions"), QStringLiteral("An action with the id '%1' is already registered.").arg(id));
        m_indexById.insert(id, i);
    }
}

const ActionDefinition* ActionRegistry::Find(const QString& id) const
{
    const auto it = m_indexById.constFind(id);
    return it == m_indexById.cend() ? nullptr : &m_actions.at(*it);
}

} // namespace Norvane
