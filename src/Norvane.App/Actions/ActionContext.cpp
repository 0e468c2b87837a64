/*
 * Stores the two borrowed pointers and rejects null ones, so Main() and Shell() can dereference
 * them without a check.
 */
#include "Norvane.App/Actions/ActionContext.h"

#include "Norvane.Core/Errors.h"

namespace Norvane {

ActionContext::ActionContext(IActionTarget* main, IShellView* shell)
    : m_main(main)
    , m_shell(shell)
{
    if (!main)
        throw ArgumentError(QStringLiteral("main"));
    if (!shell)
        throw ArgumentError(QStringLiteral("shell"));
}

} // namespace Norvane
