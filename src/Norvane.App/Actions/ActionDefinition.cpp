/*
 * Moves the parts of an action into place and validates them afterwards. The checks must read the
 * members, because the parameters have already been moved from when the constructor body runs.
 */
#include "Norvane.App/Actions/ActionDefinition.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

ActionDefinition::ActionDefinition(QString id, QString name, ActionCategory category, int scope, ActionWork execute,
    bool showInMenu, ActionPredicate canExecute)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_category(category)
    , m_scope(scope)
    , m_execute(std::move(execute))
    , m_showInMenu(showInMenu)
    , m_canExecute(std::move(canExecute))
{
    if (m_id.isEmpty())
        throw ArgumentError(QStringLiteral("id"));
    if (m_name.isEmpty())
        throw ArgumentError(QStringLiteral("name"));
    if (!m_execute)
        throw ArgumentError(QStringLiteral("execute"));
}

} // namespace Norvane
