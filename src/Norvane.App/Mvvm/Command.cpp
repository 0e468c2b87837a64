/*
 * Runs a stored action behind an optional rule. What the action throws ends here: it becomes a
 * Failed signal or, for a cancellation, just a false result.
 */
#include "Norvane.App/Mvvm/Command.h"

#include "Norvane.App/Mvvm/CommandErrors.h"
#include "Norvane.Core/Errors.h"

namespace Norvane {

Command::Command(std::function<void()> execute, std::function<bool()> canExecute, QObject* parent)
    : QObject(parent)
    , m_execute(std::move(execute))
    , m_canExecute(std::move(canExecute))
{
    if (!m_execute)
        throw ArgumentError(QStringLiteral("execute"));
}

Command::~Command() = default;

bool Command::CanExecute() const
{
    return !m_canExecute || m_canExecute();
}

bool Command::Execute()
{
    // The rule is asked outside the try block, so an exception from it does reach the caller.
    if (!CanExecute())
        return false;
    try {
        m_execute();
        return true;
    } catch (...) {
        if (const auto message = detail::FailureMessage(std::current_exception()))
            emit Failed(*message);
        return false;
    }
}

void Command::RaiseCanExecuteChanged()
{
    emit CanExecuteChanged();
}

} // namespace Norvane
