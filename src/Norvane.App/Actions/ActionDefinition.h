#pragma once

#include "Norvane.App/Actions/ActionCategory.h"

#include <QFuture>
#include <QString>

#include <functional>

namespace Norvane {

class ActionContext;

// The work of an action. The returned future may already be finished; a failure travels in
// it (or as a throw) to the invoker, which reports it.
using ActionWork = std::function<QFuture<void>(const ActionContext&)>;
// Whether an action can run now; an empty function means always.
using ActionPredicate = std::function<bool(const ActionContext&)>;

// One named action. Keys, menus, the toolbar, the function keys, the palette and macros all
// refer to it by its id.
class ActionDefinition
{
public:
    // An empty id or name fails with ArgumentError naming "id" or "name"; missing work fails
    // naming "execute".
    ActionDefinition(QString id, QString name, ActionCategory category, int scope, ActionWork execute,
        bool showInMenu = true, ActionPredicate canExecute = {});

    // A dotted identifier such as "file.copy"; compared ordinally everywhere.
    const QString& Id() const { return m_id; }
    // The English label, fallback of the translated "action." + Id.
    const QString& Name() const { return m_name; }
    ActionCategory Category() const { return m_category; }
    // 1: a key press that comes from a button does not run the action, so the button keeps
    // its own key (Enter, Space, the arrows); 0 otherwise.
    int Scope() const { return m_scope; }
    const ActionWork& Execute() const { return m_execute; }
    bool ShowInMenu() const { return m_showInMenu; }
    const ActionPredicate& CanExecute() const { return m_canExecute; }

    // False only when a predicate is present and answers false.
    bool CanRun(const ActionContext& context) const { return !m_canExecute || m_canExecute(context); }

private:
    QString m_id;
    QString m_name;
    ActionCategory m_category;
    int m_scope;
    ActionWork m_execute;
    bool m_showInMenu;
    ActionPredicate m_canExecute;
};

} // namespace Norvane
